#pragma once
// How vantrel-cli deploy and launch tell what happens: lines for a person (with a
// progress line on a terminal), nothing but errors (--quiet), or one JSON object per
// event on standard output (--json). Errors always go to standard error as well.
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cli/status_line.h"
#include "flows/deployment_workflow.h"
#include "flows/launch_flow.h"

namespace vantrel::cli {

enum class OutputMode { kHuman, kQuiet, kJson };

class DeployOutput {
 public:
  explicit DeployOutput(OutputMode mode) : mode_(mode) {}
  OutputMode mode() const { return mode_; }
  // A line for a person; with --json the event {"event": event, "text": text} (none
  // when `event` is null: the caller sends its own).
  void Line(const std::string& text, const char* event = "message");
  // With --json only: the event as one line.
  void Event(const nlohmann::ordered_json& event);
  // The system's error text, then (when known) a line naming the file or setting at fault.
  void Error(const std::string& text, const std::string& cause = "");

 private:
  OutputMode mode_;
};

// The second line of a failure: which setting (and in which services.ini) or which file
// is at fault.
std::string FailureCause(const DeploymentFailure& failure);
// The same for a model that did not arrive.
std::string ModelFailureCause();

// "resource_base_url is empty in /etc/vantrel/services.ini" and the like: where the
// value of `key` comes from, or that no services.ini has it.
std::string SettingOrigin(const std::string& key);

// The deployment's steps as lines, the phase, percent, speed and (for the model) time
// left on one terminal line refreshed by a display thread every 30 ms.
class TerminalDeploymentDisplay : public DeploymentObserver {
 public:
  TerminalDeploymentDisplay(DeployOutput& output, const ModelInfo& model, std::string drive_root);
  ~TerminalDeploymentDisplay() override { Stop(); }

  // Starts the display thread over the workflow's shared values.
  void Start(DeploymentProgress& progress);
  // Ends the display thread and the status line.
  void Stop();

  void OnStep(DeploymentStep step) override;
  void OnPhase(int phase) override;
  void OnProgress(double percent, int64_t bytes_per_second) override;
  void OnEnvironmentReady() override { Wake(); }
  void OnFailure(const DeploymentFailure& failure) override;
  void OnStopped() override { Stop(); }
  void OnLaunchPage() override;
  void OnModelAttempt(int attempt, bool listed) override;
  void OnSourceMoved(ModelSource from, ModelSource to) override;
  void OnProxyRefused(const ProxyFailure& failure) override;

 private:
  void Wake();
  std::string Text(int phase) const;
  void Loop();

  DeployOutput& output_;
  ModelInfo model_;
  std::string drive_root_;
  DeploymentStep step_ = DeploymentStep::kFetchChatInstaller;
  DeploymentProgress* progress_ = nullptr;
  std::mutex mutex_;
  // A flag under the mutex rather than a stop_token (see ProductServices).
  std::condition_variable changed_;
  bool stopping_ = false;
  int phase_ = -1;
  bool step_begun_ = false;  // the progress line waits for the phase's first step line
  StatusLine status_;
  std::string last_text_;
  long long last_event_ms_ = -1;
  std::thread thread_;
};

class TerminalLaunchDisplay : public LaunchObserver {
 public:
  explicit TerminalLaunchDisplay(DeployOutput& output) : output_(output) {}
  void OnModelState(ModelState state, const ModelInfo& model) override;
  void OnLaunchFailure(LaunchFailure failure) override;
  void OnOpenDownloadDialog() override;
  void OnLaunchRequested() override { launch_requested = true; }
  void OnEmbeddingDownload(const std::string& model) override;
  void OnPlacement(const PlacementReport& report) override;

  bool launch_requested = false;
  bool missing_model = false;
  bool failed = false;

 private:
  DeployOutput& output_;
};

}  // namespace vantrel::cli
