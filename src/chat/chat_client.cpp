/*
 * Manages the Parlet chat client: finds installed copies among the workspace programs, fetches the
 * installer from the resource server or a bundled archive, extracts it, prepares the two
 * configuration files, and starts or kills the process. AnyConfigExists steers the config work.
 * When a file exists, launching rewrites both files with kStrict; otherwise it bootstraps them by
 * running the client until a file appears, then writes with kGentle. Copies go through a ".part"
 * file that is renamed into place, so a stopped copy leaves no target.
 */
#include "chat/chat_client.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "app/install_layout.h"
#include "app/installer_archive.h"
#include "app/paths.h"
#include "app/services_config.h"
#include "chat_contract/chat_config_file.h"
#include "platform/command_interaction.h"
#include "platform/console_user.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process_list.h"
#include "platform/shell.h"
#include "probe/workspaces.h"

namespace vantrel {
namespace {

namespace ci = command_interaction;
using std::chrono::milliseconds;

constexpr int kBootstrapPolls = 25;
constexpr milliseconds kBootstrapPoll{200};
constexpr milliseconds kBootstrapSettle{2000};

// Copies in 1 MiB blocks, so progress is reported about once per MiB.
constexpr size_t kCopyBlockBytes = 1 << 20;

// Copies `source` to `target` through a temporary file, reporting progress after each
// block; a false answer of `progress` stops the copy and leaves no target.
void CopyWithProgress(const std::string& source, const std::string& target, const FileProgress& progress) {
  const std::string partial = target + ".part";
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  platform::GiveToConsoleUserLikeItsFolder(partial);
  // An unreadable size gives 0: no progress is reported, and only an empty source can pass the
  // done == total check.
  const uint64_t total = platform::RegularFileSize(source).value_or(0);
  const auto started = std::chrono::steady_clock::now();
  std::vector<char> block(kCopyBlockBytes);
  uint64_t done = 0;
  bool go_on = true;
  while (go_on && in && out) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize read = in.gcount();
    if (read <= 0) break;
    out.write(block.data(), read);
    done += static_cast<uint64_t>(read);
    if (progress && total > 0) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0;
      // The percentage is done * 100 / total in integer math, so 3 MiB of 10 MiB gives 30. The
      // speed is in bytes per second and is capped at the int32 maximum.
      go_on = progress(static_cast<int32_t>(done * 100 / total),
                       static_cast<int32_t>(std::min(speed, 2147483647.0)));
    }
  }
  // The copy counts as complete only when it was not stopped, the read side did not fail, every
  // expected byte arrived and the flush succeeded. Otherwise, or when the rename fails, the
  // partial file is deleted.
  const bool complete = go_on && !in.bad() && done == total && out.flush().good();
  out.close();
  if (!complete || !platform::RenamePath(partial, target)) platform::RemoveFile(partial);
}

bool AnyConfigExists() {
  return platform::FileExists(ChatConfigPath()) || platform::FileExists(ChatDefaultConfigPath());
}

std::vector<std::string> InstalledExecutables() {
  return WorkspacePrograms(&DeployPaths::parletDir, GetInstallLayout().chat_executable, Presence::kExisting);
}

// Writes both files in order; false at the first failure.
bool WriteBothConfigs(const std::string& model_name, ChatConfigWrite mode) {
  for (const std::string& path : {ChatConfigPath(), ChatDefaultConfigPath()}) {
    if (WriteChatConfig(path, model_name, mode) == ChatConfigResult::kFailed) return false;
  }
  return true;
}

}  // namespace

std::string ChatConfigPath() { return JoinPath(JoinPath(RoamingAppDataFolder(), "Parlet"), "config.json"); }

std::string ChatDefaultConfigPath() {
  return JoinPath(JoinPath(platform::DefaultProfileLocalAppDataDir(), "Parlet"), "config.json");
}

std::string FindChatExecutable() {
  std::vector<std::string> found = InstalledExecutables();
  return found.empty() ? std::string() : found.front();
}

bool IsChatInstalled() { return !FindChatExecutable().empty(); }

std::string ChatInstallerUrl() {
  const std::string base = ServiceValue("resource_base_url");
  if (base.empty()) return {};
  return base + "/wss/ds/" + std::string(GetInstallLayout().chat_installer_file);
}

