#pragma once
// The launch page "page_launch": each activation runs the startup task (find the
// current model, show it, start the chat client), "立即启动" runs the launch task,
// "下载其它模型 >>" opens the model download dialog and then the refresh task. The
// work is LaunchFlow with this page as its observer; its reports reach the controls
// through the UI-thread hand-off.
#include <functional>
#include <optional>
#include <string>

#include "catalogue/model_info.h"
#include "flows/launch_flow.h"
#include "present/model_dialogs.h"
#include "present/named_controls.h"
#include "present/page_host.h"
#include "present/ui_thread.h"

namespace vantrel::present {

inline constexpr std::string_view kModelLabel = "text_exist_model_name";
// Under it, when the model runs on the CPU although the graphics card would hold it: why,
// and what to do.
inline constexpr std::string_view kPlacementCauseLabel = "text_placement_cause";
inline constexpr std::string_view kPlacementNextLabel = "text_placement_next";

struct LaunchPageServices {
  FlowServices flows;
  CancelFn cancelled;  // answers for the running task
};

class LaunchPage : public LaunchObserver {
 public:
  LaunchPage(ui::NamedControls& controls, ui::UiThread& ui_thread, PageHost& host, ModelDialogs& dialogs,
             LaunchPageServices services);

  void Initialise();
  // The page became current: the startup task.
  void OnActivated();
  // A click on "btn_launch", "btn_down_model" or "btn_help"; false for other names.
  bool OnClick(std::string_view name);

  ModelInfo current_model() const { return flow_.current_model(); }

  // LaunchObserver (worker thread).
  void OnModelState(ModelState state, const ModelInfo& model) override;
  void OnLaunchFailure(LaunchFailure failure) override;
  void OnOpenDownloadDialog() override;
  void OnLaunchRequested() override;
  void OnPlacement(const PlacementReport& report) override;

 private:
  void OpenDownloadDialog();
  bool Cancelled() const;

  ui::NamedControls& controls_;
  ui::UiThread& ui_thread_;
  PageHost& host_;
  ModelDialogs& dialogs_;
  LaunchPageServices services_;
  LaunchFlow flow_;
};

}  // namespace vantrel::present
