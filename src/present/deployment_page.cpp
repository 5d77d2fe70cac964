#include "present/deployment_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/paths.h"
#include "catalogue/model_fit.h"
#include "present/flow_texts.h"

namespace vantrel::present {
namespace {

constexpr std::string_view kProgressBar = "pg_download";
constexpr std::string_view kPanes[] = {"wnd_tools_progress", "wnd_install_progress", "wnd_model_progress"};
constexpr std::string_view kModelDownloadStatusText = "模型下载中，正在下载...";  // as the layout has it

std::string SpeedText(int64_t bytes_per_second) {
  return FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(0, bytes_per_second))) + "/S";
}

}  // namespace

std::string InstallerProgressText(double percent, int64_t bytes_per_second) {
  return "(" + std::to_string(static_cast<int>(std::trunc(percent))) + "%，" + SpeedText(bytes_per_second) +
         ")";
}

std::string ModelProgressText(double percent, int64_t bytes_per_second) {
  char number[32];
  std::snprintf(number, sizeof number, "%.2f", percent);
  return "(" + std::string(number) + "%，" + SpeedText(bytes_per_second) + ")";
}

std::string InstallProgressText(int counter) { return "正在安装...（" + std::to_string(counter) + "%）"; }

DeploymentPage::DeploymentPage(ui::NamedControls& controls, ui::UiThread& ui_thread, PageHost& host,
                               ModelDialogs& dialogs, DeploymentPageServices services)
    : controls_(controls),
      ui_thread_(ui_thread),
      host_(host),
      dialogs_(dialogs),
      services_(std::move(services)) {}

void DeploymentPage::Initialise() {
  host_.Submit([this] { LoadCatalogue(); });
  Refresh();
}

// The look at the processes and the installed programs runs on a worker.
void DeploymentPage::Refresh() {
  host_.Submit([this] {
    if (services_.refresh_environment) services_.refresh_environment();
    OllamaInstallation* ollama = services_.flows.ollama.installation();
    const bool installed = services_.flows.chat.IsInstalled() && (!ollama || ollama->IsInstalled());
    if (Cancelled()) return;
    ui_thread_.Run([this, installed] {
      if (installed) {
        host_.ShowPage(kPageLaunch);
      } else if (!deploying_) {
        // A running deployment keeps its progress when the page comes back.
        Reset();
      }
    });
  });
}

// The catalogue task (worker): the models, then the drives, each handed to the page.
void DeploymentPage::LoadCatalogue() {
  std::optional<std::vector<ModelInfo>> catalogue = services_.load_catalogue();
  std::vector<Drive> drives;
  for (const std::string& root : services_.flows.workspace.DriveRoots()) {
    drives.push_back({root, services_.flows.workspace.FreeBytes(root).value_or(0)});
  }
  if (Cancelled()) return;
  if (catalogue && !catalogue->empty()) {
    ui_thread_.Run([&] { FillModels(std::move(*catalogue)); });
  }
  if (Cancelled()) return;
  ui_thread_.Run([&] { FillDrives(std::move(drives)); });
}

void DeploymentPage::FillModels(std::vector<ModelInfo> catalogue) {
  catalogue_ = std::move(catalogue);
  SelectModel(catalogue_.front(), true);
}

void DeploymentPage::FillDrives(std::vector<Drive> drives) {
  drives_ = std::move(drives);
  std::vector<std::string> items;
  int best = -1;
  for (size_t i = 0; i < drives_.size(); ++i) {
    items.push_back(DeployPaths::ForDriveRoot(drives_[i].root).workspaceRoot);
    if (best < 0 || drives_[i].free_bytes > drives_[best].free_bytes) best = static_cast<int>(i);
  }
  host_.SetItems(kLocationCombo, items, best);
  ShowDrive(best);
}

