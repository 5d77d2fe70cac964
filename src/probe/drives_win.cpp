/*
 * Windows drive listing: either the configured "drive_roots" folders or every fixed drive letter,
 * each given its file-system name and sizes from the volume queries. FreeDiskBytes asks about the
 * volume named by the path's first three characters.
 */
#include "probe/drives.h"

#include <windows.h>

#include "app/services_config.h"
#include "platform/text.h"

namespace vantrel {

namespace {

FixedDrive MakeDrive(const std::string& root) {
  FixedDrive drive;
  drive.root = root;
  std::wstring wide = platform::Utf8ToWide(root);
  wchar_t file_system[MAX_PATH + 1] = L"";
  // The file-system name stays empty when the volume query fails.
  if (::GetVolumeInformationW(wide.c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system, MAX_PATH + 1))
    drive.fileSystem = platform::WideToUtf8(file_system);
  ULARGE_INTEGER total{}, free{};
  // Only total and total-free bytes are requested (the caller-quota slot is null), matching the
  // field meaning "all free bytes".
  if (::GetDiskFreeSpaceExW(wide.c_str(), nullptr, &total, &free)) {
    drive.totalBytes = total.QuadPart;
    drive.freeBytes = free.QuadPart;
  }
  return drive;
}

std::vector<std::string> SplitRoots(const std::string& list) {
  std::vector<std::string> roots;
  size_t start = 0;
  // "<=" also reads the text after the last comma. "a, ,b" gives "a" and "b", and a trailing comma
  // adds nothing. Only blanks are trimmed, not tabs.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string root = list.substr(start, comma - start);
    while (!root.empty() && root.front() == ' ') root.erase(root.begin());
    while (!root.empty() && root.back() == ' ') root.pop_back();
    if (!root.empty()) roots.push_back(root);
    start = comma + 1;
  }
  return roots;
}

}  // namespace

// Every fixed drive A: to Z: in letter order, rooted at "X:\"; "drive_roots" in
// services.ini replaces the scan as on every platform.
std::vector<FixedDrive> ListFixedDrives(const ProbeSources&) {
  std::vector<FixedDrive> drives;
  if (std::string configured = ServiceValue("drive_roots"); !configured.empty()) {
    for (const auto& root : SplitRoots(configured)) {
      DWORD attributes = ::GetFileAttributesW(platform::Utf8ToWide(root).c_str());
      // Only roots that exist and are directories become drives; files and missing paths are
      // skipped.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        drives.push_back(MakeDrive(root));
    }
    return drives;
  }
  DWORD mask = ::GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    // Bit 0 is A: and bit 25 is Z:, so a mask of 0b1100 offers C: and D:, each kept only if it is
    // fixed.
    if (!(mask & (1u << letter))) continue;
    std::string root = std::string(1, static_cast<char>('A' + letter)) + ":\\";
    if (::GetDriveTypeW(platform::Utf8ToWide(root).c_str()) == DRIVE_FIXED) drives.push_back(MakeDrive(root));
  }
  return drives;
}

// The free bytes of the volume of the path's drive ("D:\..." asks "D:\").
std::optional<uint64_t> FreeDiskBytes(const std::string& path) {
  // Paths shorter than two characters have no drive prefix to ask about.
  if (path.size() < 2) return std::nullopt;
  std::wstring root = platform::Utf8ToWide(path.substr(0, 3));
  ULARGE_INTEGER free{};
  if (!::GetDiskFreeSpaceExW(root.c_str(), nullptr, nullptr, &free)) return std::nullopt;
  return free.QuadPart;
}

}  // namespace vantrel
