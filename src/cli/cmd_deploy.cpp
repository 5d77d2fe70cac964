// vantrel-cli deploy, launch, select, clean and repair: the deployment engine
// without the window, with a progress line on the terminal.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/model_source.h"
#include "app/paths.h"
#include "app/settings_file.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_fit.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "chat/chat_client.h"
#include "flows/deployment_workflow.h"
#include "flows/launch_flow.h"
#include "flows/maintenance.h"
#include "ollama/ollama_control.h"
#include "flows/system_operations.h"
#include "download/kit_downloader.h"
#include "ollama/registry_download.h"
#include "net/product_services.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "probe/drives.h"

namespace vantrel::cli {

namespace {

using std::chrono::milliseconds;

constexpr int kExitCatalogueFailed = 2;
constexpr milliseconds kReportFlushLimit{5000};
constexpr const char* kCleanQuestion = "清理缓存将删除已安装的所有软件和模型文件，确定继续执行该操作吗?";

// A new process sees the machine variables that the tool wrote, as a new process
// does on Windows; values already in this process's environment win.
void InheritMachineVariables() {
  for (const char* name : {"OLLAMA_MODELS", "OLLAMA_HOST", "CUDA_VISIBLE_DEVICES"}) {
    if (!platform::GetProcessVariable(name).empty()) continue;
    if (std::optional<std::string> value = platform::ReadMachineVariable(name)) {
      platform::SetMachineVariable(name, *value);
    }
  }
}

DeployOperations Operations() {
  InstallInterruptFlag();
  InheritMachineVariables();
  // The settings file that the chat client gets a copy of, as the window writes it.
  const std::string settings = SettingsFilePath();
  platform::CreateDirectories(settings.substr(0, settings.find_last_of('/')));
  WriteAppSettings(settings, platform::ExecutablePath());
  KitDownloaderHelper::Instance().Init();
  return MakeSystemOperations(Interrupted);
}

// Delivers the queued usage reports and releases the download kit.
int Finish(int code) {
  ProductServices::Instance().Flush(kReportFlushLimit);
  KitDownloaderHelper::Instance().Uninit();
  return Interrupted() ? kExitCancelled : code;
}

std::optional<std::vector<ModelInfo>> LoadCatalogue() {
  if (!HasModelSourceSetting()) SetModelSourceV2(!ProbeRegistry());
  std::optional<std::vector<ModelInfo>> models = FetchModelList(CatalogueProviderName());
  if (!models || models->empty()) {
    std::fprintf(stderr, "加载失败，请稍后重试\n");
    return std::nullopt;
  }
  ChooseDefaultModel(*models);
  return models;
}

// The phase, percent, speed and install counter on one terminal line, refreshed by
// a display thread: every 30 ms while downloading, by the install counter's own rule
// while installing.
class TerminalDeploymentDisplay : public DeploymentObserver {
 public:
  TerminalDeploymentDisplay() : status_(StdoutIsTerminal() ? 30 : 1000) {}
  ~TerminalDeploymentDisplay() override { Stop(); }

  // Starts the display thread over the workflow's shared values.
  void Start(DeploymentProgress& progress) {
    progress_ = &progress;
    thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
  }

  void OnPhase(int phase) override {
    std::lock_guard lock(mutex_);
    phase_ = phase;
    changed_.notify_all();
  }
  void OnEnvironmentReady() override { Wake(); }
  void OnFailure(const std::string& text) override {
    Stop();
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  void OnStopped() override { Stop(); }
  void OnLaunchPage() override {
    Stop();
    std::printf("本地环境部署完成\n");
  }
  void OnModelAttempt(int attempt, bool listed) override {
    if (!listed) {
      std::lock_guard lock(mutex_);
      status_.Update("model download attempt " + std::to_string(attempt) + " failed, trying again",
                     true);
      status_.Finish();
    }
  }

  // Ends the display thread and the status line.
  void Stop() {
    thread_.request_stop();
    Wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    std::lock_guard lock(mutex_);
    status_.Finish();
  }

 private:
  void Wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  std::string Text(int phase) const {
    const double percent = progress_->progressPercent;
    const std::string speed =
        FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(0, progress_->transferSpeed))) + "/S";
    if (phase == 0) {
      return "软件下载中 " + ProgressBar(std::trunc(percent)) + "  " + speed;
    }
    if (phase == 1) {
      const int counter = progress_->installCounter;
      return "正在安装...（" + std::to_string(counter) + "%） " + ProgressBar(counter);
    }
    return "模型下载中 " + ProgressBar(std::min(percent, 99.8)) + "  " + speed;
  }

