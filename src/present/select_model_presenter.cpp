/*
 * Runs the model selection dialog. Init starts the loading timer, probes the hardware and shows
 * the loading state. RunCatalogueTask runs on a worker: it checks connectivity, fetches the
 * catalogue, and posts one report identifier to the UI thread, where OnReport passes it to the
 * list adapter. The card rules number cards by their shown position and record the highlighted
 * model in chosen_ and in the selected-model text.
 */
#include "present/select_model_presenter.h"

#include "net/connectivity.h"

namespace vantrel::present {

SelectModelServices DefaultSelectModelServices(AppServices& app, DialogTimers timers) {
  SelectModelServices services;
  // app is captured by reference, so it must outlive the returned services for as long as fetch
  // may run.
  services.fetch = [&app](const StopRequested& stop) {
    return FetchCatalogueUnlessStopped(app.catalogue(), stop);
  };
  services.internet_connected = IsInternetConnected;
  services.hardware = [] { return ProbeHardware(); };
  services.open_page = [](const WebPage& page) { OpenWebPage(page); };
  services.timers = std::move(timers);
  return services;
}

SelectModelPresenter::SelectModelPresenter(ui::NamedControls& dialog, ModelCardHost& cards,
                                           SelectModelServices services)
    : dialog_(dialog),
      services_(std::move(services)),
      list_(
          dialog, cards,
          CardRules{.card_id = [](size_t, size_t shown_position) { return static_cast<int>(shown_position); },
                    .on_selected =
                        [this](const ModelInfo& model) {
                          chosen_ = model;
                          dialog_.SetText("text_selected_model", model.display_model_name);
                        }}) {}

void SelectModelPresenter::Init() {
  dialog_.SetText("text_title", kProductTitle);
  services_.timers.start(kLoadingTimerId, kLoadingTimerPeriodMs);
  // One probe per opening: the header shows it and every card's fit badge uses it (the
  // cards are refilled every 100 ms in the download dialog).
  const HardwareProfile hardware = services_.hardware ? services_.hardware() : HardwareProfile{};
  FillHardwareLine(dialog_, hardware);
  if (services_.hardware) list_.SetHardware(hardware);
  OnReport(kMsgLoading);
}

void SelectModelPresenter::RunCatalogueTask(task_scheduler::Context& context, ui::UiThread& ui) {
  auto report = [&](std::string_view id) {
    ui.RunWithText(std::string(id), [this](const std::string& text) { OnReport(text); });
  };
  // A missing connectivity check counts as connected. When offline, the task pauses first and
  // reports only if it was not cancelled during the pause.
  if (services_.internet_connected && !services_.internet_connected()) {
    context.Sleep(services_.offline_pause);
    if (!context.cancel_requested()) report(kMsgNetworkUnusable);
  } else {
    auto models = services_.fetch([&context] { return context.cancel_requested(); });
    if (models) {
      // models_ is written before the success report is posted, because OnReport reads it for that
      // identifier only.
      models_ = std::move(*models);
      report(kMsgLoadSuccess);
    } else if (!context.cancel_requested()) {
      report(kMsgLoadFailed);
    }
  }
  // The dots timer is stopped after any outcome, unless the task was cancelled.
  if (!context.cancel_requested()) ui.Run([this] { services_.timers.stop(kLoadingTimerId); });
}

void SelectModelPresenter::OnReport(std::string_view id) {
  list_.ShowStatus(id, id == kMsgLoadSuccess ? models_ : std::vector<ModelInfo>{});
}

void SelectModelPresenter::OnTimer(int id) {
  // Timers with other IDs are ignored.
  if (id != kLoadingTimerId) return;
  dots_ = NextLoadingDots(dots_);
  dialog_.SetText("text_status_ex", dots_);
}

void SelectModelPresenter::OnHowSelectHover(bool inside) {
  dialog_.SetAttribute("wnd_how_select", "font", inside ? "underline:1" : "underline:0");
}

void SelectModelPresenter::OnHowSelectClicked() {
  if (services_.open_page) services_.open_page(kHowToChoosePage);
}

}  // namespace vantrel::present
