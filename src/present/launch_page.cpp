#include "present/launch_page.h"

#include "flows/system_operations.h"
#include "present/model_label.h"

namespace vantrel::present {

LaunchPage::LaunchPage(ui::NamedControls& controls, ui::UiThread& ui_thread, PageHost& host,
                       ModelDialogs& dialogs, LaunchPageServices services)
    : controls_(controls),
      ui_thread_(ui_thread),
      host_(host),
      dialogs_(dialogs),
      services_(std::move(services)),
      flow_(services_.operations, *this) {}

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
  const DeployModel current = flow_.current_model();
  ModelInfo preset;
  if (!current.ollama_model_name.empty() && services_.find_model) {
    preset = services_.find_model(current.ollama_model_name).value_or(ModelInfo{});
  }
  if (preset.ollama_model_name.empty()) {
    preset.ollama_model_name = current.ollama_model_name;
    preset.display_model_name = current.display_model_name;
  }
  const ModelInfo chosen = dialogs_.DownloadModels(preset);
  flow_.ChooseModel(ToDeployModel(chosen));
  host_.Submit([this] { flow_.RunRefresh(); });
}

bool LaunchPage::Cancelled() const {
  return services_.operations.cancelled && services_.operations.cancelled();
}

void LaunchPage::OnModelState(ModelState state, const DeployModel& model) {
  const ModelLabel label = LabelFor(state, model);
  ui_thread_.Run([this, &label] {
    controls_.SetText(kModelLabel, label.text);
    controls_.SetAttribute(kModelLabel, "colorText", label.color);
  });
}

void LaunchPage::OnFailureDialog(const std::string& text) {
  if (Cancelled()) return;
  ui_thread_.Run([this, &text] { host_.ShowNotice({"提示", "确定", 300, 204, text}); });
}

void LaunchPage::OnOpenDownloadDialog() {
  if (Cancelled()) return;
  // Its chosen model is not used: the launch task ends when it closes.
  ui_thread_.Run([this] { dialogs_.DownloadModels(ModelInfo{}); });
}

void LaunchPage::OnLaunchRequested() {
  if (Cancelled()) return;
  host_.Submit([this] { flow_.RunLaunch(); });
}

}  // namespace vantrel::present
