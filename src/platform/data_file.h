#pragma once
// A data file written at offsets, as large downloads need it: writes at any offset,
// space reserved up front, data flushed to the device on request. Each call answers 0
// or the system's error number where the cause matters (no space left ends a download
// for good).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel::platform {

class DataFile {
 public:
  // Opens or creates path for reading and writing; nullptr with *error set on failure.
  // POSIX: what lies there but is not a regular file (a link included) is replaced,
  // never followed.
  static std::unique_ptr<DataFile> Open(const std::string& path, int* error);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  int WriteAt(const char* data, size_t size, uint64_t offset);
  int Sync();                  // data to the device
  int Reserve(uint64_t size);  // allocates the full size; 0 where unsupported
  int Truncate(uint64_t size);
  uint64_t Size() const;

 private:
  explicit DataFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's file handle
};

}  // namespace vantrel::platform
