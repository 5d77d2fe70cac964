// The conversation history in a real SQLite file: conversations listed newest first,
// renamed and deleted with their messages, messages appended, updated while an answer
// streams, versions kept side by side, files of every older schema brought up to date,
// search over every conversation, and writes that fail with their cause.
#include <gtest/gtest.h>

#include <filesystem>

#include "history_store.h"
#include "support/sandbox.h"

namespace parlet {
namespace {

// Each test runs in its own SandboxTest home, so the history file under home()/data/Parlet starts
// absent and no test sees another's conversations.
class HistoryStoreTest : public vantrel::testing::SandboxTest {
 protected:
  // A failed open is recorded as a non-fatal failure carrying the StoreError detail, and the empty
  // pointer is still returned to the caller.
  std::unique_ptr<HistoryStore> Open() {
    StoreError error;
    auto store = HistoryStore::Open(home() + "/data/Parlet/history.sqlite3", &error);
    EXPECT_TRUE(store) << error.detail;
    return store;
  }
  // Only role and content are set, so id and parent_id keep their defaults; AppendMessage fills in
  // id, which is why later tests read q1.id after appending q1.
  static StoredMessage Message(const std::string& role, const std::string& content) {
    StoredMessage message;
    message.role = role;
    message.content = content;
    return message;
  }
};

TEST_F(HistoryStoreTest, ConversationsAndMessagesSurviveAReopen) {
  // Points the data folder into the sandbox, so the default path resolves to the same file that
  // Open uses.
  env_.Set("XDG_DATA_HOME", home() + "/data");
  EXPECT_EQ(DefaultHistoryPath(), home() + "/data/Parlet/history.sqlite3");
  {
    // The inner scope destroys this store before the second Open, so everything checked afterwards
    // must have come back from the file.
    auto store = Open();
    const int64_t first = store->CreateConversation("第一个", "deepseek-r1:7b", 100);
    const int64_t second = store->CreateConversation("second", "deepseek-r1:1.5b", 200);
    StoredMessage question = Message("user", "你好");
    EXPECT_GT(store->AppendMessage(first, question, 300), 0);
    // A streaming answer starts as an empty row; UpdateMessage later rewrites that same row
    // through the id AppendMessage gave it, adding text, thinking and counters.
    StoredMessage answer = Message("assistant", "");
    store->AppendMessage(first, answer, 301);
    answer.content = "你好！";
    answer.thinking = "打个招呼";
    answer.thinking_seconds = 3;
    answer.eval_count = 12;
    // Large integer counters must be stored and read back without narrowing.
    answer.eval_duration = 600000000;
    answer.stopped = true;
    EXPECT_TRUE(store->UpdateMessage(first, answer, 302));
    // The first conversation was written last: it comes first.
    const auto list = store->Conversations();
    // Worked order: first was last written at 302 by its messages, second only at 200 when it was
    // created, so first leads.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, first);
    EXPECT_EQ(list[1].id, second);
    // The rename changes only the title, not the order: after the reopen, second is still list[1].
    EXPECT_TRUE(store->RenameConversation(second, "改名"));
  }
  auto store = Open();
  const auto list = store->Conversations();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].title, "改名");
  // Messages come back in append order, question before answer.
  const auto messages = store->Messages(list[0].id);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].content, "你好");
  EXPECT_EQ(messages[1].content, "你好！");
  EXPECT_EQ(messages[1].thinking, "打个招呼");
  EXPECT_EQ(messages[1].thinking_seconds, 3);
  EXPECT_EQ(messages[1].eval_duration, 600000000);
  EXPECT_TRUE(messages[1].stopped);
}

