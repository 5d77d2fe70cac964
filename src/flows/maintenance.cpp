#include "flows/maintenance.h"

#include <exception>

#include "app/paths.h"
#include "platform/files.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds kUninstallBudget{10000};
constexpr std::chrono::milliseconds kClosingPause{3000};

void CleanWorkspaces(const DeployOperations& operations) {
  for (const std::string& drive_root : operations.list_drive_roots()) {
    const DeployPaths paths = DeployPaths::ForDriveRoot(drive_root);
    if (!platform::DirectoryExists(paths.workspaceRoot)) continue;
    operations.kill_ollama_installer();
    operations.kill_ollama();
    // The chat client would go on running from deleted files.
    operations.kill_chat();
    operations.uninstall_ollama(paths.ollamaDir, kUninstallBudget);
    for (const std::string& folder :
         {paths.modelsDir, JoinPath(paths.workspaceRoot, "parlet"), paths.parletDir,
          JoinPath(paths.workspaceRoot, "ollama"), paths.ollamaDir, paths.workspaceRoot}) {
      platform::RemoveTree(folder);
    }
  }
}

}  // namespace

void CleanAllWorkspaces(const DeployOperations& operations) {
  try {
    CleanWorkspaces(operations);
  } catch (const std::exception&) {
    // The dialog closes all the same.
  }
  operations.sleep(kClosingPause);
}

std::string RepairOllama(const DeployOperations& operations) {
  std::string written;
  try {
    operations.kill_ollama_installer();
    operations.kill_ollama();
    written = operations.read_process_variable("CUDA_VISIBLE_DEVICES") == "-1" ? "0" : "-1";
    operations.set_machine_variable("CUDA_VISIBLE_DEVICES", written);
    operations.start_ollama();
  } catch (const std::exception&) {
    // A repair that cannot start Ollama still ends normally.
  }
  operations.sleep(kClosingPause);
  return written;
}

}  // namespace vantrel
