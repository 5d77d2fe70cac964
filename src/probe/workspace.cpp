/*
 * Implements SystemWorkspace by forwarding each operation to the fixed-drive list or the platform
 * file helpers, and keeps no state of its own.
 */
#include "probe/workspace.h"

#include "platform/console_user.h"
#include "platform/files.h"
#include "probe/drives.h"

namespace vantrel {

std::vector<std::string> SystemWorkspace::DriveRoots() {
  std::vector<std::string> roots;
  for (const FixedDrive& drive : ListFixedDrives()) roots.push_back(drive.root);
  return roots;
}

std::optional<uint64_t> SystemWorkspace::FreeBytes(const std::string& path) { return FreeDiskBytes(path); }

bool SystemWorkspace::FileExists(const std::string& path) { return platform::FileExists(path); }

bool SystemWorkspace::FolderExists(const std::string& path) { return platform::DirectoryExists(path); }

bool SystemWorkspace::CreateFolder(const std::string& path) { return platform::CreateOneDirectory(path); }

bool SystemWorkspace::CreateWorkspaceRoot(const std::string& path) {
  // When creation fails, the ownership change is not attempted.
  if (!platform::CreateOneDirectory(path)) return false;
  // The result of the ownership hand-over is ignored, so the return value reflects only whether
  // the folder was created.
  platform::GiveToConsoleUser(path);
  return true;
}

void SystemWorkspace::RemoveTree(const std::string& path) { platform::RemoveTree(path); }

}  // namespace vantrel
