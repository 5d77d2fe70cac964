#pragma once
// Where the tool keeps things: deployment folders, the settings file, well-known
// folders, and the path-joining rule every path is built with.
#include <string>
#include <string_view>

#include "platform/system.h"

namespace vantrel {

enum class PathStyle { kWindows, kPosix };
inline constexpr PathStyle kNativePathStyle =
    platform::kWindowsSystem ? PathStyle::kWindows : PathStyle::kPosix;

// Joins base and name with one separator, following the standard library's path
// join for the style: an absolute name (or, on Windows, one with another drive)
// replaces base; "D:" + "x" gives "D:x"; a base that already ends in a separator
// gets none added.
std::string JoinPath(std::string_view base, std::string_view name, PathStyle style = kNativePathStyle);
std::string ToBackslashes(std::string_view path);
// The folder part of a path (before its last "/" or "\"), empty without one.
std::string ParentFolder(std::string_view path);
// The part after the last "/" or "\" (the whole path without one).
std::string FileNameOf(std::string_view path);
// A name from outside (a model, tag or host name) usable as one path part: letters,
// digits, "_", and ".", "-" after the first character; at most 128 characters.
bool IsSafeNamePart(std::string_view name);

// The common application data folder as reported by the system, normalised with
// exactly one trailing separator (Windows style: every "/" becomes "\").
std::string NormaliseCommonAppDataFolder(std::string_view reported, PathStyle style);
// The common application data folder with one trailing separator; empty on failure.
std::string CommonAppDataFolder();
// The roaming application data folder without a trailing separator; empty on failure.
std::string RoamingAppDataFolder();
// <common application data>/Vantrel/config.ini
std::string SettingsFilePath();
std::string SettingsFilePathFor(std::string_view common_app_data_folder, PathStyle style);

inline constexpr std::string_view kWorkspaceName = "Vantrel";

// The locations of one deployment, all under one workspace root.
struct DeployPaths {
  std::string workspaceRoot;
  std::string ollamaSetupPath;
  std::string parletSetupPath;
  std::string ollamaDir;
  std::string parletDir;
  std::string modelsDir;
  std::string parletConfigPath;

  // drive_root: a fixed drive's root (see the probe's ListFixedDrives).
  static DeployPaths ForDriveRoot(std::string_view drive_root);
};

}  // namespace vantrel
