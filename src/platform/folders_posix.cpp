#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

std::string XdgOrHome(const char* variable, const char* below_home) {
  std::string value = Env(variable);
  if (!value.empty() && value.front() == '/') return WithoutTrailingSeparator(value);
  std::string home = HomeDir();
  return home.empty() ? std::string() : home + below_home;
}

}  // namespace

std::string HomeDir() {
  std::string home = Env("HOME");
  if (!home.empty()) return WithoutTrailingSeparator(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

std::string CommonAppDataDir() { return XdgOrHome("XDG_DATA_HOME", "/.local/share"); }

std::string RoamingAppDataDir() { return XdgOrHome("XDG_CONFIG_HOME", "/.config"); }

std::string DefaultProfileLocalAppDataDir() { return "/etc/skel/.local/share"; }

std::string RuntimeDir() {
  std::string value = Env("XDG_RUNTIME_DIR");
  if (!value.empty() && value.front() == '/') return WithoutTrailingSeparator(value);
  std::string fallback = "/tmp/vantrel-" + std::to_string(::getuid());
  ::mkdir(fallback.c_str(), 0700);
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

bool SetCurrentDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace vantrel::platform
