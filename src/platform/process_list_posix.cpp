/*
 * Reads process and socket state from /proc. Process ids come from the numeric entries of /proc;
 * each process's parent, group and state come from its stat file, and its executable from the exe
 * link. Killing walks a parent-to-child map down from every matching process. Listener discovery
 * joins the listening sockets of the TCP tables with the socket links in each process's fd folder,
 * by inode.
 */
#include "platform/process_list.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "platform/files.h"

namespace vantrel::command_interaction {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

std::vector<pid_t> ProcessIds() {
  std::vector<pid_t> ids;
  std::unique_ptr<DIR, DirectoryCloser> proc(::opendir("/proc"));
  if (!proc) return ids;
  while (dirent* entry = ::readdir(proc.get())) {
    pid_t id = 0;
    const char* end = entry->d_name + std::char_traits<char>::length(entry->d_name);
    auto [stop, error] = std::from_chars(entry->d_name, end, id);
    // Only names that parse whole as positive numbers are kept, so "self" or "12a" are skipped.
    if (error == std::errc() && stop == end && id > 0) ids.push_back(id);
  }
  return ids;
}

// "/proc/<pid>/stat": "pid (name) state parent group ..."; the name may hold blanks
// and parentheses, so the fields are read after its last ')'.
std::optional<ProcessInfo> ReadStat(pid_t id) {
  auto text = platform::ReadWholeFile("/proc/" + std::to_string(id) + "/stat");
  // When no text comes back, the id gives no entry and callers skip it.
  if (!text) return std::nullopt;
  size_t name_end = text->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // For "7 (a) b) S 1 7 ...", the text after the last ')' is " S 1 7 ...", giving state S, parent
  // 1 and group 7.
  std::istringstream fields(text->substr(name_end + 1));
  char state = 0;
  ProcessInfo info;
  info.processId = id;
  if (!(fields >> state >> info.parentId >> info.groupId)) return std::nullopt;
  info.zombie = state == 'Z' || state == 'X';
  return info;
}

std::string ExecutableOf(pid_t id) {
  std::string link = "/proc/" + std::to_string(id) + "/exe";
  // The link is read into a 4096-byte buffer; readlink adds no terminator, so the length it
  // returns sets the size.
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0) return {};
  target.resize(static_cast<size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  // A deleted executable's link ends in " (deleted)", which is cut off so the file name still
  // compares.
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

std::string_view FileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> processes;
  for (pid_t id : ProcessIds()) {
    auto info = ReadStat(id);
    if (!info) continue;  // ended meanwhile
    // Zombies keep an empty path, which KillProcessTrees also skips as a starting point.
    if (!info->zombie) info->executablePath = ExecutableOf(id);
    processes.push_back(std::move(*info));
  }
  return processes;
}

int KillProcessesByImageName(std::string_view image_name) {
  if (image_name.empty()) return 0;
  // Only the last path component is compared, exactly and with case.
  return KillProcessTrees(
      [&](const ProcessInfo& process) { return FileNameOf(process.executablePath) == image_name; });
}

int KillProcessTrees(const std::function<bool(const ProcessInfo&)>& matches) {
  std::vector<ProcessInfo> processes = ListProcesses();
  // Maps each parent id to its children, so the trees are found without reading /proc again.
  std::multimap<pid_t, pid_t> children;
  std::vector<pid_t> pending;
  for (const auto& process : processes) {
    children.emplace(process.parentId, process.processId);
    // Zombies and processes without a readable executable never start a tree, but they can still
    // be signalled as descendants.
    if (!process.zombie && !process.executablePath.empty() && matches(process))
      pending.push_back(process.processId);
  }
  std::set<pid_t> tree;
  while (!pending.empty()) {
    pid_t id = pending.back();
    pending.pop_back();
    // This process is never signalled, and children reached only through it are not walked; the
    // set also stops a process from being visited twice.
    if (id == ::getpid() || !tree.insert(id).second) continue;
    auto [first, last] = children.equal_range(id);
    for (auto child = first; child != last; ++child) pending.push_back(child->second);
  }
  int signalled = 0;
  // Only kill calls that succeed are counted; a process that ended meanwhile or belongs to another
  // user is not.
  for (pid_t id : tree)
    if (::kill(id, SIGKILL) == 0) ++signalled;
  return signalled;
}

bool ProcessGroupAlive(ProcessId group) {
  // A negative pid addresses the whole group; ESRCH means no member exists, while other errors
  // such as EPERM fall through to the scan.
  if (group <= 0 || (::kill(-group, 0) != 0 && errno == ESRCH)) return false;
  // The scan is needed because the group check also passes when only zombies are left.
  for (pid_t id : ProcessIds()) {
    auto info = ReadStat(id);
    if (info && info->groupId == group && !info->zombie) return true;
  }
  return false;
}

namespace {

// "/proc/net/tcp" and "tcp6": "sl local rem st ... uid timeout inode ..." with the local
// address as hexadecimal "ADDRESS:PORT" and st 0A for a listening socket. Gives the
// listening sockets that 127.0.0.1 reaches: inode -> port.
void ReadListeningSockets(const char* table, std::map<unsigned long, int>& sockets) {
  static const std::set<std::string> kReachable = {
      "0100007F",                          // 127.0.0.1
      "00000000",                          // 0.0.0.0
      "00000000000000000000000000000000",  // ::
      "0000000000000000FFFF00000100007F",  // ::ffff:127.0.0.1
  };
  // An unreadable table reads as empty and adds nothing.
  std::istringstream lines(platform::ReadWholeFile(table).value_or(""));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode))
      continue;
    const size_t colon = local.find(':');
    // Only listening rows whose local address is in kReachable are kept; the part after ':' is the
    // port.
    if (state != "0A" || colon == std::string::npos || !kReachable.contains(local.substr(0, colon))) continue;
    int port = 0;
    const char* digits = local.data() + colon + 1;
    // The port is hexadecimal, so "1F90" gives 8080.
    auto [end, error] = std::from_chars(digits, local.data() + local.size(), port, 16);
    // Inode 0 cannot match a socket link, so it is dropped; emplace keeps the first port seen for
    // an inode.
    if (error == std::errc() && inode != 0) sockets.emplace(inode, port);
  }
}

}  // namespace

