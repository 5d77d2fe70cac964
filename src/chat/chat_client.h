#pragma once
// The chat client Parlet: find an installed copy (only inside a workspace of a fixed
// drive), download and install it, write its two configuration files (the user's and
// the default profile's, in that order), start it and stop it.
// POSIX: the installer is a .tar.gz archive extracted into the install folder.
#include <string>

#include "download/kit_downloader.h"

namespace vantrel {

// The user's configuration file (roaming folder / "Parlet" / "config.json") and the
// default profile's.
std::string ChatConfigPath();
std::string ChatDefaultConfigPath();
// The installed executable of the first drive that has one; empty when none has.
std::string FindChatExecutable();

bool IsChatInstalled();
// "resource_base_url" + "/wss/ds/" + the installer's file name.
std::string ChatInstallerUrl();
std::string DownloadChatInstaller(const std::string& setup_path, const FileProgress& progress);
// Codes as InstallOllama's; waits for the installer without a limit.
int InstallChat(const std::string& installer, const std::string& folder);
void KillChat();
void DeleteChatConfigFolders();

// Without any configuration file, starts the installed client hidden until one
// appears (at most 25 × 200 ms, then 2000 ms more) and stops it; then fills an empty
// model name in both files. False when no file exists or a write failed.
bool BootstrapChatConfig(const std::string& model_name);
// Sets the provider and (when not empty) the model in both files; false on the first
// failure, which leaves the remaining file untouched.
bool UpdateChatConfigs(const std::string& model_name);
// The model the user's file names; empty when unknown.
std::string ReadChatModel();
// Writes the configuration, puts the tool's settings file beside the executable as
// "config.ini" and starts the client with "--no-sandbox". False when none is installed.
bool LaunchChat(const std::string& model_name);

}  // namespace vantrel
