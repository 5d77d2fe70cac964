/*
 * Finds, installs, starts, addresses and stops the Ollama copies kept in the drive workspaces.
 * Executables are looked up per workspace through the install layout, and running processes are
 * matched to them by a case-insensitive prefix of their executable path. StartOllama rotates each
 * workspace's log and wakes the server with "list" before falling back to "serve". OllamaHostValue
 * chooses the loopback port and moves away from a foreign listener. The download records the
 * archive's published digest, and the install then extracts the archive against that digest and
 * checks its contents.
 */
#include "ollama/ollama_control.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <thread>

#include "app/install_layout.h"
#include "app/installer_archive.h"
#include "app/paths.h"
#include "app/services_config.h"
#include "chat_contract/ollama_host.h"
#include "ollama/installer_checksum.h"
#include "ollama/ollama_url.h"
#include "platform/command_interaction.h"
#include "platform/console_user.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/loopback.h"
#include "platform/process_list.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "probe/drives.h"
#include "probe/hardware.h"
#include "probe/workspaces.h"

namespace vantrel {
namespace {

namespace ci = command_interaction;
using std::chrono::milliseconds;

// This is how long RunOllamaCommand waits for "run" or "rm".
constexpr int kModelCommandMs = 2000;
// ReadModelsVariable cuts OLLAMA_MODELS to at most this many characters.
constexpr size_t kMaxVariableLength = 260;

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  // A case-insensitive prefix test, used to match process paths against workspace executables.
  return text.size() >= prefix.size() &&
         platform::AsciiLower(text.substr(0, prefix.size())) == platform::AsciiLower(prefix);
}

// The executable that stands for "ollama" on a command line.
std::string OllamaCommand() {
  const std::vector<std::string> installed = OllamaExecutables(Presence::kExisting);
  // The first existing workspace copy is used; when there is none, the bare name is passed on.
  return installed.empty() ? "ollama" : installed.front();
}

void RunOllamaCommand(const std::vector<std::string>& arguments, int timeout_ms) {
  ci::CommandInteractor interactor;
  std::vector<std::string> argv{OllamaCommand()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // A null session means the command did not start, so nothing is waited for.
  if (ci::CommandSession* session = interactor.RunCommand(std::string(), argv)) {
    session->WaitForProcess(timeout_ms);
  }
}

}  // namespace

std::vector<std::string> OllamaExecutables(Presence presence) {
  return WorkspacePrograms(&DeployPaths::ollamaDir, GetInstallLayout().ollama_executable, presence);
}

// Ollama counts as installed when an executable exists or when starting it succeeds, so this check
// may launch the server.
bool IsOllamaInstalled() { return !OllamaExecutables(Presence::kExisting).empty() || StartOllama(); }

namespace {

bool IsWorkspaceOllamaProcess(const ci::ProcessInfo& process, const std::vector<std::string>& candidates) {
  // Zombies and processes whose path could not be read never match.
  if (process.zombie || process.executablePath.empty()) return false;
  return std::any_of(candidates.begin(), candidates.end(), [&](const std::string& candidate) {
    return StartsWithIgnoringCase(process.executablePath, candidate);
  });
}

// The loopback ports the workspaces' Ollama serves on, each with how many workspace
// Ollama processes lie on the way from its listener up through its parents (1: the
// server itself or a child of it that is no Ollama, as a wrapper's is; 2 and more: a
// runner the server started). Listeners of no workspace's Ollama are left out.
std::map<int, int> WorkspaceOllamaPorts() {
  constexpr int kMaxAncestors = 32;
  const std::vector<std::string> candidates = OllamaExecutables(Presence::kAny);
  std::map<ci::ProcessId, ci::ProcessInfo> processes;
  for (ci::ProcessInfo& process : ci::ListProcesses())
    processes.emplace(process.processId, std::move(process));
  std::map<int, int> ports;
  for (const ci::PortListener& listener : ci::ListLoopbackListeners()) {
    int depth = 0;
    ci::ProcessId id = listener.processId;
    // The walk stops after kMaxAncestors levels, at a process missing from the list, or at a
    // process that is its own parent. A cycle in the parent links therefore cannot loop forever.
    for (int level = 0; level < kMaxAncestors && id > 0; ++level) {
      auto found = processes.find(id);
      if (found == processes.end()) break;
      depth += IsWorkspaceOllamaProcess(found->second, candidates) ? 1 : 0;
      if (found->second.parentId == id) break;
      id = found->second.parentId;
    }
    // A listener with no workspace Ollama anywhere above it is foreign and is left out.
    if (depth == 0) continue;
    auto [slot, added] = ports.emplace(listener.port, depth);
    // When several listeners share a port, the smallest depth is kept, so the server's own
    // listener (depth 1) wins over a runner's (depth 2 or more).
    if (!added) slot->second = std::min(slot->second, depth);
  }
  return ports;
}

}  // namespace

bool IsOllamaRunning() {
  const std::vector<std::string> candidates = OllamaExecutables(Presence::kAny);
  const std::vector<ci::ProcessInfo> processes = ci::ListProcesses();
  return std::any_of(processes.begin(), processes.end(), [&](const ci::ProcessInfo& process) {
    return IsWorkspaceOllamaProcess(process, candidates);
  });
}

bool IsWorkspaceOllamaAt(int port) { return WorkspaceOllamaPorts().contains(port); }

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
    const std::string log = OllamaLogPath(workspace);
    {
      // The workspace is the user's: its log folder is made and rotated as the user.
      platform::ConsoleUserFileAccess as_user;
      platform::CreateDirectories(ParentFolder(log));
      if (platform::RegularFileSize(log).value_or(0) >= kOllamaLogRotateBytes) {
        platform::RenamePath(log, log + ".1");
      }
    }
    // "list" may wake a server too: both write to the log.
    if (ci::ProcessHandle list = ci::RunInConsoleSession({executable, "list"}, log)) {
      ci::WaitForProcessTree(std::move(list), 1000);
    }
    // The pause gives a server woken by "list" time to appear before the check, so that a second
    // server is not started.
    std::this_thread::sleep_for(milliseconds(1000));
    // The "serve" process is started and not waited for. Later workspaces still get their "list",
    // but no further "serve" once any workspace server runs.
    if (!IsOllamaRunning()) ci::RunInConsoleSession({executable, "serve"}, log);
  }
  // The result says whether any workspace Ollama runs after every workspace has been tried.
  return IsOllamaRunning();
}