  void Loop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (phase_ < 0) {
        changed_.wait(lock, stop, [this] { return phase_ >= 0; });
        continue;
      }
      const int phase = phase_;
      const bool ready = progress_->environmentReady;
      const milliseconds delay = phase == 1 ? TickInstallCounter(*progress_) : milliseconds(30);
      if (std::string text = Text(phase); text != last_text_) {
        status_.Update(text);
        last_text_ = std::move(text);
      }
      changed_.wait_for(lock, stop, delay, [&] {
        return phase_ != phase || progress_->environmentReady != ready;
      });
    }
  }

  DeploymentProgress* progress_ = nullptr;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int phase_ = -1;
  StatusLine status_;
  std::string last_text_;
  std::jthread thread_;
};

class TerminalLaunchDisplay : public LaunchObserver {
 public:
  void OnModelLabel(const std::string& text, const std::string& color) override {
    std::printf("%s\n", text.c_str());
    missing_model = color == kMissingModelColor;
  }
  void OnFailureDialog(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
  }
  void OnOpenDownloadDialog() override {
    std::fprintf(stderr, "%s (vantrel-cli pull MODEL)\n", std::string(kMissingModelText).c_str());
    failed = true;
  }
  void OnLaunchRequested() override { launch_requested = true; }
  void OnEmbeddingDownload(const std::string& model) override {
    std::printf("正在后台下载 %s\n", model.c_str());
  }

  bool launch_requested = false;
  bool missing_model = false;
  bool failed = false;
};

// The launch page's startup task, with its launch task run in place of the page's.
int RunLaunchFlow(const DeployOperations& operations) {
  TerminalLaunchDisplay display;
  LaunchFlow flow(operations, display);
  flow.RunStartup();
  if (display.launch_requested && !Interrupted()) flow.RunLaunch();
  if (display.failed || display.missing_model || !display.launch_requested) return kExitFailed;
  std::printf("Parlet 已启动\n");
  return kExitOk;
}

bool ParseCount(const std::string& text, int& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0;
}

std::optional<std::string> ChooseDriveRoot() {
  std::vector<FixedDrive> drives = ListFixedDrives();
  if (drives.empty()) return std::nullopt;
  // The most free bytes; the first such drive on a tie.
  auto best = std::max_element(drives.begin(), drives.end(), [](const auto& a, const auto& b) {
    return a.freeBytes < b.freeBytes;
  });
  return best->root;
}

int RunDeploy(const Arguments& arguments) {
  const Command& self = *FindCommand("deploy");
  std::string model_name, root;
  DeploymentOptions options;
  bool launch = true;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--model" && has_value) {
      model_name = arguments[++i];
    } else if (argument == "--root" && has_value) {
      root = arguments[++i];
    } else if (argument == "--max-attempts" && has_value) {
      if (!ParseCount(arguments[++i], options.max_model_attempts)) {
        return UsageError(self, "--max-attempts needs a positive number");
      }
    } else if (argument == "--no-launch") {
      launch = false;
    } else {
      return UsageError(self, "unknown argument: " + argument);
    }
  }
  if (!root.empty() && !platform::DirectoryExists(root)) {
    return UsageError(self, "no such folder: " + root);
  }

  DeployOperations operations = Operations();
  // The deployment page's refresh: a stray server without an installed copy goes,
  // and Ollama's address is set.
  if (!IsOllamaInstalled()) KillOllama();
  SetMachineVariable("OLLAMA_HOST", OllamaHostValue());

  std::optional<std::vector<ModelInfo>> catalogue = LoadCatalogue();
  if (!catalogue) return Finish(kExitCatalogueFailed);
  auto chosen = catalogue->begin();
  if (!model_name.empty()) {
    chosen = std::find_if(catalogue->begin(), catalogue->end(),
                          [&](const ModelInfo& m) { return m.ollama_model_name == model_name; });
    if (chosen == catalogue->end()) return UsageError(self, "no such model in the catalogue: " + model_name);
  }
  if (root.empty()) {
    std::optional<std::string> drive = ChooseDriveRoot();
    if (!drive) {
      std::fprintf(stderr, "no drive to deploy to\n");
      return Finish(kExitFailed);
    }
    root = *drive;
  }
  const DeployModel model = ToDeployModel(*chosen);
  std::printf("%s → %s\n", model.display_model_name.c_str(),
              DeployPaths::ForDriveRoot(root).workspaceRoot.c_str());
  if (std::optional<std::string> refusal = CheckDeploymentStart(model, FreeDiskBytes(root))) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return Finish(kExitFailed);
  }

  TerminalDeploymentDisplay display;
  DeploymentWorkflow workflow(operations, display, options);
  display.Start(workflow.progress());
  const DeploymentOutcome outcome = workflow.Run(root, model);
  display.Stop();
  switch (outcome) {
    case DeploymentOutcome::kLaunchPage:
      break;
    case DeploymentOutcome::kCancelled:
      std::fprintf(stderr, "cancelled\n");
      return Finish(kExitCancelled);
    case DeploymentOutcome::kAttemptsExhausted:
      std::fprintf(stderr, "%s did not arrive after %d attempts\n",
                   model.ollama_model_name.c_str(), options.max_model_attempts);
      return Finish(kExitFailed);
    case DeploymentOutcome::kFailed:
      return Finish(kExitFailed);
  }
  return Finish(launch ? RunLaunchFlow(operations) : kExitOk);
}

