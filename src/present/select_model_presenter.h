#pragma once
// The model selection dialog without its window: the opening steps, the catalogue
// task with its network test, the loading dots (timer 55), the help link, and the
// chosen model, which follows the highlighted card ("已选择模型：" shows it).
// The dialog ends with 1 ("确定", the chosen model applies), 2 ("取消") or 8 (close).
#include <chrono>
#include <functional>
#include <string>

#include "app/task_scheduler.h"
#include "flows/app_services.h"
#include "present/catalogue_fetch.h"
#include "present/dialog_timers.h"
#include "present/model_list_adapter.h"
#include "present/ui_thread.h"
#include "present/web_pages.h"

namespace vantrel::present {

inline constexpr int kLoadingTimerId = 55;
inline constexpr int kLoadingTimerPeriodMs = kLoadingDotsPeriodMs;
inline constexpr std::string_view kProductTitle = "Vantrel";

struct SelectModelServices {
  std::function<bool()> internet_connected;
  CatalogueFetch fetch;
  std::function<HardwareProfile()> hardware;
  std::function<void(const WebPage&)> open_page;
  DialogTimers timers;
  std::chrono::milliseconds offline_pause{1500};
};

// The services of the running program (the probe, the network test, the browser).
// A page whose key has no address is not opened (the window shows why).
SelectModelServices DefaultSelectModelServices(AppServices& app, DialogTimers timers);

class SelectModelPresenter {
 public:
  SelectModelPresenter(ui::NamedControls& dialog, ModelCardHost& cards, SelectModelServices services);

  void SetPreset(const ModelInfo& preset) { preset_ = preset; }
  // Title, timer 55, hardware line and the loading state; the caller then submits
  // RunCatalogueTask.
  void Init();
  // The catalogue task, on a worker; reports reach the dialog through `ui`.
  void RunCatalogueTask(task_scheduler::Context& context, ui::UiThread& ui);
  // A report of the catalogue task, on the UI thread.
  void OnReport(std::string_view id);
  void OnTimer(int id);
  void OnHowSelectHover(bool inside);
  void OnHowSelectClicked();

  ModelListAdapter& list() { return list_; }
  const ModelInfo& chosen() const { return chosen_; }
  const std::string& dots() const { return dots_; }

 private:
  ui::NamedControls& dialog_;
  SelectModelServices services_;
  ModelListAdapter list_;
  std::vector<ModelInfo> models_;  // written by the catalogue task before it reports
  ModelInfo preset_;
  ModelInfo chosen_;
  std::string dots_;
};

}  // namespace vantrel::present
