#pragma once
// Everything the tool does to the Ollama runtime: find an installed copy (only inside
// a workspace of a fixed drive), download and install it, set its environment, start
// it, load and remove models through its command line, and stop it. Every operation
// blocks its caller.
// POSIX: the installer is a release archive (.tar.zst or .tgz) unpacked into the
// install folder, checked against its published digest when one is known; the
// executable is bin/ollama; there is no tray program, no uninstaller, no firewall
// rule (Ollama listens on loopback only), and no separate installer process to stop.
// Commands that Windows finds on the search path ("ollama run") use the first
// workspace's executable.
#include <functional>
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
// The server that listens on the loopback port is the workspaces' own: the process
// that listens, or one of its parents, runs from a workspace's Ollama executable. A
// listener whose process cannot be seen (another user's) is not.
bool IsWorkspaceOllamaAt(int port);
// Wakes or starts the server of every drive's installed copy; IsOllamaRunning after.
// A started server writes its output to OllamaLogPath of its workspace.
bool StartOllama();

// "<workspace>/logs/ollama.log"; a log of 10 MiB or more is moved to "ollama.log.1"
// (replacing it) before the next start.
inline constexpr uint64_t kOllamaLogRotateBytes = 10ull << 20;
std::string OllamaLogPath(const DeployPaths& workspace);

// "ollama_installer_url", else the public archive address.
std::string OllamaInstallerUrl();
// Downloads the installer into the (emptied) folder of `setup_path` through the
// download kit, falling back to the enciphered "ollama_url" when no task can be made
// for the primary address. Returns the installer path; the caller checks the file.
// The download ends early when `stop_requested` answers true or nothing has arrived
// for InstallerIdleLimit().
std::string DownloadOllamaInstaller(KitDownloaderHelper& kit, const std::string& setup_path,
                                    const FileProgress& progress,
                                    const std::function<bool()>& stop_requested = {});

int InstallOllama(const std::string& installer, const std::string& folder,
                  const std::function<bool()>& cancelled = {});

void AllowOllamaThroughFirewall(const std::string& executable);

// Writes a machine environment variable and sets it in this process, so every
// program started afterwards inherits it. A failed machine write is ignored.
void SetMachineVariable(const std::string& name, const std::string& value);
inline constexpr int kDefaultOllamaPort = 11434;
// "ollama_port" in services.ini; 11434 when unset or not a port.
int ConfiguredOllamaPort();
// The value for OLLAMA_HOST: the loopback host and Ollama's port. When something other
// than a workspace's Ollama already listens on the configured port (a system service,
// another user's server), the port the workspace's running server listens on, else a
// free one, is chosen and written to "ollama_port" (WriteServiceValue: the user's own
// services.ini when the key's file cannot be written), so the workspace's own server
// neither uses nor fights the other one.
std::string OllamaHostValue();
// This process's OLLAMA_MODELS, at most 260 characters; empty when unset.
std::string ReadModelsVariable();

// "ollama run NAME" / "ollama rm NAME", each given at most 2000 ms.
void RunModel(const std::string& model_name);
void RemoveModel(const std::string& model_name);

// Ends the workspaces' Ollama programs and their children; others are left alone.
void KillOllama();
void KillOllamaInstaller();

}  // namespace vantrel
