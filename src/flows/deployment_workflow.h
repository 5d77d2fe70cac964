#pragma once
// The deployment: start checks, then phase 0 (fetch the missing installers), phase 1
// (install the chat client and Ollama, write the environment) and phase 2 (bring the
// model into Ollama's store and load it). The engine runs on the caller's (worker)
// thread and reports to an observer; the GUI page and vantrel-cli are two observers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "catalogue/model_info.h"
#include "flows/flow_services.h"

namespace vantrel {

inline constexpr std::string_view kDeploymentModule = "环境部署";
inline constexpr std::string_view kDeploymentPageModule = "环境部署页";

// Bytes reserved for the chat client and for Ollama.
inline constexpr uint64_t kChatSpaceBytes = 251658240;
inline constexpr uint64_t kOllamaSpaceBytes = 5153960755;
// Below this many free bytes a failed installer download blames the drive.
inline constexpr uint64_t kLowSpaceBytes = 10485760;

// The values the engine keeps up to date for observers' display timers to read.
struct DeploymentProgress {
  std::atomic<int32_t> installCounter{0};
  std::atomic<bool> environmentReady{false};
  std::atomic<double> progressPercent{0};
  std::atomic<int64_t> transferSpeed{0};
  void Reset();
};

// The install counter's rule, applied by the engine's own clock in phase 1: adds one
// to the counter (capped at 99) and returns the delay before the next tick: 50 ms
// once the environment is ready, otherwise a random 388 to 2687 ms.
std::chrono::milliseconds TickInstallCounter(DeploymentProgress& progress);

// The step that begins within a phase; a failure reported next belongs to it.
enum class DeploymentStep {
  kFetchChatInstaller,
  kFetchOllamaInstaller,
  kInstallChat,
  kInstallOllama,
  kBringModel,
};

// Why a deployment stopped; the words are the observer's.
struct DeploymentFailure {
  enum class Cause {
    kDownloadFailed,  // an installer did not arrive, the drive having room
    kLowDriveSpace,   // an installer did not arrive and the drive is (nearly) full
    kInstallFailed,   // an installer ran but the program is not there
  };
  Cause cause = Cause::kDownloadFailed;
  DeploymentStep step = DeploymentStep::kFetchChatInstaller;
  std::string drive_root;
  std::optional<uint64_t> free_bytes;  // of the workspace's drive, when read
};

// Why a deployment may not start.
struct StartRefusal {
  enum class Cause { kNoModel, kNoSpace };
  Cause cause = Cause::kNoModel;
  uint64_t needed_bytes = 0;
  std::optional<uint64_t> free_bytes;
  bool operator==(const StartRefusal&) const = default;
};

class DeploymentObserver {
 public:
  virtual ~DeploymentObserver() = default;
  virtual void OnStep(DeploymentStep step) {}
  // A phase begins; progressPercent and transferSpeed (and for phase 1 the counter)
  // were just set to 0. In phase 1 the counter climbs on the engine's clock to 99.
  virtual void OnPhase(int phase) = 0;
  // A download reported progress (the values are also in DeploymentProgress).
  virtual void OnProgress(double percent, int64_t bytes_per_second) {}
  virtual void OnEnvironmentReady() {}
  virtual void OnFailure(const DeploymentFailure& failure) = 0;
  // The deployment ended without being cancelled (the display timer stops).
  virtual void OnStopped() {}
  virtual void OnLaunchPage() = 0;
  // One model attempt ended; `listed` tells whether Ollama lists the model now.
  virtual void OnModelAttempt(int attempt, bool listed) {}
};

enum class DeploymentOutcome { kLaunchPage, kFailed, kCancelled, kAttemptsExhausted };

struct DeploymentOptions {
  int max_model_attempts = 0;  // 0: model attempts go on until one succeeds or a cancel
  // The install counter's delays are multiplied by this (tests: 0).
  double install_clock_scale = 1.0;
};

// The start checks: what stops the start (no model chosen, or fewer free bytes than
// both programs plus the model), or nothing. Unknown free space counts as 0.
std::optional<StartRefusal> CheckDeploymentStart(const ModelInfo& model, std::optional<uint64_t> free_bytes);

class DeploymentWorkflow {
 public:
  // `cancelled` answers for the task the workflow runs in.
  DeploymentWorkflow(FlowServices services, DeploymentObserver& observer, DeploymentOptions options = {},
                     CancelFn cancelled = {});

  DeploymentProgress& progress() { return progress_; }

  // The deployment task for the drive and model (the start checks already passed).
  DeploymentOutcome Run(const std::string& drive_root, const ModelInfo& model);

 private:
  class InstallClock;
  DeploymentOutcome RunSteps(const std::string& drive_root, const ModelInfo& model);
  void ShowPhase(int phase);
  bool Pause(std::chrono::milliseconds pause) { return services_.clock.Sleep(pause, cancelled_); }
  bool DownloadInstaller(const std::string& setup_path, int done, int total, bool chat);
  void ReportDownloadFailure(DeploymentStep step, const std::string& drive_root);
  void Report(const ReportParams& parameters);
  bool Cancelled() const { return cancelled_ && cancelled_(); }

  FlowServices services_;
  DeploymentObserver& observer_;
  CancelFn cancelled_;
  DeploymentOptions options_;
  DeploymentProgress progress_;
};

}  // namespace vantrel
