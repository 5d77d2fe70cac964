#pragma once
// Models whose catalogue provider is not Ollama: their files are downloaded in parts
// with the download kit into "<store>/modelscope", and a model description file is
// written from the catalogue's template with the parts' paths filled in (Ollama's
// create command then registers the model from it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/kit_downloader.h"

namespace vantrel {

struct ModelInfo;

// The files of one model, named after its "ollama_model_name" N.
struct ModelScopeFiles {
  std::string work_folder;                // <store>/modelscope
  std::vector<std::string> part_names;    // "<base>-partial<i>", i from 1
  std::vector<std::string> placeholders;  // "{MODEL_PATH}" for one URL, else "{MODEL_PATH<i>}"
  std::string description_file;           // <work folder>/<base>.template
};
// Base name: N with its first ":" replaced by "-". Empty when the base name cannot be
// a file name.
std::optional<ModelScopeFiles> DeriveModelScopeFiles(std::string_view store, std::string_view model_name,
                                                     size_t url_count);

// Replaces the first occurrence of each placeholder with its part's path.
std::string FillTemplate(std::string text, const std::vector<std::string>& placeholders,
                         const std::vector<std::string>& part_paths);

// Downloads the parts that are not there yet and writes the description file with
// their paths filled in. False when a part could not be downloaded (a failed part's
// leftovers are removed unless the download was cancelled) or the file not written.
// `stop_requested` ends it like the callback's false.
bool DownloadModelScopeFiles(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                             const ModelProgress& progress, const std::function<bool()>& stop_requested = {});

}  // namespace vantrel
