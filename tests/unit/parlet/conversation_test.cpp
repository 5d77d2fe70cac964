// The conversation controller over a real SQLite history and a scripted chat backend:
// what is sent, what is shown, what is stored and when, answers that keep streaming into
// their own conversation, versions instead of loss, the reasoning clock, and writes that
// fail (a read-only or full store) without losing text or acting on unsaved ids.
#include "conversation.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace parlet {
namespace {

// FakeBackend records every start and stop. When a controller is attached, StopChat ends the
// stream synchronously, so tests see a stop take effect before the call returns.
class FakeBackend : public ChatBackend {
 public:
  struct Started {
    uint64_t stream;
    ChatRequest request;
  };
  void StartChat(uint64_t stream, const ChatRequest& request) override {
    started.push_back({stream, request});
  }
  // As the network client does: the stop ends the answer at once.
  void StopChat(uint64_t stream) override {
    stopped.push_back(stream);
    if (controller) {
      ChatEnd end;
      end.stopped = true;
      controller->OnReplyEnd(stream, end);
    }
  }
  std::vector<Started> started;
  std::vector<uint64_t> stopped;
  // SetUp attaches this pointer after building the controller, and TearDown clears it before the
  // controller is destroyed.
  ConversationController* controller = nullptr;
};

// Recorder counts observer calls and keeps model names only from kModelMissing failures.
struct Recorder : ConversationObserver {
  void StreamingChanged() override { ++streaming_changes; }
  void StoreStateChanged() override { ++store_changes; }
  void AnswerFailed(ChatFailure failure, const std::string& model) override {
    if (failure == ChatFailure::kModelMissing) missing.push_back(model);
  }
  int streaming_changes = 0;
  int store_changes = 0;
  std::vector<std::string> missing;
};

ReplyDelta Thinking(const std::string& text) {
  ReplyDelta delta;
  delta.thinking = text;
  return delta;
}

ReplyDelta Content(const std::string& text) {
  ReplyDelta delta;
  delta.content = text;
  return delta;
}

// The prompt_eval_count of 42 and the eval_count are what the tests later find stored with the
// answer.
ChatEnd Done(int64_t eval_count = 10) {
  ChatEnd end;
  end.done = ChatDone();
  end.done->eval_count = eval_count;
  end.done->eval_duration = 500000000;
  end.done->prompt_eval_count = 42;
  return end;
}

class ConversationTest : public vantrel::testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    path_ = home() + "/history.sqlite3";
    StoreError error;
    store_ = HistoryStore::Open(path_, &error);
    ASSERT_TRUE(store_) << error.detail;
    // The clock gives now_ms_ in milliseconds and a wall clock of 1700000000 + now_ms_/1000 in
    // seconds. Tests advance time by raising now_ms_, then call Tick to run the due saves or
    // retries.
    controller_ = std::make_unique<ConversationController>(
        *store_, backend_, recorder_,
        ConversationClock{[this] { return now_ms_; }, [this] { return 1700000000 + now_ms_ / 1000; }});
    backend_.controller = controller_.get();
  }
  void TearDown() override {
    // The pointer is cleared first, so a StopChat reaching the backend from here on does not call
    // into the controller being destroyed.
    backend_.controller = nullptr;
    controller_.reset();
  }

  // What another process (or the next start after a kill -9) finds in the file.
  std::vector<StoredMessage> OnDisk(int64_t conversation) {
    // A second HistoryStore is opened on each call, so the result shows only what was committed to
    // the file. It is empty if the open fails.
    StoreError error;
    auto other = HistoryStore::Open(path_, &error);
    return other ? other->Messages(conversation) : std::vector<StoredMessage>{};
  }
  uint64_t LastStream() const { return backend_.started.back().stream; }
  const nlohmann::json& LastBody() const { return backend_.started.back().request.body; }
  std::vector<std::string> Contents(const nlohmann::json& body) const {
    std::vector<std::string> out;
    for (const auto& message : body["messages"]) out.push_back(message["content"]);
    return out;
  }
  void Exec(const char* sql) { sqlite3_exec(store_->connection_for_tests(), sql, nullptr, nullptr, nullptr); }
  // Answer completes the last started stream with one content delta and a normal end.
  void Answer(const std::string& text) {
    controller_->OnReply(LastStream(), Content(text));
    controller_->OnReplyEnd(LastStream(), Done());
  }

  std::string path_;
  std::unique_ptr<HistoryStore> store_;
  FakeBackend backend_;
  Recorder recorder_;
  int64_t now_ms_ = 1000;
  std::unique_ptr<ConversationController> controller_;
};

