#pragma once
// Ollama as the flows see it, made from an endpoint: the workspace's own server (the
// copy installed in a drive's workspace, started and stopped by the tool) or a server
// at a given address, which the tool only talks to. Installation steps exist only for
// the workspace's own server.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "download/kit_downloader.h"
#include "ollama/model_download.h"
#include "ollama/model_placement.h"

namespace vantrel {

struct ModelInfo;

struct OllamaEndpoint {
  enum class Kind { kWorkspaceServer, kAddress };
  Kind kind = Kind::kWorkspaceServer;
  std::string address;  // for kAddress: "http://host:port"

  static OllamaEndpoint WorkspaceServer() { return {}; }
  static OllamaEndpoint At(std::string address) { return {Kind::kAddress, std::move(address)}; }
};

// Installing the workspace's Ollama and the machine environment it starts with.
class OllamaInstallation {
 public:
  virtual ~OllamaInstallation() = default;
  virtual bool IsInstalled() = 0;
  // Fetches the installer into the folder of `setup_path`; the caller checks the file.
  virtual void DownloadInstaller(const std::string& setup_path, const FileProgress& progress,
                                 const CancelFn& cancelled) = 0;
  virtual void Install(const std::string& installer, const std::string& folder,
                       const CancelFn& cancelled) = 0;
  virtual void AllowThroughFirewall(const std::string& executable) = 0;
  virtual void StopInstaller() = 0;
  // Runs the uninstaller of the copy in `ollama_dir`, waiting at most `budget`.
  virtual void Uninstall(const std::string& ollama_dir, std::chrono::milliseconds budget) = 0;
  // A machine variable that Ollama starts with (OLLAMA_MODELS, CUDA_VISIBLE_DEVICES):
  // written for every program started later, and read as this process sees it.
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;
  virtual std::string Variable(const std::string& name) = 0;
  // Where DownloadInstaller fetches from.
  virtual std::string InstallerUrl() { return {}; }
};

class OllamaRuntime {
 public:
  virtual ~OllamaRuntime() = default;
  // The installation steps of the workspace's own server; null for a server at an address.
  virtual OllamaInstallation* installation() = 0;
  // Wakes or starts the server; true when it answers (or, for the workspace's own, runs).
  virtual bool Start() = 0;
  // Ends the workspace's own server; nothing for a server at an address.
  virtual void Stop() = 0;
  // Loads the model into memory.
  virtual void LoadModel(const std::string& model_name) = 0;
  // The names the server lists, in its order; empty when it does not answer.
  virtual std::vector<std::string> ListModels() = 0;
  // Loads the model when it is not loaded yet (as the chat's first question would) and
  // tells where it runs, with the cause when it runs on the CPU although the machine's
  // graphics card would hold it; none when it could not be loaded.
  virtual std::optional<PlacementReport> LoadAndPlace(const std::string& model_name,
                                                      const CancelFn& cancelled) {
    return std::nullopt;
  }
  bool IsModelListed(const std::string& model_name);
  // Brings the catalogue model into the store folder `models_dir` by the way its record
  // and the model source select; success shows in IsModelListed afterwards. `options`:
  // the move to the other source when the first gives no byte (model_download.h).
  virtual void DownloadModel(const std::string& models_dir, const ModelInfo& model,
                             const ModelProgress& progress, const CancelFn& cancelled,
                             const ModelDownloadOptions& options = {}) = 0;
  // A remote address that DownloadModel fetches `model` from (the registry, the mirror's
  // file); empty when the server fetches it on its own.
  virtual std::string ModelSourceUrl(const ModelInfo& model) { return {}; }
};

std::unique_ptr<OllamaRuntime> MakeOllamaRuntime(const OllamaEndpoint& endpoint, KitDownloaderHelper& kit);

}  // namespace vantrel
