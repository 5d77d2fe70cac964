#include "app/installer_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/console_user.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

struct ReadArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteArchiveDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteArchiveDeleter>;

constexpr size_t kBlockBytes = 64 * 1024;

// The entry's path relative to the folder, "" for the folder itself; none when the
// path is absolute or has a ".." part.
std::optional<fs::path> RelativeEntryPath(const char* name) {
  if (name == nullptr) return std::nullopt;
  const fs::path raw(name);
  if (raw.is_absolute() || raw.has_root_name() || raw.has_root_directory()) return std::nullopt;
  fs::path relative;
  for (const fs::path& part : raw) {
    if (part == "..") return std::nullopt;
    if (part == "." || part.empty()) continue;
    relative /= part;
  }
  return relative;
}

// True when some proper prefix of `relative` is a link made by this archive: writing
// through it could land anywhere the link's target chain leads.
bool PassesThroughLink(const fs::path& relative, const std::set<fs::path>& links) {
  fs::path prefix;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (std::next(part) == relative.end()) break;
    prefix /= *part;
    if (links.contains(prefix)) return true;
  }
  return false;
}

// A symbolic link's target resolved against the link's folder stays inside the folder.
bool LinkTargetInside(const fs::path& link, const char* target) {
  if (target == nullptr || *target == '\0') return false;
  const fs::path raw(target);
  if (raw.is_absolute() || raw.has_root_directory()) return false;
  const fs::path resolved = (link.parent_path() / raw).lexically_normal();
  return resolved.empty() || *resolved.begin() != "..";
}

// Copies the data of the current entry to the writer; false on any failure.
bool CopyData(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN) return false;
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return false;
  }
}

// Unpacks every entry under `root`; false at the first refused entry or error, or
// once `cancelled` answers true (asked before each entry).
bool Unpack(const std::string& installer, const fs::path& root, const std::function<bool()>& cancelled) {
  ReadArchive reader(archive_read_new());
  WriteArchive writer(archive_write_disk_new());
  if (!reader || !writer) return false;
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_write_disk_set_standard_lookup(writer.get());
  if (archive_read_open_filename(reader.get(), installer.c_str(), kBlockBytes) != ARCHIVE_OK) {
    return false;
  }
  std::set<fs::path> links;
  bool any_entry = false;
  for (;;) {
    if (cancelled && cancelled()) return false;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return any_entry;
    if (status < ARCHIVE_WARN) return false;
    any_entry = true;
    const std::optional<fs::path> relative = RelativeEntryPath(archive_entry_pathname(entry));
    if (!relative || PassesThroughLink(*relative, links)) return false;
    if (relative->empty()) continue;  // the folder itself
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      if (!LinkTargetInside(*relative, archive_entry_symlink(entry))) return false;
      links.insert(*relative);
    }
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      const std::optional<fs::path> target = RelativeEntryPath(hardlink);
      if (!target || target->empty() || PassesThroughLink(*target, links)) return false;
      archive_entry_copy_hardlink(entry, (root / *target).c_str());
    }
    archive_entry_copy_pathname(entry, (root / *relative).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return false;
    if (archive_entry_size(entry) > 0 && !CopyData(reader.get(), writer.get())) return false;
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return false;
  }
}

}  // namespace

int ExtractInstallerArchive(const std::string& installer, const std::string& folder,
                            const std::string& expected_sha256, const std::function<bool()>& cancelled) {
  if (!platform::FileExists(installer)) return kInstallerMissing;
  const auto discard = [&] {
    platform::RemoveTree(folder);
    platform::RemoveFile(installer);
    return kInstallerBroken;
  };
  if (!expected_sha256.empty() && FileSha256(installer) != platform::AsciiLower(expected_sha256)) {
    platform::RemoveFile(installer);
    return kInstallerBroken;
  }
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) {
    return kInstallFolderFailed;
  }
  if (Unpack(installer, fs::path(folder), cancelled)) {
    platform::GiveTreeToConsoleUser(folder);
    return kInstalled;
  }
  if (cancelled && cancelled()) {
    platform::RemoveTree(folder);  // the archive stays for the next attempt
    return kInstallerNotStarted;
  }
  return discard();
}

}  // namespace vantrel
