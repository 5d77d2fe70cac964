#pragma once
// The composition root shared by the window and vantrel-cli: it makes the program's
// services once, in dependency order, hands them to whatever needs them, and ends them
// in reverse order. Nothing below it reaches a process-wide instance.
//
//   product services (services.ini, machine id, the usage-report sender)
//   download kit adapter (its settings from the product services; loaded at Init)
//   clock, workspace, Ollama runtime (from its endpoint), chat client, catalogue, reporter
//
// The destructor releases the download kit, then drops the reports still queued (call
// FlushReports first to deliver them).
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/model_catalogue.h"
#include "download/kit_downloader.h"
#include "flows/flow_services.h"
#include "net/product_services.h"

namespace vantrel {

class AppServices {
 public:
  explicit AppServices(const OllamaEndpoint& endpoint = OllamaEndpoint::WorkspaceServer());
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  ProductServices& product() { return product_; }
  KitDownloaderHelper& kit() { return kit_; }
  ModelCatalogue& catalogue() { return catalogue_; }
  OllamaRuntime& ollama() { return *ollama_; }
  ChatClient& chat() { return chat_; }
  Workspace& workspace() { return workspace_; }
  Reporter& reporter() { return reporter_; }
  Clock& clock() { return clock_; }
  FlowServices flows() { return {workspace_, *ollama_, chat_, catalogue_, reporter_, clock_}; }

  // Waits until the queued usage reports are delivered, at most `limit`.
  void FlushReports(std::chrono::milliseconds limit) { product_.Flush(limit); }

 private:
  // In order of making; ended in reverse.
  ProductServices product_;
  KitDownloaderHelper kit_;
  SystemClock clock_;
  SystemWorkspace workspace_;
  std::unique_ptr<OllamaRuntime> ollama_;
  WorkspaceChatClient chat_;
  ModelCatalogue catalogue_;
  UsageReporter reporter_;
};

}  // namespace vantrel
