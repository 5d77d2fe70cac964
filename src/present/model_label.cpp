/*
 * Builds the launch page's model line: any state other than kSelected gives the red missing-model
 * text, and a non-empty placement label is appended to the grey selected text.
 */
#include "present/model_label.h"

#include "present/gpu_texts.h"

namespace vantrel::present {

ModelLabel LabelFor(ModelState state, const ModelInfo& model) {
  if (state == ModelState::kSelected)
    return {std::string(kSelectedPrefix) + model.display_model_name, std::string(kSelectedColor)};
  return {std::string(kMissingModelText), std::string(kMissingModelColor)};
}

ModelLabel LabelWithPlacement(const ModelInfo& model, const PlacementReport& report) {
  ModelLabel label = LabelFor(ModelState::kSelected, model);
  if (const std::string where = PlacementLabel(report.placement); !where.empty())
    label.text += " \xC2\xB7 " + where;
  return label;
}

}  // namespace vantrel::present
