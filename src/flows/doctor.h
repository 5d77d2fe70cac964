#pragma once
// The health check of a deployment ("vantrel-cli doctor" and the window's 诊断报告):
// every part that a chat needs, checked in order, one result per check (one per model
// for the model files). Results carry what was found, never words: the command line
// and the presenter choose them. Nothing is changed on the way: no server is started,
// no model loaded, no setting written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flows/app_services.h"
#include "ollama/model_placement.h"

namespace vantrel {

enum class DoctorCheck {
  kOllamaInstalled,  // a workspace's Ollama, and its version
  kOllamaServer,     // the server on the configured port is a workspace's own Ollama
  kModelStore,       // the model store's folder and its free space
  kModelFiles,       // one model's manifest against its blobs (one result per model)
  kChatClient,       // Parlet installed, and its configured model in Ollama's list
  kGpu,              // the probe's graphics card against where the loaded model runs
  kProxy,            // the proxy in effect, that Ollama's address bypasses it, that it carries
  kRegistry,         // the Ollama model registry answers
  kModelScope,       // ModelScope's model files answer
  kSettingsFile,     // the settings file shared with Parlet can be read
  kKeyStore,         // the key store (model source and other keys) can be read
};

enum class DoctorFinding {
  kOk,
  // kOllamaInstalled
  kOllamaMissing,
  // kOllamaServer
  kServerNotRunning,  // nothing answers on the port
  kServerForeign,     // another program answers there: no workspace's Ollama runs
  // kModelStore (subject: the folder)
  kStoreUnset,     // OLLAMA_MODELS is not set
  kStoreMissing,   // the folder does not exist
  kStoreLowSpace,  // less than kStoreLowSpaceBytes free
  // kModelFiles (subject: the model; detail: the blob's digest at fault)
  kNoModels,
  kManifestUnreadable,
  kBlobMissing,
  kBlobSizeWrong,
  kBlobDigestWrong,
  // kChatClient (subject: the configured model)
  kChatMissing,
  kChatNoModel,           // its configuration names no model
  kChatModelNotInOllama,  // Ollama does not list the configured model
  kChatOllamaSilent,      // Ollama does not answer, so the model cannot be checked
  // kGpu (placement set unless kGpuNotLoaded)
  kGpuNotLoaded,     // no model is loaded now (passes: nothing to compare)
  kGpuNoCard,        // the probe sees no card: the CPU is right
  kGpuCardTooSmall,  // the card cannot hold the whole model: a split or the CPU is right
  kGpuFallback,      // the card holds the model, yet it runs on the CPU (wholly or in part)
  // kProxy (subject: the rules in one line, never with credentials; kOk also when direct)
  kProxyDirect,         // no proxy: every request goes direct
  kProxyCatchesOllama,  // Ollama's address (detail) is not loopback and no_proxy does not name it
  kProxyRefused,        // the proxy would not carry a request (detail: what it answered)
  // kRegistry, kModelScope (subject: the address asked)
  kUnreachable,
  kNoAddress,  // kModelScope: the catalogue names no ModelScope file to ask for
  // kSettingsFile, kKeyStore (subject: the file)
  kFileMissing,
  kFileUnreadable,
  kFileDamaged,
};

struct DoctorResult {
  DoctorCheck check = DoctorCheck::kOllamaInstalled;
  DoctorFinding finding = DoctorFinding::kOk;
  bool passed = true;
  std::string subject;  // the version, port, folder, model, address or file the line is about
  std::string detail;   // a second fact: the executable, the digest at fault, the server's version
  uint64_t bytes = 0;   // kModelStore: free bytes; kModelFiles: the model's bytes
  std::optional<PlacementReport> placement;  // kGpu
};

// Below this the store cannot take another model's download.
inline constexpr uint64_t kStoreLowSpaceBytes = 2ull << 30;

// The checks, each of the real system. A cancel between checks (or between blob files)
// ends the run; what was checked until then has been reported.
using DoctorReport = std::function<void(const DoctorResult&)>;
struct DoctorOptions {
  std::function<bool()> cancelled;
  bool check_sources = true;  // ask the registry and ModelScope over the network
};
void RunDoctor(AppServices& services, const DoctorReport& report, const DoctorOptions& options = {});
std::vector<DoctorResult> RunDoctor(AppServices& services, const DoctorOptions& options = {});

// The single checks, in the order RunDoctor makes them.
DoctorResult CheckOllamaInstalled();
// `answering` is set to whether a workspace's Ollama answers on the port.
DoctorResult CheckOllamaServer(bool* answering = nullptr);
DoctorResult CheckModelStore(const std::string& store);
// One result per manifest in `store`, in name order.
std::vector<DoctorResult> CheckModelFiles(const std::string& store,
                                          const std::function<bool()>& cancelled = {});
DoctorResult CheckChatClient(ChatClient& chat, OllamaRuntime& ollama, bool ollama_answering);
DoctorResult CheckGpu(const std::string& chat_model, uint64_t probe_gpu_bytes);
// The rules in effect; with `ask`, one request to the registry through the proxy.
DoctorResult CheckProxy(bool ask, const std::function<bool()>& cancelled = {});
DoctorResult CheckRegistry(const std::function<bool()>& cancelled = {});
// The first file of the ModelScope catalogue (the maker's web API's, or the built-in one).
DoctorResult CheckModelScope(const ProductServices& product, const std::function<bool()>& cancelled = {});
DoctorResult CheckSettingsFile(const std::string& path);
DoctorResult CheckKeyStore();

// The version in what "ollama --version" prints ("ollama version is 0.5.7", or
// "Warning: client version is 0.5.7" without a server); empty when it names none.
std::string VersionFromOllamaOutput(std::string_view output);

// The GPU check's verdict for a report: kGpuFallback fails; a model on the CPU without a
// card the probe sees is kGpuNoCard, one on the CPU (wholly or in part) that the probe's
// card cannot hold is kGpuCardTooSmall; the rest is kOk.
DoctorResult JudgeGpu(const PlacementReport& report);

// The store folder Ollama is given: OLLAMA_MODELS of this process, else the machine's.
std::string ModelStoreFolder();

}  // namespace vantrel
