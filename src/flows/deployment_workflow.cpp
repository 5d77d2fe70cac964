#include "flows/deployment_workflow.h"

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/install_layout.h"
#include "app/paths.h"
#include "platform/console_user.h"
#include "platform/files.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

// Ends the display timer on every end that is not a cancellation.
class StopNotice {
 public:
  StopNotice(DeploymentObserver& observer, const DeployOperations& operations)
      : observer_(observer), operations_(operations) {}
  ~StopNotice() {
    if (!(operations_.cancelled && operations_.cancelled())) observer_.OnStopped();
  }

 private:
  DeploymentObserver& observer_;
  const DeployOperations& operations_;
};

// The share of the whole bar when download `done` of `total` is at `percent`.
double InstallerPercent(int done, int total, int percent) {
  const double before = (done - 1) * (100.0 / total);
  return std::trunc(before + percent / total);
}

}  // namespace

// Phase 1's counter on a thread of its own: ticks by the counter's rule until 99 or
// until the clock is destroyed (the engine leaves phase 1). The stop is a flag under the
// clock's mutex with a plain condition variable, not a stop_token: a stop_token wait that
// returns while the stopping thread still runs its stop callback waits for that callback
// on a semaphore, and libstdc++ 12 without futexes (mingw-w64) can lose that wake-up
// (its atomic wait reads the value before it locks and waits): the clock's thread then
// slept for ever holding the mutex, and the engine hung in the destructor.
class DeploymentWorkflow::InstallClock {
 public:
  InstallClock(DeploymentProgress& progress, double scale)
      : progress_(progress), scale_(scale), thread_([this] { Run(); }) {}
  ~InstallClock() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The environment became ready: the next tick comes at once.
  void Wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // Waits until the counter is at 99 (true) or `cancelled` answers true (false),
  // asking at least every 100 ms.
  bool WaitFull(const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    while (progress_.installCounter < 99) {
      if (cancelled()) return false;
      changed_.wait_for(lock, milliseconds(100));
    }
    return true;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_ && progress_.installCounter < 99) {
      const bool ready = progress_.environmentReady;
      const milliseconds delay = TickInstallCounter(progress_);
      changed_.notify_all();
      const auto scaled = std::chrono::duration_cast<milliseconds>(delay * scale_);
      changed_.wait_for(lock, scaled, [&] { return stopping_ || progress_.environmentReady != ready; });
    }
    changed_.notify_all();
  }

  DeploymentProgress& progress_;
  const double scale_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;  // under mutex_
  std::thread thread_;     // last: starts once the members above exist
};

void DeploymentProgress::Reset() {
  installCounter = 0;
  environmentReady = false;
  progressPercent = 0;
  transferSpeed = 0;
}

milliseconds TickInstallCounter(DeploymentProgress& progress) {
  const int32_t next = progress.installCounter.load() + 1;
  progress.installCounter = next > 99 ? 99 : next;
  if (progress.environmentReady) return milliseconds(50);
  std::mt19937 generator{std::random_device{}()};
  return milliseconds(std::uniform_int_distribution<int>(388, 2687)(generator));
}

std::string LowDriveSpaceText(const std::string& drive_root) {
  const bool lettered = drive_root.size() >= 2 && drive_root[1] == ':';
  const std::string drive = lettered ? drive_root.substr(0, 1) : drive_root;
  return "（" + drive + "盘剩余空间不足，更换模型或清理内存）";
}

std::optional<std::string> CheckDeploymentStart(const DeployModel& model,
                                                std::optional<uint64_t> free_bytes) {
  if (model.ollama_model_name.empty()) return std::string(kChooseModelText);
  const uint64_t needed = kChatSpaceBytes + kOllamaSpaceBytes + model.model_size;
  if (free_bytes.value_or(0) < needed) return std::string(kNoSpaceText);
  return std::nullopt;
}

DeploymentWorkflow::DeploymentWorkflow(DeployOperations operations, DeploymentObserver& observer,
                                       DeploymentOptions options)
    : operations_(std::move(operations)), observer_(observer), options_(options) {}

DeploymentOutcome DeploymentWorkflow::Run(const std::string& drive_root, const DeployModel& model) {
  progress_.Reset();
  StopNotice stop_notice(observer_, operations_);
  return RunSteps(drive_root, model);
}

void DeploymentWorkflow::ShowPhase(int phase) {
  progress_.progressPercent = 0;
  progress_.transferSpeed = 0;
  if (phase == 1) progress_.installCounter = 0;
  observer_.OnPhase(phase);
}

bool DeploymentWorkflow::DownloadInstaller(const std::string& setup_path, int done, int total, bool chat) {
  InstallerProgressFn callback = [this, done, total](int32_t percent, int32_t speed) {
    progress_.progressPercent = InstallerPercent(done, total, percent);
    progress_.transferSpeed = speed;
    observer_.OnProgress(progress_.progressPercent, speed);
    return !Cancelled();
  };
  if (chat) {
    operations_.download_chat_installer(setup_path, callback);
  } else {
    operations_.download_ollama_installer(setup_path, callback);
  }
  return !Cancelled();
}

void DeploymentWorkflow::ReportDownloadFailure(const std::string& drive_root) {
  const std::string workspace_root = DeployPaths::ForDriveRoot(drive_root).workspaceRoot;
  const std::optional<uint64_t> free_bytes = operations_.free_disk_bytes(workspace_root);
  // Free space that cannot be read is not blamed on the drive.
  if (!free_bytes || *free_bytes >= kLowSpaceBytes) {
    observer_.OnFailure(std::string(kNetworkFailureText));
  } else {
    observer_.OnFailure(LowDriveSpaceText(drive_root));
  }
}

