/*
 * Implements the file operations on Windows, converting each UTF-8 path to UTF-16 before a wide
 * API call or std::filesystem use. Nothing here changes who owns what it makes, and
 * ThreadWorkingFolder does nothing. Reads share the file with writers and deleters, so a file that
 * another program is writing or deleting can still be read.
 */
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/handle_win.h"
#include "platform/random.h"
#include "platform/text.h"

namespace vantrel::platform {

namespace fs = std::filesystem;

namespace {

DWORD Attributes(const std::string& path) {
  // An empty path counts as missing without asking the system.
  return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Utf8ToWide(path).c_str());
}

fs::path WidePath(const std::string& path) { return fs::path(Utf8ToWide(path)); }

}  // namespace

bool FileExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool DirectoryExists(const std::string& path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(Utf8ToWide(path).c_str()) != 0; }

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(WidePath(path), ignored);
}

bool CreateOneDirectory(const std::string& path) {
  // ERROR_ALREADY_EXISTS is success only when a folder is there, not a file.
  return ::CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) != 0 ||
         (::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path));
}

bool CreateDirectories(const std::string& path) {
  std::error_code ignored;
  // The error is ignored; success means the folder exists afterwards, however it got there.
  fs::create_directories(WidePath(path), ignored);
  return DirectoryExists(path);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  WinHandle file(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    // A read of zero bytes is end of file on this synchronous handle.
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

std::optional<std::string> ReadFileTail(const std::string& path, uint64_t max_bytes) {
  WinHandle file(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return std::nullopt;
  // A negative size is taken as an empty file.
  const uint64_t total = size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
  LARGE_INTEGER start{};
  // For a 5000-byte file and max_bytes 1000, reading starts at byte 4000; a file no larger than
  // max_bytes is read from the start.
  start.QuadPart = static_cast<LONGLONG>(total > max_bytes ? total - max_bytes : 0);
  if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < max_bytes) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(sizeof buffer, max_bytes - bytes.size()));
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, want, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::wstring temp = Utf8ToWide(path + ".tmp-" + MakeUuidText());
  bool ok;
  {
    WinHandle file(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    ok = true;
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (ok && left > 0) {
      // WriteFile takes a DWORD count, so pieces are at most 1 GiB. Success with nothing written
      // ends the loop as a failure instead of looping forever.
      DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD written = 0;
      ok = ::WriteFile(file.get(), data, chunk, &written, nullptr) && written > 0;
      data += written;
      left -= written;
    }
    ok = ok && ::FlushFileBuffers(file.get());
  }
  // MOVEFILE_WRITE_THROUGH: the rename is on disk when the call returns.
  if (ok && ::MoveFileExW(temp.c_str(), Utf8ToWide(path).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  ::DeleteFileW(temp.c_str());
  return false;
}

char NativeSeparator() { return '\\'; }

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  // The size comes in two 32-bit halves: high 1 and low 16 make 4294967312 bytes.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool RenamePath(const std::string& from, const std::string& to) {
  // Replaces an existing target and, with write-through, returns only once the move is on disk.
  return ::MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Windows keeps its trusted certificates in its own store, not in a folder.
const char* SystemCertificateFolder() { return nullptr; }

// The working folder is the process's on Windows: changing it for one thread would
// move every other thread's relative paths too.
ThreadWorkingFolder::ThreadWorkingFolder(const std::string& /*folder*/) {}
ThreadWorkingFolder::~ThreadWorkingFolder() = default;

}  // namespace vantrel::platform
