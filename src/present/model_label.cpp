#include "present/model_label.h"

namespace vantrel::present {

ModelLabel LabelFor(ModelState state, const ModelInfo& model) {
  if (state == ModelState::kSelected)
    return {std::string(kSelectedPrefix) + model.display_model_name, std::string(kSelectedColor)};
  return {std::string(kMissingModelText), std::string(kMissingModelColor)};
}

}  // namespace vantrel::present
