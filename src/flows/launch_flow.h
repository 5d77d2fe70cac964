#pragma once
// The launch page's work, free of any window: the startup task (find the current
// model, show it, start the chat client with it, fetch missing embedding models),
// the launch task and the refresh task after the model download dialog. Texts and
// dialogs go to an observer.
#include <mutex>
#include <string>
#include <string_view>

#include "flows/deploy_operations.h"

namespace vantrel {

inline constexpr std::string_view kSelectedPrefix = "已选中";
inline constexpr std::string_view kSelectedColor = "#999999";
inline constexpr std::string_view kMissingModelText = "缺少模型，请重新下载";
inline constexpr std::string_view kMissingModelColor = "#e10200";
inline constexpr std::string_view kLaunchFailureText = "启动DeepSeek失败，请联系客服！";
inline constexpr std::string_view kLaunchModule = "软件启动页";

class LaunchObserver {
 public:
  virtual ~LaunchObserver() = default;
  // The line under "下载其它模型 >>" and its colour ("colorText").
  virtual void OnModelLabel(const std::string& text, const std::string& color) = 0;
  // The failure dialog with its text.
  virtual void OnFailureDialog(const std::string& text) = 0;
  // Ollama lists no model: the model download dialog opens (the launch task ends
  // when it returns).
  virtual void OnOpenDownloadDialog() = 0;
  // The startup task found a model: the launch task is to run (the page submits it).
  virtual void OnLaunchRequested() = 0;
  // A background embedding download begins.
  virtual void OnEmbeddingDownload(const std::string& model_name) {}
};

class LaunchFlow {
 public:
  LaunchFlow(DeployOperations operations, LaunchObserver& observer);

  // Each returns when its task is done; all of them stop between steps on cancel.
  void RunStartup();
  void RunLaunch();
  void RunRefresh();

  DeployModel current_model() const;
  // The download dialog's choice; shows it when it names a model.
  void ChooseModel(const DeployModel& model);

 private:
  enum class Pick { kModel, kEmbedding, kNotInCatalogue };
  Pick PickCurrent(const std::string& name);
  // The first installed name that the catalogue knows as a chat model; the first
  // installed name when there is none.
  std::string FirstChatModel(const std::vector<std::string>& installed) const;
  void ShowCurrent();
  void ShowMissing();
  void DownloadEmbeddings();
  bool Cancelled() const { return operations_.cancelled && operations_.cancelled(); }

  DeployOperations operations_;
  LaunchObserver& observer_;
  mutable std::mutex mutex_;
  DeployModel current_;  // guarded by mutex_
};

}  // namespace vantrel
