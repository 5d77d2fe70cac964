/*
 * Keeps the shown conversation and its streaming answers in step with the history store. Send,
 * Edit and Regenerate go through StartAnswer, which stores an empty answer, appends it to
 * messages_ and starts a backend stream keyed by a fresh number in answers_. OnReply copies each
 * delta into its Answer, saves at most every kSaveEveryMs and mirrors it into the shown message,
 * while Tick writes what is due. OnReplyEnd removes the Answer and saves the final text, moving it
 * to pending_ when that write fails. LoadShown rebuilds messages_ from the store, then overlays
 * pending_ and answers_, which are newer than the stored rows.
 */
#include "conversation.h"

#include <algorithm>
#include <utility>

#include "ollama_api.h"

namespace parlet {
namespace {

// Counted in characters, not bytes: only UTF-8 lead bytes count, and a space between words counts
// as one.
constexpr size_t kTitleCharacters = 24;

struct FailureName {
  ChatFailure failure;
  std::string_view code;
};
// FailureCode and FailureFromCode search this table in both directions, so each failure and code
// must appear once; kNone has no entry and maps to an empty code.
constexpr FailureName kFailureNames[] = {
    {ChatFailure::kModelMissing, "model-missing"},
    {ChatFailure::kUnreachable, "unreachable"},
    {ChatFailure::kCutOff, "cut-off"},
    {ChatFailure::kMemory, "memory"},
    {ChatFailure::kServer, "server"},
};

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool HasText(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return !IsSpace(c); });
}

// Rounds to the nearest second and gives 0 for an unset start (-1) or an end before the start:
// from 1000 to 2600 gives (1600 + 500) / 1000 = 2.
int Seconds(int64_t from_ms, int64_t to_ms) {
  return from_ms < 0 ? 0 : static_cast<int>((std::max<int64_t>(to_ms - from_ms, 0) + 500) / 1000);
}

}  // namespace

std::string_view FailureCode(ChatFailure failure) {
  for (const FailureName& name : kFailureNames) {
    if (name.failure == failure) return name.code;
  }
  return {};
}

ChatFailure FailureFromCode(std::string_view code) {
  for (const FailureName& name : kFailureNames) {
    if (name.code == code) return name.failure;
  }
  return ChatFailure::kNone;
}

// Leading whitespace is skipped, and a run of spaces becomes one space written only before the
// next visible character, so trailing spaces never show.
std::string TitleFromQuestion(std::string_view question) {
  std::string title;
  size_t characters = 0;
  bool space = false;
  bool cut = false;
  size_t i = 0;
  while (i < question.size() && IsSpace(static_cast<unsigned char>(question[i]))) ++i;
  for (; i < question.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(question[i]);
    if (c == '\n') break;
    if (IsSpace(c)) {
      space = true;
      continue;
    }
    // A byte 10xxxxxx continues a UTF-8 character and is copied uncounted; a cut happens only at a
    // lead byte, so a multi-byte character is never split.
    const bool starts_character = (c & 0xC0) != 0x80;
    if (starts_character) {
      // The pending space needs room too: with 23 characters written and a space before the next
      // word, 23 + 1 >= 24 cuts, so a title never ends in a space.
      if (characters + (space ? 1 : 0) >= kTitleCharacters) {
        cut = true;
        break;
      }
      if (space) {
        title += ' ';
        ++characters;
      }
      space = false;
      ++characters;
    }
    title += static_cast<char>(c);
  }
  // The ellipsis also marks visible text after the first line; a rest of only whitespace does not
  // count.
  if (cut || (i < question.size() && HasText(std::string(question.substr(i))))) title += "…";
  return title;
}

ConversationController::ConversationController(HistoryStore& store, ChatBackend& backend,
                                               ConversationObserver& observer, ConversationClock clock)
    : store_(store), backend_(backend), observer_(observer), clock_(std::move(clock)) {
  conversations_ = store_.Conversations();
}

// Swapping answers_ out first means an OnReplyEnd that StopChat delivers from within the call
// finds no Answer and does nothing; the answers are saved as stopped here instead.
ConversationController::~ConversationController() {
  // The observer may be going too: save what came in, silently, then close the streams.
  std::map<uint64_t, Answer> answers;
  answers.swap(answers_);
  for (auto& [stream, answer] : answers) {
    answer.message.stopped = true;
    Save(answer.conversation, answer.message);
  }
  for (auto& entry : pending_) Save(entry.conversation, entry.message);
  for (const auto& entry : answers) backend_.StopChat(entry.first);
}

