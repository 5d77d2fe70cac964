#include "ollama/model_download.h"

#include <algorithm>

#include "catalogue/model_info.h"
#include "ollama/ollama_create.h"
#include "ollama/ollama_pull.h"
#include "ollama/registry_download.h"

namespace vantrel {

bool DownloadModel(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model, const ModelProgress& progress,
                   const std::function<bool()>& stop_requested) {
  if (model.provider == "ollama") {
    const auto& methods = model.download_methods;
    if (std::find(methods.begin(), methods.end(), "kit") != methods.end())
      RegistryDirectDownload(kit, store, model, progress, {}, stop_requested);
    if (!stop_requested || !stop_requested())
      PullModel(model.ollama_model_name, progress, {}, stop_requested);
  } else {
    ModelScopeDownload(kit, store, model, progress, {}, stop_requested);
  }
  return true;
}

}  // namespace vantrel
