#include "chat/chat_client.h"

#include <chrono>
#include <thread>

#include "app/paths.h"
#include "app/services_config.h"
#include "chat/chat_config.h"
#include "platform/command_interaction.h"
#include "app/install_layout.h"
#include "app/installer_archive.h"
#include "platform/process_list.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "probe/workspaces.h"

namespace vantrel {
namespace {

namespace ci = command_interaction;
using std::chrono::milliseconds;

constexpr int kBootstrapPolls = 25;
constexpr milliseconds kBootstrapPoll{200};
constexpr milliseconds kBootstrapSettle{2000};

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

std::string ChatConfigPath() {
  return JoinPath(JoinPath(RoamingAppDataFolder(), "Parlet"), "config.json");
}

std::string ChatDefaultConfigPath() {
  return JoinPath(JoinPath(platform::DefaultProfileLocalAppDataDir(), "Parlet"), "config.json");
}

std::string FindChatExecutable() {
  std::vector<std::string> found = InstalledExecutables();
  return found.empty() ? std::string() : found.front();
}

bool IsChatInstalled() { return !FindChatExecutable().empty(); }

std::string ChatInstallerUrl() {
  return ServiceValue("resource_base_url") + "/wss/ds/" +
         std::string(GetInstallLayout().chat_installer_file);
}

std::string DownloadChatInstaller(const std::string& setup_path, const FileProgress& progress) {
  const std::string folder = ParentFolder(setup_path);
  const std::string file = FileNameOf(setup_path);
  if (platform::DirectoryExists(folder)) platform::RemoveTree(folder);
  platform::CreateOneDirectory(folder);
  KitDownloaderHelper& kit = KitDownloaderHelper::Instance();
  const std::string url = ChatInstallerUrl();
  uint64_t handle = kit.GetTaskID(folder, file, url);
  if (handle == 0) handle = kit.GetTaskID(folder, file, url);
  kit.RunKitTask(handle, progress);
  return JoinPath(folder, file);
}

int InstallChat(const std::string& installer, const std::string& folder) {
  return ExtractInstallerArchive(installer, folder, -1);
}

void KillChat() {
  ci::KillProcessesByImageName(FileNameOf(std::string(GetInstallLayout().chat_executable)));
}

void DeleteChatConfigFolders() {
  platform::RemoveTree(ParentFolder(ChatConfigPath()));
  platform::RemoveTree(ParentFolder(ChatDefaultConfigPath()));
}

bool BootstrapChatConfig(const std::string& model_name) {
  if (!AnyConfigExists()) {
    for (const std::string& executable : InstalledExecutables()) {
      ci::CommandInteractor interactor;
      ci::CommandSession* session = interactor.RunCommand(executable, {executable});
      for (int poll = 0; poll < kBootstrapPolls && !AnyConfigExists(); ++poll) {
        std::this_thread::sleep_for(kBootstrapPoll);
      }
      std::this_thread::sleep_for(kBootstrapSettle);
      interactor.CloseCommand(session);
    }
  }
  if (!AnyConfigExists()) return false;
  return WriteBothConfigs(model_name, ChatConfigWrite::kGentle);
}

bool UpdateChatConfigs(const std::string& model_name) {
  return WriteBothConfigs(model_name, ChatConfigWrite::kStrict);
}

std::string ReadChatModel() {
  if (!AnyConfigExists()) return {};
  return ReadChatConfigModel(ChatConfigPath());
}

bool LaunchChat(const std::string& model_name) {
  const std::string executable = FindChatExecutable();
  if (executable.empty()) return false;
  if (AnyConfigExists()) {
    UpdateChatConfigs(model_name);
  } else {
    BootstrapChatConfig(model_name);
  }
  const std::string settings_copy = JoinPath(ParentFolder(executable), "config.ini");
  platform::RemoveTree(settings_copy);
  if (std::optional<std::string> settings = platform::ReadWholeFile(SettingsFilePath())) {
    platform::WriteFileAtomic(settings_copy, *settings);
  }
  platform::SpawnDetached({executable, "--no-sandbox"});
  return true;
}

}  // namespace vantrel
