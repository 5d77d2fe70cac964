/*
 * Drives the model download dialog. A scheduler task fetches the catalogue and marks which models
 * Ollama already lists. Each card's buttons follow its item's flags, and timer 64 refreshes the
 * cards. Download and cancel run as scheduler tasks named by the Ollama model name. Removal runs
 * on a jthread of its own. mutex_ guards items_ and chosen_ between the UI thread and the tasks.
 * The closures copy an item or set flags under the lock, then update controls without it.
 */
#include "present/download_model_presenter.h"

#include <algorithm>
#include <cstdio>

#include "ollama/ollama_control.h"
#include "present/select_model_presenter.h"

namespace vantrel::present {

namespace {

// Compares byte by byte with ASCII case folding after checking lengths. The unsigned char cast
// keeps bytes above 127, as in UTF-8 names, valid input for tolower.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string DownloadingText(double progress) {
  char text[96];
  // Two decimals: a progress of 42.7 reads "42.70%" here, while the bar below gets the truncated
  // 42.
  std::snprintf(text, sizeof text, "下载中，请耐心等待...%.2f%%", progress);
  return text;
}

}  // namespace

void FillDownloadState(ui::NamedControls& card, const DownloadModelItem& item) {
  enum class Shown { kSelect, kRetry, kCancel, kDownload } shown;
  // Order of precedence: downloaded, then failed, then downloading, else idle. A downloaded item
  // shows its select state even if other flags are still set.
  if (item.downloaded)
    shown = Shown::kSelect;
  else if (item.failed)
    shown = Shown::kRetry;
  else if (item.downloading)
    shown = Shown::kCancel;
  else
    shown = Shown::kDownload;

  card.SetVisible("btn_download", shown == Shown::kRetry || shown == Shown::kDownload);
  card.SetText("btn_download", shown == Shown::kRetry ? "重新下载" : "下载");
  card.SetVisible("btn_download_cancel", shown == Shown::kCancel);
  card.SetVisible("btn_select", shown == Shown::kSelect);
  card.SetVisible("wnd_downloading", shown == Shown::kCancel);
  card.SetVisible("btn_item_menu", shown == Shown::kSelect);
  card.SetVisible("wnd_error_tip", shown == Shown::kRetry);
  card.SetVisible("text_cant_use_tip", false);
  if (shown == Shown::kSelect) {
    // Embedding models only show "downloaded" and can never be selected. A selected model shows
    // "selected" and is disabled, so exactly one enabled choice remains per unselected model.
    std::string_view text = item.model.IsEmbedding() ? "已下载" : item.selected ? "已选中" : "选中";
    card.SetText("btn_select", text);
    card.SetEnabled("btn_select", !item.model.IsEmbedding() && !item.selected);
  }
  if (shown == Shown::kCancel) {
    card.SetText("text_downloding", DownloadingText(item.progress));
    card.SetProgress("pg_downloading", static_cast<int>(item.progress));
  }
}

DownloadModelServices DefaultDownloadModelServices(AppServices& app, DialogTimers timers) {
  DownloadModelServices services;
  // The lambdas hold references to app and its Ollama runtime, so both must outlive the returned
  // services.
  OllamaRuntime& ollama = app.ollama();
  services.fetch = [&app](const StopRequested& stop) {
    return FetchCatalogueUnlessStopped(app.catalogue(), stop);
  };
  services.list_models = [&ollama] { return ollama.ListModels(); };
  services.is_model_listed = [&ollama](const std::string& name) { return ollama.IsModelListed(name); };
  services.start_ollama = [&ollama] { return ollama.Start(); };
  services.models_folder = [&ollama] {
    // With no installation the folder is empty, which makes RunDownloadTask skip the download
    // itself.
    return ollama.installation() ? ollama.installation()->Variable("OLLAMA_MODELS") : std::string();
  };
  services.download = [&ollama](const std::string& store, const ModelInfo& model,
                                const ModelProgress& progress) {
    ollama.DownloadModel(store, model, progress, {});
  };
  services.remove_model = RemoveModel;
  services.report = [&app](const ReportParams& params) {
    app.reporter().Report({"MainWnd", "", "process", params});
  };
  services.hardware = [] { return ProbeHardware(); };
  services.open_page = [](const WebPage& page) { OpenWebPage(page); };
  services.timers = std::move(timers);
  return services;
}

ReportParams DownloadReportParams(const std::string& ollama_name, bool installed) {
  // download_result is "1" when the model was listed after the first pause, else "0".
  return {{"event_type", "parameter"},
          {"function_module", "模型下载对话框"},
          {"model_download", ollama_name},
          {"download_result", installed ? "1" : "0"}};
}

