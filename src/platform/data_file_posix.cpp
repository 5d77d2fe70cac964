/*
 * Implements DataFile on POSIX over a file descriptor kept in the handle field. Open goes through
 * OpenOwnRegularFile, so a link or other non-regular entry at the path is replaced rather than
 * followed, and then hands the new file to the console user like its folder. Every other call
 * returns 0 or errno.
 */
#include "platform/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console_user.h"
#include "platform/files_posix.h"

namespace vantrel::platform {

std::unique_ptr<DataFile> DataFile::Open(const std::string& path, int* error) {
  int fd = OpenOwnRegularFile(path, O_RDWR, 0644);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  GiveToConsoleUserLikeItsFolder(path);
  return std::unique_ptr<DataFile>(new DataFile(fd));
}

DataFile::~DataFile() { ::close(static_cast<int>(handle_)); }

int DataFile::WriteAt(const char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    // pwrite may write fewer bytes than asked, so data, size and offset advance by each result
    // until nothing is left, and EINTR retries the same piece.
    ssize_t written = ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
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

int DataFile::Sync() { return ::fdatasync(static_cast<int>(handle_)) == 0 ? 0 : errno; }

int DataFile::Reserve(uint64_t size) {
  if (size == 0) return 0;
  if (::fallocate(static_cast<int>(handle_), 0, 0, static_cast<off_t>(size)) == 0) return 0;
  // A file system or kernel without fallocate counts as success, as the header promises.
  return (errno == EOPNOTSUPP || errno == ENOSYS) ? 0 : errno;
}

int DataFile::Truncate(uint64_t size) {
  return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

uint64_t DataFile::Size() const {
  struct stat info {};
  return ::fstat(static_cast<int>(handle_), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

}  // namespace vantrel::platform
