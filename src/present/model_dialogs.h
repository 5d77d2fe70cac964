#pragma once
// How a page presenter opens the two model dialogs: modally over the main window, on
// the UI thread, returning what the user chose. The Qt layer implements it; tests
// answer with recorded choices.
#include <optional>

#include "catalogue/model_info.h"

namespace vantrel::present {

class ModelDialogs {
 public:
  virtual ~ModelDialogs() = default;
  // The model selection dialog with `preset` highlighted: the model confirmed with
  // "确定", none when it was closed or cancelled.
  virtual std::optional<ModelInfo> SelectModel(const ModelInfo& preset) = 0;
  // The model download dialog with `chosen` marked (an empty record: none): the model
  // marked when it closed, whatever the result.
  virtual ModelInfo DownloadModels(const ModelInfo& chosen) = 0;
};

}  // namespace vantrel::present
