#include "platform/console_user.h"

#include <pwd.h>
#include <sys/stat.h>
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
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return ok;
  for (auto entry = std::filesystem::recursive_directory_iterator(path, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    ok = ::lchown(entry->path().c_str(), user->uid, user->gid) == 0 && ok;
  }
  return ok && !error;
}

void GiveToConsoleUserLikeItsFolder(const std::string& path) {
  const std::optional<uid_t> uid = ElevatedForUid();
  if (!uid) return;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && info.st_uid == *uid) {
    GiveToConsoleUser(path);
  }
}

}  // namespace vantrel::platform