void ConversationController::SetChatOptions(const ChatSettings& settings, int num_ctx) {
  settings_ = settings;
  num_ctx_ = num_ctx;
}

void ConversationController::SetModelTraits(const std::string& model, ModelTraits traits) {
  traits_[model] = traits;
}

bool ConversationController::IsStreaming(int64_t conversation) const {
  return std::any_of(answers_.begin(), answers_.end(),
                     [conversation](const auto& entry) { return entry.second.conversation == conversation; });
}

// Unsaved means a finished answer waiting in pending_ or a streaming answer whose last save
// failed.
bool ConversationController::has_unsaved() const {
  return !pending_.empty() ||
         std::any_of(answers_.begin(), answers_.end(), [](const auto& entry) { return entry.second.failed; });
}

void ConversationController::ReloadConversations() {
  conversations_ = store_.Conversations();
  observer_.ConversationsChanged();
}

void ConversationController::NewConversation() {
  current_ = 0;
  title_.clear();
  messages_.clear();
  observer_.ConversationShown();
  observer_.StreamingChanged();
}

void ConversationController::Open(int64_t conversation) {
  const auto found =
      std::find_if(conversations_.begin(), conversations_.end(),
                   [conversation](const ConversationSummary& s) { return s.id == conversation; });
  if (found == conversations_.end()) return;
  current_ = conversation;
  title_ = found->title;
  LoadShown();
  observer_.ConversationShown();
  observer_.StreamingChanged();
}

void ConversationController::LoadShown() {
  messages_.clear();
  if (current_ == 0) return;
  const std::vector<StoredMessage> stored = store_.Messages(current_);
  const std::vector<BranchEntry> branch = ShownBranch(stored);
  messages_.reserve(branch.size() + 1);
  for (const BranchEntry& entry : branch) {
    ShownMessage shown;
    shown.message = stored[entry.index];
    shown.version = entry.version;
    shown.versions = entry.versions;
    shown.previous_version = entry.previous_version;
    shown.next_version = entry.next_version;
    messages_.push_back(std::move(shown));
  }
  // What is newer in memory than in the store: answers streaming, writes that failed.
  auto overlay = [this](const StoredMessage& message, uint64_t stream, bool streaming, bool unsaved) {
    for (ShownMessage& shown : messages_) {
      if (message.id != 0 && shown.message.id == message.id) {
        shown.message = message;
        shown.stream = stream;
        shown.streaming = streaming;
        shown.unsaved = unsaved;
        return;
      }
    }
    const int64_t last = messages_.empty() ? 0 : messages_.back().message.id;
    if (message.id == 0 && message.parent_id == last) {
      ShownMessage shown;
      shown.message = message;
      shown.stream = stream;
      shown.streaming = streaming;
      shown.unsaved = true;
      messages_.push_back(std::move(shown));
    }
  };
  for (const Pending& entry : pending_) {
    if (entry.conversation == current_) overlay(entry.message, entry.stream, false, true);
  }
  for (const auto& [stream, answer] : answers_) {
    if (answer.conversation != current_) continue;
    // A streaming answer counts as unsaved while its last write failed or it has no id yet.
    overlay(answer.message, stream, true, answer.failed || answer.message.id == 0);
    size_t index = 0;
    if (ShownMessage* shown = ShownFor(stream, &index)) {
      shown->reasoning_now = answer.reasoning_started_ms >= 0 && answer.reasoning_ended_ms < 0;
      shown->reasoning_started_ms = answer.reasoning_started_ms;
    }
  }
}

bool ConversationController::Rename(int64_t conversation, const std::string& title) {
  if (conversation <= 0 || title.empty()) return false;
  if (!store_.RenameConversation(conversation, title)) {
    store_error_ = store_.last_error();
    observer_.StoreStateChanged();
    return false;
  }
  if (conversation == current_) title_ = title;
  ReloadConversations();
  return true;
}

