#include "flows/deploy_operations.h"

namespace vantrel {

// Walks the catalogue copy in order and moves out the first exact name match; nullopt when none
// matches.
std::optional<DeployModel> FindCatalogueModel(const DeployOperations& operations, const std::string& name) {
  for (DeployModel& record : operations.catalogue()) {
    if (record.ollama_model_name == name) return std::move(record);
  }
  return std::nullopt;
}

}  // namespace vantrel
