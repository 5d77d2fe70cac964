// A process that writes the history is killed (SIGKILL) at a random moment, several
// times over: every message it reported as written is there afterwards, whole, and the
// file passes SQLite's integrity check.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>

#include "history_store.h"
#include "support/sandbox.h"

namespace parlet {
namespace {

// The child: one conversation per round, messages appended and updated as a streamed
// answer is, each committed id written to `report` once the store returned.
[[noreturn]] void WriteUntilKilled(const std::string& path, int report) {
  StoreError error;
  auto store = HistoryStore::Open(path, &error);
  if (!store) _exit(2);
  const int64_t conversation = store->CreateConversation("kill", "m", 1);
  int64_t previous = 0;
  for (int i = 0;; ++i) {
    StoredMessage message;
    message.parent_id = previous;
    message.role = i % 2 ? "assistant" : "user";
    message.content = "message " + std::to_string(i) + " " + std::string(2000, 'x');
    if (store->AppendMessage(conversation, message, i) == 0) _exit(3);
    message.content += " updated";
    if (!store->UpdateMessage(conversation, message, i)) _exit(4);
    const int64_t id = message.id;
    previous = id;
    if (write(report, &id, sizeof id) != sizeof id) _exit(5);
  }
}

class HistoryKillTest : public vantrel::testing::SandboxTest {};

TEST_F(HistoryKillTest, EveryReportedMessageSurvivesSigkill) {
  const std::string path = home() + "/Parlet/history.sqlite3";
  std::mt19937 random(15);
  std::set<int64_t> reported;
  for (int round = 0; round < 5; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      WriteUntilKilled(path, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 150));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
    int64_t id;
    while (read(pipe_fds[0], &id, sizeof id) == sizeof id) reported.insert(id);
    close(pipe_fds[0]);
  }
  ASSERT_GT(reported.size(), 5u);

  StoreError error;
  auto store = HistoryStore::Open(path, &error);
  ASSERT_TRUE(store) << error.detail;
  std::set<int64_t> present;
  for (const ConversationSummary& conversation : store->Conversations()) {
    for (const StoredMessage& message : store->Messages(conversation.id)) {
      present.insert(message.id);
      if (reported.count(message.id)) {
        EXPECT_EQ(message.content.substr(message.content.size() - 8), " updated");
      }
    }
  }
  for (int64_t id : reported) EXPECT_TRUE(present.count(id)) << "message " << id << " was lost";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string check;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0];
        return 0;
      },
      &check, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(check, "ok");
}

}  // namespace
}  // namespace parlet