bool ConversationController::Delete(int64_t conversation) {
  if (conversation <= 0) return false;
  std::vector<uint64_t> streams;
  // Answers are erased before StopChat, so a stopped reply delivered from inside StopChat finds no
  // Answer and is not saved into the conversation being deleted.
  for (auto it = answers_.begin(); it != answers_.end();) {
    if (it->second.conversation == conversation) {
      streams.push_back(it->first);
      it = answers_.erase(it);
    } else {
      ++it;
    }
  }
  for (uint64_t stream : streams) backend_.StopChat(stream);
  std::erase_if(pending_, [conversation](const Pending& p) { return p.conversation == conversation; });
  const bool deleted = store_.DeleteConversation(conversation);
  if (!deleted) store_error_ = store_.last_error();
  UpdateStoreError();
  if (conversation == current_) NewConversation();
  ReloadConversations();
  return deleted;
}

ConversationController::SendResult ConversationController::Send(const std::string& text,
                                                                const std::string& model) {
  // The last shown message has no id when its write failed; nothing may be built on it, so pending
  // writes are retried first and the send is refused if it is still unsaved.
  if (!messages_.empty() && messages_.back().message.id == 0) {
    RetryPending();
    if (messages_.back().message.id == 0) {
      observer_.StoreStateChanged();
      return SendResult::kNotSaved;
    }
  }
  const int64_t parent = messages_.empty() ? 0 : messages_.back().message.id;
  return Ask(text, model, messages_.size(), parent);
}

ConversationController::SendResult ConversationController::Edit(size_t index, const std::string& text,
                                                                const std::string& model) {
  if (index >= messages_.size() || messages_[index].message.role != "user" ||
      messages_[index].message.id <= 0) {
    return SendResult::kNotPossible;
  }
  // Keeping the messages before index and reusing the old question's parent makes the new question
  // a sibling of the old one.
  return Ask(text, model, index, messages_[index].message.parent_id);
}

ConversationController::SendResult ConversationController::Regenerate(size_t index,
                                                                      const std::string& model) {
  if (index >= messages_.size() || index == 0) return SendResult::kNotPossible;
  const StoredMessage& answer = messages_[index].message;
  const StoredMessage& question = messages_[index - 1].message;
  // Only an assistant message that directly answers the stored question before it qualifies, since
  // the new answer hangs under that question's id.
  if (answer.role != "assistant" || answer.id <= 0 || question.id <= 0 || answer.parent_id != question.id) {
    return SendResult::kNotPossible;
  }
  if (streaming()) return SendResult::kBusy;
  if (model.empty()) return SendResult::kNoModel;
  const int64_t question_id = question.id;
  // Dropping the old answer and all after it leaves the question last, so StartAnswer sends the
  // turns up to it and appends the new answer after it.
  messages_.resize(index);
  StartAnswer(model, question_id);
  // The new answer is the latest of its versions: read them back for the numbers.
  LoadShown();
  observer_.MessagesChanged(index);
  observer_.StreamingChanged();
  ReloadConversations();
  return SendResult::kSent;
}

ConversationController::SendResult ConversationController::Ask(const std::string& text,
                                                               const std::string& model, size_t keep,
                                                               int64_t parent) {
  if (!HasText(text)) return SendResult::kEmpty;
  if (model.empty()) return SendResult::kNoModel;
  if (streaming()) return SendResult::kBusy;
  const int64_t now = clock_.epoch_seconds();
  // The conversation is created only now, titled from this first question; if that fails, current_
  // stays 0 and the caller keeps the text.
  if (current_ == 0) {
    const std::string title = TitleFromQuestion(text);
    const int64_t id = store_.CreateConversation(title, model, now);
    if (id == 0) {
      store_error_ = store_.last_error();
      observer_.StoreStateChanged();
      return SendResult::kNotSaved;
    }
    current_ = id;
    title_ = title;
  }
  StoredMessage question;
  question.role = "user";
  question.content = text;
  question.model = model;
  question.parent_id = parent;
  if (!store_.AppendMessage(current_, question, now)) {
    store_error_ = store_.last_error();
    observer_.StoreStateChanged();
    // The list is reloaded even on failure, because a conversation may have just been created
    // above.
    ReloadConversations();
    return SendResult::kNotSaved;
  }
  UpdateStoreError();
  // keep below the count means an edit: the old question's branch is cut from view, and LoadShown
  // afterwards reads back the new sibling's version numbers.
  const bool new_version = keep < messages_.size();
  messages_.resize(keep);
  ShownMessage shown;
  shown.message = question;
  messages_.push_back(std::move(shown));
  StartAnswer(model, question.id);
  if (new_version) LoadShown();
  observer_.MessagesChanged(keep);
  observer_.StreamingChanged();
  ReloadConversations();
  return SendResult::kSent;
}

