/*
 * Finds the unprivileged user a root process works for from SUDO_UID, then PKEXEC_UID, looking
 * that user up in the user database on every call. The ownership helpers lchown to that user's uid
 * and primary group, so a link is changed itself. ConsoleUserFileAccess swaps only the calling
 * thread's file-system uid, gid and groups through raw system calls, and its destructor restores
 * them.
 */
#include "platform/console_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace vantrel::platform {

namespace {

std::optional<uid_t> ElevatedForUid() {
  if (::geteuid() != 0) return std::nullopt;
  for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
    const char* text = std::getenv(name);
    if (!text || !*text) continue;
    char* end = nullptr;
    // Only a whole decimal number other than 0 counts: "1000" gives 1000, while "1000x" or "0"
    // moves on to PKEXEC_UID.
    const unsigned long uid = std::strtoul(text, &end, 10);
    if (*end == '\0' && uid != 0) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ConsoleUser> ElevatedConsoleUser() {
  const std::optional<uid_t> uid = ElevatedForUid();
  if (!uid) return std::nullopt;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A failed or empty lookup, or a record larger than the buffer, gives no user.
  if (::getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return ConsoleUser{entry.pw_uid, entry.pw_gid, entry.pw_name, entry.pw_dir ? entry.pw_dir : ""};
}

bool GiveToConsoleUser(const std::string& path) {
  const std::optional<ConsoleUser> user = ElevatedConsoleUser();
  return !user || ::lchown(path.c_str(), user->uid, user->gid) == 0;
}

bool GiveTreeToConsoleUser(const std::string& path) {
  const std::optional<ConsoleUser> user = ElevatedConsoleUser();
  if (!user) return true;
  bool ok = ::lchown(path.c_str(), user->uid, user->gid) == 0;
  std::error_code error;
  // symlink_status keeps a link to a folder from being descended; such a link is only changed
  // itself.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return ok;
  for (auto entry = std::filesystem::recursive_directory_iterator(path, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    ok = ::lchown(entry->path().c_str(), user->uid, user->gid) == 0 && ok;
  }
  // One failed lchown makes the result false without stopping the walk; an iteration error stops
  // it and also answers false.
  return ok && !error;
}

// Raw system calls throughout: credentials are per thread in the kernel, and the C
// library's wrappers of setgroups would change every thread of the process.
ConsoleUserFileAccess::ConsoleUserFileAccess() {
  // Inside another one (or not root for files at all) there is nothing to change.
  if (::syscall(SYS_setfsuid, static_cast<uid_t>(-1)) != 0) return;
  const std::optional<ConsoleUser> user = ElevatedConsoleUser();
  if (!user) return;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // getgrouplist answers -1 when count is too small and sets count to the number needed, so one
  // retry with that size follows.
  if (::getgrouplist(user->name.c_str(), user->gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(user->name.c_str(), user->gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<size_t>(count));
  if (groups.empty()) groups.push_back(user->gid);
  const long saved_count = ::syscall(SYS_getgroups, 0, nullptr);
  saved_groups_.resize(static_cast<size_t>(saved_count > 0 ? saved_count : 0));
  if (saved_count < 0 || ::syscall(SYS_getgroups, saved_groups_.size(), saved_groups_.data()) != saved_count)
    return;
  // setfsgid with -1 changes nothing and answers the current file-system group.
  saved_gid_ = static_cast<std::uint32_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1)));
  if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return;
  ::syscall(SYS_setfsgid, user->gid);
  ::syscall(SYS_setfsuid, user->uid);
  // setfsuid answers the previous value whatever happens: ask again to know.
  active_ = static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == user->uid;
  // When the switch did not take, the thread's own group and groups come back, and the destructor
  // does nothing.
  if (!active_) {
    ::syscall(SYS_setfsgid, saved_gid_);
    ::syscall(SYS_setgroups, saved_groups_.size(), saved_groups_.data());
  }
}

ConsoleUserFileAccess::~ConsoleUserFileAccess() {
  if (!active_) return;
  // The user first: a file-system user of root brings the file rights back.
  ::syscall(SYS_setfsuid, static_cast<uid_t>(0));
  ::syscall(SYS_setfsgid, saved_gid_);
  ::syscall(SYS_setgroups, saved_groups_.size(), saved_groups_.data());
}

void GiveToConsoleUserLikeItsFolder(const std::string& path) {
  const std::optional<uid_t> uid = ElevatedForUid();
  if (!uid) return;
  // A bare name has no parent, so "." is checked: "notes.txt" goes to the user when the working
  // folder is the user's.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && info.st_uid == *uid) {
    GiveToConsoleUser(path);
  }
}

}  // namespace vantrel::platform
