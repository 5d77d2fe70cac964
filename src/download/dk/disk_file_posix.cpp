/*
 * POSIX implementation of the kit's file calls. A DataFile owns one descriptor from Open until its
 * destruction, and its methods report failures as errno values rather than throwing. The free
 * functions wrap stat, rename, unlink, std::filesystem and getrandom for path checks, small-file
 * reads and ids.
 */
#include "download/dk/disk_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dk {

std::unique_ptr<DataFile> DataFile::Open(const std::string& path, int* error) {
  // There is no O_TRUNC, so an existing file keeps its bytes and written ranges survive a reopen.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  return std::unique_ptr<DataFile>(new DataFile(fd));
}

DataFile::~DataFile() { ::close(fd_); }

int DataFile::WriteAt(const char* data, size_t size, uint64_t offset) {
  // pwrite may write less than asked or be interrupted; the loop advances pointer, size and offset
  // until everything is written.
  while (size > 0) {
    ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return 0;
}

int DataFile::Sync() { return ::fdatasync(fd_) == 0 ? 0 : errno; }

int DataFile::Reserve(uint64_t size) {
  if (size == 0) return 0;
  // With mode 0, fallocate also grows the file to size; a file system without support counts as
  // success.
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(size)) == 0) return 0;
  return (errno == EOPNOTSUPP || errno == ENOSYS) ? 0 : errno;
}

int DataFile::Truncate(uint64_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

uint64_t DataFile::Size() const {
  struct stat info {};
  // A failed fstat reads as 0, the same as an empty file.
  return ::fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

std::string JoinFilePath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // ("a", "b") and ("a/", "b") both give "a/b"; an empty folder gives the name alone.
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat info {};
  // Directories and other non-regular paths give nullopt, as does a path that cannot be stat'ed.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file gives an empty string, not nullopt.
  return text.str();
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Failures are ignored, including a path that does not exist.
void RemovePath(const std::string& path) { ::unlink(path.c_str()); }

bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // True when the folder exists afterwards, including when it already existed.
  return std::filesystem::is_directory(path, error);
}

uint64_t RandomNonZeroId() {
  uint64_t id = 0;
  while (id == 0 || (id >> 63) != 0) {  // positive, so it fits a signed 64-bit column
    // A failed or short getrandom resets id, so the loop draws again.
    if (::getrandom(&id, sizeof id, 0) != sizeof id) id = 0;
  }
  return id;
}

}  // namespace dk

namespace dk {
const char* SystemCertificateFolder() { return "/etc/ssl/certs"; }
}  // namespace dk
