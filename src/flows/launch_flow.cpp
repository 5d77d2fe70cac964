#include "flows/launch_flow.h"

#include <algorithm>

namespace vantrel {
namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string LaunchFlow::FirstChatModel(const std::vector<std::string>& installed) const {
  for (const std::string& name : installed) {
    std::optional<DeployModel> record = FindCatalogueModel(operations_, name);
    if (record && !record->embedding) return name;
  }
  return installed.front();
}

LaunchFlow::LaunchFlow(DeployOperations operations, LaunchObserver& observer)
    : operations_(std::move(operations)), observer_(observer) {}

DeployModel LaunchFlow::current_model() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void LaunchFlow::ChooseModel(const DeployModel& model) {
  {
    std::lock_guard lock(mutex_);
    current_ = model;
  }
  if (!model.ollama_model_name.empty()) ShowCurrent();
}

void LaunchFlow::ShowCurrent() { observer_.OnModelState(ModelState::kSelected, current_model()); }

void LaunchFlow::ShowMissing() { observer_.OnModelState(ModelState::kMissing, current_model()); }

LaunchFlow::Pick LaunchFlow::PickCurrent(const std::string& name) {
  std::optional<DeployModel> record = FindCatalogueModel(operations_, name);
  if (!record) return Pick::kNotInCatalogue;
  if (record->embedding) return Pick::kEmbedding;
  std::lock_guard lock(mutex_);
  current_ = *record;
  return Pick::kModel;
}

void LaunchFlow::RunStartup() {
  operations_.choose_model_source_once();
  operations_.kill_ollama();
  bool found = false;
  for (int attempt = 0; attempt < 2 && !Cancelled() && !found; ++attempt) {
    operations_.start_ollama();
    if (!operations_.sleep(std::chrono::milliseconds(1000))) break;
    const std::string configured = operations_.read_chat_model();
    const std::vector<std::string> installed = operations_.list_models();
    if (installed.empty()) continue;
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
  DownloadEmbeddings();
}

void LaunchFlow::DownloadEmbeddings() {
  for (const DeployModel& record : operations_.catalogue()) {
    if (!record.embedding || operations_.is_model_listed(record.ollama_model_name)) continue;
    const std::string models_dir = operations_.read_process_variable("OLLAMA_MODELS");
    if (models_dir.empty()) continue;
    observer_.OnEmbeddingDownload(record.ollama_model_name);
    operations_.download_model(models_dir, record.ollama_model_name,
                               [this](double, uint64_t, uint64_t, uint64_t) { return !Cancelled(); });
  }
}

void LaunchFlow::RunLaunch() {
  operations_.start_ollama();
  if (operations_.list_models().empty()) {
    observer_.OnOpenDownloadDialog();
    return;
  }
  if (!operations_.start_ollama()) {
    if (!Cancelled()) observer_.OnFailureDialog(std::string(kLaunchFailureText));
    return;
  }
  const bool ok = operations_.launch_chat(current_model().ollama_model_name);
  if (!ok && !Cancelled()) observer_.OnFailureDialog(std::string(kLaunchFailureText));
  operations_.report_event({{"event_type", "startup"},
                            {"function_module", std::string(kLaunchModule)},
                            {"startup_result", ok ? "1" : "0"}});
}

void LaunchFlow::RunRefresh() {
  for (int attempt = 0; attempt < 5 && !Cancelled(); ++attempt) {
    operations_.start_ollama();
    if (!operations_.sleep(std::chrono::milliseconds(1000))) return;
    const std::vector<std::string> installed = operations_.list_models();
    if (installed.empty()) continue;
    const std::string current = current_model().ollama_model_name;
    if (!current.empty() && Contains(installed, current)) {
      std::optional<DeployModel> record = FindCatalogueModel(operations_, current);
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
  ShowMissing();
}

}  // namespace vantrel
