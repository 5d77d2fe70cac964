#include "probe/workspaces.h"

#include "platform/files.h"
#include "probe/drives.h"

namespace vantrel {

std::vector<DeployPaths> DriveWorkspaces() {
  std::vector<DeployPaths> workspaces;
  for (const FixedDrive& drive : ListFixedDrives()) workspaces.push_back(DeployPaths::ForDriveRoot(drive.root));
  return workspaces;
}

std::vector<std::string> WorkspacePrograms(std::string DeployPaths::*folder,
                                           std::string_view relative_path, Presence presence) {
  std::vector<std::string> programs;
  for (const DeployPaths& paths : DriveWorkspaces()) {
    std::string program = JoinPath(paths.*folder, relative_path);
    if (presence == Presence::kAny || platform::FileExists(program)) programs.push_back(std::move(program));
  }
  return programs;
}

}  // namespace vantrel
