#pragma once
// The conversation Parlet shows, apart from any window: which conversation is open and
// the messages of its shown branch; sending, the answers streaming in (each tied to its
// own conversation, so switching away keeps it streaming there), stop, regenerate and
// edit (both add a version beside the old message, which stays), choosing a version,
// the reasoning clock, and saving.
//
// Saving: every message is written to the history store when it is made; a streaming
// answer at least every `kSaveEveryMs` and when it ends. A write that fails is kept in
// memory and tried again every `kRetryEveryMs` (Tick); meanwhile store_error() holds the
// cause, and nothing is built on an unsaved message: a question is not sent before the
// conversation and the question are stored (Send answers kNotSaved and the caller keeps
// the text), and regenerate, edit and versions need the message's id.
//
// The controller runs on one thread. Its backend starts and stops streamed chats and
// reports their replies back through OnReply and OnReplyEnd (also from within StopChat).
// The clock is injected.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_stream.h"
#include "history_store.h"
#include "ollama_api.h"
#include "parlet_config.h"

namespace parlet {

// ChatFailure (ollama_api.h) as stored in StoredMessage::error.
std::string_view FailureCode(ChatFailure failure);
// kNone for an empty or unknown code (older files stored a text instead).
ChatFailure FailureFromCode(std::string_view code);

// How a streamed chat ended.
struct ChatEnd {
  std::optional<ChatDone> done;  // the closing object arrived
  bool stopped = false;          // the user stopped it
  ChatFailure failure = ChatFailure::kNone;
  std::string detail;  // the server's or the network's words
};

struct ChatRequest {
  nlohmann::json body;  // POST /api/chat
  ReplyStart start = ReplyStart::kAnswer;
};

class ChatBackend {
 public:
  virtual ~ChatBackend() = default;
  virtual void StartChat(uint64_t stream, const ChatRequest& request) = 0;
  // Ends the stream; its OnReplyEnd (stopped) may come from within this call.
  virtual void StopChat(uint64_t stream) = 0;
};

class ConversationObserver {
 public:
  virtual ~ConversationObserver() = default;
  virtual void ConversationsChanged() {}         // the list: titles, order, streaming marks
  virtual void ConversationShown() {}            // the shown messages were replaced whole
  virtual void MessagesChanged(size_t first) {}  // messages from `first` on changed, added or went
  virtual void MessageUpdated(size_t index) {}   // one message's text or state changed
  virtual void StreamingChanged() {}             // the shown conversation began or ended an answer
  virtual void StoreStateChanged() {}            // store_error() was set or cleared
  virtual void AnswerFailed(ChatFailure failure, const std::string& model) {}
};

struct ShownMessage {
  StoredMessage message;
  int version = 1;  // among its siblings (earlier answers or questions)
  int versions = 1;
  int64_t previous_version = 0;
  int64_t next_version = 0;
  uint64_t stream = 0;         // the answer stream that wrote it (0: none this session)
  bool streaming = false;      // the answer is coming in
  bool reasoning_now = false;  // its reasoning is coming in
  int64_t reasoning_started_ms = -1;
  bool unsaved = false;  // its latest text is not in the store yet
};

struct ConversationClock {
  std::function<int64_t()> steady_ms;
  std::function<int64_t()> epoch_seconds;
};

// A title from the first question: its first line, spaces collapsed, at most 24
// characters (an ellipsis when cut).
std::string TitleFromQuestion(std::string_view question);

class ConversationController {
 public:
  static constexpr int64_t kSaveEveryMs = 750;
  static constexpr int64_t kRetryEveryMs = 3000;

  ConversationController(HistoryStore& store, ChatBackend& backend, ConversationObserver& observer,
                         ConversationClock clock);
  ~ConversationController();
  ConversationController(const ConversationController&) = delete;
  ConversationController& operator=(const ConversationController&) = delete;

