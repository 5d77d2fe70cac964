#pragma once
// Parlet's window: the conversations on the left ("新对话", rename and delete from the
// context menu), the open conversation on the right with the model picker and the
// settings, the question box with "发送" / "停止". It streams the answer from Ollama,
// re-rendering it at most every 80 ms, and keeps every message in the history store.
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "history_store.h"
#include "ollama_client.h"
#include "parlet_config.h"
#include "think_splitter.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace parlet {

class MessageView;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(ConfigFile& config, ConfigState config_state, std::unique_ptr<HistoryStore> store,
             const QString& store_error, OllamaClient& client);
  ~MainWindow() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildSidebar();
  QWidget* BuildChatPane();
  void ApplyStyle();

  void RefreshModels();
  void ModelChosen();
  std::string CurrentModel() const;

  void ReloadConversationList();
  void OpenConversation(int64_t id);
  void NewConversation();
  void RenameConversation(int64_t id);
  void DeleteConversation(int64_t id);
  void ShowConversationMenu(const QPoint& at);

  void SendOrStop();
  void Send(const QString& text);
  void StartAnswer();
  void OnDelta(const ReplyDelta& delta);
  void OnFinished(const ChatOutcome& outcome);
  void RenderStreaming();
  void Regenerate();
  void EditMessage(size_t index);
  void CancelEdit();
  void OpenSettings();

  MessageView* AddView(const StoredMessage& message);
  void ClearViews();
  void ShowFinished(MessageView* view, const StoredMessage& message);
  void ShowPlacement(MessageView* view, const StoredMessage& message);
  void UpdateActions();
  void ScrollToEnd(bool only_if_following);
  bool streaming() const { return stream_ != nullptr; }
  int NumCtx() const;
  static int64_t Now();

  ConfigFile& config_;
  std::unique_ptr<HistoryStore> store_;
  OllamaClient& client_;

  QListWidget* conversations_ = nullptr;
  QLabel* title_ = nullptr;
  QComboBox* models_ = nullptr;
  QLabel* notice_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* messages_layout_ = nullptr;
  QLabel* welcome_ = nullptr;
  QLabel* edit_banner_ = nullptr;
  QPushButton* cancel_edit_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QPushButton* send_ = nullptr;

  int64_t conversation_ = 0;
  std::vector<StoredMessage> messages_;
  std::vector<MessageView*> views_;
  int64_t editing_message_ = 0;
  std::map<std::string, bool> thinks_;

  QPointer<ChatStream> stream_;
  ReplyText reply_;
  QTimer render_timer_;
  QElapsedTimer thinking_clock_;
  QElapsedTimer save_clock_;
  bool thinking_started_ = false;
  bool thinking_ended_ = false;
  int thinking_seconds_ = 0;
  bool following_ = true;
};

}  // namespace parlet
