#pragma once
// The launch page's line under "下载其它模型 >>": the text and colour of each model state.
#include <string>
#include <string_view>

#include "flows/launch_flow.h"

namespace vantrel::present {

inline constexpr std::string_view kSelectedPrefix = "已选中";
inline constexpr std::string_view kSelectedColor = "#999999";
inline constexpr std::string_view kMissingModelText = "缺少模型，请重新下载";
inline constexpr std::string_view kMissingModelColor = "#e10200";

struct ModelLabel {
  std::string text;
  std::string color;  // the "colorText" attribute
};

ModelLabel LabelFor(ModelState state, const ModelInfo& model);

// The selected model with where it runs: "已选中DeepSeek-R1 7B · GPU 43% + CPU".
ModelLabel LabelWithPlacement(const ModelInfo& model, const PlacementReport& report);

}  // namespace vantrel::present
