/*
 * Runs the deployment on the caller's thread: RunSteps fetches missing installers (phase 0),
 * installs the chat client and Ollama while an InstallClock thread advances the install counter
 * (phase 1), then loops bringing the model into Ollama (phase 2). Each step reports to the
 * observer and checks the cancel function, and pauses go through the services' clock so a cancel
 * ends them early. DeploymentProgress is written by the engine and the clock thread while
 * observers' timers read it. StopNotice and InstallClock are scoped locals, so any return runs
 * their endings.
 */
#include "flows/deployment_workflow.h"

#include "net/proxy_probe.h"

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/install_layout.h"
#include "app/paths.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

// Ends the display timer on every end that is not a cancellation.
class StopNotice {
 public:
  StopNotice(DeploymentObserver& observer, const CancelFn& cancelled)
      : observer_(observer), cancelled_(cancelled) {}
  ~StopNotice() {
    // Asked at destruction, so a cancel seen at any point of the run suppresses OnStopped.
    if (!(cancelled_ && cancelled_())) observer_.OnStopped();
  }

 private:
  DeploymentObserver& observer_;
  // A reference to the workflow's own CancelFn; the notice must not outlive the workflow.
  const CancelFn& cancelled_;
};

// The share of the whole bar when download `done` of `total` is at `percent`.
double InstallerPercent(int done, int total, int percent) {
  // Downloads before this one fill whole shares: with total 2, done 2 and percent 50, before is 50
  // and 50 / 2 adds 25, giving 75.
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
  // The thread is started last in the initialiser list, after the references, mutex and condition
  // variable it uses exist.
  InstallClock(DeploymentProgress& progress, double scale)
      : progress_(progress), scale_(scale), thread_([this] { Run(); }) {}
  // The flag is set under the mutex so Run cannot miss it between its check and its wait; join
  // then waits for Run to leave its loop.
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
    // The 100 ms timeout keeps cancel polled even when no tick arrives; Run's per-tick notify
    // usually wakes it sooner.
    std::unique_lock lock(mutex_);
    while (progress_.installCounter < 99) {
      if (cancelled()) return false;
      changed_.wait_for(lock, milliseconds(100));
    }
    return true;
  }

 private:
  // Holds the mutex except while waiting, so the counter changes under the same lock WaitFull
  // reads it with.
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_ && progress_.installCounter < 99) {
      // Captured before the tick so a readiness change during the following wait is noticed.
      const bool ready = progress_.environmentReady;
      const milliseconds delay = TickInstallCounter(progress_);
      changed_.notify_all();
      // A scale of 0 makes every wait zero-length, so the counter runs straight to 99.
      const auto scaled = std::chrono::duration_cast<milliseconds>(delay * scale_);
      changed_.wait_for(lock, scaled, [&] { return stopping_ || progress_.environmentReady != ready; });
    }
    // Final notify so a WaitFull blocked on the condition sees the counter at 99.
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

// Example: 98 becomes 99 and 99 stays 99; the counter never exceeds 99.
milliseconds TickInstallCounter(DeploymentProgress& progress) {
  const int32_t next = progress.installCounter.load() + 1;
  progress.installCounter = next > 99 ? 99 : next;
  if (progress.environmentReady) return milliseconds(50);
  // A fresh generator seeded from random_device for each tick.
  std::mt19937 generator{std::random_device{}()};
  return milliseconds(std::uniform_int_distribution<int>(388, 2687)(generator));
}

// Needed space is both reserved sizes plus the model's size.
std::optional<StartRefusal> CheckDeploymentStart(const ModelInfo& model, std::optional<uint64_t> free_bytes) {
  const uint64_t needed = kChatSpaceBytes + kOllamaSpaceBytes + model.model_size;
  // A missing model is reported before space, even when space is also short.
  if (model.ollama_model_name.empty()) return StartRefusal{StartRefusal::Cause::kNoModel, needed, free_bytes};
  // Unknown free space counts as 0, so a start with a model chosen is then always refused for
  // space, since needed includes two positive reserved sizes.
  if (free_bytes.value_or(0) < needed) return StartRefusal{StartRefusal::Cause::kNoSpace, needed, free_bytes};
  return std::nullopt;
}

DeploymentWorkflow::DeploymentWorkflow(FlowServices services, DeploymentObserver& observer,
                                       DeploymentOptions options, CancelFn cancelled)
    : services_(services), observer_(observer), cancelled_(std::move(cancelled)), options_(options) {}

DeploymentOutcome DeploymentWorkflow::Run(const std::string& drive_root, const ModelInfo& model) {
  // Clears values left by an earlier run, since observers read them through progress().
  progress_.Reset();
  // Built before RunSteps so its destructor runs on every return path of the run.
  StopNotice stop_notice(observer_, cancelled_);
  return RunSteps(drive_root, model);
}

void DeploymentWorkflow::ShowPhase(int phase) {
  progress_.progressPercent = 0;
  progress_.transferSpeed = 0;
  // Only phase 1 restarts the counter; the other phases keep its last value.
  if (phase == 1) progress_.installCounter = 0;
  observer_.OnPhase(phase);
}

