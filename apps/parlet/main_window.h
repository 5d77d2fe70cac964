#pragma once
// Parlet's window: the conversations on the left ("新对话", rename and delete from the
// context menu), the open conversation on the right with the model picker and the
// settings, the question box with "发送" / "停止". It shows what the conversation
// controller holds (conversation.h), re-rendering a streaming answer at most every
// 80 ms, and says in words what the controller reports as causes.
#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "conversation.h"
#include "history_store.h"
#include "ollama_client.h"
#include "parlet_config.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace parlet {

class MessageList;
class MessageView;

class MainWindow : public QMainWindow, private ConversationObserver {
  Q_OBJECT
 public:
  MainWindow(ConfigFile& config, ConfigState config_state, std::unique_ptr<HistoryStore> store,
             const QString& store_notice, OllamaClient& client);
  ~MainWindow() override;

  // Another start of Parlet asked for this window: to the front, with config.json's model.
  void Summon();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ConversationObserver
  void ConversationsChanged() override;
  void ConversationShown() override;
  void MessagesChanged(size_t first) override;
  void MessageUpdated(size_t index) override;
  void StreamingChanged() override;
  void StoreStateChanged() override;
  void AnswerFailed(ChatFailure failure, const std::string& model) override;

  QWidget* BuildSidebar();
  QWidget* BuildChatPane();
  void ApplyStyle();

  // Asks Ollama for its models; `prefer_config` picks config.json's model over the shown
  // conversation's.
  void RefreshModels(bool prefer_config = false);
  void ModelsArrived(const std::vector<std::string>& names, const std::string& error, bool prefer_config);
  void RetryCountdown();
  void ModelChosen();
  std::string CurrentModel() const;
  int NumCtx() const;

  void RunSearch();
  void OpenHit(int row);
  void Export(int64_t id, bool markdown);
  void CopyLastAnswer();
  void EditLastQuestion();
  void RenameConversation(int64_t id);
  void DeleteConversation(int64_t id);
  void ShowConversationMenu(const QPoint& at);

  void SendOrStop();
  void Regenerate(size_t index);
  void EditMessage(size_t index);
  void CancelEdit();
  void OpenSettings();
  void ShowNotices();
  // Explains a refused send; false when the text should stay in the box.
  bool Refused(ConversationController::SendResult result);

  MessageView* MakeView(size_t index);
  void ShowMessage(MessageView* view, size_t index);
  int EstimateHeight(size_t index, int width) const;
  void RenderPending();
  void UpdateActions();
  void ShowVersion(size_t index, int step);
  void ShowPlacement(uint64_t stream);

  ConfigFile& config_;
  std::unique_ptr<HistoryStore> store_;
  OllamaClient& client_;
  QString store_notice_;   // the history could not be opened
  QString ollama_notice_;  // Ollama could not be reached, or the model went
  QString config_notice_;

  QListWidget* conversations_ = nullptr;
  QLineEdit* search_ = nullptr;
  QListWidget* hits_ = nullptr;
  std::vector<SearchHit> found_;
  QTimer search_timer_;
  QString highlight_;  // the search term marked in the shown conversation
  size_t highlight_index_ = SIZE_MAX;
  QLabel* title_ = nullptr;
  QComboBox* models_ = nullptr;
  QToolButton* export_ = nullptr;
  QLabel* notice_ = nullptr;
  MessageList* list_ = nullptr;
  QLabel* welcome_ = nullptr;
  QLabel* edit_banner_ = nullptr;
  QPushButton* cancel_edit_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QPushButton* send_ = nullptr;

  std::set<size_t> pending_render_;
  std::map<uint64_t, QString> placements_;  // where the model ran, by the answer stream
  QTimer render_timer_;
  QTimer tick_timer_;
  QTimer retry_timer_;  // while Ollama cannot be reached: one tick a second
  int retry_in_seconds_ = 0;
  bool ollama_down_ = false;
  std::vector<std::string> available_;  // the chat models Ollama listed last
  std::map<std::string, ModelTraits> traits_;
  size_t editing_ = SIZE_MAX;  // the question being edited

  // Last: it reports to this window until it goes.
  std::unique_ptr<ConversationController> conversation_;
};

}  // namespace parlet