  // What requests carry; the model's traits decide "think" and where replies start.
  void SetChatOptions(const ChatSettings& settings, int num_ctx);
  void SetModelTraits(const std::string& model, ModelTraits traits);

  const std::vector<ConversationSummary>& conversations() const { return conversations_; }
  bool IsStreaming(int64_t conversation) const;
  int64_t current() const { return current_; }  // 0: a new conversation, not stored yet
  const std::string& title() const { return title_; }
  const std::vector<ShownMessage>& messages() const { return messages_; }
  bool streaming() const { return IsStreaming(current_) && current_ != 0; }
  const StoreError& store_error() const { return store_error_; }
  bool has_unsaved() const;

  void ReloadConversations();
  void NewConversation();
  void Open(int64_t conversation);
  bool Rename(int64_t conversation, const std::string& title);
  // Stops its answer first.
  bool Delete(int64_t conversation);

  enum class SendResult { kSent, kEmpty, kBusy, kNoModel, kNotSaved, kNotPossible };
  SendResult Send(const std::string& text, const std::string& model);
  // A new version of the question at `index` (the old one stays), then its answer.
  SendResult Edit(size_t index, const std::string& text, const std::string& model);
  // A new version of the answer at `index`.
  SendResult Regenerate(size_t index, const std::string& model);
  // Shows the sibling `message_id` of the message at `index` and the branch under it.
  bool ShowVersion(size_t index, int64_t message_id);
  // The shown conversation's answer.
  void Stop();

  // Every conversation's messages whose text has `query` (history_store.h).
  std::vector<SearchHit> Search(const std::string& query, size_t limit) {
    return store_.Search(query, limit);
  }
  // Opens the conversation with the versions that lead to the message chosen, so that it
  // is shown; its index, or none when it is not there (or the choice cannot be stored).
  std::optional<size_t> Reveal(int64_t conversation, int64_t message_id);
  // The branch a conversation shows (for export), without opening it.
  std::vector<StoredMessage> ShownMessagesOf(int64_t conversation);
  // Saves what is due and tries failed writes again.
  void Tick();

  void OnReply(uint64_t stream, const ReplyDelta& delta);
  void OnReplyEnd(uint64_t stream, const ChatEnd& end);

 private:
  struct Answer {
    int64_t conversation = 0;
    StoredMessage message;
    ReplyText reply;
    int64_t first_reply_ms = -1;
    int64_t reasoning_started_ms = -1;
    int64_t reasoning_ended_ms = -1;
    int64_t saved_ms = 0;
    bool dirty = false;   // changed since the last save
    bool failed = false;  // the last save failed
  };
  // A finished answer whose latest state is not in the store (not appended yet when its
  // id is 0).
  struct Pending {
    int64_t conversation = 0;
    StoredMessage message;
    uint64_t stream = 0;
  };

  void LoadShown();
  SendResult Ask(const std::string& text, const std::string& model, size_t keep, int64_t parent);
  void StartAnswer(const std::string& model, int64_t question_id);
  bool Save(int64_t conversation, StoredMessage& message);
  void SaveAnswer(Answer& answer);
  void RetryPending();
  void UpdateStoreError();
  void Mirror(uint64_t stream, const Answer& answer);
  ShownMessage* ShownFor(uint64_t stream, size_t* index);
  std::vector<ChatTurn> TurnsUpTo(size_t count) const;

  HistoryStore& store_;
  ChatBackend& backend_;
  ConversationObserver& observer_;
  ConversationClock clock_;
  ChatSettings settings_;
  int num_ctx_ = 8192;
  std::map<std::string, ModelTraits> traits_;

  std::vector<ConversationSummary> conversations_;
  int64_t current_ = 0;
  std::string title_;
  std::vector<ShownMessage> messages_;

  uint64_t next_stream_ = 1;
  std::map<uint64_t, Answer> answers_;
  std::vector<Pending> pending_;
  StoreError store_error_;
  int64_t last_retry_ms_ = 0;
};

}  // namespace parlet