// H: the model becomes the selected one, with the space it needs.
void DeploymentPage::SelectModel(const ModelInfo& model, bool recommended) {
  selected_ = model;
  std::string text = model.display_model_name;
  if (recommended) text += kRecommendSuffix;
  host_.SetItems(kModelCombo, {text}, 0);
  controls_.SetText("text_need_space",
                    FormatByteSize(kChatSpaceBytes + kOllamaSpaceBytes + model.model_size));
  Reset();
}

void DeploymentPage::OnChooseModel() {
  if (deploying_) return;
  ModelInfo preset = selected_;
  if (preset.ollama_model_name.empty() && !catalogue_.empty()) preset = catalogue_.front();
  std::optional<ModelInfo> chosen = dialogs_.SelectModel(preset);
  if (!chosen) return;
  // A start from now on deploys the chosen model; its text follows the fit test, which
  // probes the hardware on a worker.
  selected_ = *chosen;
  host_.Submit([this, model = *chosen] {
    const bool fits = services_.model_fits ? services_.model_fits(model) : false;
    if (Cancelled()) return;
    ui_thread_.Run([&] {
      if (selected_.ollama_model_name == model.ollama_model_name) SelectModel(model, fits);
    });
  });
}

void DeploymentPage::OnLocationChanged(int index) {
  ShowDrive(index);
  if (drive_index_ < 0) return;
  // The free space now, not when the list was filled, read on a worker.
  host_.Submit([this, index, root = drives_[index].root] {
    const std::optional<uint64_t> free_bytes = services_.flows.workspace.FreeBytes(root);
    if (!free_bytes || Cancelled()) return;
    ui_thread_.Run([&] {
      if (index >= static_cast<int>(drives_.size()) || drives_[index].root != root) return;
      drives_[index].free_bytes = *free_bytes;
      if (drive_index_ == index) controls_.SetText("text_free_space", FormatByteSize(*free_bytes));
    });
  });
}

void DeploymentPage::ShowDrive(int index) {
  if (index < 0 || index >= static_cast<int>(drives_.size())) {
    drive_index_ = -1;
    controls_.SetText("text_free_space", "");
    return;
  }
  drive_index_ = index;
  controls_.SetText("text_free_space", FormatByteSize(drives_[index].free_bytes));
  Reset();
}

void DeploymentPage::OnStart() {
  if (deploying_) return;
  if (selected_.ollama_model_name.empty()) {
    host_.ShowNotice({"提示", "确认", 300, 184, std::string(kChooseModelText)});
    return;
  }
  const ModelInfo model = selected_;
  const std::string root = drive_index_ >= 0 ? drives_[drive_index_].root : std::string();
  // No second start while the free space is read; the check and the deployment follow
  // on the same worker.
  deploying_ = true;
  host_.Submit([this, root, model] {
    std::optional<uint64_t> free_bytes;
    if (!root.empty()) free_bytes = services_.flows.workspace.FreeBytes(root);
    if (Cancelled()) return;
    bool go = false;
    ui_thread_.Run([&] {
      if (std::optional<StartRefusal> refusal = CheckDeploymentStart(model, free_bytes)) {
        ShowFailure(StartRefusalText(*refusal));
        return;
      }
      host_.SetTimer(kDeployTimerId, kDeployTimerMs);
      controls_.SetEnabled(kModelCombo, false);
      controls_.SetEnabled(kLocationCombo, false);
      go = true;
    });
    if (go) Deploy(root, model);
  });
}

void DeploymentPage::Deploy(const std::string& drive_root, const ModelInfo& model) {
  DeploymentWorkflow workflow(services_.flows, *this, services_.options, services_.cancelled);
  {
    std::lock_guard lock(progress_mutex_);
    progress_ = &workflow.progress();
  }
  workflow.Run(drive_root, model);
  std::lock_guard lock(progress_mutex_);
  progress_ = nullptr;
}

