#pragma once
// The main window's two pages wired to their presenters: the deployment page and the
// launch page, the window's task scheduler they share, its timers (63), the page
// switch of "tabctrl_main" and the model dialogs. Owned by the main window; destroying
// it first ends the hand-offs to the UI thread, then cancels and joins the tasks.
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

#include "app/task_scheduler.h"
#include "flows/app_services.h"
#include "present/deployment_page.h"
#include "present/launch_page.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_ui_thread.h"

class QComboBox;
class QTimer;
class QWidget;

namespace vantrel::ui {

class MainPages : public QObject, public present::PageHost, public present::ModelDialogs {
 public:
  // `window` holds "tabctrl_main" with both pages built into it.
  MainPages(QWidget* window, AppServices& services);
  ~MainPages() override;

  // Wires the controls, starts the catalogue task and shows the right page.
  void Initialise();
  // Timers of the main window other than its own.
  void OnTimer(int id);

  present::DeploymentPage& deployment() { return *deployment_; }
  present::LaunchPage& launch() { return *launch_; }

  // PageHost
  void SetItems(std::string_view combo, const std::vector<std::string>& items, int selected) override;
  void SetTimer(int id, int interval_ms) override;
  void KillTimer(int id) override;
  void ShowPage(std::string_view page) override;
  void ShowNotice(const present::Notice& notice) override;
  void OpenPage(const present::WebPage& page) override;
  void Submit(std::function<void()> task) override;

  // ModelDialogs
  std::optional<ModelInfo> SelectModel(const ModelInfo& preset) override;
  ModelInfo DownloadModels(const ModelInfo& chosen) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WireDeploymentPage();
  void WireLaunchPage();
  void OnPageChanged(int index);

  QPointer<QWidget> window_;
  AppServices& services_;
  QtControls controls_;
  std::unique_ptr<QObject> bridge_;  // the hand-off target; goes first
  QtUiThread ui_thread_;
  std::map<int, QTimer*> timers_;
  std::unique_ptr<present::DeploymentPage> deployment_;
  std::unique_ptr<present::LaunchPage> launch_;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
  QPointer<QComboBox> model_combo_;
  QPointer<QWidget> model_popup_;
  bool choosing_ = false;
};

}  // namespace vantrel::ui
