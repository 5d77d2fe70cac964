#pragma once
// The workspaces of the fixed drives, and the one place that finds a program installed
// in them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/paths.h"

namespace vantrel {

// Every fixed drive's workspace paths, in drive order, then those of the roots added
// with AddWorkspaceRoot.
std::vector<DeployPaths> DriveWorkspaces();

// A deployment root chosen by hand: it must be an existing folder that is a fixed
// drive's root or lies on one (inside a drive's root folder). The refusal text, or
// none when the root is accepted.
std::optional<std::string> CheckDeployRoot(const std::string& root);
// Makes every installed-programs check of this process look at `root`'s workspace
// too (after the drives').
void AddWorkspaceRoot(const std::string& root);

enum class Presence { kAny, kExisting };

// The program at `relative_path` inside the folder `folder` of every drive's workspace,
// in drive order; with kExisting only the files that exist.
std::vector<std::string> WorkspacePrograms(std::string DeployPaths::*folder, std::string_view relative_path,
                                           Presence presence);

}  // namespace vantrel
