#include "ollama/model_download.h"

#include <algorithm>

#include "catalogue/model_info.h"
#include "ollama/ollama_create.h"
#include "ollama/ollama_pull.h"
#include "ollama/registry_download.h"

namespace vantrel {

bool DownloadModel(const std::string& store, const ModelInfo& model, const ModelProgress& progress) {
  if (model.provider == "ollama") {
    const auto& methods = model.download_methods;
    if (std::find(methods.begin(), methods.end(), "kit") != methods.end())
      RegistryDirectDownload(store, model, progress);
    PullModel(model.ollama_model_name, progress);
  } else {
    ModelScopeDownload(store, model, progress);
  }
  return true;
}

}  // namespace vantrel