using Result = ConversationController::SendResult;

TEST_F(ConversationTest, AnAnswerStreamsIsSavedEverySecondAndEndsWithItsFigures) {
  ASSERT_EQ(controller_->Send("  你好  ", "deepseek-r1:7b"), Result::kSent);
  const int64_t id = controller_->current();
  ASSERT_NE(id, 0);
  EXPECT_EQ(controller_->title(), "你好");
  ASSERT_EQ(controller_->messages().size(), 2u);
  EXPECT_TRUE(controller_->messages()[1].streaming);
  EXPECT_TRUE(controller_->streaming());
  EXPECT_EQ(LastBody()["model"], "deepseek-r1:7b");
  // The request carries the question untrimmed, while the title is trimmed.
  EXPECT_EQ(Contents(LastBody()), std::vector<std::string>{"  你好  "});

  // Tokens come in; the file has them within a second, never later.
  controller_->OnReply(LastStream(), Content("第一"));
  // The reply is held in memory until a Tick finds a save due; 100 ms after a save, none is due
  // yet.
  EXPECT_EQ(OnDisk(id)[1].content, "");
  now_ms_ += ConversationController::kSaveEveryMs;
  controller_->Tick();
  EXPECT_EQ(OnDisk(id)[1].content, "第一");
  controller_->OnReply(LastStream(), Content("段"));
  now_ms_ += 100;
  controller_->Tick();
  EXPECT_EQ(OnDisk(id)[1].content, "第一");  // not yet due
  now_ms_ += ConversationController::kSaveEveryMs;
  controller_->Tick();
  EXPECT_EQ(OnDisk(id)[1].content, "第一段");

  controller_->OnReplyEnd(LastStream(), Done(12));
  EXPECT_FALSE(controller_->streaming());
  const StoredMessage saved = OnDisk(id)[1];
  EXPECT_EQ(saved.content, "第一段");
  EXPECT_EQ(saved.eval_count, 12);
  EXPECT_EQ(saved.prompt_eval_count, 42);
  // The test sets no context size, so the 8192 stored with the answer comes from the controller.
  EXPECT_EQ(saved.num_ctx, 8192);
  EXPECT_EQ(saved.parent_id, OnDisk(id)[0].id);

  // The next question carries the branch shown, without the reasoning.
  ASSERT_EQ(controller_->Send("再来", "deepseek-r1:7b"), Result::kSent);
  // The history sent is the shown branch's user and assistant contents plus the new question.
  EXPECT_EQ(Contents(LastBody()), (std::vector<std::string>{"  你好  ", "第一段", "再来"}));
}

TEST_F(ConversationTest, SendsThatCannotGoAreRefusedWithTheirReason) {
  // Whitespace-only text is refused first, then an empty model, then a send while the shown
  // conversation still streams. Only the one accepted send reaches the backend.
  EXPECT_EQ(controller_->Send(" \n ", "m"), Result::kEmpty);
  EXPECT_EQ(controller_->Send("q", ""), Result::kNoModel);
  ASSERT_EQ(controller_->Send("q", "m"), Result::kSent);
  EXPECT_EQ(controller_->Send("again", "m"), Result::kBusy);
  EXPECT_EQ(backend_.started.size(), 1u);
}

