#pragma once
// The processes of this machine with their executables, and ending them by the
// file name of their executable.
// POSIX: read from /proc; the executable is the target of /proc/<pid>/exe, which is
// readable for this user's processes (all of them for root).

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

// True while a process of the group other than a zombie is left.
bool ProcessGroupAlive(ProcessId group);

}  // namespace vantrel::command_interaction
