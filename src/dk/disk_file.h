#pragma once
// The kit's file-system calls, on the platform's file layer: the data file written at
// offsets, and the few path operations the transfers and records need.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/data_file.h"
#include "platform/files.h"
#include "platform/random.h"

namespace dk {

using vantrel::platform::DataFile;
using vantrel::platform::RegularFileSize;
using vantrel::platform::RenamePath;
using vantrel::platform::SystemCertificateFolder;

inline std::string JoinFilePath(const std::string& folder, const std::string& name) {
  const char separator = vantrel::platform::NativeSeparator();
  if (folder.empty()) return name;
  return folder.back() == separator ? folder + name : folder + separator + name;
}

inline bool PathExists(const std::string& path) { return vantrel::platform::FileExists(path); }

inline std::optional<std::string> ReadSmallFile(const std::string& path) {
  return vantrel::platform::ReadWholeFile(path);
}

inline void RemovePath(const std::string& path) { vantrel::platform::RemoveFile(path); }

inline bool MakeFolders(const std::string& path) { return vantrel::platform::CreateDirectories(path); }

// A random id above 0 that fits a signed 64-bit column.
inline uint64_t RandomNonZeroId() {
  uint64_t id = 0;
  while (id == 0 || (id >> 63) != 0) {
    if (!vantrel::platform::SecureRandomBytes(&id, sizeof id)) id = 0;
  }
  return id;
}

}  // namespace dk
