#include "ollama/model_download.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "catalogue/model_catalogue.h"
#include "catalogue/model_info.h"
#include "ollama/ollama_create.h"
#include "ollama/ollama_pull.h"
#include "ollama/registry_download.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// Brings `model` in by its own source's way.
void DownloadFromSource(const std::string& store, const ModelInfo& model, const ModelProgress& progress,
                        const std::function<bool()>& stop) {
  if (SourceOf(model) == ModelSource::kOllamaRegistry) {
    if (model.HasDownloadMethod("kit")) RegistryDirectDownload(store, model, progress, {}, stop);
    if (!stop()) PullModel(model.ollama_model_name, progress, {}, stop);
  } else {
    ModelScopeDownload(store, model, progress, {}, stop);
  }
}

// The record of the same model in the other source's catalogue, fetched without
// touching the cached catalogue of the session.
std::optional<ModelInfo> OtherSourceRecord(const ModelInfo& model) {
  const ModelSource other =
      SourceOf(model) == ModelSource::kOllamaRegistry ? ModelSource::kModelScope : ModelSource::kOllamaRegistry;
  CatalogueFetchLimits limits;
  limits.keep_cache = true;
  const auto models = FetchModelList(ModelSourceName(other), limits);
  if (!models) return std::nullopt;
  for (const ModelInfo& record : *models)
    if (record.ollama_model_name == model.ollama_model_name && SourceOf(record) == other) return record;
  return std::nullopt;
}

}  // namespace

ModelSource SourceOf(const ModelInfo& model) {
  return model.provider == "ollama" ? ModelSource::kOllamaRegistry : ModelSource::kModelScope;
}

bool DownloadModel(const std::string& store, const ModelInfo& model, const ModelProgress& progress,
                   const std::function<bool()>& stop_requested, const ModelDownloadOptions& options) {
  const auto stopped = [&] { return stop_requested && stop_requested(); };
  // The watch of the start: no byte yet, and since when.
  const Clock::time_point started = Clock::now();
  std::optional<uint64_t> first_done;
  bool got_byte = false;
  std::optional<std::optional<ModelInfo>> other;  // looked up once, when the limit has passed
  bool moving = false;
  const ModelProgress watched = [&](double percent, uint64_t done, uint64_t total, uint64_t speed) {
    if (!first_done) first_done = done;  // what a resumed download already had
    if (done > *first_done) got_byte = true;
    return progress ? progress(percent, done, total, speed) : true;
  };
  const auto stop_first = [&] {
    if (stopped()) return true;
    if (moving) return true;
    if (got_byte || Clock::now() - started < options.first_byte_limit) return false;
    if (!other) other = OtherSourceRecord(model);
    moving = other->has_value();
    return moving;
  };
  DownloadFromSource(store, model, watched, stop_first);
  if (!moving || stopped()) return true;
  const ModelInfo& next = **other;
  if (options.source_moved) options.source_moved(SourceOf(model), SourceOf(next));
  DownloadFromSource(store, next, progress, stopped);
  return true;
}

}  // namespace vantrel