std::string OllamaLogPath(const DeployPaths& workspace) {
  return JoinPath(JoinPath(workspace.workspaceRoot, "logs"), "ollama.log");
}

std::string OllamaInstallerUrl() {
  std::string url = ServiceValue("ollama_installer_url");
  if (!url.empty()) return url;
  url = std::string(GetInstallLayout().ollama_public_installer_url);
  constexpr std::string_view kArch = "{arch}";
  // Only the first "{arch}" is replaced with the release architecture.
  if (const size_t at = url.find(kArch); at != std::string::npos) {
    url.replace(at, kArch.size(), ReleaseArchitecture());
  }
  return url;
}

std::string DownloadOllamaInstaller(KitDownloaderHelper& kit, const std::string& setup_path,
                                    const FileProgress& progress,
                                    const std::function<bool()>& stop_requested) {
  const std::string folder = ParentFolder(setup_path);
  const std::string file = FileNameOf(setup_path);
  // The download folder is removed and recreated, so nothing from an earlier attempt remains in
  // it.
  if (platform::DirectoryExists(folder)) platform::RemoveTree(folder);
  platform::CreateOneDirectory(folder);

  const std::string primary = OllamaInstallerUrl();
  std::string source = primary;
  uint64_t handle = kit.GetTaskID(folder, file, primary);
  // A zero task id means no task was made. The primary address is asked once more before the
  // configured alternative address is used.
  if (handle == 0) handle = kit.GetTaskID(folder, file, primary);
  if (handle == 0) {
    source = DecipherInstallerUrl(ServiceValue("ollama_url"), ServiceValue("ollama_url_key"),
                                  ServiceValue("ollama_url_iv"));
    handle = kit.GetTaskID(folder, file, source);
  }
  kit.RunKitTask(handle, progress, {stop_requested, InstallerIdleLimit()});
  const std::string installer = JoinPath(folder, file);
  // The checksum list is looked for next to whichever address was actually used for the download.
  RecordPublishedDigest(installer, source);
  return installer;
}