void ConversationController::StartAnswer(const std::string& model, int64_t question_id) {
  // Turns are taken before the empty answer is appended, so the request ends with the question;
  // TurnsUpTo skips assistant messages with no visible text.
  const std::vector<ChatTurn> turns = TurnsUpTo(messages_.size());
  const uint64_t stream = next_stream_++;
  Answer answer;
  answer.conversation = current_;
  answer.message.role = "assistant";
  answer.message.model = model;
  answer.message.parent_id = question_id;
  answer.message.num_ctx = num_ctx_;
  answer.saved_ms = clock_.steady_ms();
  // The empty answer is written at once; if that fails it streams anyway, marked failed so the
  // next save attempt retries it.
  answer.failed = !Save(current_, answer.message);
  ShownMessage shown;
  shown.message = answer.message;
  shown.stream = stream;
  shown.streaming = true;
  shown.unsaved = answer.failed;
  messages_.push_back(std::move(shown));

  const auto traits = traits_.find(model);
  const ModelTraits known = traits == traits_.end() ? ModelTraits{} : traits->second;
  ChatRequest request;
  request.body = BuildChatRequest(model, turns, settings_, num_ctx_, known.thinking_capability);
  // A model known to reason but without the thinking capability is parsed as reasoning from its
  // first byte; every other model starts as answer text.
  request.start = known.reasons && !known.thinking_capability ? ReplyStart::kReasoning : ReplyStart::kAnswer;
  // Registered before StartChat, so a reply or end reported during that call still finds its
  // Answer.
  answers_.emplace(stream, std::move(answer));
  backend_.StartChat(stream, request);
}

std::vector<ChatTurn> ConversationController::TurnsUpTo(size_t count) const {
  std::vector<ChatTurn> turns;
  turns.reserve(count);
  for (size_t i = 0; i < count && i < messages_.size(); ++i) {
    const StoredMessage& message = messages_[i].message;
    if (message.role == "assistant" && !HasText(message.content)) continue;
    turns.push_back({message.role, message.content});
  }
  return turns;
}

bool ConversationController::ShowVersion(size_t index, int64_t message_id) {
  // Only the neighbouring versions of a shown message may be chosen, and not while the shown
  // conversation streams.
  if (index >= messages_.size() || message_id <= 0 || streaming()) return false;
  const ShownMessage& shown = messages_[index];
  if (message_id != shown.previous_version && message_id != shown.next_version) return false;
  if (!store_.ChooseMessage(current_, message_id)) {
    store_error_ = store_.last_error();
    observer_.StoreStateChanged();
    return false;
  }
  LoadShown();
  observer_.MessagesChanged(index);
  return true;
}

std::optional<size_t> ConversationController::Reveal(int64_t conversation, int64_t message_id) {
  // A streaming conversation is opened first and its choices are left as they are, so its
  // streaming answer stays on the shown branch.
  if (IsStreaming(conversation) && conversation != current_) Open(conversation);
  const std::vector<StoredMessage> stored = store_.Messages(conversation);
  // From the message up to the first question: each must be its siblings' choice.
  std::map<int64_t, const StoredMessage*> by_id;
  for (const StoredMessage& message : stored) by_id[message.id] = &message;
  bool changed = false;
  // Walks parent links from the message up to a root (parent 0), storing each unchosen message as
  // its siblings' choice; an id missing from the store gives none.
  for (int64_t id = message_id; id != 0;) {
    const auto found = by_id.find(id);
    if (found == by_id.end()) return std::nullopt;
    if (!found->second->chosen && !IsStreaming(conversation)) {
      if (!store_.ChooseMessage(conversation, id)) {
        store_error_ = store_.last_error();
        observer_.StoreStateChanged();
        return std::nullopt;
      }
      changed = true;
    }
    id = found->second->parent_id;
  }
  if (conversation != current_ || changed) {
    current_ = 0;  // reopened below even when it is the current one
    ReloadConversations();
    Open(conversation);
  }
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (messages_[i].message.id == message_id) return i;
  }
  return std::nullopt;
}

