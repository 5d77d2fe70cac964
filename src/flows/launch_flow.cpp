/*
 * Drives the launch page's three tasks over the FlowServices seams and reports outcomes to a
 * LaunchObserver. The current model is the only shared state: it is read and written under mutex_,
 * and observers are handed a copy. RunStartup picks a model and asks for RunLaunch through
 * OnLaunchRequested; RunRefresh picks again after the download dialog. Every loop polls the cancel
 * function and sleeps through the clock, so a cancel ends a task between steps.
 */
#include "flows/launch_flow.h"

#include <algorithm>

namespace vantrel {
namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Both callers reach this only with a non-empty list, which front() needs; an embedding-only list
// returns its first name, which PickCurrent then reports as kEmbedding.
std::string LaunchFlow::FirstChatModel(const std::vector<std::string>& installed) const {
  for (const std::string& name : installed) {
    std::optional<ModelInfo> record = services_.catalogue.FindModel(name);
    if (record && !record->IsEmbedding()) return name;
  }
  return installed.front();
}

LaunchFlow::LaunchFlow(FlowServices services, LaunchObserver& observer, CancelFn cancelled)
    : services_(services), observer_(observer), cancelled_(std::move(cancelled)) {}

ModelInfo LaunchFlow::current_model() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// A chosen record with an empty Ollama name is stored but not shown.
void LaunchFlow::ChooseModel(const ModelInfo& model) {
  {
    std::lock_guard lock(mutex_);
    current_ = model;
  }
  if (!model.ollama_model_name.empty()) ShowCurrent();
}

void LaunchFlow::ShowCurrent() { observer_.OnModelState(ModelState::kSelected, current_model()); }

void LaunchFlow::ShowMissing() { observer_.OnModelState(ModelState::kMissing, current_model()); }

// current_ changes only for a known chat model; for an unknown name or an embedding it keeps its
// previous value.
LaunchFlow::Pick LaunchFlow::PickCurrent(const std::string& name) {
  std::optional<ModelInfo> record = services_.catalogue.FindModel(name);
  if (!record) return Pick::kNotInCatalogue;
  if (record->IsEmbedding()) return Pick::kEmbedding;
  std::lock_guard lock(mutex_);
  current_ = *record;
  return Pick::kModel;
}

// The server is stopped, then started on each of two one-second attempts before the model is
// reported missing.
void LaunchFlow::RunStartup() {
  services_.catalogue.ChooseSourceOnce(cancelled_);
  services_.ollama.Stop();
  bool found = false;
  // Example: when the first attempt lists nothing, the second starts and lists again; the loop
  // also ends on cancel or once a model is shown.
  for (int attempt = 0; attempt < 2 && !Cancelled() && !found; ++attempt) {
    services_.ollama.Start();
    if (!Pause(std::chrono::milliseconds(1000))) break;
    const std::string configured = services_.chat.ConfiguredModel();
    const std::vector<std::string> installed = services_.ollama.ListModels();
    if (installed.empty()) continue;
    // The configured model is preferred when Ollama lists it, otherwise the first installed chat
    // model.
    const Pick pick = PickCurrent(Contains(installed, configured) ? configured : FirstChatModel(installed));
    // A model that the catalogue does not know ends the task here.
    if (pick == Pick::kNotInCatalogue) return;
    if (pick == Pick::kEmbedding) ShowMissing();
    if (!current_model().ollama_model_name.empty()) {
      ShowCurrent();
      observer_.OnLaunchRequested();
      found = true;
    }
  }
  if (!found) ShowMissing();
  // Embedding downloads follow whether or not a model was found; only the not-in-catalogue return
  // above skips them.
  DownloadEmbeddings();
}

void LaunchFlow::DownloadEmbeddings() {
  OllamaRuntime& ollama = services_.ollama;
  for (const ModelInfo& record : services_.catalogue.Models()) {
    if (!record.IsEmbedding() || ollama.IsModelListed(record.ollama_model_name)) continue;
    // An embedding is fetched only when the installation names a model folder; without one it is
    // skipped.
    const std::string models_dir =
        ollama.installation() ? ollama.installation()->Variable("OLLAMA_MODELS") : "";
    if (models_dir.empty()) continue;
    observer_.OnEmbeddingDownload(record.ollama_model_name);
    ollama.DownloadModel(
        models_dir, record, [this](double, uint64_t, uint64_t, uint64_t) { return !Cancelled(); },
        cancelled_);
  }
}

void LaunchFlow::RunLaunch() {
  services_.ollama.Start();
  // No installed model opens the download dialog instead of launching.
  if (services_.ollama.ListModels().empty()) {
    observer_.OnOpenDownloadDialog();
    return;
  }
  if (!services_.ollama.Start()) {
    if (!Cancelled()) observer_.OnLaunchFailure(LaunchFailure::kOllamaNotRunning);
    return;
  }
  const bool ok = services_.chat.Launch(current_model().ollama_model_name);
  if (!ok && !Cancelled()) observer_.OnLaunchFailure(LaunchFailure::kChatNotStarted);
  // The startup event is reported with its result whether the chat started or not, also after a
  // cancel.
  services_.reporter.Report({"MainWnd",
                             "",
                             "process",
                             {{"event_type", "startup"},
                              {"function_module", std::string(kLaunchModule)},
                              {"startup_result", ok ? "1" : "0"}}});
  if (ok && !Cancelled()) ShowPlacement();
}

// The model loaded as the chat's first question would load it, so that where it runs is
// known before the first answer.
void LaunchFlow::ShowPlacement() {
  // Falls back to the chat's configured model when the flow holds none; with neither, nothing is
  // loaded.
  std::string model = current_model().ollama_model_name;
  if (model.empty()) model = services_.chat.ConfiguredModel();
  if (model.empty()) return;
  if (std::optional<PlacementReport> report = services_.ollama.LoadAndPlace(model, cancelled_);
      report && !Cancelled())
    observer_.OnPlacement(*report);
}

void LaunchFlow::RunRefresh() {
  // Up to five one-second rounds of start and list: a still-listed current model is refreshed from
  // the catalogue, otherwise the first chat model is picked.
  for (int attempt = 0; attempt < 5 && !Cancelled(); ++attempt) {
    services_.ollama.Start();
    if (!Pause(std::chrono::milliseconds(1000))) return;
    const std::vector<std::string> installed = services_.ollama.ListModels();
    if (installed.empty()) continue;
    const std::string current = current_model().ollama_model_name;
    if (!current.empty() && Contains(installed, current)) {
      std::optional<ModelInfo> record = services_.catalogue.FindModel(current);
      if (record) {
        std::lock_guard lock(mutex_);
        current_ = *record;
      } else {
        ShowMissing();
      }
    } else {
      const Pick pick = PickCurrent(FirstChatModel(installed));
      if (pick == Pick::kNotInCatalogue) return;
      if (pick == Pick::kEmbedding) ShowMissing();
    }
    if (!current_model().ollama_model_name.empty()) {
      ShowCurrent();
      return;
    }
  }
  // Reached after five rounds without a shown model, or when a cancel ends the loop condition.
  ShowMissing();
}

}  // namespace vantrel