TEST_F(HistoryStoreTest, VersionsStaySideBySideAndTheChosenBranchIsShown) {
  auto store = Open();
  // A second conversation b is needed to test that a parent from another conversation is refused.
  const int64_t a = store->CreateConversation("a", "m", 1);
  const int64_t b = store->CreateConversation("b", "m", 1);
  StoredMessage q1 = Message("user", "q1");
  store->AppendMessage(a, q1, 2);
  StoredMessage a1 = Message("assistant", "a1");
  // parent_id links messages into a tree; a1 and a1b share the parent q1, so they are two versions
  // of one reply.
  a1.parent_id = q1.id;
  store->AppendMessage(a, a1, 2);
  StoredMessage a1b = Message("assistant", "a1b");  // regenerated
  a1b.parent_id = q1.id;
  store->AppendMessage(a, a1b, 2);
  StoredMessage q2 = Message("user", "q2");
  q2.parent_id = a1b.id;
  store->AppendMessage(a, q2, 2);

  // Renders each shown entry as "content version/versions" so a whole branch can be compared in
  // one line.
  auto shown = [&](int64_t conversation) {
    const auto messages = store->Messages(conversation);
    std::vector<std::string> out;
    for (const BranchEntry& e : ShownBranch(messages)) {
      out.push_back(messages[e.index].content + " " + std::to_string(e.version) + "/" +
                    std::to_string(e.versions));
    }
    return out;
  };
  // With no choice made, the newest sibling a1b is shown as version 2 of 2, and the branch follows
  // it down to its child q2.
  EXPECT_EQ(shown(a), (std::vector<std::string>{"q1 1/1", "a1b 2/2", "q2 1/1"}));
  ASSERT_TRUE(store->ChooseMessage(a, a1.id));
  // Choosing a1 switches branches; a1 has no children, so the branch ends there, while q2 stays
  // stored (four messages at the count below).
  EXPECT_EQ(shown(a), (std::vector<std::string>{"q1 1/1", "a1 1/2"}));
  // A parent in another conversation, or none stored, is refused.
  StoredMessage stray = Message("user", "stray");
  stray.parent_id = q1.id;
  // A refused append returns 0; q1 belongs to a, not to b.
  EXPECT_EQ(store->AppendMessage(b, stray, 3), 0);
  EXPECT_FALSE(store->ChooseMessage(b, a1.id));
  EXPECT_FALSE(store->ChooseMessage(a, 0));
  StoredMessage unsaved = Message("assistant", "x");
  EXPECT_FALSE(store->UpdateMessage(a, unsaved, 4));  // id 0 touches nothing
  // Four rows still: the refused append added nothing and choosing a version deletes nothing.
  EXPECT_EQ(store->Messages(a).size(), 4u);

  // Deleting a conversation also removes its messages and their search entries.
  EXPECT_TRUE(store->DeleteConversation(a));
  EXPECT_TRUE(store->Messages(a).empty());
  EXPECT_TRUE(store->Search("q1", 10).empty());
  EXPECT_EQ(store->Conversations().size(), 1u);
}

// Files as every earlier Parlet wrote them open with their messages in order.
TEST_F(HistoryStoreTest, OlderSchemasAreBroughtUpToDate) {
  // Builds a version 1 file by hand with the raw SQLite API, before any HistoryStore touches the
  // path.
  const std::string path = home() + "/data/Parlet/history.sqlite3";
  std::filesystem::create_directories(home() + "/data/Parlet");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Version 1, as the first Parlet made it.
  const char* version_one = R"sql(
    CREATE TABLE conversations (id INTEGER PRIMARY KEY, title TEXT NOT NULL, model TEXT NOT NULL,
      created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
    CREATE TABLE messages (id INTEGER PRIMARY KEY,
      conversation_id INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
      role TEXT NOT NULL, content TEXT NOT NULL, thinking TEXT NOT NULL DEFAULT '',
      thinking_seconds INTEGER NOT NULL DEFAULT 0, model TEXT NOT NULL DEFAULT '',
      eval_count INTEGER NOT NULL DEFAULT 0, eval_duration INTEGER NOT NULL DEFAULT 0,
      stopped INTEGER NOT NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '');
    CREATE INDEX messages_by_conversation ON messages(conversation_id, id);
    CREATE INDEX conversations_by_update ON conversations(updated_at);
    INSERT INTO conversations VALUES (1, '旧对话', 'deepseek-r1:7b', 10, 20), (2, 'other', 'm', 11, 12);
    INSERT INTO messages(id, conversation_id, role, content, thinking, error) VALUES
      (1, 1, 'user', '什么是量子纠缠？', '', ''),
      (2, 2, 'user', 'elsewhere', '', ''),
      (3, 1, 'assistant', '量子纠缠是一种关联。', '先想想', ''),
      (4, 1, 'user', 'more', '', ''),
      (5, 1, 'assistant', '', '', '无法连接到 Ollama');
    PRAGMA user_version = 1;
  )sql";
  ASSERT_EQ(sqlite3_exec(db, version_one, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  auto store = Open();
  ASSERT_TRUE(store);
  const auto messages = store->Messages(1);
  const auto branch = ShownBranch(messages);
  // Version 1 has no parent column, yet the branch is 1, 3, 4, 5: the upgrade chains each message
  // to the previous one in its own conversation and skips message 2, which belongs to conversation
  // 2.
  ASSERT_EQ(branch.size(), 4u);
  std::vector<int64_t> ids;
  for (const BranchEntry& e : branch) ids.push_back(messages[e.index].id);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 4, 5}));
  // messages[1] is id 3, because Messages lists only conversation 1's rows, in order.
  EXPECT_EQ(messages[1].thinking, "先想想");
  EXPECT_EQ(messages[3].error, "无法连接到 Ollama");  // an old text stays a text
  EXPECT_EQ(ShownBranch(store->Messages(2)).size(), 1u);
  // The old text is searchable, and new writes go on from there.
  const auto hits = store->Search("量子纠缠", 10);
  // Two hits, the old question (id 1) and the answer (id 3); the newest comes first.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].message_id, 3);
  StoredMessage next = Message("user", "after the upgrade");
  // Parent 5 is the last message from before the upgrade.
  next.parent_id = 5;
  EXPECT_GT(store->AppendMessage(1, next, 30), 0);
  // Closes the store so the file can be opened directly.
  store.reset();
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* version = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  // Opening the old file raised its user_version to the current schema.
  EXPECT_EQ(sqlite3_column_int(version, 0), HistoryStore::kSchemaVersion);
  sqlite3_finalize(version);
  sqlite3_close(db);
}

