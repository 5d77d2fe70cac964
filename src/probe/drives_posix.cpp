/*
 * Lists writable local disk folders, taken either from the mount table or from the "drive_roots"
 * setting, and reads each one's size and free space with statvfs. It also finds free space for any
 * path. ReadMountTable turns each mountinfo line into a MountEntry. IsLocalDiskMount filters out
 * entries that are not local disks, using the source, the read-only flag, the file-system type,
 * the sysfs loop and removable flags, and whether the folder exists. HoldingMount maps a path to
 * the mount point that encloses it most closely. ListFixedDrives keeps one drive per device, and
 * roots the home device's drive at $HOME.
 */
#include "probe/drives.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>

#include "app/services_config.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vantrel {

namespace {

// `device` is mountinfo's third field. It names the sysfs block folder and is the key that makes
// several mounts of one device count once.
struct MountEntry {
  std::string device;  // "major:minor"
  std::string mount_point;
  std::string file_system;
  std::string source;
  bool read_only = false;
};

// Mount points escape blanks, tabs, newlines and backslashes as octal (\040).
std::string Unescape(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by three octal digits decodes; any other backslash is copied as it
    // is.
    if (text[i] == '\\' && i + 3 < text.size() &&
        std::all_of(text.begin() + i + 1, text.begin() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      // "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

bool HasOption(const std::string& options, std::string_view option) {
  // Options are compared whole, so "ro" matches only an exact "ro" item and never a longer option
  // that starts with it.
  std::istringstream parts(options);
  for (std::string part; std::getline(parts, part, ',');)
    if (part == option) return true;
  return false;
}

// /proc/<pid>/mountinfo: "id parent major:minor root mount-point options [tags] - type source super-options".
std::vector<MountEntry> ReadMountTable(const std::string& file) {
  std::vector<MountEntry> entries;
  auto text = platform::ReadWholeFile(file);
  if (!text) return entries;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // The optional tags vary in number, so the type and source are found after the "-" separator
    // rather than at fixed positions.
    auto separator = std::find(words.begin(), words.end(), "-");
    // A line needs the six fixed fields, plus a type and a source after the separator; any other
    // line is skipped.
    if (words.size() < 6 || separator == words.end() || words.end() - separator < 3) continue;
    MountEntry entry;
    entry.device = words[2];
    entry.mount_point = Unescape(words[4]);
    entry.file_system = *(separator + 1);
    entry.source = Unescape(*(separator + 2));
    // A mount is read-only when either its per-mount options (field six) or the super-options
    // after the source contain "ro".
    entry.read_only =
        HasOption(words[5], "ro") || (words.end() - separator > 3 && HasOption(*(separator + 3), "ro"));
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  // The root folder holds every absolute path.
  if (folder == "/") return path.starts_with("/");
  // A '/' must follow the prefix, so "/home2" is not under "/home". The index is in range because
  // the path starts with the folder and differs from it.
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// The entry whose mount point holds `path` most closely; null when none does.
const MountEntry* HoldingMount(const std::vector<MountEntry>& entries, const std::string& path) {
  const MountEntry* best = nullptr;
  for (const auto& entry : entries)
    if (IsUnder(path, entry.mount_point) && (!best || entry.mount_point.size() >= best->mount_point.size()))
      best = &entry;
  return best;
}

std::string RealPath(const std::string& path) {
  std::error_code error;
  auto real = std::filesystem::canonical(path, error);
  // When canonicalisation fails, for example because the path is missing, the path is used as
  // given.
  return error ? path : real.string();
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool IsRemovableOrVirtualDevice(const std::string& sys_root, const std::string& device) {
  std::string folder = sys_root + "/dev/block/" + device;
  // A "loop" entry in the device's sysfs folder marks a loop device.
  if (platform::FileExists(folder + "/loop")) return true;
  // The device's own "removable" file decides when it can be read; otherwise its parent's is used.
  // "1" means removable, and neither file readable means fixed.
  for (const auto& file : {folder + "/removable", folder + "/../removable"})
    if (auto text = platform::ReadWholeFile(file)) return text->starts_with("1");
  return false;
}

bool IsLocalDiskMount(const MountEntry& entry, const std::string& sys_root) {
  static const std::set<std::string, std::less<>> kSkipped = {"squashfs", "iso9660", "udf", "erofs",
                                                              "cramfs"};
  // All five must hold: a /dev source, writable, not an image file system, not removable or loop,
  // and a mount point that is an existing folder.
  return entry.source.starts_with("/dev/") && !entry.read_only && !kSkipped.contains(entry.file_system) &&
         !IsRemovableOrVirtualDevice(sys_root, entry.device) && IsFolder(entry.mount_point);
}

FixedDrive MakeDrive(const std::string& root, const std::string& file_system) {
  FixedDrive drive{root, file_system};
  struct statvfs volume {};
  if (::statvfs(root.c_str(), &volume) == 0) {
    // Sizes are blocks times fragment size, e.g. 1000 blocks of 4096 give 4096000. f_bfree counts
    // every free block, not only those open to the caller.
    drive.totalBytes = static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize;
    drive.freeBytes = static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize;
  }
  return drive;
}

std::vector<std::string> SplitRoots(const std::string& list) {
  std::vector<std::string> roots;
  std::istringstream parts(list);
  for (std::string part; std::getline(parts, part, ',');) {
    // Blanks and tabs are trimmed; a part made only of them is dropped.
    size_t start = part.find_first_not_of(" \t");
    size_t end = part.find_last_not_of(" \t");
    if (start != std::string::npos) roots.push_back(part.substr(start, end - start + 1));
  }
  return roots;
}

}  // namespace

std::vector<FixedDrive> ListFixedDrives(const ProbeSources& sources) {
  std::vector<MountEntry> entries = ReadMountTable(sources.mount_table);
  std::vector<FixedDrive> drives;

  // Configured roots replace the scan. Missing folders are skipped, and the file system comes from
  // the mount holding the root's real path, or is empty when none does.
  if (std::string configured = ServiceValue("drive_roots"); !configured.empty()) {
    for (const auto& root : SplitRoots(configured)) {
      if (!IsFolder(root)) continue;
      const MountEntry* mount = HoldingMount(entries, RealPath(root));
      drives.push_back(MakeDrive(root, mount ? mount->file_system : std::string()));
    }
    return drives;
  }

  std::string home = platform::HomeDir();
  // The home mount is looked up by real path, before sorting, so a home reached through a symlink
  // maps to the device that stores it.
  const MountEntry* home_mount = home.empty() ? nullptr : HoldingMount(entries, RealPath(home));
  // A home on a non-local mount leaves the device empty, which matches no entry, since mountinfo
  // fields are never empty.
  std::string home_device =
      home_mount && IsLocalDiskMount(*home_mount, sources.sys_root) ? home_mount->device : std::string();
  // Sorting by mount point puts "/" before "/home" and sets the output order; the stable sort
  // keeps table order for equal points.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const MountEntry& a, const MountEntry& b) { return a.mount_point < b.mount_point; });
  std::set<std::string> devices_seen;
  for (const auto& entry : entries) {
    // Only the first qualifying mount of each device, in sorted order, becomes a drive.
    if (!IsLocalDiskMount(entry, sources.sys_root) || devices_seen.contains(entry.device)) continue;
    // The home device's drive is rooted at $HOME whatever the mount point's permissions, which
    // lets a user without write access to "/" still get a drive.
    if (entry.device == home_device) {
      devices_seen.insert(entry.device);
      drives.push_back(MakeDrive(home, entry.file_system));
    } else if (::access(entry.mount_point.c_str(), W_OK) == 0) {
      devices_seen.insert(entry.device);
      drives.push_back(MakeDrive(entry.mount_point, entry.file_system));
    }
  }
  return drives;
}

std::optional<uint64_t> FreeDiskBytes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Climbs toward the root while statvfs reports ENOENT, e.g. missing "/data/new/x" tries
  // "/data/new", then "/data". Other errors, reaching "/", or a relative path with no components
  // left give none.
  for (std::filesystem::path folder(path);; folder = folder.parent_path()) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) == 0)
      return static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize;
    if (errno != ENOENT || !folder.has_relative_path() || folder.parent_path() == folder) return std::nullopt;
  }
}

}  // namespace vantrel
