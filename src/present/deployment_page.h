#pragma once
// The deployment page "page_download": the model and drive choice, the space texts,
// the start with its checks, the three phases on the progress bar (timer 63 reads the
// engine's values), the failure state with retry, the tip and the two links. The
// deployment itself is DeploymentWorkflow with this page as its observer, run as a
// task of the window; its reports reach the controls through the UI-thread hand-off.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model_info.h"
#include "flows/deployment_workflow.h"
#include "present/model_dialogs.h"
#include "present/named_controls.h"
#include "present/page_host.h"
#include "present/ui_thread.h"

namespace vantrel::present {

inline constexpr int kDeployTimerId = 63;
inline constexpr int kDeployTimerMs = 30;
inline constexpr std::string_view kModelCombo = "cbx_select_model";
inline constexpr std::string_view kLocationCombo = "cbx_select_install_location";

// The outside world of the page; MakeDeploymentPageServices (ui) binds the real one.
struct DeploymentPageServices {
  FlowServices flows;
  CancelFn cancelled;  // answers for the running task
  // The catalogue with its default model first (the first-use source probe included);
  // none when it could not be loaded.
  std::function<std::optional<std::vector<ModelInfo>>()> load_catalogue;
  std::function<bool(const ModelInfo&)> model_fits;
  // A stray Ollama without an installed copy goes; OLLAMA_HOST is written.
  std::function<void()> refresh_environment;
  DeploymentOptions options;
};

// "(42%，1.5MB/S)" and "(99.80%，1.5MB/S)": the progress texts of phases 0 and 2.
std::string InstallerProgressText(double percent, int64_t bytes_per_second);
std::string ModelProgressText(double percent, int64_t bytes_per_second);
std::string InstallProgressText(int counter);

class DeploymentPage : public DeploymentObserver {
 public:
  DeploymentPage(ui::NamedControls& controls, ui::UiThread& ui_thread, PageHost& host, ModelDialogs& dialogs,
                 DeploymentPageServices services);

  // A: submits the catalogue task and refreshes the page.
  void Initialise();
  // B: the page became current (also at start). The checks run as a task.
  void Refresh();
  // D: "btn_download" or "btn_download_fail".
  void OnStart();
  // E: the model combo box was opened.
  void OnChooseModel();
  // I: the location combo box selected `index`.
  void OnLocationChanged(int index);
  // J: the pointer entered (true) or left the model tip.
  void OnModelTipHover(bool inside);
  // J: "wnd_help" or "wnd_kefu".
  void OnLink(std::string_view name);
  // F: a timer of the main window fired; answers whether it was this page's.
  bool OnTimer(int id);

  const ModelInfo& selected_model() const { return selected_; }
  int phase() const { return phase_; }
  bool deploying() const { return deploying_; }

  // DeploymentObserver (worker thread).
  void OnPhase(int phase) override;
  void OnFailure(const DeploymentFailure& failure) override;
  void OnStopped() override;
  void OnLaunchPage() override;

 private:
  struct Drive {
    std::string root;
    uint64_t free_bytes = 0;
  };
  void LoadCatalogue();
  void FillModels(std::vector<ModelInfo> catalogue);
  void FillDrives(std::vector<Drive> drives);
  void SelectModel(const ModelInfo& model, bool recommended);
  void ShowDrive(int index);
  void Deploy(const std::string& drive_root, const ModelInfo& model);
  void Reset();
  void ShowPhase(int phase);
  void ShowFailure(const std::string& text);
  bool Cancelled() const;

  ui::NamedControls& controls_;
  ui::UiThread& ui_thread_;
  PageHost& host_;
  ModelDialogs& dialogs_;
  DeploymentPageServices services_;

  // UI thread only.
  ModelInfo selected_;
  std::vector<ModelInfo> catalogue_;
  std::vector<Drive> drives_;
  int drive_index_ = -1;
  int phase_ = 0;
  bool deploying_ = false;

  // The running deployment's shared values, read by timer 63.
  std::mutex progress_mutex_;
  DeploymentProgress* progress_ = nullptr;
};

}  // namespace vantrel::present
