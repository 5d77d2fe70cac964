/*
 * Finds a catalogue record by exact Ollama name with a linear scan; the first match wins, so a
 * later duplicate is never returned.
 */
#include "catalogue/catalogue.h"

#include <algorithm>

namespace vantrel {

const ModelInfo* FindModelIn(const std::vector<ModelInfo>& models, const std::string& ollama_name) {
  auto found = std::find_if(models.begin(), models.end(),
                            [&](const ModelInfo& record) { return record.ollama_model_name == ollama_name; });
  return found == models.end() ? nullptr : &*found;
}

std::optional<ModelInfo> Catalogue::FindModel(const std::string& ollama_name) {
  // This is a local copy: the pointer below points into it, so the record is copied out before
  // return.
  const std::vector<ModelInfo> models = Models();
  const ModelInfo* record = FindModelIn(models, ollama_name);
  return record ? std::optional<ModelInfo>(*record) : std::nullopt;
}

}  // namespace vantrel