TEST_F(ConversationTest, ReasoningTimeIsTheTimeTheModelReasoned) {
  struct Case {
    const char* name;
    ModelTraits traits;
    bool sends_think;
    ReplyStart start;
  };
  // With the first ModelTraits field set, "think" is sent and the reply starts as an answer. With
  // only the second set, no "think" goes out and the reply starts inside the reasoning.
  const Case cases[] = {
      {"thinking capability: the server separates the reasoning", {true, true}, true, ReplyStart::kAnswer},
      {"a DeepSeek-R1 without the capability: replies start inside it",
       {false, true},
       false,
       ReplyStart::kReasoning},
      {"a model that does not reason", {false, false}, false, ReplyStart::kAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller_->NewConversation();
    controller_->SetModelTraits("m", c.traits);
    ASSERT_EQ(controller_->Send("q", "m"), Result::kSent);
    EXPECT_EQ(LastBody().contains("think"), c.sends_think);
    EXPECT_EQ(backend_.started.back().request.start, c.start);
  }

  // Loading takes 5 s, reasoning 3 s from its first word, then the answer.
  controller_->NewConversation();
  controller_->SetModelTraits("r1", {false, true});
  ASSERT_EQ(controller_->Send("q", "r1"), Result::kSent);
  // The 5 s of loading are not counted. Reasoning runs from the first thinking word (6000 ms) to
  // the first non-blank content (9000 ms), which gives 3 s, and the 4 s of answering after it are
  // not counted either.
  now_ms_ += 5000;
  controller_->OnReply(LastStream(), Thinking("想"));
  EXPECT_TRUE(controller_->messages()[1].reasoning_now);
  now_ms_ += 3000;
  controller_->OnReply(LastStream(), Content("\n\n"));  // blank lines do not end it
  EXPECT_TRUE(controller_->messages()[1].reasoning_now);
  controller_->OnReply(LastStream(), Content("答"));
  EXPECT_FALSE(controller_->messages()[1].reasoning_now);
  now_ms_ += 4000;
  controller_->OnReplyEnd(LastStream(), Done());
  EXPECT_EQ(controller_->messages()[1].message.thinking_seconds, 3);

  // Reasoning found only at "</think>" began with the first word of the reply.
  ASSERT_EQ(controller_->Send("q2", "r1"), Result::kSent);
  controller_->OnReply(LastStream(), Content("先想"));
  now_ms_ += 2000;
  // content_was_thinking moves the earlier content "先想" into thinking ahead of "再想". The clock
  // starts at that first word, so 2 s are counted.
  ReplyDelta closed = Content("答");
  closed.content_was_thinking = true;
  closed.thinking = "再想";
  controller_->OnReply(LastStream(), closed);
  controller_->OnReplyEnd(LastStream(), Done());
  EXPECT_EQ(controller_->messages()[3].message.thinking, "先想再想");
  EXPECT_EQ(controller_->messages()[3].message.thinking_seconds, 2);
}

// Replies are routed by stream id to the conversation that asked. B can be sent while A still
// streams, and A is never stopped.
TEST_F(ConversationTest, SwitchingAwayKeepsTheAnswerStreamingIntoItsOwnConversation) {
  ASSERT_EQ(controller_->Send("A 的问题", "m"), Result::kSent);
  const int64_t a = controller_->current();
  const uint64_t stream = LastStream();
  controller_->OnReply(stream, Content("A1"));

  controller_->NewConversation();
  ASSERT_EQ(controller_->Send("B 的问题", "m"), Result::kSent);  // A's answer does not block B
  const int64_t b = controller_->current();
  controller_->OnReply(stream, Content("A2"));
  EXPECT_TRUE(controller_->IsStreaming(a));
  ASSERT_EQ(controller_->messages().size(), 2u);
  EXPECT_EQ(controller_->messages()[1].message.content, "");  // B's own answer, untouched
  EXPECT_TRUE(backend_.stopped.empty());

  // Opening A shows the text that arrived while it was hidden, still marked as streaming.
  controller_->Open(a);
  ASSERT_EQ(controller_->messages().size(), 2u);
  EXPECT_EQ(controller_->messages()[1].message.content, "A1A2");
  EXPECT_TRUE(controller_->messages()[1].streaming);
  EXPECT_TRUE(controller_->streaming());

  controller_->Open(b);
  controller_->OnReply(stream, Content("A3"));
  controller_->OnReplyEnd(stream, Done());
  EXPECT_FALSE(controller_->IsStreaming(a));
  EXPECT_EQ(OnDisk(a)[1].content, "A1A2A3");
  EXPECT_EQ(controller_->messages()[0].message.content, "B 的问题");

  // Stop acts on the shown conversation's answer only.
  controller_->Stop();
  ASSERT_EQ(backend_.stopped.size(), 1u);
  EXPECT_EQ(backend_.stopped[0], LastStream());
  EXPECT_TRUE(OnDisk(b)[1].stopped);
}

TEST_F(ConversationTest, RegenerateAndEditKeepTheEarlierVersions) {
  ASSERT_EQ(controller_->Send("q1", "m"), Result::kSent);
  Answer("a1");
  ASSERT_EQ(controller_->Send("q2", "m"), Result::kSent);
  Answer("a2");
  const int64_t id = controller_->current();

  // Regenerate takes an index into the shown messages. The old answer is left out of the request
  // but kept on disk, which makes five rows: q1, a1, q2, a2 and a2 again.
  ASSERT_EQ(controller_->Regenerate(3, "m"), Result::kSent);
  EXPECT_EQ(Contents(LastBody()), (std::vector<std::string>{"q1", "a1", "q2"}));
  Answer("a2 again");
  ASSERT_EQ(controller_->messages().size(), 4u);
  EXPECT_EQ(controller_->messages()[3].message.content, "a2 again");
  EXPECT_EQ(controller_->messages()[3].version, 2);
  EXPECT_EQ(controller_->messages()[3].versions, 2);
  EXPECT_EQ(OnDisk(id).size(), 5u);  // nothing went

  // ‹ back to the first answer; the choice is stored.
  ASSERT_TRUE(controller_->ShowVersion(3, controller_->messages()[3].previous_version));
  EXPECT_EQ(controller_->messages()[3].message.content, "a2");
  EXPECT_EQ(controller_->messages()[3].version, 1);
  controller_->Open(id);
  EXPECT_EQ(controller_->messages()[3].message.content, "a2");

  // Editing the first question branches from the top; the history sent is the new branch.
  ASSERT_EQ(controller_->Edit(0, "q1 edited", "m"), Result::kSent);
  EXPECT_EQ(Contents(LastBody()), std::vector<std::string>{"q1 edited"});
  Answer("b1");
  ASSERT_EQ(controller_->messages().size(), 2u);
  EXPECT_EQ(controller_->messages()[0].version, 2);
  ASSERT_TRUE(controller_->ShowVersion(0, controller_->messages()[0].previous_version));
  ASSERT_EQ(controller_->messages().size(), 4u);  // the old branch, whole, with its choice
  EXPECT_EQ(controller_->messages()[3].message.content, "a2");
  EXPECT_EQ(OnDisk(id).size(), 7u);

  // Neither acts on what is not a saved message of the right kind.
  EXPECT_EQ(controller_->Regenerate(0, "m"), Result::kNotPossible);
  EXPECT_EQ(controller_->Edit(1, "x", "m"), Result::kNotPossible);
  EXPECT_EQ(controller_->Regenerate(9, "m"), Result::kNotPossible);
  EXPECT_FALSE(controller_->ShowVersion(3, 123456));
}

TEST_F(ConversationTest, ASearchHitInAnEarlierVersionIsShownWithTheVersionsLeadingToIt) {
  ASSERT_EQ(controller_->Send("q1", "m"), Result::kSent);
  Answer("古老的回答：月亮");
  const int64_t first = controller_->current();
  const int64_t old_answer = controller_->messages()[1].message.id;
  ASSERT_EQ(controller_->Regenerate(1, "m"), Result::kSent);
  Answer("新的回答：太阳");
  controller_->NewConversation();
  ASSERT_EQ(controller_->Send("another", "m"), Result::kSent);
  Answer("x");

  // The hit lies only in the hidden first version. Reveal opens its conversation, selects the
  // versions leading to it and returns its index, while an unknown message id gives no index.
  const auto hits = controller_->Search("月亮", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].message_id, old_answer);
  const std::optional<size_t> index = controller_->Reveal(hits[0].conversation_id, hits[0].message_id);
  ASSERT_TRUE(index);
  EXPECT_EQ(controller_->current(), first);
  EXPECT_EQ(controller_->messages()[*index].message.content, "古老的回答：月亮");
  EXPECT_EQ(controller_->messages()[*index].version, 1);
  EXPECT_FALSE(controller_->Reveal(first, 999999));

  // Export reads the branch shown, also of a conversation that is not open.
  const auto branch = controller_->ShownMessagesOf(first);
  ASSERT_EQ(branch.size(), 2u);
  EXPECT_EQ(branch[1].content, "古老的回答：月亮");
}