DownloadModelPresenter::DownloadModelPresenter(ui::NamedControls& dialog, ModelCardHost& cards,
                                               task_scheduler::Scheduler& scheduler,
                                               DownloadModelServices services)
    : dialog_(dialog),
      scheduler_(scheduler),
      services_(std::move(services)),
      list_(dialog, cards,
            CardRules{.card_id =
                          [this](size_t all_index, size_t) {
                            // Duplicate Ollama names share one card ID, the first index with that
                            // name. For names A, B, A at indexes 0, 1, 2, the third card gets ID
                            // 0, so its buttons act on item 0.
                            const auto& models = list_.items();
                            for (size_t i = 0; i < models.size(); ++i)
                              if (models[i].ollama_model_name == models[all_index].ollama_model_name)
                                return static_cast<int>(i);
                            return static_cast<int>(all_index);
                          },
                      .hide_tags =
                          [this](size_t all_index) {
                            std::lock_guard lock(mutex_);
                            // Tags are hidden while the card shows progress or the retry link. An
                            // index past items_, as before the catalogue arrives, keeps them.
                            return all_index < items_.size() &&
                                   (items_[all_index].downloading || items_[all_index].failed);
                          },
                      .fill_extra =
                          [this](ui::NamedControls& card, size_t all_index) {
                            DownloadModelItem item;
                            {
                              std::lock_guard lock(mutex_);
                              if (all_index >= items_.size()) return;
                              // A copy is taken so the controls are filled after the lock is
                              // released.
                              item = items_[all_index];
                            }
                            FillDownloadState(card, item);
                          }}) {}

DownloadModelPresenter::~DownloadModelPresenter() {
  // "ollama rm" may take two seconds: a thread of its own waits for the removals, so
  // that the user's deletion completes and the UI thread does not stall on it.
  if (!removals_.empty()) std::thread([removals = std::move(removals_)] {}).detach();
}

void DownloadModelPresenter::Init() {
  services_.timers.start(kDownloadTimerId, kDownloadTimerPeriodMs);
  // One probe per opening: the header shows it and every card's fit badge uses it (the
  // cards are refilled every 100 ms in the download dialog).
  const HardwareProfile hardware = services_.hardware ? services_.hardware() : HardwareProfile{};
  FillHardwareLine(dialog_, hardware);
  if (services_.hardware) list_.SetHardware(hardware);
  OnReport(kMsgLoading);
}

void DownloadModelPresenter::RunCatalogueTask(task_scheduler::Context& context, ui::UiThread& ui) {
  auto models = services_.fetch([&context] { return context.cancel_requested(); });
  if (!models) {
    // A failure caused by closing the dialog shows nothing. Only a real fetch failure reaches the
    // status line.
    if (!context.cancel_requested())
      ui.RunWithText(std::string(kMsgLoadFailed), [this](const std::string& id) { OnReport(id); });
    return;
  }
  std::vector<std::string> installed =
      services_.list_models ? services_.list_models() : std::vector<std::string>{};
  std::vector<DownloadModelItem> items;
  for (auto& model : *models) {
    DownloadModelItem item{.model = std::move(model)};
    // Installed names are matched ignoring case, while the chosen model below is matched exactly.
    item.downloaded = std::any_of(installed.begin(), installed.end(), [&](const std::string& name) {
      return EqualIgnoringCase(name, item.model.ollama_model_name);
    });
    items.push_back(std::move(item));
  }
  {
    std::lock_guard lock(mutex_);
    auto marked = std::find_if(items.begin(), items.end(), [&](const DownloadModelItem& item) {
      return item.model.ollama_model_name == chosen_.ollama_model_name;
    });
    if (marked != items.end()) marked->selected = true;
    // The whole list is replaced, so flags set on earlier items do not carry over.
    items_ = std::move(items);
  }
  ui.RunWithText(std::string(kMsgLoadSuccess), [this](const std::string& id) { OnReport(id); });
}

void DownloadModelPresenter::OnReport(std::string_view id) {
  std::vector<ModelInfo> models;
  if (id == kMsgLoadSuccess) {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) models.push_back(item.model);
  }
  // Only the three loading states change loading_; any other status id leaves the dots running or
  // stopped as they were.
  if (id == kMsgLoading || id == kMsgLoadSuccess || id == kMsgLoadFailed) loading_ = id == kMsgLoading;
  list_.ShowStatus(id, models);
}

void DownloadModelPresenter::OnTimer(int id) {
  if (id != kDownloadTimerId) return;
  list_.Refresh();
  // The dots after "加载中" step at the pace of the selection dialog's timer.
  if (loading_ && ++loading_ticks_ % (kLoadingDotsPeriodMs / kDownloadTimerPeriodMs) == 0) {
    dots_ = NextLoadingDots(dots_);
    dialog_.SetText("text_status_ex", dots_);
  }
}

// Callers hold mutex_, since items_ can be replaced by the catalogue task.
bool DownloadModelPresenter::ValidId(int id) const {
  return id >= 0 && static_cast<size_t>(id) < items_.size();
}

