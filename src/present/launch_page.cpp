/*
 * Presents the launch page by turning activation and clicks into LaunchFlow tasks queued on the
 * host's worker, and by turning the flow's observer reports back into control updates. Observer
 * callbacks arrive on the worker, so every control change they make is wrapped in ui_thread_.Run.
 * flow_ is built from services_, which works only because services_ is declared before flow_ in
 * the class.
 */
#include "present/launch_page.h"

#include "present/flow_texts.h"
#include "present/gpu_texts.h"
#include "present/model_label.h"

namespace vantrel::present {

LaunchPage::LaunchPage(ui::NamedControls& controls, ui::UiThread& ui_thread, PageHost& host,
                       ModelDialogs& dialogs, LaunchPageServices services)
    : controls_(controls),
      ui_thread_(ui_thread),
      host_(host),
      dialogs_(dialogs),
      services_(std::move(services)),
      flow_(services_.flows, *this, services_.cancelled) {}

void LaunchPage::Initialise() {
  controls_.SetAttribute("img_launch_icon", "skin", "skin_page_launch_icon_launch");
  controls_.Show("img_launch_icon");
}

void LaunchPage::OnActivated() {
  host_.Submit([this] { flow_.RunStartup(); });
}

bool LaunchPage::OnClick(std::string_view name) {
  if (name == "btn_launch") {
    host_.Submit([this] { flow_.RunLaunch(); });
  } else if (name == "btn_down_model") {
    OpenDownloadDialog();
  } else if (name == "btn_help") {
    host_.OpenPage(kUsageGuidePage);
  } else {
    return false;
  }
  return true;
}

// The dialog's marked model becomes the current one, whatever its result; the
// refresh task then checks it against Ollama's list.
void LaunchPage::OpenDownloadDialog() {
  // The current model is the catalogue's record (or empty).
  const ModelInfo preset = flow_.current_model();
  const ModelInfo chosen = dialogs_.DownloadModels(preset);
  flow_.ChooseModel(chosen);
  host_.Submit([this] { flow_.RunRefresh(); });
}

// A missing cancel function counts as not cancelled.
bool LaunchPage::Cancelled() const { return services_.cancelled && services_.cancelled(); }

void LaunchPage::OnModelState(ModelState state, const ModelInfo& model) {
  const ModelLabel label = LabelFor(state, model);
  ui_thread_.Run([this, &label] {
    controls_.SetText(kModelLabel, label.text);
    controls_.SetAttribute(kModelLabel, "colorText", label.color);
    // A plain state report hides any fallback lines left by an earlier OnPlacement; only
    // OnPlacement shows them again.
    controls_.Hide(kPlacementCauseLabel);
    controls_.Hide(kPlacementNextLabel);
  });
}

void LaunchPage::OnPlacement(const PlacementReport& report) {
  // The label names the flow's current model, not one carried in the report.
  const ModelLabel label = LabelWithPlacement(current_model(), report);
  // The cause texts are built on the worker before the hand-off, so the UI-thread lambda only
  // copies strings into controls.
  const std::optional<CauseText> cause =
      report.fallback ? std::optional<CauseText>(FallbackText(*report.fallback, report.log_path))
                      : std::nullopt;
  ui_thread_.Run([this, &label, &cause] {
    controls_.SetText(kModelLabel, label.text);
    controls_.SetAttribute(kModelLabel, "colorText", label.color);
    if (cause) {
      controls_.SetText(kPlacementCauseLabel, cause->what);
      controls_.SetText(kPlacementNextLabel, cause->next);
    }
    // Both fallback lines share one visibility, shown exactly when the report carries a fallback.
    controls_.SetVisible(kPlacementCauseLabel, cause.has_value());
    controls_.SetVisible(kPlacementNextLabel, cause.has_value());
  });
}

void LaunchPage::OnLaunchFailure(LaunchFailure failure) {
  // Once the running task is cancelled, failures and requests are dropped instead of opening
  // dialogs or queuing tasks.
  if (Cancelled()) return;
  const std::string text = LaunchFailureText(failure);
  ui_thread_.Run([this, &text] { host_.ShowNotice({"提示", "确定", 300, 204, text}); });
}

void LaunchPage::OnOpenDownloadDialog() {
  if (Cancelled()) return;
  // Its chosen model is not used: the launch task ends when it closes.
  ui_thread_.Run([this] { dialogs_.DownloadModels(ModelInfo{}); });
}

void LaunchPage::OnLaunchRequested() {
  if (Cancelled()) return;
  // The launch runs as a new task on the worker, not inside this callback.
  host_.Submit([this] { flow_.RunLaunch(); });
}

}  // namespace vantrel::present
