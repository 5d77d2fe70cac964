#pragma once
// Well-known folders. On POSIX (the tool runs as the user; elevated for a desktop
// user, console_user.h, they are that user's, from its home):
//   common application data  -> $XDG_DATA_HOME or ~/.local/share
//   roaming application data -> $XDG_CONFIG_HOME or ~/.config
//   default profile's local application data -> /etc/skel/.local/share
//   runtime folder (pipes, sockets) -> $XDG_RUNTIME_DIR or /tmp/vantrel-<uid>
// Each is returned without a trailing separator; empty when it cannot be found.
#include <string>

namespace vantrel::platform {

std::string CommonAppDataDir();
std::string RoamingAppDataDir();
std::string DefaultProfileLocalAppDataDir();
std::string RuntimeDir();
// The tool's own configuration folder: roaming application data / "vantrel".
std::string ToolConfigDir();
std::string HomeDir();

// The running executable's path and folder (no trailing separator), computed once.
const std::string& ExecutablePath();
const std::string& ExecutableFolder();

bool ChangeCurrentDirectory(const std::string& path);

}  // namespace vantrel::platform
