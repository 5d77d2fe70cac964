#include "platform/process_list.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
    if (error == std::errc() && stop == end && id > 0) ids.push_back(id);
  }
  return ids;
}

// "/proc/<pid>/stat": "pid (name) state parent group ..."; the name may hold blanks
// and parentheses, so the fields are read after its last ')'.
std::optional<ProcessInfo> ReadStat(pid_t id) {
  auto text = platform::ReadWholeFile("/proc/" + std::to_string(id) + "/stat");
  if (!text) return std::nullopt;
  size_t name_end = text->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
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
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0) return {};
  target.resize(static_cast<size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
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
    if (!info->zombie) info->executablePath = ExecutableOf(id);
    processes.push_back(std::move(*info));
  }
  return processes;
}

int KillProcessesByImageName(std::string_view image_name) {
  if (image_name.empty()) return 0;
  return KillProcessTrees(
      [&](const ProcessInfo& process) { return FileNameOf(process.executablePath) == image_name; });
}

int KillProcessTrees(const std::function<bool(const ProcessInfo&)>& matches) {
  std::vector<ProcessInfo> processes = ListProcesses();
  std::multimap<pid_t, pid_t> children;
  std::vector<pid_t> pending;
  for (const auto& process : processes) {
    children.emplace(process.parentId, process.processId);
    if (!process.zombie && !process.executablePath.empty() && matches(process))
      pending.push_back(process.processId);
  }
  std::set<pid_t> tree;
  while (!pending.empty()) {
    pid_t id = pending.back();
    pending.pop_back();
    if (id == ::getpid() || !tree.insert(id).second) continue;
    auto [first, last] = children.equal_range(id);
    for (auto child = first; child != last; ++child) pending.push_back(child->second);
  }
  int signalled = 0;
  for (pid_t id : tree)
    if (::kill(id, SIGKILL) == 0) ++signalled;
  return signalled;
}

bool ProcessGroupAlive(ProcessId group) {
  if (group <= 0 || (::kill(-group, 0) != 0 && errno == ESRCH)) return false;
  for (pid_t id : ProcessIds()) {
    auto info = ReadStat(id);
    if (info && info->groupId == group && !info->zombie) return true;
  }
  return false;
}

}  // namespace vantrel::command_interaction
