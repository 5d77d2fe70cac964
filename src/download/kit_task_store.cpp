/*
 * Keeps the map from a download target (file name, save folder, URL) to its kit task id in an
 * SQLite file. Open creates the tables when needed and returns a store that owns the connection.
 * Find, Remove and Save each prepare one statement per call. Prepare throws std::runtime_error
 * when SQLite rejects a statement, which callers must catch.
 */
#include "download/kit_task_store.h"

#include <stdexcept>

#include "app/paths.h"
#include "platform/console_user.h"
#include "platform/folders.h"

namespace vantrel {
namespace {

// The UNIQUE triple makes Save's INSERT OR REPLACE overwrite the row for the same target instead
// of adding a second one.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS tb_task_info (file_name TEXT NOT NULL, save_path TEXT NOT NULL, "
    "file_url TEXT NOT NULL, task_id INTEGER NOT NULL, UNIQUE(file_name, save_path, file_url))",
    "CREATE TABLE IF NOT EXISTS tb_batch_task_info (task_name TEXT NOT NULL, task_id INTEGER NOT NULL, "
    "UNIQUE(task_name))",
};
constexpr const char* kSelect =
    "SELECT file_name, save_path, file_url, task_id FROM tb_task_info WHERE file_name = ? and save_path = ? "
    "and file_url = ?";
// Deletes every row that carries the task id, whatever target it belongs to.
constexpr const char* kDelete = "DELETE FROM `tb_task_info` WHERE task_id = ?";
constexpr const char* kInsert =
    "INSERT OR REPLACE INTO `tb_task_info` (file_name, save_path, file_url, task_id) VALUES(?, ?, ?, ?)";
// Another connection holding the file's lock is waited for up to this long before a statement
// fails as busy.
constexpr int kBusyTimeoutMs = 1000;

struct Finalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    // Any partly made statement is released before the throw.
    sqlite3_finalize(statement);
    throw std::runtime_error("failed to prepare statement");
  }
  return Statement(statement);
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the bind; the
  // explicit length keeps embedded NULs.
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  // A NULL column reads as an empty string, and the byte count keeps embedded NULs.
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

}  // namespace

std::unique_ptr<KitTaskStore> KitTaskStore::Open(const std::string& path) {
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The store is made before the result is checked because sqlite3_open_v2 may hand back a
  // connection even when it fails, and that connection must still be closed.
  std::unique_ptr<KitTaskStore> store(new KitTaskStore(db));  // closes db on every path
  if (code != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Errors from table creation are ignored; a missing table shows up later as a throw from
  // Prepare.
  for (const char* sql : kCreateTables) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  platform::GiveToConsoleUserLikeItsFolder(path);  // SQLite gives its journals the file's owner
  return store;
}

std::optional<TaskRecord> KitTaskStore::Find(const std::string& file_name, const std::string& save_path,
                                             const std::string& file_url) {
  Statement statement = Prepare(db_.get(), kSelect);
  BindText(statement.get(), 1, file_name);
  BindText(statement.get(), 2, save_path);
  BindText(statement.get(), 3, file_url);
  // Only the first row is read, and the UNIQUE constraint allows no second one for the same three
  // keys.
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
  return TaskRecord{ColumnText(statement.get(), 0), ColumnText(statement.get(), 1),
                    ColumnText(statement.get(), 2), sqlite3_column_int64(statement.get(), 3)};
}

bool KitTaskStore::Remove(int64_t task_id) {
  Statement statement = Prepare(db_.get(), kDelete);
  sqlite3_bind_int64(statement.get(), 1, task_id);
  // True when the statement ran to completion, even if no row had that id.
  return sqlite3_step(statement.get()) == SQLITE_DONE;
}

bool KitTaskStore::Save(const TaskRecord& record) {
  Statement statement = Prepare(db_.get(), kInsert);
  BindText(statement.get(), 1, record.file_name);
  BindText(statement.get(), 2, record.save_path);
  BindText(statement.get(), 3, record.file_url);
  sqlite3_bind_int64(statement.get(), 4, record.task_id);
  return sqlite3_step(statement.get()) == SQLITE_DONE;
}

std::string KitTaskStorePath() {
  return JoinPath(JoinPath(platform::CommonAppDataDir(), kWorkspaceName), "dktasks.dat");
}

}  // namespace vantrel