TEST_F(ConversationTest, AReadOnlyStoreKeepsTheQuestionInTheBoxAndStartsNothing) {
  // query_only makes every write fail. Send returns kNotSaved before any StartChat and adds
  // nothing to the shown messages, and observers hear of the store error.
  Exec("PRAGMA query_only=1");
  EXPECT_EQ(controller_->Send("q", "m"), Result::kNotSaved);
  EXPECT_EQ(controller_->store_error().cause, StoreFailure::kReadOnly);
  EXPECT_TRUE(controller_->messages().empty());
  EXPECT_TRUE(backend_.started.empty());
  EXPECT_GE(recorder_.store_changes, 1);

  Exec("PRAGMA query_only=0");
  // After writes work again, the next successful Send clears store_error.
  ASSERT_EQ(controller_->Send("q", "m"), Result::kSent);
  EXPECT_FALSE(controller_->store_error());
}

TEST_F(ConversationTest, AFullDiskMidAnswerKeepsTheTextAndSavesItOnceThereIsRoom) {
  ASSERT_EQ(controller_->Send("q", "m"), Result::kSent);
  const int64_t id = controller_->current();
  const uint64_t stream = LastStream();
  // The 200000-byte reply forces the file to grow, so the save in the next Tick fails with
  // kDiskFull. The text stays in memory and the message is marked unsaved.
  Exec("PRAGMA max_page_count=1");  // below what the file has: every growth fails
  const std::string big(200000, 'x');
  controller_->OnReply(stream, Content(big));
  now_ms_ += ConversationController::kSaveEveryMs;
  controller_->Tick();
  EXPECT_EQ(controller_->store_error().cause, StoreFailure::kDiskFull);
  EXPECT_TRUE(controller_->messages()[1].unsaved);
  EXPECT_TRUE(controller_->has_unsaved());
  controller_->OnReplyEnd(stream, Done());
  EXPECT_EQ(controller_->messages()[1].message.content, big);  // still on screen
  EXPECT_TRUE(controller_->messages()[1].unsaved);
  // A question that does not fit is not sent; the caller keeps it.
  EXPECT_EQ(controller_->Send(big, "m"), Result::kNotSaved);
  EXPECT_EQ(backend_.started.size(), 1u);
  EXPECT_EQ(controller_->messages().size(), 2u);

  // Room again: the retry saves it and the banner clears.
  Exec("PRAGMA max_page_count=1073741823");
  now_ms_ += ConversationController::kRetryEveryMs;
  controller_->Tick();
  EXPECT_FALSE(controller_->store_error());
  EXPECT_FALSE(controller_->messages()[1].unsaved);
  EXPECT_EQ(OnDisk(id)[1].content, big);
  EXPECT_EQ(controller_->Send("next", "m"), Result::kSent);
}

