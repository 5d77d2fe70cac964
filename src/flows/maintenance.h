#pragma once
// The bodies of "清理缓存" and "程序修复". Both end with a 3000 ms pause on the
// services' clock, after which the caller closes its busy dialog.
#include <string>

#include "flows/flow_services.h"

namespace vantrel {

// For every drive with a workspace, in order: stops the Ollama installer, Ollama and
// the chat client, runs Ollama's uninstaller (at most 10000 ms), then deletes the model store, both
// installer folders, both install folders and the workspace.
void CleanAllWorkspaces(const FlowServices& services, const CancelFn& cancelled = {});

// Stops the Ollama installer and Ollama, flips CUDA_VISIBLE_DEVICES ("-1" becomes
// "0", anything else "-1"), starts Ollama again; returns the value written (empty
// when a step failed before the write, or for a server the tool did not install).
std::string RepairOllama(const FlowServices& services, const CancelFn& cancelled = {});

}  // namespace vantrel
