/*
 * Resolves the well-known folders on POSIX from XDG variables, the home folder or fixed paths.
 * When ElevatedConsoleUser reports a desktop user, the home comes from that user's record, and a
 * folder from the environment counts only when that user owns it. Otherwise the process's own HOME
 * and password entry decide. Trailing slashes are trimmed, but a lone "/" is kept.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/console_user.h"

namespace vantrel::platform {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Elevated for a desktop user, a folder from the environment counts only when it is
// that user's: sudo -E keeps the user's own, while sudo -i, su and pkexec leave
// root's or none.
bool UsableFolder(const std::string& value, const std::optional<ConsoleUser>& user) {
  // Empty and relative values never count.
  if (value.empty() || value.front() != '/') return false;
  struct stat info {};
  // Without an elevated user any absolute value counts; with one, stat must succeed and the owner
  // must be that user's uid.
  return !user || (::stat(value.c_str(), &info) == 0 && info.st_uid == user->uid);
}

std::string XdgOrHome(const char* variable, const char* below_home) {
  std::string value = Env(variable);
  if (UsableFolder(value, ElevatedConsoleUser())) return WithoutTrailingSeparator(value);
  std::string home = HomeDir();
  // The suffix starts with a slash, so home "/home/a" gives "/home/a/.config".
  return home.empty() ? std::string() : home + below_home;
}

}  // namespace

std::string HomeDir() {
  if (std::optional<ConsoleUser> user = ElevatedConsoleUser()) return WithoutTrailingSeparator(user->home);
  std::string home = Env("HOME");
  if (!home.empty()) return WithoutTrailingSeparator(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

std::string CommonAppDataDir() { return XdgOrHome("XDG_DATA_HOME", "/.local/share"); }

std::string RoamingAppDataDir() { return XdgOrHome("XDG_CONFIG_HOME", "/.config"); }

std::string DefaultProfileLocalAppDataDir() { return "/etc/skel/.local/share"; }

std::string RuntimeDir() {
  const std::optional<ConsoleUser> user = ElevatedConsoleUser();
  std::string value = Env("XDG_RUNTIME_DIR");
  if (UsableFolder(value, user)) return WithoutTrailingSeparator(value);
  // With an elevated user the folders are named after that user's uid, not root's.
  const uid_t uid = user ? user->uid : ::getuid();
  // /run/user/<uid> is tried only for an elevated user, and only when that user owns it.
  if (std::string own = "/run/user/" + std::to_string(uid); user && UsableFolder(own, user)) return own;
  std::string fallback = "/tmp/vantrel-" + std::to_string(uid);
  // The folder is handed to the console user only when this call created it; an existing one is
  // returned as it is.
  if (::mkdir(fallback.c_str(), 0700) == 0) GiveToConsoleUser(fallback);
  return fallback;
}

std::string ToolConfigDir() {
  std::string roaming = RoamingAppDataDir();
  return roaming.empty() ? std::string() : roaming + "/vantrel";
}

const std::string& ExecutablePath() {
  static const std::string path = [] {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : target.string();
  }();
  return path;
}

bool ChangeCurrentDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace vantrel::platform