void DownloadModelPresenter::OnDownload(int id) {
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (!ValidId(id)) return;
    DownloadModelItem& item = items_[id];
    // Flags are reset before submitting so the next refresh shows the cancel button and 0% at
    // once.
    item.failed = item.downloaded = false;
    item.downloading = true;
    item.progress = 0;
    name = item.model.ollama_model_name;
  }
  list_.Refresh();
  auto index = static_cast<size_t>(id);
  auto submitted =
      scheduler_.SubmitNamed(name, [this, index](std::shared_ptr<task_scheduler::Context> context) {
        try {
          return RunDownloadTask(*context, index);
        } catch (...) {
          // A download that threw ends like any other that left the model unlisted.
          if (context->cancel_requested()) return 0;
          std::lock_guard lock(mutex_);
          items_[index].downloading = false;
          items_[index].failed = true;
          return 0;
        }
      });
  if (!submitted.ok()) {
    // The stopped task of an earlier "取消" still runs under this name: nothing started.
    std::lock_guard lock(mutex_);
    // With downloading cleared and failed and downloaded still false, the card returns to the
    // plain download button.
    items_[index].downloading = false;
  }
}

int32_t DownloadModelPresenter::RunDownloadTask(task_scheduler::Context& context, size_t index) {
  ModelInfo model;
  {
    std::lock_guard lock(mutex_);
    // The model is copied so the long download runs without holding the lock. The progress
    // callback takes it only briefly per report.
    model = items_[index].model;
  }
  const std::string& name = model.ollama_model_name;
  if (services_.start_ollama) services_.start_ollama();
  // A model already listed skips the download and the usage report, and is marked downloaded
  // below.
  bool already_listed = services_.is_model_listed(name);
  if (!already_listed && !context.cancel_requested()) {
    std::string store = services_.models_folder ? services_.models_folder() : std::string();
    if (!store.empty()) {
      services_.download(store, model, [&](double percent, uint64_t, uint64_t, uint64_t) {
        std::lock_guard lock(mutex_);
        items_[index].progress = percent;
        // Returning false tells the downloader the task was cancelled.
        return !context.cancel_requested();
      });
    }
    if (context.cancel_requested()) return 0;
    // Ollama may list a new model late. After the download, the task waits listed_pause (3000 ms
    // by default) and checks; if the model is still absent, it waits once more. For example, a
    // model missing at 3 s is reported with result "0", yet the check after the second pause can
    // still find it and mark it downloaded. A false Sleep ends the task with the flags left as
    // OnCancel set them.
    if (!context.Sleep(services_.listed_pause)) return 0;
    bool installed = services_.is_model_listed(name);
    if (!installed && !context.Sleep(services_.listed_pause)) return 0;
    services_.report(DownloadReportParams(name, installed));
  }
  if (context.cancel_requested()) return 0;
  bool listed = services_.is_model_listed(name);
  std::lock_guard lock(mutex_);
  DownloadModelItem& item = items_[index];
  item.downloading = false;
  (listed ? item.downloaded : item.failed) = true;
  return listed ? 1 : 0;
}

void DownloadModelPresenter::OnCancel(int id) {
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (!ValidId(id)) return;
    DownloadModelItem& item = items_[id];
    // Clearing every flag shows the download button at once, before the task has actually stopped.
    item.failed = item.downloaded = item.downloading = false;
    name = item.model.ollama_model_name;
  }
  list_.Refresh();
  // The cancel and wait run on a scheduler task, so the UI thread never blocks on the stopping
  // download. Exceptions from Wait are ignored.
  scheduler_.Submit([this, name](std::shared_ptr<task_scheduler::Context>) -> int32_t {
    scheduler_.Cancel(name);
    try {
      scheduler_.Wait(name);
    } catch (...) {
    }
    return 0;
  });
}

void DownloadModelPresenter::OnSelect(int id) {
  {
    std::lock_guard lock(mutex_);
    if (!ValidId(id)) return;
    // Only one item is selected at a time, and chosen_ follows it for the caller.
    for (auto& item : items_) item.selected = false;
    items_[id].selected = true;
    chosen_ = items_[id].model;
  }
  list_.Refresh();
}

void DownloadModelPresenter::OnMenuCommand(int id, int command) {
  // Any command other than the delete command is ignored.
  if (command != kMenuDeleteModel) return;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (!ValidId(id)) return;
    items_[id].downloaded = false;
    name = items_[id].model.ollama_model_name;
  }
  list_.Refresh();
  // "ollama rm" takes up to two seconds: a thread of its own runs it, off the UI thread
  // and not stopped by a close.
  removals_.emplace_back([remove = services_.remove_model, name] {
    if (remove) remove(name);
  });
}

void DownloadModelPresenter::OnErrorTipClicked() {
  if (services_.open_page) services_.open_page(kDownloadHelpPage);
}

// Both accessors return copies taken under the lock, safe to use while tasks change the items.
ModelInfo DownloadModelPresenter::chosen() const {
  std::lock_guard lock(mutex_);
  return chosen_;
}

std::vector<DownloadModelItem> DownloadModelPresenter::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

}  // namespace vantrel::present
