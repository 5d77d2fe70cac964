#pragma once
// The kit's file-system calls: a data file written at offsets, durable small files
// (temporary file, sync, rename) and a few path operations. Each call answers 0 or
// an errno value where the cause matters (ENOSPC ends a transfer for good).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace dk {

class DataFile {
 public:
  // Opens or creates path for reading and writing; nullptr with *error set on failure.
  static std::unique_ptr<DataFile> Open(const std::string& path, int* error);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  int WriteAt(const char* data, size_t size, uint64_t offset);
  int Sync();                      // data to the device (fdatasync)
  int Reserve(uint64_t size);      // allocates the full size; 0 where unsupported
  int Truncate(uint64_t size);
  uint64_t Size() const;

 private:
  explicit DataFile(int fd) : fd_(fd) {}
  int fd_;
};

std::string JoinFilePath(const std::string& folder, const std::string& name);
bool PathExists(const std::string& path);
std::optional<uint64_t> RegularFileSize(const std::string& path);
std::optional<std::string> ReadSmallFile(const std::string& path);
bool RenamePath(const std::string& from, const std::string& to);
void RemovePath(const std::string& path);
bool MakeFolders(const std::string& path);
uint64_t RandomNonZeroId();
// The folder of the system's trusted CA certificates.
const char* SystemCertificateFolder();

}  // namespace dk
