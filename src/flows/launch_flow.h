#pragma once
// The launch page's work, free of any window: the startup task (find the current
// model, show it, start the chat client with it, fetch missing embedding models),
// the launch task and the refresh task after the model download dialog. What it
// finds goes to an observer as states; the texts are the presenter's.
#include <mutex>
#include <string>
#include <string_view>

#include "flows/flow_services.h"

namespace vantrel {

inline constexpr std::string_view kLaunchModule = "软件启动页";

// The model the chat is to use: the current one (kSelected), or none usable (kMissing:
// Ollama lists no chat model of the catalogue, or only an embedding model).
enum class ModelState { kSelected, kMissing };

// Why the chat could not be started.
enum class LaunchFailure {
  kOllamaNotRunning,  // Ollama would not start
  kChatNotStarted,    // the chat client is not installed or would not start
};

class LaunchObserver {
 public:
  virtual ~LaunchObserver() = default;
  // The model state changed; `model` is the current model (for kSelected).
  virtual void OnModelState(ModelState state, const ModelInfo& model) = 0;
  // The launch failed (the window shows its failure dialog).
  virtual void OnLaunchFailure(LaunchFailure failure) = 0;
  // Ollama lists no model: the model download dialog opens (the launch task ends
  // when it returns).
  virtual void OnOpenDownloadDialog() = 0;
  // The startup task found a model: the launch task is to run (the page submits it).
  virtual void OnLaunchRequested() = 0;
  // A background embedding download begins.
  virtual void OnEmbeddingDownload(const std::string& model_name) {}
  // After the chat client started: where its model runs once loaded, and why it runs on
  // the CPU when the machine's graphics card would hold it.
  virtual void OnPlacement(const PlacementReport& report) {}
};

class LaunchFlow {
 public:
  // `cancelled` answers for the task each Run… call runs in.
  LaunchFlow(FlowServices services, LaunchObserver& observer, CancelFn cancelled = {});

  // Each returns when its task is done; all of them stop between steps on cancel.
  void RunStartup();
  void RunLaunch();
  void RunRefresh();

  ModelInfo current_model() const;
  // The download dialog's choice; shows it when it names a model.
  void ChooseModel(const ModelInfo& model);

 private:
  enum class Pick { kModel, kEmbedding, kNotInCatalogue };
  Pick PickCurrent(const std::string& name);
  // The first installed name that the catalogue knows as a chat model; the first
  // installed name when there is none.
  std::string FirstChatModel(const std::vector<std::string>& installed) const;
  void ShowCurrent();
  void ShowMissing();
  void DownloadEmbeddings();
  void ShowPlacement();
  bool Pause(std::chrono::milliseconds pause) { return services_.clock.Sleep(pause, cancelled_); }
  bool Cancelled() const { return cancelled_ && cancelled_(); }

  FlowServices services_;
  LaunchObserver& observer_;
  CancelFn cancelled_;
  mutable std::mutex mutex_;
  ModelInfo current_;  // guarded by mutex_
};

}  // namespace vantrel
