#pragma once
// The conversations and their messages, in one SQLite file under the user's data folder
// ($XDG_DATA_HOME/Parlet/history.sqlite3). Every change is one transaction in a
// write-ahead journal, so a process killed at any moment loses at most the change it was
// making (commits are not synced to the disk one by one: that costs the window frames
// while an answer streams, and only a power cut could undo the last ones). The schema
// carries its version (PRAGMA user_version).
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace parlet {

struct StoredMessage {
  int64_t id = 0;
  std::string role;  // "user" or "assistant"
  std::string content;
  std::string thinking;
  int thinking_seconds = 0;
  std::string model;
  int64_t eval_count = 0;
  int64_t eval_duration = 0;  // nanoseconds
  bool stopped = false;       // the user stopped the answer
  std::string error;          // why the answer ended early, when it did
};

struct ConversationSummary {
  int64_t id = 0;
  std::string title;
  std::string model;
  int64_t updated_at = 0;  // seconds since the epoch
};

// $XDG_DATA_HOME/Parlet/history.sqlite3, or ~/.local/share/Parlet/history.sqlite3.
std::string DefaultHistoryPath();

class HistoryStore {
 public:
  // Opens (creating folders, file and schema as needed); null with `error` set when
  // the file cannot be used.
  static std::unique_ptr<HistoryStore> Open(const std::string& path, std::string* error);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Newest first.
  std::vector<ConversationSummary> Conversations();
  int64_t CreateConversation(const std::string& title, const std::string& model, int64_t now);
  bool RenameConversation(int64_t id, const std::string& title);
  bool DeleteConversation(int64_t id);

  // In the order they were written.
  std::vector<StoredMessage> Messages(int64_t conversation);
  // Adds the message (its id is returned and set) and marks the conversation updated.
  int64_t AppendMessage(int64_t conversation, StoredMessage& message, int64_t now);
  bool UpdateMessage(int64_t conversation, const StoredMessage& message, int64_t now);
  // Removes the message and every later one of its conversation.
  bool TruncateFrom(int64_t conversation, int64_t message_id);

 private:
  explicit HistoryStore(sqlite3* db) : db_(db) {}
  bool Exec(const char* sql);

  sqlite3* db_;
};

}  // namespace parlet
