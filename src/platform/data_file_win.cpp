/*
 * Implements DataFile on Windows over a HANDLE kept in the integer handle field, turning Windows
 * error codes into errno values through ErrnoOf so callers test the same causes as on POSIX. Open
 * creates the file when it is missing and lets others read or delete it while it is open, but not
 * write to it.
 */
#include "platform/data_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/text.h"

namespace vantrel::platform {

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The callers tell causes apart by errno values (no space ends a download for good).
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    // Every code not listed becomes EIO, so only these few causes are told apart.
    default:
      return EIO;
  }
}

int LastError() { return ErrnoOf(::GetLastError()); }

}  // namespace

std::unique_ptr<DataFile> DataFile::Open(const std::string& path, int* error) {
  HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return nullptr;
  }
  return std::unique_ptr<DataFile>(new DataFile(reinterpret_cast<std::intptr_t>(file)));
}

DataFile::~DataFile() { ::CloseHandle(Handle(handle_)); }

int DataFile::WriteAt(const char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    // Each piece carries its own offset; the handle is not opened for overlapped I/O, so WriteFile
    // writes at that offset and returns when done.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // WriteFile takes a DWORD count, so a large buffer goes in pieces of at most 1 GiB: 3.5 GiB is
    // written as 1, 1, 1 and 0.5 GiB.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(Handle(handle_), data, chunk, &written, &at)) return LastError();
    // Success with nothing written would loop forever, so it ends the call as EIO.
    if (written == 0) return EIO;
    data += written;
    size -= written;
    offset += written;
  }
  return 0;
}

int DataFile::Sync() { return ::FlushFileBuffers(Handle(handle_)) ? 0 : LastError(); }

// Sets the end of file at the full size, which allocates the space on NTFS; the bytes
// between stay zero until written.
int DataFile::Reserve(uint64_t size) {
  // Reserve never shrinks the file: one that is already size bytes or longer is left as it is.
  if (size == 0 || Size() >= size) return 0;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(Handle(handle_), FileEndOfFileInfo, &end, sizeof end)) return 0;
  // ERROR_INVALID_FUNCTION, a file system without this call, counts as success, like an
  // unsupported fallocate on POSIX.
  return ::GetLastError() == ERROR_INVALID_FUNCTION ? 0 : LastError();
}

int DataFile::Truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(Handle(handle_), FileEndOfFileInfo, &end, sizeof end) ? 0 : LastError();
}

uint64_t DataFile::Size() const {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(Handle(handle_), &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

}  // namespace vantrel::platform