bool DeploymentPage::OnTimer(int id) {
  if (id != kDeployTimerId) return false;
  std::lock_guard lock(progress_mutex_);
  if (!progress_) return true;
  const int64_t speed = progress_->transferSpeed;
  if (phase_ == 0) {
    const double percent = progress_->progressPercent;
    controls_.SetProgress(kProgressBar, static_cast<int>(percent));
    controls_.SetText("text_tools_download_progress", InstallerProgressText(percent, speed));
  } else if (phase_ == 1) {
    const int counter = std::min<int>(progress_->installCounter, 99);
    controls_.SetProgress(kProgressBar, counter);
    controls_.SetText("text_install_progress", InstallProgressText(counter));
  } else {
    double percent = progress_->progressPercent;
    controls_.SetProgress(kProgressBar, static_cast<int>(percent));
    // The bar may touch 100 once; the text stops short of it until the model is in.
    if (percent > 99) progress_->progressPercent = percent = 99.8;
    controls_.SetText("text_model_download_progress", ModelProgressText(percent, speed));
  }
  return true;
}

void DeploymentPage::OnModelTipHover(bool inside) {
  controls_.SetVisible("wnd_page_down_tip_background", inside);
}

void DeploymentPage::OnLink(std::string_view name) {
  if (name == "wnd_help") host_.OpenPage(kTutorialPage);
  if (name == "wnd_kefu") host_.OpenPage(kServicePage);
}

void DeploymentPage::Reset() {
  controls_.SetEnabled(kModelCombo, true);
  controls_.SetEnabled(kLocationCombo, true);
  for (std::string_view name : {"btn_download", "btn_download_fail", "pg_download", "wnd_fail_tip"})
    controls_.Hide(name);
  controls_.Show("btn_download");
}

void DeploymentPage::ShowPhase(int phase) {
  for (std::string_view name : {"btn_download", "btn_download_fail", "pg_download"}) controls_.Hide(name);
  controls_.Show(kProgressBar);
  controls_.SetProgress(kProgressBar, 0);
  for (std::string_view pane : kPanes) controls_.Hide(pane);
  controls_.Show(kPanes[std::clamp(phase, 0, 2)]);
  controls_.SetText("text_tools_download_progress", "");
  controls_.SetText("text_install_progress", InstallProgressText(0));
  controls_.SetText("text_model_download_progress", "");
  controls_.SetText("text_model_download_status", std::string(kModelDownloadStatusText));
  phase_ = phase;
}

void DeploymentPage::ShowFailure(const std::string& text) {
  host_.KillTimer(kDeployTimerId);
  deploying_ = false;
  controls_.SetEnabled(kModelCombo, true);
  controls_.SetEnabled(kLocationCombo, true);
  for (std::string_view name : {"btn_download", "btn_download_fail", "pg_download"}) controls_.Hide(name);
  controls_.Show("wnd_fail_tip");
  controls_.Show("btn_download_fail");
  controls_.SetText("text_download_fail", text);
}

bool DeploymentPage::Cancelled() const { return services_.cancelled && services_.cancelled(); }

void DeploymentPage::OnPhase(int phase) {
  if (Cancelled()) return;
  ui_thread_.Run([this, phase] { ShowPhase(phase); });
}

void DeploymentPage::OnFailure(const DeploymentFailure& failure) {
  if (Cancelled()) return;
  const std::string text = DeploymentFailureText(failure);
  ui_thread_.Run([this, &text] { ShowFailure(text); });
}

void DeploymentPage::OnSourceMoved(ModelSource from, ModelSource to) {
  const std::string text = SourceMovedText(from, to);
  ui_thread_.Run([this, &text] { controls_.SetText("text_model_download_status", text); });
}

void DeploymentPage::OnProxyRefused(const ProxyFailure& failure) {
  const std::string text = ProxyRefusedText(failure);
  ui_thread_.Run([this, &text] { controls_.SetText("text_model_download_status", text); });
}

void DeploymentPage::OnStopped() {
  ui_thread_.Run([this] {
    host_.KillTimer(kDeployTimerId);
    deploying_ = false;
  });
}

void DeploymentPage::OnLaunchPage() {
  if (Cancelled()) return;
  ui_thread_.Run([this] { host_.ShowPage(kPageLaunch); });
}

}  // namespace vantrel::present
