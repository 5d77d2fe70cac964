#pragma once
// The conversations and their messages, in one SQLite file under the user's data folder
// ($XDG_DATA_HOME/Parlet/history.sqlite3). Every change is one transaction in a
// write-ahead journal, so a process killed at any moment loses at most the change it was
// making (commits are not synced to the disk one by one: that costs the window frames
// while an answer streams, and only a power cut could undo the last ones).
//
// A conversation's messages form a tree: each message names the one it answers or
// follows (`parent_id`, 0 for the first question). A regenerated answer or an edited
// question is a new sibling of the old one, which stays as an earlier version; of each
// set of siblings one is chosen (the last written, unless the user picked another), and
// following the chosen ones from the top gives the conversation as it is shown.
//
// The schema carries its version (PRAGMA user_version); an older file is brought up to
// date step by step in one transaction when it is opened.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace parlet {

struct StoredMessage {
  int64_t id = 0;         // 0: not (yet) in the store
  int64_t parent_id = 0;  // the message this one follows; 0 for a first question
  std::string role;       // "user" or "assistant"
  std::string content;
  std::string thinking;
  int thinking_seconds = 0;
  std::string model;
  int64_t eval_count = 0;
  int64_t eval_duration = 0;      // nanoseconds
  int64_t prompt_eval_count = 0;  // tokens of the prompt Ollama read
  int num_ctx = 0;                // the context the answer was asked with
  bool stopped = false;           // the user stopped the answer
  bool chosen = true;             // the version shown among its siblings
  std::string error;              // why the answer ended early: a cause code (see
                                  // conversation.h) or, in older files, a text
  std::string error_detail;       // what the server or the network said
};

struct ConversationSummary {
  int64_t id = 0;
  std::string title;
  std::string model;
  int64_t created_at = 0;  // seconds since the epoch
  int64_t updated_at = 0;
};

// Why a write failed, from SQLite's result code.
enum class StoreFailure {
  kNone,
  kDiskFull,  // SQLITE_FULL
  kReadOnly,  // SQLITE_READONLY, SQLITE_PERM, or a folder the file cannot be made in
  kBusy,      // another program holds the file locked
  kDamaged,   // SQLITE_CORRUPT, SQLITE_NOTADB
  kNewer,     // written by a newer Parlet (a schema version above ours)
  kOther,     // anything else (I/O errors included); the detail says what
};

struct StoreError {
  StoreFailure cause = StoreFailure::kNone;
  std::string detail;  // SQLite's message
  explicit operator bool() const { return cause != StoreFailure::kNone; }
};

// One message whose text matches a search.
struct SearchHit {
  int64_t conversation_id = 0;
  std::string conversation_title;
  int64_t message_id = 0;
  std::string role;
  std::string context;     // the text around the match, on one line
  size_t match_start = 0;  // byte range of the match inside `context`
  size_t match_length = 0;
};

// $XDG_DATA_HOME/Parlet/history.sqlite3, or ~/.local/share/Parlet/history.sqlite3.
std::string DefaultHistoryPath();

class HistoryStore {
 public:
  static constexpr int kSchemaVersion = 3;

  // Opens (creating folders, file and schema as needed, migrating an older schema);
  // null with `error` set when the file cannot be used.
  static std::unique_ptr<HistoryStore> Open(const std::string& path, StoreError* error);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Newest first.
  std::vector<ConversationSummary> Conversations();
  int64_t CreateConversation(const std::string& title, const std::string& model, int64_t now);
  bool RenameConversation(int64_t id, const std::string& title);
  bool DeleteConversation(int64_t id);

  // Every message of the conversation (every version), in the order written.
  std::vector<StoredMessage> Messages(int64_t conversation);
  // Adds the message as the chosen one among its siblings (its id is returned and set;
  // 0 on failure) and marks the conversation updated. Its parent must be a message of
  // the same conversation (or 0).
  int64_t AppendMessage(int64_t conversation, StoredMessage& message, int64_t now);
  bool UpdateMessage(int64_t conversation, const StoredMessage& message, int64_t now);
  // Makes the message the chosen one among its siblings.
  bool ChooseMessage(int64_t conversation, int64_t message_id);

  // Messages whose text contains `query` (case-insensitive for ASCII), newest first, at
  // most `limit`. Queries of three characters and more use the full-text index.
  std::vector<SearchHit> Search(const std::string& query, size_t limit);

  // The cause of the last failed operation; cleared by the next one that succeeds.
  const StoreError& last_error() const { return last_error_; }

  // The connection, for tests that make its writes fail (PRAGMA query_only,
  // max_page_count) as a read-only or full disk would.
  sqlite3* connection_for_tests() { return db_; }

 private:
  explicit HistoryStore(sqlite3* db) : db_(db) {}
  bool Exec(const char* sql);
  bool Fail();     // records the connection's error; false
  bool Succeed();  // clears it; true

  sqlite3* db_;
  StoreError last_error_;
};

// Which messages of a conversation's tree are shown, top to bottom: from the first
// question, each time the chosen child (the last written when none is marked).
struct BranchEntry {
  size_t index = 0;  // into the list given
  int version = 1;   // 1-based among its siblings, in the order written
  int versions = 1;
  int64_t previous_version = 0;  // the sibling before and after it (0: none)
  int64_t next_version = 0;
};
std::vector<BranchEntry> ShownBranch(const std::vector<StoredMessage>& messages);

}  // namespace parlet
