#include "present/select_model_presenter.h"

#include "app/services_config.h"
#include "net/connectivity.h"
#include "platform/shell.h"

namespace vantrel::present {

SelectModelServices DefaultSelectModelServices(DialogTimers timers) {
  SelectModelServices services;
  services.internet_connected = IsInternetConnected;
  services.hardware = [] { return ProbeHardware(); };
  services.open_url = [](const std::string& url) { platform::OpenUrl(url); };
  services.timers = std::move(timers);
  return services;
}

std::string MakerSiteAddress(std::string_view path) {
  std::string base = ServiceValue("site_url");
  if (base.empty()) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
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
  FillHardwareLine(dialog_, services_.hardware ? services_.hardware() : HardwareProfile{});
  OnReport(kMsgLoading);
}

void SelectModelPresenter::RunCatalogueTask(task_scheduler::Context& context, ui::UiThread& ui) {
  auto report = [&](std::string_view id) {
    ui.RunWithText(std::string(id), [this](const std::string& text) { OnReport(text); });
  };
  if (services_.internet_connected && !services_.internet_connected()) {
    context.Sleep(services_.offline_pause);
    if (!context.cancel_requested()) report(kMsgNetworkUnusable);
  } else {
    auto models = services_.fetch([&context] { return context.cancel_requested(); });
    if (models) {
      models_ = std::move(*models);
      report(kMsgLoadSuccess);
    } else if (!context.cancel_requested()) {
      report(kMsgLoadFailed);
    }
  }
  if (!context.cancel_requested()) ui.Run([this] { services_.timers.stop(kLoadingTimerId); });
}

void SelectModelPresenter::OnReport(std::string_view id) {
  list_.ShowStatus(id, id == kMsgLoadSuccess ? models_ : std::vector<ModelInfo>{});
}

void SelectModelPresenter::OnTimer(int id) {
  if (id != kLoadingTimerId) return;
  dots_ = NextLoadingDots(dots_);
  dialog_.SetText("text_status_ex", dots_);
}

void SelectModelPresenter::OnHowSelectHover(bool inside) {
  dialog_.SetAttribute("wnd_how_select", "font", inside ? "underline:1" : "underline:0");
}

void SelectModelPresenter::OnHowSelectClicked() {
  std::string url = MakerSiteAddress(kHowSelectPath);
  if (!url.empty() && services_.open_url) services_.open_url(url);
}

}  // namespace vantrel::present
