/*
 * Takes the folders from the XDG variables and the memory figures from /proc/meminfo; a missing
 * memory file or key gives 0.
 */
#include "machine.h"

#include <cstdlib>
#include <fstream>

namespace parlet {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string ConfigFolder() {
  std::string base = Environment("XDG_CONFIG_HOME");
  // An empty variable counts as unset.
  return base.empty() ? Environment("HOME") + "/.config" : base;
}

std::string DataFolder() {
  std::string base = Environment("XDG_DATA_HOME");
  return base.empty() ? Environment("HOME") + "/.local/share" : base;
}

namespace {

uint64_t MemoryInfo(const std::string& wanted) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  uint64_t kib = 0;
  while (in >> name >> kib) {
    // A line such as "MemTotal: 2048 kB" gives 2048 × 1024 = 2097152; ignore skips the unit.
    if (name == wanted) return kib * 1024;
    in.ignore(256, '\n');
  }
  return 0;
}

}  // namespace

uint64_t MachineMemoryBytes() { return MemoryInfo("MemTotal:"); }

uint64_t AvailableMemoryBytes() { return MemoryInfo("MemAvailable:"); }

bool DisplayAvailable() {
  // A platform named through QT_QPA_PLATFORM counts as well.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!Environment(name).empty()) return true;
  }
  return false;
}

}  // namespace parlet