std::vector<StoredMessage> ConversationController::ShownMessagesOf(int64_t conversation) {
  // The open conversation is read from memory, so streaming or unsaved text is included; any other
  // comes from the store's shown branch.
  if (conversation == current_) {
    std::vector<StoredMessage> shown;
    for (const ShownMessage& message : messages_) shown.push_back(message.message);
    return shown;
  }
  const std::vector<StoredMessage> stored = store_.Messages(conversation);
  std::vector<StoredMessage> shown;
  for (const BranchEntry& entry : ShownBranch(stored)) shown.push_back(stored[entry.index]);
  return shown;
}

void ConversationController::Stop() {
  for (const auto& [stream, answer] : answers_) {
    // Ask and Regenerate refuse while the shown conversation streams, so a conversation has at
    // most one Answer and the first match is it.
    if (answer.conversation == current_ && current_ != 0) {
      const uint64_t id = stream;  // StopChat may end the answer (and erase it) at once
      backend_.StopChat(id);
      return;
    }
  }
}

// Unknown streams are ignored, which covers replies for answers already ended, deleted or dropped
// by the destructor.
void ConversationController::OnReply(uint64_t stream, const ReplyDelta& delta) {
  const auto found = answers_.find(stream);
  if (found == answers_.end()) return;
  Answer& answer = found->second;
  const int64_t now = clock_.steady_ms();
  if (answer.first_reply_ms < 0) answer.first_reply_ms = now;
  answer.reply.Apply(delta);
  // When the delta reports that earlier thinking was content, the clock is cleared; when earlier
  // content was thinking, the clock starts back at the first reply.
  if (delta.thinking_was_content) {
    answer.reasoning_started_ms = answer.reasoning_ended_ms = -1;
  }
  if (delta.content_was_thinking && answer.reasoning_started_ms < 0) {
    answer.reasoning_started_ms = answer.first_reply_ms;
  }
  if (!delta.thinking.empty() && answer.reasoning_started_ms < 0) answer.reasoning_started_ms = now;
  // Reasoning ends at the first visible answer text: started at 1000 ms with content at 4200 ms,
  // thinking_seconds becomes (3200 + 500) / 1000 = 3.
  if (answer.reasoning_started_ms >= 0 && answer.reasoning_ended_ms < 0 && HasText(answer.reply.content)) {
    answer.reasoning_ended_ms = now;
  }
  answer.message.thinking = answer.reply.thinking;
  answer.message.content = answer.reply.content;
  answer.message.thinking_seconds =
      Seconds(answer.reasoning_started_ms, answer.reasoning_ended_ms >= 0 ? answer.reasoning_ended_ms : now);
  answer.dirty = true;
  // Saves are throttled: a delta within kSaveEveryMs of the last save only marks the answer dirty,
  // and Tick writes it later.
  if (now - answer.saved_ms >= kSaveEveryMs) SaveAnswer(answer);
  Mirror(stream, answer);
}

void ConversationController::OnReplyEnd(uint64_t stream, const ChatEnd& end) {
  const auto found = answers_.find(stream);
  if (found == answers_.end()) return;
  // The Answer is moved out and erased first, so a second end for the stream is ignored and
  // IsStreaming is already false when observers are told.
  Answer answer = std::move(found->second);
  answers_.erase(found);
  const int64_t now = clock_.steady_ms();
  if (answer.reasoning_started_ms >= 0 && answer.reasoning_ended_ms < 0) answer.reasoning_ended_ms = now;
  StoredMessage& message = answer.message;
  message.thinking_seconds = Seconds(answer.reasoning_started_ms, answer.reasoning_ended_ms);
  if (end.done) {
    message.eval_count = end.done->eval_count;
    message.eval_duration = end.done->eval_duration;
    message.prompt_eval_count = end.done->prompt_eval_count;
  }
  message.stopped = end.stopped;
  message.error = std::string(FailureCode(end.failure));
  message.error_detail = end.detail;
  const bool saved = Save(answer.conversation, message);
  // A failed final write moves to pending_ with its stream, so RetryPending can find the shown
  // message by stream and clear its unsaved mark.
  if (!saved) pending_.push_back({answer.conversation, message, stream});
  UpdateStoreError();
  size_t index = 0;
  if (answer.conversation == current_) {
    if (ShownMessage* shown = ShownFor(stream, &index)) {
      shown->message = message;
      shown->streaming = false;
      shown->reasoning_now = false;
      shown->unsaved = !saved;
      observer_.MessageUpdated(index);
    }
    observer_.StreamingChanged();
  }
  ReloadConversations();
  if (end.failure != ChatFailure::kNone) observer_.AnswerFailed(end.failure, message.model);
}

