#pragma once
// The processes of this machine with their executables, and ending them by the
// file name of their executable.
// POSIX: read from /proc; the executable is the target of /proc/<pid>/exe, which is
// readable for this user's processes (all of them for root).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace vantrel::command_interaction {

struct ProcessInfo {
  ProcessId processId = 0;
  ProcessId parentId = 0;
  ProcessId groupId = 0;
  bool zombie = false;         // ended, waiting to be reaped
  std::string executablePath;  // empty when it cannot be read
};

std::vector<ProcessInfo> ListProcesses();

// SIGKILL to every process whose executable's file name is exactly `image_name`
// and to all their descendants (this process excepted). Returns how many
// processes were signalled.
int KillProcessesByImageName(std::string_view image_name);
// The same for every process (with a readable executable) that `matches` accepts.
int KillProcessTrees(const std::function<bool(const ProcessInfo&)>& matches);

// True while a process of the group other than a zombie is left.
bool ProcessGroupAlive(ProcessId group);

// A process listening on a TCP port that 127.0.0.1 reaches (bound to the loopback
// address or to every address).
struct PortListener {
  int port = 0;
  ProcessId processId = 0;  // 0 when the owner cannot be seen (POSIX: another user's, unless root)
};
// Every such listener; a socket that several processes share is listed for each.
std::vector<PortListener> ListLoopbackListeners();

}  // namespace vantrel::command_interaction