bool DeploymentWorkflow::DownloadInstaller(const std::string& setup_path, int done, int total, bool chat) {
  // Maps this download's percent onto the whole bar; answering false asks the download to stop
  // when cancelled.
  FileProgress callback = [this, done, total](int32_t percent, int32_t speed) {
    progress_.progressPercent = InstallerPercent(done, total, percent);
    progress_.transferSpeed = speed;
    observer_.OnProgress(progress_.progressPercent, speed);
    return !Cancelled();
  };
  if (chat) {
    services_.chat.DownloadInstaller(setup_path, callback, cancelled_);
  } else {
    services_.ollama.installation()->DownloadInstaller(setup_path, callback, cancelled_);
  }
  // False only on cancellation; whether the installer arrived is checked by the caller through the
  // file's presence.
  return !Cancelled();
}

void DeploymentWorkflow::ReportDownloadFailure(DeploymentStep step, const std::string& drive_root) {
  const std::string workspace_root = DeployPaths::ForDriveRoot(drive_root).workspaceRoot;
  const std::optional<uint64_t> free_bytes = services_.workspace.FreeBytes(workspace_root);
  // Free space that cannot be read is not blamed on the drive.
  const bool drive_full = free_bytes && *free_bytes < kLowSpaceBytes;
  // A proxy that would not carry the request is named rather than the network blamed.
  OllamaInstallation* installation = services_.ollama.installation();
  // A null installation (a server at a given address) gives an empty URL, so no proxy probe is
  // made.
  const std::string url = step == DeploymentStep::kFetchChatInstaller ? services_.chat.InstallerUrl()
                          : installation                              ? installation->InstallerUrl()
                                                                      : std::string();
  // A nearly full drive or an empty URL skips the probe; otherwise a failing proxy is reported
  // instead of a plain download failure.
  if (std::optional<ProxyFailure> proxy = drive_full || url.empty() ? std::nullopt : ProbeProxyFor(url)) {
    observer_.OnFailure(
        {DeploymentFailure::Cause::kProxyRefused, step, drive_root, free_bytes, std::move(proxy)});
    return;
  }
  observer_.OnFailure(
      {drive_full ? DeploymentFailure::Cause::kLowDriveSpace : DeploymentFailure::Cause::kDownloadFailed,
       step, drive_root, free_bytes});
}

// Every event from this engine carries window "MainWnd", an empty button and type "process".
void DeploymentWorkflow::Report(const ReportParams& parameters) {
  services_.reporter.Report({"MainWnd", "", "process", parameters});
}

