#pragma once
// Models made from ModelScope's files: the parts are downloaded and described (see
// download/modelscope_download.h), then Ollama's create command registers the model.
#include <cstdint>
#include <functional>
#include <string>

#include "download/modelscope_download.h"

namespace vantrel {

struct ModelScopeTimings {
  int64_t listed_check_delay_ms = 2000;  // after the create command, before asking Ollama
};

// Downloads the parts, writes the description file, creates the model; true when
// Ollama lists the model afterwards. `stop_requested` ends it like the callback's false.
bool ModelScopeDownload(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                        const ModelProgress& progress, const ModelScopeTimings& timings = {},
                        const std::function<bool()>& stop_requested = {});

// The longest one create command may run before it is ended.
inline constexpr int32_t kCreateModelBudgetMs = 30 * 60 * 1000;

// Runs "<ollama> create <model> -f <file>" with every workspace's Ollama executable,
// in drive order, each to its end, within kCreateModelBudgetMs, or until
// `stop_requested` answers true (checked every 100 ms).
void CreateModel(const std::string& model_name, const std::string& description_file,
                 const std::function<bool()>& stop_requested = {});

}  // namespace vantrel