int InstallOllama(const std::string& installer, const std::string& folder,
                  const std::function<bool()>& cancelled) {
  // An empty digest is passed on as it is. Any result other than kInstalled is returned unchanged.
  const int code = ExtractInstallerArchive(installer, folder, ExpectedArchiveDigest(installer), cancelled);
  if (code != kInstalled) return code;
  // An archive without the executable is as broken as an unreadable one.
  if (!platform::FileExists(JoinPath(folder, GetInstallLayout().ollama_executable))) {
    // Both the folder and the installer are removed, so the next attempt downloads afresh.
    platform::RemoveTree(folder);
    platform::RemoveFile(installer);
    return kInstallerBroken;
  }
  {
    ci::CommandInteractor interactor;
    // The new executable is run once with "list", and a second passes before the function returns.
    interactor.RunCommand(std::string(), {JoinPath(folder, GetInstallLayout().ollama_executable), "list"});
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

int ConfiguredOllamaPort() {
  const std::string text = ServiceValue("ollama_port");
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Anything but a whole number from 1 to 65535 with no trailing text falls back to
  // kDefaultOllamaPort; for example "", "0", "123x" and "70000" all do.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535) {
    return kDefaultOllamaPort;
  }
  return port;
}

std::string OllamaHostValue() {
  int port = ConfiguredOllamaPort();
  // Another server on the port (a system service, another user's, another program) is
  // neither used nor stopped: the workspace's own server moves to the port it already
  // serves on, else to a free one, remembered for later runs.
  if (platform::LoopbackPortInUse(port) && !IsWorkspaceOllamaAt(port)) {
    const std::map<int, int> own = WorkspaceOllamaPorts();
    // Among the workspace's own listeners the shallowest one is preferred, which is the server
    // itself. Ties go to the lowest port, since the map is ordered by port.
    auto server = std::min_element(own.begin(), own.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    const int moved_to = server != own.end() ? server->first : platform::FreeLoopbackPort();
    // When no port is found (0), the configured port stays and nothing is written.
    if (moved_to != 0) {
      port = moved_to;
      WriteServiceValue("ollama_port", std::to_string(port));
    }
  }
  return LoopbackOllamaHost(port);
}

std::string ReadModelsVariable() {
  std::string value = platform::GetProcessVariable("OLLAMA_MODELS");
  if (value.size() > kMaxVariableLength) value.resize(kMaxVariableLength);
  return value;
}

void RunModel(const std::string& model_name) { RunOllamaCommand({"run", model_name}, kModelCommandMs); }

void RemoveModel(const std::string& model_name) { RunOllamaCommand({"rm", model_name}, kModelCommandMs); }

void KillOllama() {
  // Only the workspaces' own programs: an Ollama installed elsewhere is left alone.
  std::vector<std::string> executables = OllamaExecutables(Presence::kAny);
  const InstallLayout& layout = GetInstallLayout();
  if (!layout.ollama_app_executable.empty()) {
    // Copies of the desktop app are added when the layout names one, so they are killed together
    // with the servers.
    for (const std::string& app :
         WorkspacePrograms(&DeployPaths::ollamaDir, layout.ollama_app_executable, Presence::kAny)) {
      executables.push_back(app);
    }
  }
  // Whole process trees are ended, so runners started by a matched server end as well.
  ci::KillProcessTrees([&](const ci::ProcessInfo& process) {
    return std::any_of(executables.begin(), executables.end(), [&](const std::string& executable) {
      return StartsWithIgnoringCase(process.executablePath, executable);
    });
  });
}

void KillOllamaInstaller() {
  // The archive is extracted by a child that InstallOllama waits for; no installer
  // process outlives it.
}

}  // namespace vantrel
