/*
 * Turns deployment and launch events into output in one of three modes: plain lines for a person,
 * nothing but errors, or one JSON object per line on standard output. DeployOutput does all the
 * writing. TerminalDeploymentDisplay receives the workflow's step, phase and progress callbacks.
 * In human mode it runs a thread that redraws a status line from the shared DeploymentProgress
 * values; JSON mode gets throttled progress events instead. The callbacks that touch the status
 * line hold the same mutex as that thread. FailureCause and SettingOrigin build a failure's second
 * line, and TerminalLaunchDisplay prints launch results and sets flags for its caller.
 */
#include "cli/deploy_display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/paths.h"
#include "app/services_config.h"
#include "catalogue/model_fit.h"
#include "chat/chat_client.h"
#include "cli/doctor_words.h"
#include "net/proxy.h"
#include "ollama/ollama_control.h"
#include "platform/files.h"
#include "present/flow_texts.h"
#include "present/model_label.h"

namespace vantrel::cli {

namespace {

using std::chrono::milliseconds;

// Uses the steady clock, so the gaps measured for progress throttling are not shifted by changes
// to the wall clock.
long long NowMs() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Stable step names for the --json events; the text a person sees comes from StepText.
const char* StepName(DeploymentStep step) {
  switch (step) {
    case DeploymentStep::kFetchChatInstaller:
      return "fetch-chat-installer";
    case DeploymentStep::kFetchOllamaInstaller:
      return "fetch-ollama-installer";
    case DeploymentStep::kInstallChat:
      return "install-chat";
    case DeploymentStep::kInstallOllama:
      return "install-ollama";
    case DeploymentStep::kBringModel:
      return "model";
  }
  return "";
}

std::string StepText(DeploymentStep step, const ModelInfo& model) {
  switch (step) {
    case DeploymentStep::kFetchChatInstaller:
      return "Downloading the chat client (Parlet)";
    case DeploymentStep::kFetchOllamaInstaller:
      return "Downloading Ollama";
    case DeploymentStep::kInstallChat:
      return "Installing the chat client (Parlet)";
    case DeploymentStep::kInstallOllama:
      return "Installing Ollama";
    // The model's byte size is added in parentheses only when it is known; a size of zero or less
    // adds nothing.
    case DeploymentStep::kBringModel:
      return "Downloading the model " + model.ollama_model_name +
             (model.model_size > 0 ? " (" + FormatByteSize(model.model_size) + ")" : "");
  }
  return "";
}

// "1:05" or "1:02:03".
std::string Duration(uint64_t seconds) {
  char text[32];
  // From one hour on, hours are unpadded and minutes are taken modulo 60, so 3723 seconds gives
  // 1:02:03. Below an hour, 65 seconds gives 1:05.
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

std::string JoinList(const std::vector<std::string>& items) {
  std::string text;
  // The separator goes in only once text is non-empty, so a single item gets no comma.
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

void DeployOutput::Line(const std::string& text, const char* event) {
  // Quiet mode drops every line. Error bypasses this and writes to standard error in every mode.
  if (mode_ == OutputMode::kQuiet) return;
  if (mode_ == OutputMode::kJson) {
    // In JSON mode the text is never printed as is. A null event sends nothing, leaving the event
    // to the caller.
    if (event) Event({{"event", event}, {"text", text}});
    return;
  }
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void DeployOutput::Event(const nlohmann::ordered_json& event) {
  // This is a no-op outside JSON mode, so callers can send events unconditionally before their
  // human-mode lines.
  if (mode_ != OutputMode::kJson) return;
  std::printf("%s\n", event.dump().c_str());
  std::fflush(stdout);
}

void DeployOutput::Error(const std::string& text, const std::string& cause) {
  // Errors reach standard error in every mode, quiet included. In JSON mode the same text also
  // goes to standard output as an error event.
  std::fprintf(stderr, "%s\n", text.c_str());
  if (!cause.empty()) std::fprintf(stderr, "  %s\n", cause.c_str());
  nlohmann::ordered_json event = {{"event", "error"}, {"text", text}};
  if (!cause.empty()) event["cause"] = cause;
  Event(event);
}

// Walks the search paths in order and reports the first existing file with a non-empty value.
// Existing files without a value are collected for the message. Example: if the first file lacks
// the key and the second sets it, the second file is named.
std::string SettingOrigin(const std::string& key) {
  std::vector<std::string> present;
  for (const std::string& file : ServicesConfig::SearchPaths()) {
    if (!platform::FileExists(file)) continue;
    const std::string value = ServicesConfig::FromFiles({file}).Get(key);
    if (!value.empty()) return key + " = " + value + " (from " + file + ")";
    present.push_back(file);
  }
  // No search path exists as a file, so every path searched is listed.
  if (present.empty()) {
    return key + " is not set: no services.ini found (looked in " + JoinList(ServicesConfig::SearchPaths()) +
           ")";
  }
  return key + " is empty in " + JoinList(present);
}

std::string ModelFailureCause() { return "the model did not arrive; " + SettingOrigin("registry_base_url"); }

std::string FailureCause(const DeploymentFailure& failure) {
  // Paths come from the failure's own drive root, so the texts name the workspace that actually
  // failed.
  const DeployPaths paths = DeployPaths::ForDriveRoot(failure.drive_root);
  if (failure.cause == DeploymentFailure::Cause::kLowDriveSpace) {
    return "too little free space for " + paths.workspaceRoot + " (" +
           FormatByteSize(failure.free_bytes.value_or(0)) + " free)";
  }
  // Needs a recorded ProxyFailure; without one this falls through to the per-step texts.
  if (failure.cause == DeploymentFailure::Cause::kProxyRefused && failure.proxy) {
    const ProxyRules rules = ProxyRules::Current();
    // Names where the https proxy rule comes from, or the http rule's origin when https has none.
    const std::string& origin = rules.OriginForScheme("https").empty() ? rules.OriginForScheme("http")
                                                                       : rules.OriginForScheme("https");
    return ProxyFailureText(*failure.proxy) + "; the proxy comes from " + origin +
           " (vantrel-cli config shows it)";
  }
  switch (failure.step) {
    case DeploymentStep::kFetchChatInstaller:
      // With resource_base_url unset there is no URL to name, so only the setting's origin is
      // reported.
      if (ServiceValue("resource_base_url").empty()) return SettingOrigin("resource_base_url");
      return "the chat client's installer did not arrive from " + ChatInstallerUrl() + "; " +
             SettingOrigin("resource_base_url");
    case DeploymentStep::kFetchOllamaInstaller:
      // When neither setting has a value, the text adds that ollama_url is unset too.
      if (ServiceValue("ollama_installer_url").empty() && ServiceValue("ollama_url").empty()) {
        return "Ollama did not arrive from " + OllamaInstallerUrl() + "; " +
               SettingOrigin("ollama_installer_url") + ", and so is ollama_url";
      }
      return "Ollama did not arrive from " + OllamaInstallerUrl() + " (or ollama_url); " +
             SettingOrigin("ollama_installer_url");
    case DeploymentStep::kInstallChat:
      return "the chat client's archive " + paths.parletSetupPath + " did not install into " +
             paths.parletDir;
    case DeploymentStep::kInstallOllama:
      return "Ollama's archive " + paths.ollamaSetupPath + " did not install into " + paths.ollamaDir;
    case DeploymentStep::kBringModel:
      return ModelFailureCause();
  }
  return "";
}

TerminalDeploymentDisplay::TerminalDeploymentDisplay(DeployOutput& output, const ModelInfo& model,
                                                     std::string drive_root)
    : output_(output),
      model_(model),
      drive_root_(std::move(drive_root)),
      status_(platform::StdoutIsTerminal() ? 30 : 1000) {}

void TerminalDeploymentDisplay::Start(DeploymentProgress& progress) {
  // progress_ is stored in every mode, but the thread starts only in human mode. In the other
  // modes Stop finds no joinable thread.
  progress_ = &progress;
  if (output_.mode() == OutputMode::kHuman) {
    // Resetting the flag lets a display that was stopped earlier start again.
    stopping_ = false;
    thread_ = std::thread([this] { Loop(); });
  }
}

void TerminalDeploymentDisplay::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under the mutex before notifying ensures Loop's predicates see it when the
    // wait wakes.
    stopping_ = true;
    changed_.notify_all();
  }
  // The join happens outside the lock because Loop holds the mutex between waits. A call from the
  // display thread skips the join, since a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  std::lock_guard lock(mutex_);
  // Finish runs after the thread has ended, so no redraw can follow it.
  status_.Finish();
}

void TerminalDeploymentDisplay::OnStep(DeploymentStep step) {
  std::lock_guard lock(mutex_);
  step_ = step;
  step_begun_ = true;
  // A new step finishes the current status line and forgets its text. The next redraw then starts
  // a fresh line below the step's text, even if the content is unchanged.
  status_.Finish();
  last_text_.clear();
  output_.Event({{"event", "step"}, {"step", StepName(step)}});
  if (output_.mode() == OutputMode::kHuman) output_.Line(StepText(step, model_));
}

void TerminalDeploymentDisplay::OnPhase(int phase) {
  std::lock_guard lock(mutex_);
  phase_ = phase;
  // A new phase hides the progress line until the phase's first OnStep. The notification wakes
  // Loop from its wait for a phase or a phase change.
  step_begun_ = false;
  output_.Event({{"event", "phase"}, {"phase", phase}});
  changed_.notify_all();
}

void TerminalDeploymentDisplay::OnProgress(double percent, int64_t bytes_per_second) {
  // Progress events are for JSON only; the human status line reads DeploymentProgress directly.
  if (output_.mode() != OutputMode::kJson) return;
  std::lock_guard lock(mutex_);
  const long long now = NowMs();
  // Sends at most one event per 500 ms, but a value of 100 or more always goes out. Example:
  // events at 0 ms and 300 ms drop the second; one at 600 ms is sent. The very first call always
  // passes.
  if (percent < 100 && last_event_ms_ >= 0 && now - last_event_ms_ < 500) return;
  last_event_ms_ = now;
  output_.Event({{"event", "progress"},
                 {"step", StepName(step_)},
                 {"percent", std::round(percent * 10) / 10},
                 {"bytesPerSecond", std::max<int64_t>(0, bytes_per_second)}});
}

void TerminalDeploymentDisplay::OnFailure(const DeploymentFailure& failure) {
  // Stopping first finishes the status line, so the error text does not land inside it.
  Stop();
  output_.Error(present::DeploymentFailureText(failure), FailureCause(failure));
}

void TerminalDeploymentDisplay::OnLaunchPage() {
  Stop();
  output_.Line("本地环境部署完成", "deployed");
}

void TerminalDeploymentDisplay::OnModelAttempt(int attempt, bool listed) {
  std::lock_guard lock(mutex_);
  output_.Event({{"event", "model-attempt"}, {"attempt", attempt}, {"listed", listed}});
  // A listed attempt shows nothing to a person. A failed one is written and finished, so it stays
  // above the next progress line.
  if (!listed && output_.mode() == OutputMode::kHuman) {
    status_.Update("model download attempt " + std::to_string(attempt) + " failed, trying again", true);
    status_.Finish();
  }
}

void TerminalDeploymentDisplay::OnSourceMoved(ModelSource from, ModelSource to) {
  std::lock_guard lock(mutex_);
  output_.Event({{"event", "source-moved"}, {"from", ModelSourceName(from)}, {"to", ModelSourceName(to)}});
  if (output_.mode() == OutputMode::kHuman) {
    status_.Finish();
    // Clearing the text makes the next redraw repeat the progress line below this message.
    last_text_.clear();
    output_.Line(present::SourceMovedText(from, to), nullptr);
  }
}

void TerminalDeploymentDisplay::OnProxyRefused(const ProxyFailure& failure) {
  std::lock_guard lock(mutex_);
  status_.Finish();
  last_text_.clear();
  output_.Event({{"event", "proxy-refused"}, {"proxy", failure.proxy}, {"answer", failure.answer}});
  // In JSON mode this gives both a proxy-refused event and an error event.
  output_.Error(present::ProxyRefusedText(failure), ProxyFailureText(failure));
}

void TerminalDeploymentDisplay::Wake() {
  // Notifying under the mutex means the wake cannot fall between Loop's predicate check and its
  // wait. OnEnvironmentReady arrives here, and Loop compares the ready flag against its snapshot.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

std::string TerminalDeploymentDisplay::Text(int phase) const {
  const double percent = progress_->progressPercent;
  const int64_t speed = std::max<int64_t>(0, progress_->transferSpeed);
  const std::string speed_text = FormatByteSize(static_cast<uint64_t>(speed)) + "/S";
  // Phase 0 is the installer download. The percent is truncated for the bar, so 57.9 shows as 57.
  if (phase == 0) return "软件下载中 " + ProgressBar(std::trunc(percent)) + "  " + speed_text;
  // Phase 1 shows the install counter as its percent.
  if (phase == 1) {
    const int counter = progress_->installCounter;
    return "正在安装...（" + std::to_string(counter) + "%） " + ProgressBar(counter);
  }
  // Any other phase is the model download; the bar's value is capped at 99.8.
  std::string text = "模型下载中 " + ProgressBar(std::min(percent, 99.8)) + "  " + speed_text;
  if (speed > 0 && model_.model_size > 0 && percent < 100) {
    // Example: a 4,000,000,000-byte model at 75% and 10,000,000 B/s leaves 1,000,000,000 bytes.
    // That is 100 s, rounded by the +0.5, shown as "1:40 left".
    const double left = static_cast<double>(model_.model_size) * (100 - percent) / 100;
    text += "  " + Duration(static_cast<uint64_t>(left / static_cast<double>(speed) + 0.5)) + " left";
  }
  return text;
}

void TerminalDeploymentDisplay::Loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Nothing is drawn before the first phase; the thread sleeps until a phase arrives or a stop
    // is requested.
    if (phase_ < 0) {
      changed_.wait(lock, [this] { return stopping_ || phase_ >= 0; });
      continue;
    }
    const int phase = phase_;
    // The snapshot lets the wait below end early when the environment becomes ready.
    const bool ready = progress_->environmentReady;
    // Redraws only after the phase's first step line and only when the text changed, so an
    // identical line is not rewritten every tick.
    if (std::string text = Text(phase); step_begun_ && text != last_text_) {
      status_.Update(text);
      last_text_ = std::move(text);
    }
    // Redraws every 30 ms, waking sooner on stop, a phase change or a change in environmentReady.
    changed_.wait_for(lock, milliseconds(30),
                      [&] { return stopping_ || phase_ != phase || progress_->environmentReady != ready; });
  }
}

void TerminalLaunchDisplay::OnModelState(ModelState state, const ModelInfo& model) {
  output_.Line(present::LabelFor(state, model).text, "model-state");
  // The caller reads missing_model after the launch.
  missing_model = state == ModelState::kMissing;
}

void TerminalLaunchDisplay::OnLaunchFailure(LaunchFailure failure) {
  // Only an Ollama that is not running gets its own cause; every other launch failure is blamed on
  // Parlet.
  output_.Error(present::LaunchFailureText(failure), failure == LaunchFailure::kOllamaNotRunning
                                                         ? "Ollama did not start"
                                                         : "Parlet is not installed or did not start");
  failed = true;
}

void TerminalLaunchDisplay::OnOpenDownloadDialog() {
  // Asking for the download dialog is reported as an error with the pull command as the next step,
  // and the launch is marked failed.
  output_.Error(std::string(present::kMissingModelText),
                "Ollama lists no chat model: vantrel-cli pull MODEL");
  failed = true;
}

void TerminalLaunchDisplay::OnEmbeddingDownload(const std::string& model) {
  output_.Line("正在后台下载 " + model, "embedding-download");
}

void TerminalLaunchDisplay::OnPlacement(const PlacementReport& report) {
  std::string text = report.model + " runs on: " + PlacementWords(report);
  // A CPU fallback adds a second line with the fix from FallbackWords.
  if (report.fallback) text += "\nNext: " + FallbackWords(*report.fallback, report.log_path).fix;
  output_.Line(text, "placement");
}

}  // namespace vantrel::cli
