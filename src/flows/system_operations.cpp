/*
 * Builds a DeployOperations table whose callbacks bind the flows to the real machine: drive
 * listing, chat client and Ollama install and control, machine variables, catalogue lookups, the
 * first-use source choice, usage events and sleeping. Callbacks that may run long capture the
 * given cancelled function, and o.sleep uses it to end pauses early. The catalogue callbacks read
 * CatalogueSnapshot() on each call rather than a copy taken here.
 */
#include "flows/system_operations.h"

#include <thread>

#include "app/install_layout.h"
#include "app/model_source.h"
#include "app/paths.h"
#include "catalogue/model_catalogue.h"
#include "chat/chat_client.h"
#include "net/usage_report.h"
#include "ollama/model_download.h"
#include "ollama/ollama_control.h"
#include "ollama/ollama_pull.h"
#include "ollama/registry_download.h"
#include "ollama/source_speed.h"
#include "platform/command_interaction.h"
#include "platform/environment.h"
#include "probe/drives.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds kCancelPoll{50};

// Returns true once the whole pause has passed and false as soon as cancelled answers true,
// checking at least every 50 ms: a 120 ms pause sleeps 50, 50 and 20 ms. cancelled must hold a
// callable, since calling an empty std::function throws std::bad_function_call.
bool CancellableSleep(const std::function<bool()>& cancelled, std::chrono::milliseconds pause) {
  const auto end = std::chrono::steady_clock::now() + pause;
  while (!cancelled()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kCancelPoll, end - now));
  }
  return false;
}

void UninstallOllama(const std::string& ollama_dir, std::chrono::milliseconds budget) {
  const std::string_view uninstaller = GetInstallLayout().ollama_uninstaller;
  // A layout without an uninstaller name makes this a no-op.
  if (uninstaller.empty()) return;
  // The uninstaller runs silently from the install folder, and the wait is bounded by the budget
  // cast to int32 milliseconds.
  command_interaction::WaitForProcessTree(
      command_interaction::RunInConsoleSession(
          {JoinPath(ollama_dir, uninstaller), "/verysilent", "/SuppressMsgBoxes"}),
      static_cast<int32_t>(budget.count()));
}

}  // namespace

DeployModel ToDeployModel(const ModelInfo& record) {
  return {record.ollama_model_name, record.display_model_name, record.model_size, record.IsEmbedding()};
}

DeployOperations MakeSystemOperations(std::function<bool()> cancelled) {
  DeployOperations o;
  o.list_drive_roots = [] {
    std::vector<std::string> roots;
    for (const FixedDrive& drive : ListFixedDrives()) roots.push_back(drive.root);
    return roots;
  };
  o.free_disk_bytes = [](const std::string& path) { return FreeDiskBytes(path); };
  o.is_chat_installed = IsChatInstalled;
  o.download_chat_installer = [cancelled](const std::string& setup_path, InstallerProgressFn progress) {
    return DownloadChatInstaller(setup_path, progress, cancelled);
  };
  o.install_chat = [cancelled](const std::string& installer, const std::string& folder) {
    return InstallChat(installer, folder, cancelled);
  };
  o.kill_chat = KillChat;
  o.delete_chat_config_folders = DeleteChatConfigFolders;
  o.read_chat_model = ReadChatModel;
  o.launch_chat = LaunchChat;
  o.is_ollama_installed = IsOllamaInstalled;
  o.download_ollama_installer = [cancelled](const std::string& setup_path, InstallerProgressFn progress) {
    return DownloadOllamaInstaller(setup_path, progress, cancelled);
  };
  o.install_ollama = [cancelled](const std::string& installer, const std::string& folder) {
    return InstallOllama(installer, folder, cancelled);
  };
  o.allow_ollama_through_firewall = AllowOllamaThroughFirewall;
  o.set_machine_variable = SetMachineVariable;
  o.read_process_variable = [](const std::string& name) {
    // OLLAMA_MODELS is read through ReadModelsVariable; every other name comes from the process
    // environment.
    return name == "OLLAMA_MODELS" ? ReadModelsVariable() : platform::GetProcessVariable(name);
  };
  o.start_ollama = StartOllama;
  o.kill_ollama = KillOllama;
  o.kill_ollama_installer = KillOllamaInstaller;
  o.run_model = RunModel;
  o.uninstall_ollama = UninstallOllama;
  o.list_models = ListModels;
  o.is_model_listed = IsModelListed;
  o.download_model = [cancelled](const std::string& store, const std::string& name,
                                 ModelProgressFn progress) {
    // Names are matched against ollama_model_name in the current snapshot; a name absent from it
    // returns false without downloading.
    for (const ModelInfo& record : CatalogueSnapshot()) {
      if (record.ollama_model_name == name) return DownloadModel(store, record, progress, cancelled);
    }
    return false;
  };
  o.catalogue = [] {
    std::vector<DeployModel> models;
    for (const ModelInfo& record : CatalogueSnapshot()) models.push_back(ToDeployModel(record));
    return models;
  };
  o.choose_model_source_once = [cancelled] {
    // A stored source setting makes this a no-op. When the probe returns nothing, nothing is
    // stored, so the next call probes again.
    if (HasModelSourceSetting()) return;
    // The stored flag is true only when the faster source is ModelScope.
    if (const auto faster = ChooseFirstUseSource(cancelled)) SetModelSourceV2(*faster == ModelSource::kModelScope);
  };
  o.report_event = [](const std::map<std::string, std::string>& parameters) {
    ReportEvent("MainWnd", "", "process", parameters, "parameter");
  };
  o.sleep = [cancelled](std::chrono::milliseconds pause) { return CancellableSleep(cancelled, pause); };
  o.cancelled = cancelled;
  return o;
}

}  // namespace vantrel