std::vector<PortListener> ListLoopbackListeners() {
  std::map<unsigned long, int> sockets;
  ReadListeningSockets("/proc/net/tcp", sockets);
  ReadListeningSockets("/proc/net/tcp6", sockets);
  std::vector<PortListener> listeners;
  // With no listening sockets, the process scan is skipped.
  if (sockets.empty()) return listeners;
  std::set<unsigned long> owned;
  for (pid_t id : ProcessIds()) {
    const std::string folder = "/proc/" + std::to_string(id) + "/fd";
    std::unique_ptr<DIR, DirectoryCloser> descriptors(::opendir(folder.c_str()));
    if (!descriptors) continue;  // ended, or another user's
    while (dirent* entry = ::readdir(descriptors.get())) {
      char target[64];
      const std::string link = folder + "/" + entry->d_name;
      // One byte is held back for the terminator written below.
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      unsigned long inode = 0;
      // Links to files, pipes and the like do not match the pattern and are skipped.
      if (std::sscanf(target, "socket:[%lu]", &inode) != 1) continue;
      if (auto found = sockets.find(inode); found != sockets.end()) {
        // Every process holding the socket gets its own entry, and the inode is marked as having
        // an owner.
        listeners.push_back({found->second, id});
        owned.insert(inode);
      }
    }
  }
  for (const auto& [inode, port] : sockets)
    if (!owned.contains(inode)) listeners.push_back({port, 0});
  return listeners;
}

}  // namespace vantrel::command_interaction
