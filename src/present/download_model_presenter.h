#pragma once
// The model download dialog without its window: the catalogue task (no network
// test) with Ollama's list of installed models, each card's state area, the actions
// 下载/重新下载/取消/选中 and the card menu's "删除模型", one download task per model
// named by its Ollama name, and timer 64 that makes the cards follow the tasks.
// Card IDs are indexes into the full item list. The item mutex guards the flags
// against the UI thread and the tasks; no lock is held across a hand-off.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/task_scheduler.h"
#include "download/kit_downloader.h"
#include "flows/app_services.h"
#include "net/usage_report.h"
#include "present/catalogue_fetch.h"
#include "present/dialog_timers.h"
#include "present/model_list_adapter.h"
#include "present/ui_thread.h"
#include "present/web_pages.h"

namespace vantrel::present {

inline constexpr int kDownloadTimerId = 64;
inline constexpr int kDownloadTimerPeriodMs = 100;
inline constexpr int kMenuDeleteModel = 1;
inline constexpr std::string_view kDeleteModelText = "删除模型";
inline constexpr int kMenuOffsetLeft = 90;

struct DownloadModelItem {
  ModelInfo model;
  bool downloaded = false;
  bool failed = false;
  bool downloading = false;
  bool selected = false;
  double progress = 0;
};

// The state area of one card (buttons, progress line, error link) for its item.
void FillDownloadState(ui::NamedControls& card, const DownloadModelItem& item);

struct DownloadModelServices {
  CatalogueFetch fetch;
  std::function<std::vector<std::string>()> list_models;
  std::function<bool(const std::string& model)> is_model_listed;
  std::function<bool()> start_ollama;
  std::function<std::string()> models_folder;
  std::function<void(const std::string& store, const ModelInfo&, const ModelProgress&)> download;
  std::function<void(const std::string& model)> remove_model;
  std::function<void(const ReportParams&)> report;
  std::function<HardwareProfile()> hardware;
  std::function<void(const WebPage&)> open_page;
  DialogTimers timers;
  std::chrono::milliseconds listed_pause{3000};
};

// The services of the running program (Ollama, the model download, usage reports).
DownloadModelServices DefaultDownloadModelServices(AppServices& app, DialogTimers timers);

// The usage report of one finished download.
ReportParams DownloadReportParams(const std::string& ollama_name, bool installed);

class DownloadModelPresenter {
 public:
  DownloadModelPresenter(ui::NamedControls& dialog, ModelCardHost& cards,
                         task_scheduler::Scheduler& scheduler, DownloadModelServices services);
  // Removals still running go on and end by themselves; the closing dialog does not
  // wait for them.
  ~DownloadModelPresenter();

  void SetChosen(const ModelInfo& chosen) { chosen_ = chosen; }
  // Timer 64, hardware line, loading state; then the caller submits RunCatalogueTask.
  void Init();
  void RunCatalogueTask(task_scheduler::Context& context, ui::UiThread& ui);
  void OnReport(std::string_view id);
  void OnTimer(int id);

  // Card buttons and the card menu, by card ID.
  void OnDownload(int id);
  void OnCancel(int id);
  void OnSelect(int id);
  // "删除模型" (command 1): the card shows the model as not downloaded at once.
  void OnMenuCommand(int id, int command);
  void OnErrorTipClicked();

  ModelListAdapter& list() { return list_; }
  ModelInfo chosen() const;
  std::vector<DownloadModelItem> items() const;

 private:
  int32_t RunDownloadTask(task_scheduler::Context& context, size_t index);
  bool ValidId(int id) const;

  ui::NamedControls& dialog_;
  task_scheduler::Scheduler& scheduler_;
  DownloadModelServices services_;
  ModelListAdapter list_;
  mutable std::mutex mutex_;  // guards items_ and chosen_
  std::vector<DownloadModelItem> items_;
  ModelInfo chosen_;
  bool loading_ = false;  // UI thread only, like the dots
  int loading_ticks_ = 0;
  std::string dots_;
  std::vector<std::jthread> removals_;  // model removals (UI thread only)
};

}  // namespace vantrel::present
