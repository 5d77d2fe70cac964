/*
 * Runs the two maintenance actions against the services bundle. CleanAllWorkspaces walks each
 * drive root the workspace service reports and tears down the Ollama installer, Ollama, the chat
 * client and the folders under that drive's workspace. RepairOllama flips CUDA_VISIBLE_DEVICES on
 * an installed Ollama and restarts it. Both swallow std::exception from their steps and then pause
 * on the services' clock, so the caller's dialog closes on the same schedule whether or not the
 * work succeeded.
 */
#include "flows/maintenance.h"

#include <exception>

#include "app/paths.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds kUninstallBudget{10000};
constexpr std::chrono::milliseconds kClosingPause{3000};

void CleanWorkspaces(const FlowServices& services) {
  OllamaInstallation* installation = services.ollama.installation();
  for (const std::string& drive_root : services.workspace.DriveRoots()) {
    const DeployPaths paths = DeployPaths::ForDriveRoot(drive_root);
    // Drives without a workspace folder are skipped before anything is stopped.
    if (!services.workspace.FolderExists(paths.workspaceRoot)) continue;
    if (installation) installation->StopInstaller();
    services.ollama.Stop();
    // The chat client would go on running from deleted files.
    services.chat.Stop();
    if (installation) installation->Uninstall(paths.ollamaDir, kUninstallBudget);
    // Inner folders are removed first and the workspace root last.
    for (const std::string& folder :
         {paths.modelsDir, JoinPath(paths.workspaceRoot, "parlet"), paths.parletDir,
          JoinPath(paths.workspaceRoot, "ollama"), paths.ollamaDir, paths.workspaceRoot}) {
      services.workspace.RemoveTree(folder);
    }
  }
}

}  // namespace

void CleanAllWorkspaces(const FlowServices& services, const CancelFn& cancelled) {
  try {
    CleanWorkspaces(services);
  } catch (const std::exception&) {
    // The dialog closes all the same.
  }
  services.clock.Sleep(kClosingPause, cancelled);
}

std::string RepairOllama(const FlowServices& services, const CancelFn& cancelled) {
  std::string written;
  try {
    if (OllamaInstallation* installation = services.ollama.installation()) {
      installation->StopInstaller();
      services.ollama.Stop();
      // "-1" becomes "0"; "0", an empty value or any other text becomes "-1".
      written = installation->Variable("CUDA_VISIBLE_DEVICES") == "-1" ? "0" : "-1";
      installation->SetVariable("CUDA_VISIBLE_DEVICES", written);
      services.ollama.Start();
    }
  } catch (const std::exception&) {
    // A repair that cannot start Ollama still ends normally.
  }
  services.clock.Sleep(kClosingPause, cancelled);
  return written;
}

}  // namespace vantrel