TEST_F(ConversationTest, AnAnswerThatCouldNotBeStoredIsNeverActedOnByItsMissingId) {
  // Questions go in; answers do not (as a write that fails at that moment).
  Exec(
      "CREATE TEMP TRIGGER no_answers BEFORE INSERT ON messages WHEN new.role = 'assistant' "
      "BEGIN SELECT RAISE(ABORT, 'no room for answers'); END");
  // The trigger aborts every assistant insert, so the question is stored while the answer keeps id
  // 0 and still collects its text in memory.
  ASSERT_EQ(controller_->Send("q", "m"), Result::kSent);
  const int64_t id = controller_->current();
  const uint64_t stream = LastStream();
  EXPECT_EQ(controller_->messages()[1].message.id, 0);
  EXPECT_TRUE(controller_->store_error());
  controller_->OnReply(stream, Content("kept"));
  controller_->OnReplyEnd(stream, Done());
  // Regenerate and edit have no id to work from; the question stays, with its answer on screen.
  EXPECT_EQ(controller_->Regenerate(1, "m"), Result::kNotPossible);
  // While the answer has no id, Regenerate on it gives kNotPossible and a new Send gives
  // kNotSaved.
  EXPECT_EQ(controller_->Send("next", "m"), Result::kNotSaved);
  ASSERT_EQ(OnDisk(id).size(), 1u);
  EXPECT_EQ(OnDisk(id)[0].content, "q");
  EXPECT_EQ(controller_->messages()[1].message.content, "kept");

  // With the trigger gone, the retry inserts the answer and gives it a real id, and Regenerate
  // works again.
  Exec("DROP TRIGGER no_answers");
  now_ms_ += ConversationController::kRetryEveryMs;
  controller_->Tick();
  ASSERT_EQ(OnDisk(id).size(), 2u);
  EXPECT_EQ(OnDisk(id)[1].content, "kept");
  EXPECT_GT(controller_->messages()[1].message.id, 0);
  EXPECT_FALSE(controller_->store_error());
  EXPECT_EQ(controller_->Regenerate(1, "m"), Result::kSent);
}

