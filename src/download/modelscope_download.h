#pragma once
// Models whose catalogue provider is not Ollama: their files are downloaded in parts
// with the download kit into "<store>/modelscope", a model description file is written
// from the catalogue's template with the parts' paths filled in, and Ollama's create
// command registers the model from it.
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
  std::string work_folder;               // <store>/modelscope
  std::vector<std::string> part_names;   // "<base>-partial<i>", i from 1
  std::vector<std::string> placeholders; // "{MODEL_PATH}" for one URL, else "{MODEL_PATH<i>}"
  std::string description_file;          // <work folder>/<base>.template
};
// Base name: N with its first ":" replaced by "-". Empty when the base name cannot be
// a file name.
std::optional<ModelScopeFiles> DeriveModelScopeFiles(std::string_view store,
                                                     std::string_view model_name,
                                                     size_t url_count);

// Replaces the first occurrence of each placeholder with its part's path.
std::string FillTemplate(std::string text, const std::vector<std::string>& placeholders,
                         const std::vector<std::string>& part_paths);

struct ModelScopeTimings {
  int64_t listed_check_delay_ms = 2000;  // after the create command, before asking Ollama
};

// Downloads the parts, writes the description file, creates the model; true when
// Ollama lists the model afterwards. `stop_requested` ends it like the callback's false.
bool ModelScopeDownload(const std::string& store, const ModelInfo& model,
                        const ModelProgress& progress, const ModelScopeTimings& timings = {},
                        const std::function<bool()>& stop_requested = {});

// The longest one create command may run before it is ended.
inline constexpr int32_t kCreateModelBudgetMs = 30 * 60 * 1000;

// Runs "<ollama> create <model> -f <file>" with every workspace's Ollama executable,
// in drive order, each to its end, within kCreateModelBudgetMs, or until
// `stop_requested` answers true (checked every 100 ms).
void CreateModel(const std::string& model_name, const std::string& description_file,
                 const std::function<bool()>& stop_requested = {});

// Ollama's executable in the workspace of every fixed drive that has one, in drive order.
std::vector<std::string> WorkspaceOllamaExecutables();

}  // namespace vantrel
