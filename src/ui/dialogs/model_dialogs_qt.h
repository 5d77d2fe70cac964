#pragma once
// The two model dialogs as Qt windows, run modally over `owner` on the UI thread.
#include <optional>

#include "catalogue/model_info.h"
#include "flows/app_services.h"

class QWidget;

namespace vantrel::ui {

// SelectModelDlg: the chosen model on "确定", none on "取消" or close.
std::optional<ModelInfo> RunSelectModelDialog(QWidget* owner, const ModelInfo& preset, AppServices& services);

// DownloadModelDlg: the marked model when it closes, whatever the result.
ModelInfo RunDownloadModelDialog(QWidget* owner, const ModelInfo& chosen, AppServices& services);

}  // namespace vantrel::ui