TEST_F(ConversationTest, DeletingAConversationStopsItsAnswer) {
  ASSERT_EQ(controller_->Send("q", "m"), Result::kSent);
  const int64_t id = controller_->current();
  const uint64_t stream = LastStream();
  // Deleting the conversation stops its stream, clears current and empties the list. A reply that
  // arrives later for that stream is dropped and leaves nothing unsaved.
  EXPECT_TRUE(controller_->Delete(id));
  EXPECT_EQ(backend_.stopped, std::vector<uint64_t>{stream});
  EXPECT_EQ(controller_->current(), 0);
  EXPECT_TRUE(controller_->conversations().empty());
  controller_->OnReply(stream, Content("late"));  // a straggler changes nothing
  EXPECT_TRUE(controller_->messages().empty());
  EXPECT_FALSE(controller_->has_unsaved());
}

TEST_F(ConversationTest, AMissingModelIsReportedWithItsName) {
  ASSERT_EQ(controller_->Send("q", "gone:1b"), Result::kSent);
  ChatEnd end;
  end.failure = ChatFailure::kModelMissing;
  end.detail = "model \"gone:1b\" not found";
  controller_->OnReplyEnd(LastStream(), end);
  EXPECT_EQ(recorder_.missing, std::vector<std::string>{"gone:1b"});
  const StoredMessage saved = OnDisk(controller_->current())[1];
  // The failure is stored as a code that FailureFromCode turns back into kModelMissing, and the
  // server's detail text is kept beside it.
  EXPECT_EQ(FailureFromCode(saved.error), ChatFailure::kModelMissing);
  EXPECT_EQ(saved.error_detail, end.detail);
}

TEST(ConversationTitle, ComesFromTheFirstLineOfTheQuestion) {
  // Titles are trimmed, runs of whitespace collapse to one space, and only the first line is kept,
  // marked with "…". Titles are cut at 24 characters, not bytes: the 25 CJK characters become 24
  // plus "…", while a 24-character question stays whole.
  const std::pair<std::string, std::string> cases[] = {
      {"  你好  ", "你好"},
      {"first line\nsecond", "first line…"},
      {"a   b\tc", "a b c"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五",
       "一二三四五六七八九十一二三四五六七八九十一二三四…"},
      {"exactly twenty-four char", "exactly twenty-four char"},
      {"", ""},
  };
  for (const auto& [question, title] : cases) EXPECT_EQ(TitleFromQuestion(question), title) << question;
}

}  // namespace
}  // namespace parlet
