#pragma once
// The workspaces of the fixed drives, and the one place that finds a program installed
// in them.
#include <string>
#include <string_view>
#include <vector>

#include "app/paths.h"

namespace vantrel {

// Every fixed drive's workspace paths, in drive order.
std::vector<DeployPaths> DriveWorkspaces();

enum class Presence { kAny, kExisting };

// The program at `relative_path` inside the folder `folder` of every drive's workspace,
// in drive order; with kExisting only the files that exist.
std::vector<std::string> WorkspacePrograms(std::string DeployPaths::*folder,
                                           std::string_view relative_path, Presence presence);

}  // namespace vantrel