DeploymentOutcome DeploymentWorkflow::RunSteps(const std::string& drive_root, const ModelInfo& model) {
  constexpr auto kCancelled = DeploymentOutcome::kCancelled;
  Workspace& workspace = services_.workspace;
  ChatClient& chat = services_.chat;
  OllamaRuntime& ollama = services_.ollama;
  // A server at a given address is not the tool's to install.
  OllamaInstallation* installation = ollama.installation();
  // The chat client is stopped and its config folders removed before anything is fetched or
  // installed.
  chat.Stop();
  chat.DeleteConfigFolders();

  const DeployPaths paths = DeployPaths::ForDriveRoot(drive_root);
  if (!workspace.FolderExists(paths.workspaceRoot)) workspace.CreateWorkspaceRoot(paths.workspaceRoot);
  // The models folder is written to the environment before Ollama is installed.
  if (installation) installation->SetVariable("OLLAMA_MODELS", paths.modelsDir);

  // An installer left on disk by an earlier run is reused rather than fetched again.
  const bool fetch_chat = !chat.IsInstalled() && !workspace.FileExists(paths.parletSetupPath);
  const bool fetch_ollama =
      installation && !installation->IsInstalled() && !workspace.FileExists(paths.ollamaSetupPath);
  // Between 0 and 2 downloads; with 0 the loop below does nothing and phase 0 passes straight
  // through.
  const int total = int{fetch_chat} + int{fetch_ollama};
  int done = 0;

  if (Cancelled()) return kCancelled;
  ShowPhase(0);

  for (const bool chat : {true, false}) {
    if (chat ? !fetch_chat : !fetch_ollama) continue;
    // Incremented before the download so InstallerPercent's (done - 1) counts only finished
    // downloads.
    ++done;
    const std::string& setup_path = chat ? paths.parletSetupPath : paths.ollamaSetupPath;
    const DeploymentStep step =
        chat ? DeploymentStep::kFetchChatInstaller : DeploymentStep::kFetchOllamaInstaller;
    observer_.OnStep(step);
    if (!DownloadInstaller(setup_path, done, total, chat)) return kCancelled;
    // A pause before checking the file lets the finished download settle on disk.
    if (!Pause(milliseconds(3000))) return kCancelled;
    if (!workspace.FileExists(setup_path)) {
      ReportDownloadFailure(step, drive_root);
      return DeploymentOutcome::kFailed;
    }
    // Sets the bar to the end of this download's share: with total 2 and done 1 it shows 50.
    progress_.progressPercent = InstallerPercent(done, total, 100);
    observer_.OnProgress(progress_.progressPercent, progress_.transferSpeed);
  }

  if (Cancelled()) return kCancelled;
  ShowPhase(1);
  // Starts the counter thread; every later return destroys it, stopping and joining that thread.
  InstallClock clock(progress_, options_.install_clock_scale);

  if (!chat.IsInstalled()) {
    observer_.OnStep(DeploymentStep::kInstallChat);
    chat.Install(paths.parletSetupPath, paths.parletDir, cancelled_);
    if (!Pause(milliseconds(2000))) return kCancelled;
    const bool installed = chat.IsInstalled();
    if (!installed) {
      observer_.OnFailure(
          {DeploymentFailure::Cause::kInstallFailed, DeploymentStep::kInstallChat, drive_root, {}});
    }
    // The result is reported whether or not the install succeeded, before a failure returns.
    Report({{"event_type", "result"},
            {"function_module", std::string(kDeploymentModule)},
            {"installation_result", installed ? "1" : "0"}});
    if (!installed) return DeploymentOutcome::kFailed;
  }

  if (installation && !installation->IsInstalled()) {
    observer_.OnStep(DeploymentStep::kInstallOllama);
    // A running installer is stopped, and the models folder and firewall rule are prepared before
    // the install.
    installation->StopInstaller();
    if (!workspace.FolderExists(paths.modelsDir)) workspace.CreateFolder(paths.modelsDir);
    installation->AllowThroughFirewall(JoinPath(paths.ollamaDir, GetInstallLayout().ollama_executable));
    installation->Install(paths.ollamaSetupPath, paths.ollamaDir, cancelled_);
    if (!Pause(milliseconds(5000))) return kCancelled;
    if (!installation->IsInstalled()) {
      observer_.OnFailure(
          {DeploymentFailure::Cause::kInstallFailed, DeploymentStep::kInstallOllama, drive_root, {}});
      return DeploymentOutcome::kFailed;
    }
  }

  progress_.environmentReady = true;
  // Readiness shortens ticks to 50 ms each: from 40 the counter needs 59 ticks, about 2.95 s at
  // scale 1.
  clock.Wake();
  observer_.OnEnvironmentReady();
  // Phase 2 starts only once the counter shows 99, or ends on cancel.
  if (!clock.WaitFull([this] { return Cancelled(); })) return kCancelled;

  if (Cancelled()) return kCancelled;
  ShowPhase(2);
  observer_.OnStep(DeploymentStep::kBringModel);

  ModelProgress model_callback = [this](double percent, uint64_t, uint64_t, uint64_t speed) {
    progress_.progressPercent = percent;
    progress_.transferSpeed = static_cast<int64_t>(speed);
    observer_.OnProgress(percent, static_cast<int64_t>(speed));
    return !Cancelled();
  };
  ModelDownloadOptions download_options;
  download_options.other_source = [this](const ModelInfo& record) {
    return services_.catalogue.SameModelFromOtherSource(record);
  };
  download_options.source_moved = [this](ModelSource from, ModelSource to) {
    observer_.OnSourceMoved(from, to);
  };
  // With max_model_attempts 2, passes 1 and 2 download; pass 3 only checks the listing and then
  // gives up. A model already listed on pass 1 is loaded without any download.
  for (int attempt = 1;; ++attempt) {
    ollama.Start();
    if (!Pause(milliseconds(1000))) return kCancelled;
    if (ollama.IsModelListed(model.ollama_model_name)) {
      ollama.LoadModel(model.ollama_model_name);
      break;
    }
    if (options_.max_model_attempts > 0 && attempt > options_.max_model_attempts) {
      return DeploymentOutcome::kAttemptsExhausted;
    }
    ollama.DownloadModel(paths.modelsDir, model, model_callback, cancelled_, download_options);
    if (Cancelled()) return kCancelled;
    if (!Pause(milliseconds(3000))) return kCancelled;
    const bool listed = ollama.IsModelListed(model.ollama_model_name);
    // An unlisted model gets a further pause, but the listing is not checked again before
    // reporting.
    if (!listed && !Pause(milliseconds(3000))) return kCancelled;
    Report({{"event_type", "parameter"},
            {"function_module", std::string(kDeploymentPageModule)},
            {"model_download", model.ollama_model_name},
            {"download_result", listed ? "1" : "0"}});
    observer_.OnModelAttempt(attempt, listed);
    if (!listed) {
      // A refused proxy is only reported; the loop still goes on to the next attempt.
      const std::string url = ollama.ModelSourceUrl(model);
      if (std::optional<ProxyFailure> proxy = url.empty() ? std::nullopt : ProbeProxyFor(url))
        observer_.OnProxyRefused(*proxy);
    }
  }

  // A cancel that arrives during loading still ends the run as cancelled, not on the launch page.
  if (Cancelled()) return kCancelled;
  observer_.OnLaunchPage();
  return DeploymentOutcome::kLaunchPage;
}

}  // namespace vantrel
