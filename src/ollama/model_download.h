#pragma once
// The one entry point that brings a catalogue model into Ollama's store, by the way
// its record selects: Ollama's pull (after a direct registry download when the record
// allows "kit"), or the ModelScope files and Ollama's create command.
//
// A source that gives no byte for `first_byte_limit` at the start of a model is left
// for the other one: the same model's record of the other source (`other_source`) is
// taken for the rest of this attempt (the setting stays as it is), and `source_moved`
// says so. Without such a record the first source is kept.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/model_info.h"
#include "download/kit_downloader.h"
#include "ollama/source_speed.h"

namespace vantrel {

struct ModelDownloadOptions {
  std::chrono::milliseconds first_byte_limit{60000};
  // The same model from the other source, asked once the limit has passed without a byte.
  std::function<std::optional<ModelInfo>(const ModelInfo& model)> other_source;
  // Called (on the downloading thread) when the attempt moves to the other source.
  std::function<void(ModelSource from, ModelSource to)> source_moved;
};

// Always true; the caller judges success with IsModelListed. `stop_requested` ends
// every step early (it is asked at least every 100 ms) as the callback's false does.
bool DownloadModel(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                   const ModelProgress& progress, const std::function<bool()>& stop_requested = {},
                   const ModelDownloadOptions& options = {});

// The source a record belongs to ("ollama" provider: the registry).
ModelSource SourceOf(const ModelInfo& model);

}  // namespace vantrel
