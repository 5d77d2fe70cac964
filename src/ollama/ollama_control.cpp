#include "ollama/ollama_control.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/paths.h"
#include "app/services_config.h"
#include "platform/command_interaction.h"
#include "platform/shell.h"
#include "app/install_layout.h"
#include "app/installer_archive.h"
#include "ollama/ollama_url.h"
#include "platform/process_list.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#include "probe/drives.h"
#include "probe/workspaces.h"

namespace vantrel {
namespace {

namespace ci = command_interaction;
using std::chrono::milliseconds;

constexpr int kInstallWaitMs = 10 * 60 * 1000;
constexpr int kModelCommandMs = 2000;
constexpr size_t kMaxVariableLength = 260;

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         platform::AsciiLower(text.substr(0, prefix.size())) == platform::AsciiLower(prefix);
}

// The executable that stands for "ollama" on a command line.
std::string OllamaCommand() {
  const std::vector<std::string> installed = OllamaExecutables(Presence::kExisting);
  return installed.empty() ? "ollama" : installed.front();
}

void RunOllamaCommand(const std::vector<std::string>& arguments, int timeout_ms) {
  ci::CommandInteractor interactor;
  std::vector<std::string> argv{OllamaCommand()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (ci::CommandSession* session = interactor.RunCommand(std::string(), argv)) {
    session->WaitForProcess(timeout_ms);
  }
}

}  // namespace

std::vector<std::string> OllamaExecutables(Presence presence) {
  return WorkspacePrograms(&DeployPaths::ollamaDir, GetInstallLayout().ollama_executable, presence);
}

bool IsOllamaInstalled() { return !OllamaExecutables(Presence::kExisting).empty() || StartOllama(); }

bool IsOllamaRunning() {
  const std::vector<std::string> candidates = OllamaExecutables(Presence::kAny);
  for (const ci::ProcessInfo& process : ci::ListProcesses()) {
    if (process.zombie || process.executablePath.empty()) continue;
    for (const std::string& candidate : candidates) {
      if (StartsWithIgnoringCase(process.executablePath, candidate)) return true;
    }
  }
  return false;
}

bool StartOllama() {
  const InstallLayout& layout = GetInstallLayout();
  for (const DeployPaths& workspace : DriveWorkspaces()) {
    const std::string& folder = workspace.ollamaDir;
    if (!layout.ollama_app_executable.empty()) {
      const std::string app = JoinPath(folder, layout.ollama_app_executable);
      if (platform::FileExists(app)) ci::WaitForProcessTree(ci::RunInConsoleSession({app}), 0);
    }
    const std::string executable = JoinPath(folder, layout.ollama_executable);
    if (!platform::FileExists(executable)) continue;
    if (ci::ProcessHandle list = ci::RunInConsoleSession({executable, "list"})) {
      ci::WaitForProcessTree(std::move(list), 1000);
    }
    std::this_thread::sleep_for(milliseconds(1000));
    if (!IsOllamaRunning()) ci::RunInConsoleSession({executable, "serve"});
  }
  return IsOllamaRunning();
}

std::string OllamaInstallerUrl() {
  std::string url = ServiceValue("ollama_installer_url");
  return url.empty() ? std::string(GetInstallLayout().ollama_public_installer_url) : url;
}

std::string DownloadOllamaInstaller(const std::string& setup_path, const FileProgress& progress) {
  const std::string folder = ParentFolder(setup_path);
  const std::string file = FileNameOf(setup_path);
  if (platform::DirectoryExists(folder)) platform::RemoveTree(folder);
  platform::CreateOneDirectory(folder);

  KitDownloaderHelper& kit = KitDownloaderHelper::Instance();
  const std::string primary = OllamaInstallerUrl();
  uint64_t handle = kit.GetTaskID(folder, file, primary);
  if (handle == 0) handle = kit.GetTaskID(folder, file, primary);
  if (handle == 0) {
    const std::string fallback = DecipherInstallerUrl(
        ServiceValue("ollama_url"), ServiceValue("ollama_url_key"), ServiceValue("ollama_url_iv"));
    handle = kit.GetTaskID(folder, file, fallback);
  }
  kit.RunKitTask(handle, progress);
  return JoinPath(folder, file);
}

int InstallOllama(const std::string& installer, const std::string& folder) {
  // The executable counts only once the extraction has ended.
  if (int code = ExtractInstallerArchive(installer, folder, kInstallWaitMs); code != kInstalled)
    return code;
  if (!platform::FileExists(JoinPath(folder, GetInstallLayout().ollama_executable))) {
    return kInstallerNotStarted;
  }
  {
    ci::CommandInteractor interactor;
    interactor.RunCommand(std::string(),
                          {JoinPath(folder, GetInstallLayout().ollama_executable), "list"});
    std::this_thread::sleep_for(milliseconds(1000));
  }
  return kInstalled;
}

void AllowOllamaThroughFirewall(const std::string& executable) {
  platform::AllowThroughFirewall("Ollama", executable);
}

void SetMachineVariable(const std::string& name, const std::string& value) {
  platform::SetMachineVariable(name, value);
}

std::string OllamaHostValue() {
  const std::string port = ServiceValue("ollama_port");
  return "127.0.0.1:" + (port.empty() ? std::string("11434") : port);
}

std::string ReadModelsVariable() {
  std::string value = platform::GetProcessVariable("OLLAMA_MODELS");
  if (value.size() > kMaxVariableLength) value.resize(kMaxVariableLength);
  return value;
}

void RunModel(const std::string& model_name) { RunOllamaCommand({"run", model_name}, kModelCommandMs); }

void RemoveModel(const std::string& model_name) { RunOllamaCommand({"rm", model_name}, kModelCommandMs); }

void KillOllama() {
  const InstallLayout& layout = GetInstallLayout();
  ci::KillProcessesByImageName(FileNameOf(std::string(layout.ollama_executable)));
  if (!layout.ollama_app_executable.empty()) {
    ci::KillProcessesByImageName(FileNameOf(std::string(layout.ollama_app_executable)));
  }
}

void KillOllamaInstaller() {
  // The archive is extracted by a child that InstallOllama waits for; no installer
  // process outlives it.
}

}  // namespace vantrel