void ConversationController::Tick() {
  const int64_t now = clock_.steady_ms();
  for (auto& [stream, answer] : answers_) {
    // Answers whose last save failed are retried at the same pace even without new text.
    if ((answer.dirty || answer.failed) && now - answer.saved_ms >= kSaveEveryMs) {
      SaveAnswer(answer);
      Mirror(stream, answer);
    }
  }
  if (!pending_.empty() && now - last_retry_ms_ >= kRetryEveryMs) RetryPending();
}

bool ConversationController::Save(int64_t conversation, StoredMessage& message) {
  const int64_t now = clock_.epoch_seconds();
  const bool saved = message.id == 0 ? store_.AppendMessage(conversation, message, now) != 0
                                     : store_.UpdateMessage(conversation, message, now);
  // The observer hears of a failure only when its cause differs from the one held, so repeated
  // failed writes during streaming do not notify it each time.
  if (!saved && store_error_.cause != store_.last_error().cause) {
    store_error_ = store_.last_error();
    observer_.StoreStateChanged();
  }
  return saved;
}

void ConversationController::SaveAnswer(Answer& answer) {
  answer.saved_ms = clock_.steady_ms();
  const bool was_failing = answer.failed;
  answer.failed = !Save(answer.conversation, answer.message);
  // dirty follows failed: a successful save leaves nothing to write, and a failed one keeps the
  // answer due for Tick.
  answer.dirty = answer.failed;
  if (was_failing && !answer.failed) UpdateStoreError();
}

void ConversationController::RetryPending() {
  last_retry_ms_ = clock_.steady_ms();
  bool changed = false;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!Save(it->conversation, it->message)) break;  // in order: a later one may follow it
    if (it->conversation == current_) {
      size_t index = 0;
      if (ShownMessage* shown = ShownFor(it->stream, &index)) {
        // Only the id is copied, because the shown message already holds the final text from
        // OnReplyEnd.
        shown->message.id = it->message.id;
        shown->unsaved = false;
        observer_.MessageUpdated(index);
      }
    }
    it = pending_.erase(it);
    changed = true;
  }
  if (changed) UpdateStoreError();
}

void ConversationController::UpdateStoreError() {
  // The error is cleared only when nothing is unsaved, so one successful write cannot hide another
  // that still fails.
  if (has_unsaved() || !store_error_) return;
  store_error_ = {};
  observer_.StoreStateChanged();
}

void ConversationController::Mirror(uint64_t stream, const Answer& answer) {
  // Answers of other conversations update only their Answer, and LoadShown overlays them when that
  // conversation is opened.
  if (answer.conversation != current_) return;
  size_t index = 0;
  ShownMessage* shown = ShownFor(stream, &index);
  if (!shown) return;
  shown->message = answer.message;
  shown->reasoning_now = answer.reasoning_started_ms >= 0 && answer.reasoning_ended_ms < 0;
  shown->reasoning_started_ms = answer.reasoning_started_ms;
  shown->unsaved = answer.failed || answer.message.id == 0;
  observer_.MessageUpdated(index);
}

ShownMessage* ConversationController::ShownFor(uint64_t stream, size_t* index) {
  // Stream 0 marks messages no answer wrote this session, so it never matches; the search runs
  // from the end, where a streaming answer sits.
  if (stream == 0) return nullptr;
  for (size_t i = messages_.size(); i-- > 0;) {
    if (messages_[i].stream == stream) {
      *index = i;
      return &messages_[i];
    }
  }
  return nullptr;
}

}  // namespace parlet
