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

#include "flows/deploy_operations.h"

namespace vantrel {

inline constexpr std::string_view kChooseModelText = "请选择一个模型";
inline constexpr std::string_view kNoSpaceText = "（剩余空间不足，更换模型或清理内存）";
inline constexpr std::string_view kNetworkFailureText = "请检查网络后重新下载";
inline constexpr std::string_view kInstallFailureText = "程序安装失败";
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

// "（#盘剩余空间不足，更换模型或清理内存）" for the drive of `workspace_root`: the
// drive letter for "X:\…" roots, the drive root path otherwise.
std::string LowDriveSpaceText(const std::string& drive_root);

// The step that begins within a phase; a failure reported next belongs to it.
enum class DeploymentStep {
  kFetchChatInstaller,
  kFetchOllamaInstaller,
  kInstallChat,
  kInstallOllama,
  kBringModel,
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
  virtual void OnFailure(const std::string& text) = 0;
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

// The start checks: the text that stops the start (kChooseModelText without a model,
// kNoSpaceText when the free bytes are fewer than both programs plus the model),
// or nothing. Unknown free space counts as 0.
std::optional<std::string> CheckDeploymentStart(const DeployModel& model, std::optional<uint64_t> free_bytes);

class DeploymentWorkflow {
 public:
  DeploymentWorkflow(DeployOperations operations, DeploymentObserver& observer,
                     DeploymentOptions options = {});

  DeploymentProgress& progress() { return progress_; }

  // The deployment task for the drive and model (the start checks already passed).
  DeploymentOutcome Run(const std::string& drive_root, const DeployModel& model);

 private:
  class InstallClock;
  DeploymentOutcome RunSteps(const std::string& drive_root, const DeployModel& model);
  void ShowPhase(int phase);
  bool DownloadInstaller(const std::string& setup_path, int done, int total, bool chat);
  void ReportDownloadFailure(const std::string& drive_root);
  void ReportModelEvent(const DeployModel& model, bool listed);
  bool Cancelled() const { return operations_.cancelled && operations_.cancelled(); }

  DeployOperations operations_;
  DeploymentObserver& observer_;
  DeploymentOptions options_;
  DeploymentProgress progress_;
};

}  // namespace vantrel