void DeploymentWorkflow::ReportModelEvent(const DeployModel& model, bool listed) {
  operations_.report_event({{"event_type", "parameter"},
                            {"function_module", std::string(kDeploymentPageModule)},
                            {"model_download", model.ollama_model_name},
                            {"download_result", listed ? "1" : "0"}});
}

DeploymentOutcome DeploymentWorkflow::RunSteps(const std::string& drive_root, const DeployModel& model) {
  constexpr auto kCancelled = DeploymentOutcome::kCancelled;
  operations_.kill_chat();
  operations_.delete_chat_config_folders();

  const DeployPaths paths = DeployPaths::ForDriveRoot(drive_root);
  if (!platform::DirectoryExists(paths.workspaceRoot)) {
    platform::CreateOneDirectory(paths.workspaceRoot);
    platform::GiveToConsoleUser(paths.workspaceRoot);  // everything made in it follows
  }
  operations_.set_machine_variable("OLLAMA_MODELS", paths.modelsDir);

  const bool fetch_chat = !operations_.is_chat_installed() && !platform::FileExists(paths.parletSetupPath);
  const bool fetch_ollama =
      !operations_.is_ollama_installed() && !platform::FileExists(paths.ollamaSetupPath);
  const int total = int{fetch_chat} + int{fetch_ollama};
  int done = 0;

  if (Cancelled()) return kCancelled;
  ShowPhase(0);

  for (const bool chat : {true, false}) {
    if (chat ? !fetch_chat : !fetch_ollama) continue;
    ++done;
    const std::string& setup_path = chat ? paths.parletSetupPath : paths.ollamaSetupPath;
    observer_.OnStep(chat ? DeploymentStep::kFetchChatInstaller : DeploymentStep::kFetchOllamaInstaller);
    if (!DownloadInstaller(setup_path, done, total, chat)) return kCancelled;
    if (!operations_.sleep(milliseconds(3000))) return kCancelled;
    if (!platform::FileExists(setup_path)) {
      ReportDownloadFailure(drive_root);
      return DeploymentOutcome::kFailed;
    }
    progress_.progressPercent = InstallerPercent(done, total, 100);
    observer_.OnProgress(progress_.progressPercent, progress_.transferSpeed);
  }

  if (Cancelled()) return kCancelled;
  ShowPhase(1);
  InstallClock clock(progress_, options_.install_clock_scale);

  if (!operations_.is_chat_installed()) {
    observer_.OnStep(DeploymentStep::kInstallChat);
    operations_.install_chat(paths.parletSetupPath, paths.parletDir);
    if (!operations_.sleep(milliseconds(2000))) return kCancelled;
    const bool installed = operations_.is_chat_installed();
    if (!installed) observer_.OnFailure(std::string(kInstallFailureText));
    operations_.report_event({{"event_type", "result"},
                              {"function_module", std::string(kDeploymentModule)},
                              {"installation_result", installed ? "1" : "0"}});
    if (!installed) return DeploymentOutcome::kFailed;
  }

  if (!operations_.is_ollama_installed()) {
    observer_.OnStep(DeploymentStep::kInstallOllama);
    operations_.kill_ollama_installer();
    if (!platform::DirectoryExists(paths.modelsDir)) platform::CreateOneDirectory(paths.modelsDir);
    operations_.allow_ollama_through_firewall(
        JoinPath(paths.ollamaDir, GetInstallLayout().ollama_executable));
    operations_.install_ollama(paths.ollamaSetupPath, paths.ollamaDir);
    if (!operations_.sleep(milliseconds(5000))) return kCancelled;
    if (!operations_.is_ollama_installed()) {
      observer_.OnFailure(std::string(kInstallFailureText));
      return DeploymentOutcome::kFailed;
    }
  }

  progress_.environmentReady = true;
  clock.Wake();
  observer_.OnEnvironmentReady();
  if (!clock.WaitFull([this] { return Cancelled(); })) return kCancelled;

  if (Cancelled()) return kCancelled;
  ShowPhase(2);
  observer_.OnStep(DeploymentStep::kBringModel);

  ModelProgressFn model_callback = [this](double percent, uint64_t, uint64_t, uint64_t speed) {
    progress_.progressPercent = percent;
    progress_.transferSpeed = static_cast<int64_t>(speed);
    observer_.OnProgress(percent, static_cast<int64_t>(speed));
    return !Cancelled();
  };
  for (int attempt = 1;; ++attempt) {
    operations_.start_ollama();
    if (!operations_.sleep(milliseconds(1000))) return kCancelled;
    if (operations_.is_model_listed(model.ollama_model_name)) {
      operations_.run_model(model.ollama_model_name);
      break;
    }
    if (options_.max_model_attempts > 0 && attempt > options_.max_model_attempts) {
      return DeploymentOutcome::kAttemptsExhausted;
    }
    operations_.download_model(paths.modelsDir, model.ollama_model_name, model_callback);
    if (Cancelled()) return kCancelled;
    if (!operations_.sleep(milliseconds(3000))) return kCancelled;
    const bool listed = operations_.is_model_listed(model.ollama_model_name);
    if (!listed && !operations_.sleep(milliseconds(3000))) return kCancelled;
    ReportModelEvent(model, listed);
    observer_.OnModelAttempt(attempt, listed);
  }

  if (Cancelled()) return kCancelled;
  observer_.OnLaunchPage();
  return DeploymentOutcome::kLaunchPage;
}

}  // namespace vantrel
