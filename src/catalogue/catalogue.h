#pragma once
// The model catalogue as the flows see it: the records of the current model source,
// in the catalogue's order, and the one lookup by Ollama name.
#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "catalogue/model_info.h"

namespace vantrel {

class Catalogue {
 public:
  virtual ~Catalogue() = default;
  // The records loaded last, in the catalogue's order (empty before the first load).
  virtual std::vector<ModelInfo> Models() = 0;
  // Without a model-source setting yet, writes the one that the source probe suggests;
  // a cancelled probe writes nothing.
  virtual void ChooseSourceOnce(const CancelFn& cancelled) = 0;

  // The first record whose ollama_model_name is exactly `ollama_name`.
  std::optional<ModelInfo> FindModel(const std::string& ollama_name);
};

// Finds `ollama_name` in `models` the same way.
const ModelInfo* FindModelIn(const std::vector<ModelInfo>& models, const std::string& ollama_name);

}  // namespace vantrel
