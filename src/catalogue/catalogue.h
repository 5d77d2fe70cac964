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
  // Without a model-source setting yet, writes the one that the first use's
  // measurement suggests; a cancelled measurement writes nothing.
  virtual void ChooseSourceOnce(const CancelFn& cancelled) = 0;

  // The same model (its Ollama name) in the other source's catalogue, for a download
  // that the source in use leaves without a byte; none when that source lacks it.
  virtual std::optional<ModelInfo> SameModelFromOtherSource(const ModelInfo& model) { return std::nullopt; }

  // The first record whose ollama_model_name is exactly `ollama_name`.
  std::optional<ModelInfo> FindModel(const std::string& ollama_name);
};

// Finds `ollama_name` in `models` the same way.
const ModelInfo* FindModelIn(const std::vector<ModelInfo>& models, const std::string& ollama_name);

}  // namespace vantrel
