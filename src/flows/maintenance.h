#pragma once
// The bodies of "清理缓存" and "程序修复". Both end with a 3000 ms pause through the
// operations' sleep, after which the caller closes its busy dialog.
#include <string>
#include <string_view>

#include "flows/deploy_operations.h"

namespace vantrel {

inline constexpr std::string_view kRepairDoneText = "修复完成，请重新启动部署工具";

// For every drive with a workspace, in order: stops the Ollama installer, Ollama and
// the chat client, runs Ollama's uninstaller (at most 10000 ms), then deletes the model store, both
// installer folders, both install folders and the workspace.
void CleanAllWorkspaces(const DeployOperations& operations);

// Stops the Ollama installer and Ollama, flips CUDA_VISIBLE_DEVICES ("-1" becomes
// "0", anything else "-1"), starts Ollama again; returns the value written (empty
// when a step failed before the write).
std::string RepairOllama(const DeployOperations& operations);

}  // namespace vantrel
