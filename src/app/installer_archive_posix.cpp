#include "app/installer_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/diagnostics.h"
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

// What the archive has made so far, by path relative to the folder ("" is the folder).
struct MadeEntries {
  std::set<fs::path> folders{fs::path()};
  std::set<fs::path> files;
  std::map<fs::path, fs::path> links;  // link -> its target as written

  void AddFolderWithParents(fs::path folder) {
    for (; !folder.empty(); folder = folder.parent_path()) folders.insert(folder);
  }
};

// True when some proper prefix of `relative` is a link made by this archive: writing
// through it could land anywhere the link's target chain leads.
bool PassesThroughLink(const fs::path& relative, const MadeEntries& made) {
  fs::path prefix;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (std::next(part) == relative.end()) break;
    prefix /= *part;
    if (made.links.contains(prefix)) return true;
  }
  return false;
}

// The target of a symbolic link at `link`, resolved as the system would through the
// links the archive has made, stays inside the folder. A ".." is only taken back
// from a folder the archive has made (a part made later could be a link, which would
// move what ".." means), and a chain of more than 40 links is refused as the system
// refuses it.
bool LinkTargetInside(const fs::path& link, const char* target, const MadeEntries& made) {
  if (target == nullptr || *target == '\0') return false;
  constexpr int kMaxLinkHops = 40;
  std::deque<fs::path> pending;
  const auto push_front = [&](const fs::path& path) {
    std::vector<fs::path> parts(path.begin(), path.end());
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_front(*part);
  };
  const fs::path raw(target);
  if (raw.is_absolute() || raw.has_root_directory()) return false;
  push_front(raw);
  fs::path current = link.parent_path();
  int hops = 0;
  while (!pending.empty()) {
    const fs::path part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (current.empty() || !made.folders.contains(current)) return false;
      current = current.parent_path();
      continue;
    }
    current /= part;
    if (auto found = made.links.find(current); found != made.links.end()) {
      if (++hops > kMaxLinkHops) return false;
      const fs::path next(found->second);
      if (next.is_absolute() || next.has_root_directory()) return false;
      push_front(next);
      current = current.parent_path();
    }
  }
  return true;
}

const char* KindOf(mode_t type) {
  switch (type) {
    case AE_IFCHR:
      return "a character device";
    case AE_IFBLK:
      return "a block device";
    case AE_IFIFO:
      return "a FIFO";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "of an unknown kind";
  }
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

// Unpacks every entry under `root`; false at the first refused entry or error (with
// `problem` naming it), or once `cancelled` answers true (asked before each entry).
// Paths are written relative to the folder, the thread's working folder meanwhile, so
// that libarchive's own checks (no absolute path, no "..", nothing through a link on
// disk) hold for every entry.
bool Unpack(const std::string& installer, const fs::path& root, const std::function<bool()>& cancelled,
            std::string& problem) {
  ReadArchive reader(archive_read_new());
  WriteArchive writer(archive_write_disk_new());
  if (!reader || !writer) return false;
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                        ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  archive_write_disk_set_standard_lookup(writer.get());
  if (archive_read_open_filename(reader.get(), installer.c_str(), kBlockBytes) != ARCHIVE_OK) {
    problem = "cannot be read";
    return false;
  }
  platform::ThreadWorkingFolder inside(root.string());
  if (!inside.entered()) {
    problem = "the folder cannot be entered";
    return false;
  }
  MadeEntries made;
  bool any_entry = false;
  for (;;) {
    if (cancelled && cancelled()) return false;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      if (!any_entry) problem = "holds no entry";
      return any_entry;
    }
    if (status < ARCHIVE_WARN) {
      problem = std::string("is broken: ") + archive_error_string(reader.get());
      return false;
    }
    any_entry = true;
    const char* name = archive_entry_pathname(entry);
    const std::string shown = name ? name : "";
    const auto refuse = [&](const std::string& why) {
      problem = "entry \"" + shown + "\" " + why;
      return false;
    };
    const std::optional<fs::path> relative = RelativeEntryPath(name);
    if (!relative) return refuse("leaves the folder");
    if (PassesThroughLink(*relative, made)) return refuse("passes through a link");
    if (relative->empty()) continue;  // the folder itself
    if (made.links.contains(*relative)) return refuse("replaces a link");
    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (hardlink != nullptr) {
      const std::optional<fs::path> target = RelativeEntryPath(hardlink);
      if (!target || target->empty() || PassesThroughLink(*target, made) ||
          !(made.files.contains(*target) || made.links.contains(*target)))
        return refuse("is a hard link to \"" + std::string(hardlink) + "\", not a file of the archive");
      archive_entry_copy_hardlink(entry, target->c_str());
    } else if (type == AE_IFLNK) {
      if (made.folders.contains(*relative)) return refuse("replaces a folder with a link");
      // Resolved as the system will: among the links made, itself included, and with
      // the folders this entry's path makes (a refusal ends the unpacking anyway).
      const char* target = archive_entry_symlink(entry);
      made.AddFolderWithParents(relative->parent_path());
      made.links[*relative] = target ? target : "";
      if (!LinkTargetInside(*relative, target, made))
        return refuse("is a link whose target leaves the folder");
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return refuse(std::string("is ") + KindOf(type));
    }
    archive_entry_copy_pathname(entry, relative->c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
      return refuse(std::string("cannot be written: ") + archive_error_string(writer.get()));
    if (archive_entry_size(entry) > 0 && !CopyData(reader.get(), writer.get()))
      return refuse("cannot be unpacked");
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
      return refuse(std::string("cannot be written: ") + archive_error_string(writer.get()));
    made.AddFolderWithParents(relative->parent_path());
    if (hardlink != nullptr || type == AE_IFREG) {
      made.files.insert(*relative);
    } else if (type == AE_IFDIR) {
      made.AddFolderWithParents(*relative);
    } else {
      made.links[*relative] = archive_entry_symlink(entry);
    }
  }
}

}  // namespace

int ExtractInstallerArchive(const std::string& installer, const std::string& folder,
                            const std::string& expected_sha256, const std::function<bool()>& cancelled,
                            std::string* problem) {
  // The install folder and the archive lie in the user's workspace.
  platform::ConsoleUserFileAccess as_user;
  std::string why;
  const auto report = [&](int code) {
    if (code != kInstalled && !why.empty()) {
      ChannelLogger("INST")->error("installer {} refused: {}", installer, why);
      if (problem) *problem = why;
    }
    return code;
  };
  if (!platform::FileExists(installer)) return kInstallerMissing;
  if (!expected_sha256.empty() && FileSha256(installer) != platform::AsciiLower(expected_sha256)) {
    platform::RemoveFile(installer);
    why = "its SHA-256 differs from the one expected";
    return report(kInstallerBroken);
  }
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) {
    return kInstallFolderFailed;
  }
  if (Unpack(installer, fs::path(folder), cancelled, why)) {
    platform::GiveTreeToConsoleUser(folder);
    return kInstalled;
  }
  platform::RemoveTree(folder);  // nothing of a refused or cancelled archive stays
  if (cancelled && cancelled()) return kInstallerNotStarted;  // the archive stays for the next attempt
  platform::RemoveFile(installer);
  return report(kInstallerBroken);
}

}  // namespace vantrel
