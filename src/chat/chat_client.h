#pragma once
// The chat client Parlet: find an installed copy (only inside a workspace of a fixed
// drive), download and install it, write its two configuration files (the user's and
// the default profile's, in that order), start it and stop it.
// POSIX: the installer is a .tar.gz archive extracted into the install folder.
#include <functional>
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
// "resource_base_url" + "/wss/ds/" + the installer's file name; empty when no resource
// server is configured.
std::string ChatInstallerUrl();
// The installer archive shipped with the tool: beside the executable, else in
// "<executable folder>/../lib/vantrel"; empty when neither holds one.
std::string BundledChatInstaller();
// Fetches the installer into the (emptied) folder of `setup_path`: downloaded from the
// resource server when one is configured, else copied from the bundled archive, with
// progress either way. Returns the installer path; the caller checks the file. Ends
// early like DownloadOllamaInstaller.
std::string DownloadChatInstaller(KitDownloaderHelper& kit, const std::string& setup_path,
                                  const FileProgress& progress,
                                  const std::function<bool()>& stop_requested = {});
// Codes as InstallOllama's, with the same cancel.
int InstallChat(const std::string& installer, const std::string& folder,
                const std::function<bool()>& cancelled = {});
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

// The chat client as the flows see it.
class ChatClient {
 public:
  virtual ~ChatClient() = default;
  virtual bool IsInstalled() = 0;
  // Fetches the installer into the folder of `setup_path`; the caller checks the file.
  virtual void DownloadInstaller(const std::string& setup_path, const FileProgress& progress,
                                 const std::function<bool()>& cancelled) = 0;
  virtual void Install(const std::string& installer, const std::string& folder,
                       const std::function<bool()>& cancelled) = 0;
  virtual void Stop() = 0;
  virtual void DeleteConfigFolders() = 0;
  // The model its configuration names; empty when unknown.
  virtual std::string ConfiguredModel() = 0;
  // Writes the model into its configuration and starts it; false when it could not.
  virtual bool Launch(const std::string& model_name) = 0;
  // Where DownloadInstaller fetches from; empty when it fetches nothing.
  virtual std::string InstallerUrl() { return {}; }
};

// Parlet installed in a drive's workspace, downloading through `kit`.
class WorkspaceChatClient final : public ChatClient {
 public:
  explicit WorkspaceChatClient(KitDownloaderHelper& kit) : kit_(kit) {}
  bool IsInstalled() override { return IsChatInstalled(); }
  void DownloadInstaller(const std::string& setup_path, const FileProgress& progress,
                         const std::function<bool()>& cancelled) override {
    DownloadChatInstaller(kit_, setup_path, progress, cancelled);
  }
  void Install(const std::string& installer, const std::string& folder,
               const std::function<bool()>& cancelled) override {
    InstallChat(installer, folder, cancelled);
  }
  void Stop() override { KillChat(); }
  void DeleteConfigFolders() override { DeleteChatConfigFolders(); }
  std::string ConfiguredModel() override { return ReadChatModel(); }
  bool Launch(const std::string& model_name) override { return LaunchChat(model_name); }
  std::string InstallerUrl() override { return ChatInstallerUrl(); }

 private:
  KitDownloaderHelper& kit_;
};

}  // namespace vantrel
