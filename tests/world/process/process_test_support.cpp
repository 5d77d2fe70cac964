/*
 * Test helpers that read /proc to tell whether a pid still runs, whether it exists at all, or
 * whether it ended within a time limit, and to list this process's open descriptors.
 */
#include "process_test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/sandbox.h"

namespace vantrel::testing {

std::string ChildProgram() { return BinaryDir() + "/bin/vantrel_test_child"; }

bool ProcessRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The state letter sits two characters after the last ')' because the parenthesised command name
  // may itself hold ')' or spaces. For "42 (a) b) S 1" this yields 'S'; a line without ')' or one
  // too short gives 'X', which counts as ended.
  size_t name_end = text.rfind(')');
  char state = name_end != std::string::npos && name_end + 2 < text.size() ? text[name_end + 2] : 'X';
  return state != 'Z' && state != 'X';
}

bool ProcessExists(pid_t pid) { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; }

bool WaitUntilEnded(pid_t pid, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ProcessRunning(pid)) {
    // Polls every 10 ms and gives false once the deadline passes while the process still runs.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::set<int> OpenDescriptors() {
  std::set<int> descriptors;
  DIR* folder = ::opendir("/proc/self/fd");
  // The listing's own directory descriptor shows up among the entries, so it is skipped along with
  // "." and "..".
  int own = ::dirfd(folder);
  while (dirent* entry = ::readdir(folder))
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
      descriptors.insert(std::atoi(entry->d_name));
  ::closedir(folder);
  return descriptors;
}

}  // namespace vantrel::testing