TEST_F(HistoryStoreTest, SearchFindsChineseAndShortWordsWithTheirContext) {
  auto store = Open();
  const int64_t a = store->CreateConversation("物理", "m", 1);
  const int64_t b = store->CreateConversation("Code", "m", 1);
  StoredMessage m1 = Message("user", "请解释量子纠缠，并举一个例子。");
  store->AppendMessage(a, m1, 2);
  StoredMessage m2 = Message(
      "assistant", std::string(200, '-') + "\nThe Quick brown fox 100% done_ok " + std::string(200, '.'));
  m2.parent_id = m1.id;
  store->AppendMessage(a, m2, 2);
  StoredMessage m3 = Message("user", "print(\"hi\") 量子");
  store->AppendMessage(b, m3, 3);

  struct Case {
    std::string query;
    std::vector<int64_t> ids;  // newest first
  };
  const std::vector<Case> cases = {
      {"量子纠缠", {m1.id}},    {"量子", {m3.id, m1.id}},  // two characters: no trigram, a scan
      {"quick BROWN", {m2.id}},                            // case does not matter
      {"100%", {m2.id}},                                   // LIKE's wildcards are literal
      {"_", {m2.id}},           {"\"hi\"", {m3.id}},       // quotes inside a phrase
      {"nowhere", {}},          {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> ids;
    // A limit of 50 is above the three stored messages, so the limit never trims a case.
    for (const SearchHit& hit : store->Search(c.query, 50)) ids.push_back(hit.message_id);
    EXPECT_EQ(ids, c.ids) << c.query;
  }
  const SearchHit hit = store->Search("quick brown", 5).at(0);
  EXPECT_EQ(hit.conversation_id, a);
  EXPECT_EQ(hit.conversation_title, "物理");
  EXPECT_EQ(hit.context.find('\n'), std::string::npos);
  // match_start and match_length index into context, and the text keeps its stored case although
  // the query was lower case.
  EXPECT_EQ(hit.context.substr(hit.match_start, hit.match_length), "Quick brown");
  EXPECT_LT(hit.context.size(), 200u);
  // Updating a message's text moves it in the index.
  m3.content = "gone";
  // Updating the text replaces its search entry: the old word "print" no longer matches.
  ASSERT_TRUE(store->UpdateMessage(b, m3, 4));
  EXPECT_TRUE(store->Search("print", 5).empty());
}

TEST_F(HistoryStoreTest, FailedWritesSayWhy) {
  auto store = Open();
  const int64_t id = store->CreateConversation("c", "m", 1);
  // query_only makes this connection refuse writes, which yields the read-only cause without
  // changing file permissions.
  sqlite3_exec(store->connection_for_tests(), "PRAGMA query_only=1", nullptr, nullptr, nullptr);
  StoredMessage m = Message("user", "q");
  EXPECT_EQ(store->AppendMessage(id, m, 2), 0);
  // A failed append leaves the message's id at 0.
  EXPECT_EQ(m.id, 0);
  EXPECT_EQ(store->last_error().cause, StoreFailure::kReadOnly);
  // Capping max_page_count leaves no room for the 100000-byte message, which SQLite reports as a
  // full database.
  sqlite3_exec(store->connection_for_tests(), "PRAGMA query_only=0; PRAGMA max_page_count=1", nullptr,
               nullptr, nullptr);
  m.content = std::string(100000, 'x');
  EXPECT_EQ(store->AppendMessage(id, m, 2), 0);
  EXPECT_EQ(store->last_error().cause, StoreFailure::kDiskFull);
  EXPECT_FALSE(store->last_error().detail.empty());
  m.content = "small";
  // Raising the cap again lets the small message fit.
  sqlite3_exec(store->connection_for_tests(), "PRAGMA max_page_count=1073741823", nullptr, nullptr, nullptr);
  EXPECT_GT(store->AppendMessage(id, m, 2), 0);
  // last_error tests false here, so a successful write clears the earlier error.
  EXPECT_FALSE(store->last_error());
}

TEST_F(HistoryStoreTest, AFileFromANewerParletOrNotADatabaseIsRefused) {
  // 4096 bytes of text are not a SQLite database, so opening it fails as damaged.
  const std::string path = WriteFile("junk.sqlite3", std::string(4096, 'x'));
  StoreError error;
  EXPECT_FALSE(HistoryStore::Open(path, &error));
  EXPECT_EQ(error.cause, StoreFailure::kDamaged);
  {
    // Creates a proper current-schema file first, so that only its version is changed afterwards.
    auto store = Open();
    ASSERT_TRUE(store);
  }
  sqlite3* db = nullptr;
  sqlite3_open((home() + "/data/Parlet/history.sqlite3").c_str(), &db);
  // A user_version of 99 marks the file as written by a newer schema; opening it is refused as
  // kNewer, not upgraded.
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_FALSE(HistoryStore::Open(home() + "/data/Parlet/history.sqlite3", &error));
  EXPECT_EQ(error.cause, StoreFailure::kNewer);
}

}  // namespace
}  // namespace parlet