int RunLaunch(const Arguments& arguments) {
  if (!arguments.empty()) return UsageError(*FindCommand("launch"), "no arguments expected");
  DeployOperations operations = Operations();
  SetMachineVariable("OLLAMA_HOST", OllamaHostValue());
  // Without a catalogue no installed model can be matched; the flow says so.
  LoadCatalogue();
  return Finish(RunLaunchFlow(operations));
}

int RunSelect(const Arguments& arguments) {
  if (arguments.size() != 1) return UsageError(*FindCommand("select"), "one model name expected");
  Operations();
  const std::string& model = arguments[0];
  const bool written = platform::FileExists(ChatConfigPath()) ||
                               platform::FileExists(ChatDefaultConfigPath())
                           ? UpdateChatConfigs(model)
                           : BootstrapChatConfig(model);
  if (!written) {
    std::fprintf(stderr, "the chat client's configuration could not be written (is Parlet installed?)\n");
    return kExitFailed;
  }
  std::printf("已选中%s\n", model.c_str());
  return kExitOk;
}

int RunClean(const Arguments& arguments) {
  const Command& self = *FindCommand("clean");
  bool confirmed = false;
  for (const std::string& argument : arguments) {
    if (argument != "--yes") return UsageError(self, "unknown argument: " + argument);
    confirmed = true;
  }
  if (!confirmed) {
    if (!isatty(STDIN_FILENO)) return UsageError(self, "not a terminal: confirm with --yes");
    std::printf("%s [y/N] ", kCleanQuestion);
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "Y" && answer != "yes") return kExitCancelled;
  }
  DeployOperations operations = Operations();
  std::printf("正在清理缓存...\n");
  CleanAllWorkspaces(operations);
  return Finish(kExitOk);
}

int RunRepair(const Arguments& arguments) {
  if (!arguments.empty()) return UsageError(*FindCommand("repair"), "no arguments expected");
  DeployOperations operations = Operations();
  std::printf("正在修复程序...\n");
  const std::string written = RepairOllama(operations);
  std::printf("CUDA_VISIBLE_DEVICES=%s\n%s\n", written.c_str(), std::string(kRepairDoneText).c_str());
  return Finish(kExitOk);
}

}  // namespace

void AddDeployCommands(std::vector<Command>& commands) {
  commands.push_back({"deploy", "deploy [--model NAME] [--root DIR] [--max-attempts N] [--no-launch]",
                      "install Ollama and Parlet, bring the model in, start the chat", RunDeploy});
  commands.push_back({"launch", "launch", "start Ollama and Parlet with the deployed model", RunLaunch});
  commands.push_back({"select", "select MODEL", "make MODEL the chat client's model", RunSelect});
  commands.push_back({"clean", "clean [--yes]", "remove every workspace, its models and programs", RunClean});
  commands.push_back({"repair", "repair", "switch Ollama's graphics use and restart it", RunRepair});
}

}  // namespace vantrel::cli
