/*
 * Keeps machine variables on POSIX as KEY=VALUE lines in one file under the roaming config folder,
 * and also sets each one in this process. A writer takes an exclusive flock on a sibling .lock
 * file, reads the current lines, changes one and writes the whole file back atomically, so
 * concurrent writers do not lose each other's changes. Readers take no lock.
 */
#include "platform/environment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/console_user.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vantrel::platform {

namespace {

// Serialises writers of the file across processes.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // The lock lasts until the destructor closes the descriptor; when the lock file cannot be
    // opened, the writer goes on without it.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    if (fd_ >= 0) GiveToConsoleUserLikeItsFolder(path);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string MachineEnvironmentFile() {
  std::string roaming = RoamingAppDataDir();
  return roaming.empty() ? std::string() : roaming + "/environment.d/vantrel.conf";
}

bool SetMachineVariable(const std::string& name, const std::string& value) {
  // A newline in the value would split it over two lines of the file, so such a value is refused
  // before anything changes.
  if (!IsValidVariableName(name) || value.find('\n') != std::string::npos) return false;
  ::setenv(name.c_str(), value.c_str(), 1);
  std::string file = MachineEnvironmentFile();
  if (file.empty() || !CreateDirectories(file.substr(0, file.rfind('/')))) return false;
  FileLock lock(file + ".lock");
  std::istringstream old(ReadWholeFile(file).value_or(""));
  std::string out, line;
  bool replaced = false;
  while (std::getline(old, line)) {
    // Only lines that start with exactly name= match: setting PATH replaces PATH=old but keeps
    // PATHX=1, and drops any later PATH= duplicates.
    if (line.rfind(name + "=", 0) == 0) {
      if (replaced) continue;
      line = name + "=" + value;
      replaced = true;
    }
    out += line + "\n";
  }
  if (!replaced) out += name + "=" + value + "\n";
  return WriteFileAtomic(file, out);
}

std::optional<std::string> ReadMachineVariable(const std::string& name) {
  std::istringstream in(ReadWholeFile(MachineEnvironmentFile()).value_or(""));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  return std::nullopt;
}

bool SetProcessVariable(const std::string& name, const std::string& value) {
  return IsValidVariableName(name) && ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetProcessVariable(const std::string& name) {
  return IsValidVariableName(name) && ::unsetenv(name.c_str()) == 0;
}

std::string GetProcessVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace vantrel::platform
