/*
 * WorkspaceServer forwards each call to the free functions that install, start, stop and query the
 * drives' own Ollama. It owns a WorkspaceInstallation that it hands out. AddressServer talks only
 * to the HTTP API of a server at a fixed address and has no installation. MakeOllamaRuntime picks
 * between the two by endpoint kind, and OllamaRuntime::IsModelListed searches whatever the virtual
 * ListModels returns.
 */
#include "ollama/ollama_runtime.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/install_layout.h"
#include "app/paths.h"
#include "catalogue/model_info.h"
#include "net/http_client.h"
#include "ollama/model_download.h"
#include "ollama/ollama_control.h"
#include "ollama/ollama_pull.h"
#include "ollama/ollama_store.h"
#include "platform/command_interaction.h"
#include "platform/environment.h"

namespace vantrel {
namespace {

// Maps OllamaInstallation onto the control functions; the download and install results are dropped
// because the interface returns void.
class WorkspaceInstallation final : public OllamaInstallation {
 public:
  // Only a reference is kept, so the kit must outlive this object.
  explicit WorkspaceInstallation(KitDownloaderHelper& kit) : kit_(kit) {}

  bool IsInstalled() override { return IsOllamaInstalled(); }
  void DownloadInstaller(const std::string& setup_path, const FileProgress& progress,
                         const CancelFn& cancelled) override {
    DownloadOllamaInstaller(kit_, setup_path, progress, cancelled);
  }
  void Install(const std::string& installer, const std::string& folder, const CancelFn& cancelled) override {
    InstallOllama(installer, folder, cancelled);
  }
  void AllowThroughFirewall(const std::string& executable) override {
    AllowOllamaThroughFirewall(executable);
  }
  void StopInstaller() override { KillOllamaInstaller(); }
  void Uninstall(const std::string& ollama_dir, std::chrono::milliseconds budget) override {
    // An empty uninstaller name in the install layout means there is nothing to run.
    const std::string_view uninstaller = GetInstallLayout().ollama_uninstaller;
    if (uninstaller.empty()) return;
    command_interaction::WaitForProcessTree(
        command_interaction::RunInConsoleSession(
            {JoinPath(ollama_dir, uninstaller), "/verysilent", "/SuppressMsgBoxes"}),
        static_cast<int32_t>(budget.count()));
  }
  void SetVariable(const std::string& name, const std::string& value) override {
    SetMachineVariable(name, value);
  }
  std::string Variable(const std::string& name) override {
    // OLLAMA_MODELS is read through ReadModelsVariable, with its 260-character cap; other names
    // come from this process's environment, where SetMachineVariable also writes them.
    return name == "OLLAMA_MODELS" ? ReadModelsVariable() : platform::GetProcessVariable(name);
  }
  std::string InstallerUrl() override { return OllamaInstallerUrl(); }

 private:
  KitDownloaderHelper& kit_;
};

// The copy installed in a drive's workspace, on the address OLLAMA_HOST names.
class WorkspaceServer final : public OllamaRuntime {
 public:
  // kit_ is declared before installation_, so it is bound first, and both use the same downloader.
  explicit WorkspaceServer(KitDownloaderHelper& kit) : kit_(kit), installation_(kit) {}

  OllamaInstallation* installation() override { return &installation_; }
  bool Start() override { return StartOllama(); }
  void Stop() override { KillOllama(); }
  void LoadModel(const std::string& model_name) override { RunModel(model_name); }
  // The qualified name calls the ollama_pull.h function; unqualified, it would call this override
  // again.
  std::vector<std::string> ListModels() override { return vantrel::ListModels(); }
  std::optional<PlacementReport> LoadAndPlace(const std::string& model_name,
                                              const CancelFn& cancelled) override {
    return LoadAndFindPlacement(model_name, cancelled);
  }
  void DownloadModel(const std::string& models_dir, const ModelInfo& model, const ModelProgress& progress,
                     const CancelFn& cancelled, const ModelDownloadOptions& options) override {
    vantrel::DownloadModel(kit_, models_dir, model, progress, cancelled, options);
  }
  std::string ModelSourceUrl(const ModelInfo& model) override {
    // Registry models give the registry's /v2/ base; every other source gives its ModelScope file
    // address.
    return SourceOf(model) == ModelSource::kOllamaRegistry ? RegistryBaseUrl() + "/v2/"
                                                           : ModelScopeFileUrl(model);
  }

 private:
  KitDownloaderHelper& kit_;
  WorkspaceInstallation installation_;
};

// A server the tool did not start: it is only asked, over its HTTP API.
class AddressServer final : public OllamaRuntime {
 public:
  explicit AddressServer(std::string address) : address_(std::move(address)) {
    while (!address_.empty() && address_.back() == '/') address_.pop_back();
  }

  OllamaInstallation* installation() override { return nullptr; }
  // Only probes /api/version: true just for a 200 answer within kAnswerTimeoutMs, for both
  // connecting and the whole exchange; any exception gives false.
  bool Start() override {
    try {
      async_http_client::HttpClient client(OllamaApiUrl("/api/version", address_));
      client.SetConnectTimeoutMs(kAnswerTimeoutMs);
      client.SetTimeoutMs(kAnswerTimeoutMs);
      return client.Get().first->status == 200;
    } catch (const std::exception&) {
      return false;
    }
  }
  void Stop() override {}
  // An empty generate request loads the model and answers at once.
  void LoadModel(const std::string& model_name) override {
    try {
      async_http_client::HttpClient client(OllamaApiUrl("/api/generate", address_));
      client.SetConnectTimeoutMs(kAnswerTimeoutMs);
      const std::string body = nlohmann::json{{"model", model_name}}.dump();
      // The answer is not read, and any failure is swallowed.
      client.Post(body, "application/json; charset=utf-8");
    } catch (const std::exception&) {
    }
  }
  std::vector<std::string> ListModels() override { return vantrel::ListModels(address_); }
  // Its log is not ours to read: a fallback's cause stays unknown.
  std::optional<PlacementReport> LoadAndPlace(const std::string& model_name,
                                              const CancelFn& cancelled) override {
    return LoadAndFindPlacement(model_name, cancelled, {address_, false});
  }
  // The server pulls from the registry it knows: there is no other source to move to.
  void DownloadModel(const std::string&, const ModelInfo& model, const ModelProgress& progress,
                     const CancelFn& cancelled, const ModelDownloadOptions&) override {
    // models_dir and options are ignored and default PullTimings apply; success shows only in the
    // later model list.
    PullModel(model.ollama_model_name, progress, {}, cancelled, address_);
  }

 private:
  static constexpr long kAnswerTimeoutMs = 2000;
  std::string address_;
};

}  // namespace

// Goes through the virtual ListModels, so each runtime searches its own server's list.
bool OllamaRuntime::IsModelListed(const std::string& model_name) {
  const std::vector<std::string> names = ListModels();
  return std::find(names.begin(), names.end(), model_name) != names.end();
}

std::unique_ptr<OllamaRuntime> MakeOllamaRuntime(const OllamaEndpoint& endpoint, KitDownloaderHelper& kit) {
  // Only kAddress gives an AddressServer; every other kind gives the workspace's server.
  if (endpoint.kind == OllamaEndpoint::Kind::kAddress)
    return std::make_unique<AddressServer>(endpoint.address);
  return std::make_unique<WorkspaceServer>(kit);
}

}  // namespace vantrel
