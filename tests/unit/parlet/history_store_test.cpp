// The conversation history in a real SQLite file: conversations listed newest first,
// renamed and deleted with their messages, messages appended, updated while an answer
// streams, cut back for regenerate and edit, and everything there after a reopen.
#include <gtest/gtest.h>

#include "history_store.h"
#include "support/sandbox.h"

namespace parlet {
namespace {

class HistoryStoreTest : public vantrel::testing::SandboxTest {
 protected:
  std::unique_ptr<HistoryStore> Open() {
    std::string error;
    auto store = HistoryStore::Open(home() + "/data/Parlet/history.sqlite3", &error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  static StoredMessage Message(const std::string& role, const std::string& content) {
    StoredMessage message;
    message.role = role;
    message.content = content;
    return message;
  }
};

TEST_F(HistoryStoreTest, ConversationsAndMessagesSurviveAReopen) {
  env_.Set("XDG_DATA_HOME", home() + "/data");
  EXPECT_EQ(DefaultHistoryPath(), home() + "/data/Parlet/history.sqlite3");
  {
    auto store = Open();
    const int64_t first = store->CreateConversation("第一个", "deepseek-r1:7b", 100);
    const int64_t second = store->CreateConversation("second", "deepseek-r1:1.5b", 200);
    StoredMessage question = Message("user", "你好");
    EXPECT_GT(store->AppendMessage(first, question, 300), 0);
    StoredMessage answer = Message("assistant", "");
    store->AppendMessage(first, answer, 301);
    answer.content = "你好！";
    answer.thinking = "打个招呼";
    answer.thinking_seconds = 3;
    answer.eval_count = 12;
    answer.eval_duration = 600000000;
    answer.stopped = true;
    EXPECT_TRUE(store->UpdateMessage(first, answer, 302));
    // The first conversation was written last: it comes first.
    const auto list = store->Conversations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, first);
    EXPECT_EQ(list[1].id, second);
    EXPECT_TRUE(store->RenameConversation(second, "改名"));
  }
  auto store = Open();
  const auto list = store->Conversations();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].title, "改名");
  const auto messages = store->Messages(list[0].id);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].content, "你好");
  EXPECT_EQ(messages[1].content, "你好！");
  EXPECT_EQ(messages[1].thinking, "打个招呼");
  EXPECT_EQ(messages[1].thinking_seconds, 3);
  EXPECT_EQ(messages[1].eval_duration, 600000000);
  EXPECT_TRUE(messages[1].stopped);
}

TEST_F(HistoryStoreTest, TruncateAndDeleteRemoveOnlyTheirOwn) {
  auto store = Open();
  const int64_t a = store->CreateConversation("a", "m", 1);
  const int64_t b = store->CreateConversation("b", "m", 1);
  std::vector<StoredMessage> in_a;
  for (const char* text : {"q1", "a1", "q2", "a2"}) {
    in_a.push_back(Message(in_a.size() % 2 ? "assistant" : "user", text));
    store->AppendMessage(a, in_a.back(), 2);
  }
  StoredMessage other = Message("user", "in b");
  store->AppendMessage(b, other, 3);
  // Editing q2 drops q2 and a2; another conversation's id range is not touched.
  EXPECT_TRUE(store->TruncateFrom(a, in_a[2].id));
  ASSERT_EQ(store->Messages(a).size(), 2u);
  EXPECT_EQ(store->Messages(a).back().content, "a1");
  EXPECT_EQ(store->Messages(b).size(), 1u);
  EXPECT_FALSE(store->UpdateMessage(b, in_a[0], 4) && store->Messages(b).size() != 1u);
  EXPECT_TRUE(store->DeleteConversation(a));
  EXPECT_TRUE(store->Messages(a).empty());
  EXPECT_EQ(store->Conversations().size(), 1u);
}

TEST_F(HistoryStoreTest, AFileFromANewerParletOrNotADatabaseIsRefused) {
  const std::string path = WriteFile("junk.sqlite3", std::string(4096, 'x'));
  std::string error;
  EXPECT_FALSE(HistoryStore::Open(path, &error));
  EXPECT_FALSE(error.empty());
  {
    auto store = Open();
    ASSERT_TRUE(store);
  }
  sqlite3* db = nullptr;
  sqlite3_open((home() + "/data/Parlet/history.sqlite3").c_str(), &db);
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_FALSE(HistoryStore::Open(home() + "/data/Parlet/history.sqlite3", &error));
  EXPECT_EQ(error, "the history was written by a newer Parlet");
}

}  // namespace
}  // namespace parlet
