#include "history_store.h"

#include <filesystem>

#include "machine.h"

namespace parlet {
namespace {

constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS conversations (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  model TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  conversation_id INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  thinking TEXT NOT NULL DEFAULT '',
  thinking_seconds INTEGER NOT NULL DEFAULT 0,
  model TEXT NOT NULL DEFAULT '',
  eval_count INTEGER NOT NULL DEFAULT 0,
  eval_duration INTEGER NOT NULL DEFAULT 0,
  stopped INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS messages_by_conversation ON messages(conversation_id, id);
CREATE INDEX IF NOT EXISTS conversations_by_update ON conversations(updated_at);
)sql";

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // SQLITE_ROW or SQLITE_DONE on success.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::string DefaultHistoryPath() {
  return (std::filesystem::path(DataFolder()) / "Parlet" / "history.sqlite3").string();
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& path, std::string* error) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<HistoryStore> store(new HistoryStore(db));
  sqlite3_busy_timeout(db, 2000);
  int version = -1;
  {
    Statement query(db, "PRAGMA user_version");
    if (query.Step() == SQLITE_ROW) version = static_cast<int>(query.Int(0));
  }
  const bool ready = version >= 0 && version <= kSchemaVersion && store->Exec("PRAGMA journal_mode=WAL") &&
                     store->Exec("PRAGMA synchronous=NORMAL") && store->Exec("PRAGMA foreign_keys=ON") &&
                     store->Exec("BEGIN IMMEDIATE") && store->Exec(kSchema) &&
                     store->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) &&
                     store->Exec("COMMIT");
  if (!ready) {
    if (error) {
      *error = version > kSchemaVersion ? "the history was written by a newer Parlet" : sqlite3_errmsg(db);
    }
    return nullptr;
  }
  return store;
}

HistoryStore::~HistoryStore() { sqlite3_close(db_); }

bool HistoryStore::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::vector<ConversationSummary> HistoryStore::Conversations() {
  std::vector<ConversationSummary> list;
  Statement query(db_,
                  "SELECT id, title, model, updated_at FROM conversations "
                  "ORDER BY updated_at DESC, id DESC");
  while (query.Step() == SQLITE_ROW) {
    list.push_back({query.Int(0), query.Text(1), query.Text(2), query.Int(3)});
  }
  return list;
}

int64_t HistoryStore::CreateConversation(const std::string& title, const std::string& model, int64_t now) {
  Statement insert(db_,
                   "INSERT INTO conversations(title, model, created_at, updated_at) "
                   "VALUES(?, ?, ?, ?)");
  if (!insert.Bind(1, title).Bind(2, model).Bind(3, now).Bind(4, now).Run()) return 0;
  return sqlite3_last_insert_rowid(db_);
}

bool HistoryStore::RenameConversation(int64_t id, const std::string& title) {
  Statement update(db_, "UPDATE conversations SET title = ? WHERE id = ?");
  return update.Bind(1, title).Bind(2, id).Run();
}

bool HistoryStore::DeleteConversation(int64_t id) {
  Statement remove(db_, "DELETE FROM conversations WHERE id = ?");
  return remove.Bind(1, id).Run();
}

std::vector<StoredMessage> HistoryStore::Messages(int64_t conversation) {
  std::vector<StoredMessage> list;
  Statement query(db_,
                  "SELECT id, role, content, thinking, thinking_seconds, model, eval_count, "
                  "eval_duration, stopped, error FROM messages WHERE conversation_id = ? "
                  "ORDER BY id");
  query.Bind(1, conversation);
  while (query.Step() == SQLITE_ROW) {
    StoredMessage m;
    m.id = query.Int(0);
    m.role = query.Text(1);
    m.content = query.Text(2);
    m.thinking = query.Text(3);
    m.thinking_seconds = static_cast<int>(query.Int(4));
    m.model = query.Text(5);
    m.eval_count = query.Int(6);
    m.eval_duration = query.Int(7);
    m.stopped = query.Int(8) != 0;
    m.error = query.Text(9);
    list.push_back(std::move(m));
  }
  return list;
}

int64_t HistoryStore::AppendMessage(int64_t conversation, StoredMessage& message, int64_t now) {
  if (!Exec("BEGIN IMMEDIATE")) return 0;
  Statement insert(db_,
                   "INSERT INTO messages(conversation_id, role, content, thinking, "
                   "thinking_seconds, model, eval_count, eval_duration, stopped, error) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(1, conversation).Bind(2, message.role).Bind(3, message.content);
  insert.Bind(4, message.thinking).Bind(5, int64_t{message.thinking_seconds});
  insert.Bind(6, message.model).Bind(7, message.eval_count).Bind(8, message.eval_duration);
  insert.Bind(9, int64_t{message.stopped}).Bind(10, message.error);
  Statement touch(db_, "UPDATE conversations SET updated_at = ? WHERE id = ?");
  if (!insert.Run() || !touch.Bind(1, now).Bind(2, conversation).Run()) {
    Exec("ROLLBACK");
    return 0;
  }
  message.id = sqlite3_last_insert_rowid(db_);
  if (!Exec("COMMIT")) {
    Exec("ROLLBACK");
    message.id = 0;
  }
  return message.id;
}

bool HistoryStore::UpdateMessage(int64_t conversation, const StoredMessage& message, int64_t now) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  Statement update(db_,
                   "UPDATE messages SET content = ?, thinking = ?, thinking_seconds = ?, "
                   "model = ?, eval_count = ?, eval_duration = ?, stopped = ?, error = ? "
                   "WHERE id = ? AND conversation_id = ?");
  update.Bind(1, message.content).Bind(2, message.thinking);
  update.Bind(3, int64_t{message.thinking_seconds}).Bind(4, message.model);
  update.Bind(5, message.eval_count).Bind(6, message.eval_duration);
  update.Bind(7, int64_t{message.stopped}).Bind(8, message.error);
  update.Bind(9, message.id).Bind(10, conversation);
  Statement touch(db_, "UPDATE conversations SET updated_at = ? WHERE id = ?");
  if (!update.Run() || !touch.Bind(1, now).Bind(2, conversation).Run() || !Exec("COMMIT")) {
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

bool HistoryStore::TruncateFrom(int64_t conversation, int64_t message_id) {
  Statement remove(db_, "DELETE FROM messages WHERE conversation_id = ? AND id >= ?");
  return remove.Bind(1, conversation).Bind(2, message_id).Run();
}

}  // namespace parlet