std::string BundledChatInstaller() {
  const std::string file(GetInstallLayout().chat_installer_file);
  const std::string& folder = platform::ExecutableFolder();
  for (const std::string& candidate :
       {JoinPath(folder, file), JoinPath(JoinPath(ParentFolder(folder), "lib/vantrel"), file)}) {
    if (platform::RegularFileSize(candidate)) return candidate;
  }
  return {};
}

std::string DownloadChatInstaller(KitDownloaderHelper& kit, const std::string& setup_path,
                                  const FileProgress& progress, const std::function<bool()>& stop_requested) {
  const std::string folder = ParentFolder(setup_path);
  const std::string file = FileNameOf(setup_path);
  // The folder is wiped first, so a leftover installer from an earlier attempt cannot pass the
  // caller's file check.
  if (platform::DirectoryExists(folder)) platform::RemoveTree(folder);
  platform::CreateOneDirectory(folder);
  const std::string url = ChatInstallerUrl();
  if (url.empty()) {
    // With no resource server and no bundled archive nothing is written, yet the path is still
    // returned; the caller's file check catches this case.
    if (const std::string bundled = BundledChatInstaller(); !bundled.empty()) {
      CopyWithProgress(bundled, JoinPath(folder, file), progress);
    }
    return JoinPath(folder, file);
  }
  uint64_t handle = kit.GetTaskID(folder, file, url);
  // A zero handle is retried once; a second zero is passed on to RunKitTask as it is.
  if (handle == 0) handle = kit.GetTaskID(folder, file, url);
  kit.RunKitTask(handle, progress, {stop_requested, InstallerIdleLimit()});
  return JoinPath(folder, file);
}

int InstallChat(const std::string& installer, const std::string& folder,
                const std::function<bool()>& cancelled) {
  return ExtractInstallerArchive(installer, folder, {}, cancelled);
}

void KillChat() { ci::KillProcessesByImageName(FileNameOf(std::string(GetInstallLayout().chat_executable))); }

void DeleteChatConfigFolders() {
  platform::RemoveTree(ParentFolder(ChatConfigPath()));
  platform::RemoveTree(ParentFolder(ChatDefaultConfigPath()));
}

bool BootstrapChatConfig(const std::string& model_name) {
  if (!AnyConfigExists()) {
    for (const std::string& executable : InstalledExecutables()) {
      ci::CommandInteractor interactor;
      // Each installed copy is started with its own path as the only argument and closed again
      // after the waits.
      ci::CommandSession* session = interactor.RunCommand(executable, {executable});
      // Polling ends as soon as either file exists. Later copies are still started, but they go
      // straight to the 2000 ms wait.
      for (int poll = 0; poll < kBootstrapPolls && !AnyConfigExists(); ++poll) {
        std::this_thread::sleep_for(kBootstrapPoll);
      }
      std::this_thread::sleep_for(kBootstrapSettle);
      interactor.CloseCommand(session);
    }
  }
  // The client may have exited without writing a file, so the files are checked again before any
  // write.
  if (!AnyConfigExists()) return false;
  return WriteBothConfigs(model_name, ChatConfigWrite::kGentle);
}

bool UpdateChatConfigs(const std::string& model_name) {
  return WriteBothConfigs(model_name, ChatConfigWrite::kStrict);
}

std::string ReadChatModel() {
  if (!AnyConfigExists()) return {};
  // Only the user's file is read, even when only the default profile's file exists.
  return ReadChatConfigModel(ChatConfigPath());
}

bool LaunchChat(const std::string& model_name) {
  const std::string executable = FindChatExecutable();
  if (executable.empty()) return false;
  // Write results are ignored here, so a failed write still launches the client with whatever
  // configuration it already has.
  if (AnyConfigExists()) {
    UpdateChatConfigs(model_name);
  } else {
    BootstrapChatConfig(model_name);
  }
  const std::string settings_copy = JoinPath(ParentFolder(executable), "config.ini");
  // The old copy is removed first, so a stale config.ini does not survive when the settings file
  // cannot be read.
  platform::RemoveTree(settings_copy);
  if (std::optional<std::string> settings = platform::ReadWholeFile(SettingsFilePath())) {
    platform::WriteFileAtomic(settings_copy, *settings);
  }
  platform::SpawnDetached({executable, "--no-sandbox"});
  return true;
}

}  // namespace vantrel
