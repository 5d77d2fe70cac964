/*
 * Builds every path the tool uses with one joining rule that follows Windows or POSIX conventions,
 * chosen by a parameter, so either style can be computed on any system. ForDriveRoot lays out a
 * deployment under "<drive root>/Vantrel" with the platform's install layout. The settings file
 * lives under the common application data folder.
 */
#include "app/paths.h"

#include "app/install_layout.h"
#include "platform/folders.h"

namespace vantrel {

namespace {

bool IsSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); }

char Separator(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

// The drive prefix "X:" of a Windows path, or empty.
std::string_view RootName(std::string_view path, PathStyle style) {
  // Only an ASCII letter followed by a colon counts as a drive; "1:", or any prefix in POSIX
  // style, gives no root name.
  if (style == PathStyle::kWindows && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return path.substr(0, 2);
  return {};
}

}  // namespace

std::string JoinPath(std::string_view base, std::string_view name, PathStyle style) {
  std::string_view name_root = RootName(name, style);
  std::string_view base_root = RootName(base, style);
  std::string_view name_rest = name.substr(name_root.size());
  // On POSIX a leading separator alone makes a name absolute. On Windows it also needs a drive, so
  // "C:\a" + "\x" keeps base's drive and gives "C:\x".
  bool name_has_root_dir = !name_rest.empty() && IsSeparator(name_rest.front(), style);
  bool name_absolute =
      style == PathStyle::kWindows ? (!name_root.empty() && name_has_root_dir) : name_has_root_dir;
  // An absolute name, or one on another drive, replaces base.
  if (name_absolute || (!name_root.empty() && name_root != base_root)) return std::string(name);
  // A name with a root folder but no drive keeps only base's drive.
  if (name_has_root_dir) return std::string(base_root) + std::string(name_rest);
  // Otherwise the name is appended without its drive prefix: "C:\a" + "C:x" gives "C:\a\x". "D:" +
  // "x" gives "D:x" because base has nothing after the drive to separate.
  std::string out(base);
  std::string_view base_rest = base.substr(base_root.size());
  // A base already ending in a separator, such as "C:\a\" or "/a/", gets none added.
  bool base_has_filename = !base_rest.empty() && !IsSeparator(base_rest.back(), style);
  if (base_has_filename) out.push_back(Separator(style));
  out.append(name_rest);
  return out;
}

std::string ToBackslashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string ParentFolder(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string NormaliseCommonAppDataFolder(std::string_view reported, PathStyle style) {
  if (reported.empty()) return {};
  std::string folder(reported);
  // The separator is added before converting, so "C:/ProgramData" in Windows style becomes
  // "C:\ProgramData\"; an empty report has already returned empty.
  if (folder.back() != '\\' && folder.back() != '/') folder.push_back('/');
  return style == PathStyle::kWindows ? ToBackslashes(folder) : folder;
}

std::string CommonAppDataFolder() {
  return NormaliseCommonAppDataFolder(platform::CommonAppDataDir(), kNativePathStyle);
}

std::string RoamingAppDataFolder() { return platform::RoamingAppDataDir(); }

std::string SettingsFilePathFor(std::string_view common_app_data_folder, PathStyle style) {
  // With "C:\ProgramData\" this gives "C:\ProgramData\Vantrel\config.ini".
  return JoinPath(JoinPath(common_app_data_folder, kWorkspaceName, style), "config.ini", style);
}

std::string SettingsFilePath() { return SettingsFilePathFor(CommonAppDataFolder(), kNativePathStyle); }

DeployPaths DeployPaths::ForDriveRoot(std::string_view drive_root) {
  const InstallLayout& layout = GetInstallLayout();
  DeployPaths paths;
  paths.workspaceRoot = JoinPath(drive_root, kWorkspaceName);
  // With drive root "D:\" on Windows this is "D:\Vantrel\ollama\OllamaSetup.exe".
  paths.ollamaSetupPath = JoinPath(JoinPath(paths.workspaceRoot, "ollama"), layout.ollama_installer_file);
  paths.parletSetupPath = JoinPath(JoinPath(paths.workspaceRoot, "parlet"), layout.chat_installer_file);
  paths.ollamaDir = JoinPath(paths.workspaceRoot, "ollama_location");
  paths.parletDir = JoinPath(paths.workspaceRoot, "parlet_location");
  paths.modelsDir = JoinPath(paths.workspaceRoot, "ollama_models");
  // Unlike the other paths, the chat client's config lies in the roaming folder and does not
  // depend on drive_root.
  paths.parletConfigPath = JoinPath(JoinPath(RoamingAppDataFolder(), "Parlet"), "config.json");
  return paths;
}

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsSafeNamePart(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  // A leading "." or "-" is refused, so "model-1.2" passes but ".x" and "-x" do not. Any "/" or
  // "\" fails the loop below, keeping the name to one path part.
  if (!IsAsciiAlnum(name[0]) && name[0] != '_') return false;
  for (char c : name)
    if (!IsAsciiAlnum(c) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

}  // namespace vantrel
