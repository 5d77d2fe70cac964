/*
 * Implements the file operations on POSIX with direct system calls, retrying reads and writes that
 * a signal interrupts. Folders and atomic temporary files made here are passed to
 * GiveToConsoleUserLikeItsFolder, so an elevated run leaves them owned like their parent folder.
 * OpenOwnRegularFile replaces a non-regular entry rather than following it, and
 * ThreadWorkingFolder gives one thread a working folder of its own.
 */
#include "platform/files.h"

#include "platform/files_posix.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/console_user.h"
#include "platform/random.h"

namespace vantrel::platform {

namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool CreateOneDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) {
    GiveToConsoleUserLikeItsFolder(path);
    return true;
  }
  // EEXIST is success only when a folder is there; a file of that name fails.
  return errno == EEXIST && DirectoryExists(path);
}

bool CreateDirectories(const std::string& path) {
  // Walking up from path until a level exists collects the missing levels deepest first: for a/b/c
  // with only a present it holds a/b/c then a/b. Once they are made, they are handed over parent
  // first. The break ends the walk at a root, whose parent is itself.
  std::vector<fs::path> missing;  // deepest first
  for (fs::path level = fs::path(path).lexically_normal(); !level.empty() && !FileExists(level.string());
       level = level.parent_path()) {
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  std::error_code ignored;
  fs::create_directories(path, ignored);
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    GiveToConsoleUserLikeItsFolder(level->string());
  }
  // The result decides success, not create_directories' error, so a folder made concurrently
  // counts.
  return DirectoryExists(path);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> ReadFileTail(const std::string& path, uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const uint64_t size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  // A 100-byte file with max_bytes 30 is read from byte 70; a file no larger than max_bytes is
  // read whole.
  const uint64_t start = size > max_bytes ? size - max_bytes : 0;
  std::string bytes;
  char buffer[65536];
  for (uint64_t offset = start; bytes.size() < max_bytes;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, max_bytes - bytes.size()));
    ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    // End of file stops the loop early when the file shrank after fstat.
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return bytes;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes) {
  // A random suffix keeps concurrent writers on separate temporary files, and O_EXCL refuses one
  // that already exists.
  std::string temp = path + ".tmp-" + MakeUuidText();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  GiveToConsoleUserLikeItsFolder(temp);
  const char* data = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // fsync comes before the rename so the new name never points at data not yet on disk; close is
  // checked as well, since it can report a delayed write error.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

int OpenOwnRegularFile(const std::string& path, int flags, mode_t mode) {
  // O_NONBLOCK: opening a planted FIFO must not wait for a reader.
  const int base = flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int open_error = EEXIST;  // a second miss: something came back in its place meanwhile
  // The first try opens or creates as usual. When it finds a non-regular file, or fails with ELOOP
  // from a link, EACCES, ENXIO or EPERM, the entry is unlinked and a second try with O_EXCL must
  // make a new file. Any other open error fails at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), base | (attempt == 0 ? 0 : O_EXCL), mode);
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
      }
      ::close(fd);
    } else if (attempt > 0 || (errno != ELOOP && errno != EACCES && errno != ENXIO && errno != EPERM)) {
      return -1;
    } else {
      open_error = errno;
    }
    if (attempt == 0 && ::unlink(path.c_str()) != 0) {
      // When the entry vanished in the meantime, the first open's error is reported instead of
      // ENOENT.
      errno = errno == ENOENT ? open_error : errno;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

char NativeSeparator() { return '/'; }

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

const char* SystemCertificateFolder() { return "/etc/ssl/certs"; }

ThreadWorkingFolder::ThreadWorkingFolder(const std::string& folder) {
  // The thread's own file-system context: its working folder changes for it alone.
  if (::unshare(CLONE_FS) != 0) return;
  // O_PATH keeps a handle to the current folder without needing read rights, so the destructor can
  // return to it through fchdir.
  const int previous = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (previous < 0) return;
  previous_ = previous;
  entered_ = ::chdir(folder.c_str()) == 0;
}

ThreadWorkingFolder::~ThreadWorkingFolder() {
  if (previous_ < 0) return;
  if (::fchdir(static_cast<int>(previous_)) != 0) {
    // The folder left is gone: its working folder stays wherever it was.
  }
  ::close(static_cast<int>(previous_));
}

}  // namespace vantrel::platform
