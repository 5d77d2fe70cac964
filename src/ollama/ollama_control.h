#pragma once
// Everything the tool does to the Ollama runtime: find an installed copy (only inside
// a workspace of a fixed drive), download and install it, set its environment, start
// it, load and remove models through its command line, and stop it. Every operation
// blocks its caller.
// POSIX: the installer is a .tgz archive extracted into the install folder; the
// executable is bin/ollama; there is no tray program, no uninstaller, no firewall
// rule (Ollama listens on loopback only), and no separate installer process to stop.
// Commands that Windows finds on the search path ("ollama run") use the first
// workspace's executable.
#include <string>
#include <vector>

#include "app/installer_archive.h"
#include "download/kit_downloader.h"
#include "probe/workspaces.h"

namespace vantrel {

// The Ollama executable of every fixed drive's workspace, in drive order: every path
// (kAny) or the installed ones (kExisting).
std::vector<std::string> OllamaExecutables(Presence presence);

bool IsOllamaInstalled();
// A process runs whose executable lies at a workspace's Ollama executable path.
bool IsOllamaRunning();
// Wakes or starts the server of every drive's installed copy; IsOllamaRunning after.
bool StartOllama();

// "ollama_installer_url", else the public archive address.
std::string OllamaInstallerUrl();
// Downloads the installer into the (emptied) folder of `setup_path` through the
// download kit, falling back to the enciphered "ollama_url" when no task can be made
// for the primary address. Returns the installer path; the caller checks the file.
std::string DownloadOllamaInstaller(const std::string& setup_path, const FileProgress& progress);

int InstallOllama(const std::string& installer, const std::string& folder);

void AllowOllamaThroughFirewall(const std::string& executable);

// Writes a machine environment variable and sets it in this process, so every
// program started afterwards inherits it. A failed machine write is ignored.
void SetMachineVariable(const std::string& name, const std::string& value);
// The value for OLLAMA_HOST: the loopback host and Ollama's port ("ollama_port" in
// services.ini, 11434 by default).
std::string OllamaHostValue();
// This process's OLLAMA_MODELS, at most 260 characters; empty when unset.
std::string ReadModelsVariable();

// "ollama run NAME" / "ollama rm NAME", each given at most 2000 ms.
void RunModel(const std::string& model_name);
void RemoveModel(const std::string& model_name);

void KillOllama();
void KillOllamaInstaller();

}  // namespace vantrel
