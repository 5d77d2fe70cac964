/*
 * Builds the deployment workspaces from the fixed drives plus roots added at run time, checks
 * deployment roots chosen by hand, and finds programs across every workspace. Added roots live in
 * a process-wide vector guarded by a mutex. AddWorkspaceRoot appends to it and DriveWorkspaces
 * reads it anew on each call, so WorkspacePrograms sees every root added before it runs.
 */
#include "probe/workspaces.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/files.h"
#include "probe/drives.h"

namespace vantrel {

namespace {

namespace fs = std::filesystem;

// Guards `added_roots`, which both AddWorkspaceRoot and DriveWorkspaces use from any thread.
std::mutex added_roots_mutex;
std::vector<std::string> added_roots;

std::optional<fs::path> Canonical(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  // The error_code overload reports a missing or unreadable path as none instead of throwing.
  if (error) return std::nullopt;
  return canonical;
}

// `inner` is `outer` or lies inside it, compared part by part.
bool Contains(const fs::path& outer, const fs::path& inner) {
  // For example, outer /data with inner /data/x gives true, but with inner /database it gives
  // false, because whole parts are compared, not characters.
  auto inner_part = inner.begin();
  for (const fs::path& part : outer) {
    if (part.empty()) continue;  // a trailing separator
    if (inner_part == inner.end() || *inner_part != part) return false;
    ++inner_part;
  }
  return true;
}

}  // namespace

std::vector<DeployPaths> DriveWorkspaces() {
  std::vector<DeployPaths> workspaces;
  for (const FixedDrive& drive : ListFixedDrives())
    workspaces.push_back(DeployPaths::ForDriveRoot(drive.root));
  // The drives are listed before the lock is taken, so the mutex covers only the added roots.
  std::lock_guard lock(added_roots_mutex);
  for (const std::string& root : added_roots) {
    DeployPaths paths = DeployPaths::ForDriveRoot(root);
    // Duplicates are judged by workspace root, so an added root that resolves to a drive's
    // workspace appears only once, in the drive's position.
    const bool known = std::any_of(workspaces.begin(), workspaces.end(), [&](const DeployPaths& other) {
      return other.workspaceRoot == paths.workspaceRoot;
    });
    if (!known) workspaces.push_back(std::move(paths));
  }
  return workspaces;
}

std::optional<std::string> CheckDeployRoot(const std::string& root) {
  const std::optional<fs::path> folder = Canonical(root);
  // Canonical fails on paths that do not exist; the directory check also refuses an existing file.
  if (!folder || !platform::DirectoryExists(root)) return "no such folder: " + root;
  for (const FixedDrive& drive : ListFixedDrives()) {
    const std::optional<fs::path> drive_root = Canonical(drive.root);
    // Both sides are canonical, so links and relative spellings are resolved before the
    // part-by-part comparison.
    if (drive_root && Contains(*drive_root, *folder)) return std::nullopt;
  }
  return "not a fixed drive or a folder on one: " + root;
}

void AddWorkspaceRoot(const std::string& root) {
  std::lock_guard lock(added_roots_mutex);
  // Only exact string duplicates are dropped here; other spellings of the same folder are merged
  // in DriveWorkspaces.
  if (std::find(added_roots.begin(), added_roots.end(), root) == added_roots.end()) {
    added_roots.push_back(root);
  }
}

std::vector<std::string> WorkspacePrograms(std::string DeployPaths::*folder, std::string_view relative_path,
                                           Presence presence) {
  std::vector<std::string> programs;
  for (const DeployPaths& paths : DriveWorkspaces()) {
    std::string program = JoinPath(paths.*folder, relative_path);
    // With kAny every candidate path is returned, whether or not the file exists.
    if (presence == Presence::kAny || platform::FileExists(program)) programs.push_back(std::move(program));
  }
  return programs;
}

}  // namespace vantrel
