/*
 * Keeps conversations and their message trees in one SQLite connection. Open brings a file up to
 * kSchemaVersion by running the entries of kSteps from its user_version on. Each method then
 * prepares its statements through Statement and records the outcome in last_error_ through Fail or
 * Succeed. Migrating, appending and updating run between BEGIN IMMEDIATE and COMMIT, and save
 * last_error_ before ROLLBACK, whose own failure would overwrite it. Search reads the trigram
 * index that triggers keep in step with the messages, and ShownBranch walks the list Messages
 * returns to pick the visible line.
 */
#include "history_store.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "machine.h"

namespace parlet {
namespace {

// The first schema; every later version is a step below, applied in order, so that a
// new file and an old one brought up to date are the same.
constexpr const char* kSchemaOne = R"sql(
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

// 2: versions (each message follows its parent; the messages of a version-1 file form
// one line, each following the one written before it), and the answer's figures.
constexpr const char* kStepTwo = R"sql(
ALTER TABLE messages ADD COLUMN parent_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN chosen INTEGER NOT NULL DEFAULT 1;
ALTER TABLE messages ADD COLUMN prompt_eval_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN num_ctx INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN error_detail TEXT NOT NULL DEFAULT '';
UPDATE messages SET parent_id = COALESCE(
  (SELECT MAX(p.id) FROM messages p WHERE p.conversation_id = messages.conversation_id AND p.id < messages.id), 0);
CREATE INDEX messages_by_parent ON messages(conversation_id, parent_id);
)sql";

// 3: the full-text index of the messages' text (trigrams: Chinese needs no word breaks).
constexpr const char* kStepThree = R"sql(
CREATE VIRTUAL TABLE message_text USING fts5(content, content='messages', content_rowid='id', tokenize='trigram');
INSERT INTO message_text(message_text) VALUES('rebuild');
CREATE TRIGGER message_text_insert AFTER INSERT ON messages BEGIN
  INSERT INTO message_text(rowid, content) VALUES (new.id, new.content);
END;
CREATE TRIGGER message_text_delete AFTER DELETE ON messages BEGIN
  INSERT INTO message_text(message_text, rowid, content) VALUES ('delete', old.id, old.content);
END;
CREATE TRIGGER message_text_update AFTER UPDATE OF content ON messages BEGIN
  INSERT INTO message_text(message_text, rowid, content) VALUES ('delete', old.id, old.content);
  INSERT INTO message_text(rowid, content) VALUES (new.id, new.content);
END;
)sql";

// Entry i takes a file from version i to i+1: a new file (version 0) runs all three, a version-1
// file starts at kStepTwo, and the static_assert keeps kSchemaVersion tied to the step count.
constexpr const char* kSteps[] = {kSchemaOne, kStepTwo, kStepThree};
static_assert(std::size(kSteps) == HistoryStore::kSchemaVersion);

// The order matches the column numbers ReadMessage reads, so a change to one needs the same change
// to the other.
constexpr const char* kMessageColumns =
    "id, parent_id, role, content, thinking, thinking_seconds, model, eval_count, eval_duration, "
    "prompt_eval_count, num_ctx, stopped, chosen, error, error_detail";

// One prepared statement, finalised when it goes.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, which Step turns into SQLITE_ERROR; finalising null does
  // nothing.
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be gone before Step
    // runs.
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
    // The byte count is read after the text and used as the length, so bytes after a NUL are kept;
    // SQL NULL reads as an empty string.
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

StoredMessage ReadMessage(const Statement& row) {
  StoredMessage m;
  m.id = row.Int(0);
  m.parent_id = row.Int(1);
  m.role = row.Text(2);
  m.content = row.Text(3);
  m.thinking = row.Text(4);
  m.thinking_seconds = static_cast<int>(row.Int(5));
  m.model = row.Text(6);
  m.eval_count = row.Int(7);
  m.eval_duration = row.Int(8);
  m.prompt_eval_count = row.Int(9);
  m.num_ctx = static_cast<int>(row.Int(10));
  m.stopped = row.Int(11) != 0;
  m.chosen = row.Int(12) != 0;
  m.error = row.Text(13);
  m.error_detail = row.Text(14);
  return m;
}

StoreFailure CauseOf(int code) {
  // The mask keeps the primary code of an extended one, so SQLITE_IOERR_WRITE falls to
  // SQLITE_IOERR and thus to kOther.
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return StoreFailure::kNone;
    case SQLITE_FULL:
      return StoreFailure::kDiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return StoreFailure::kReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreFailure::kBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StoreFailure::kDamaged;
    default:
      return StoreFailure::kOther;
  }
}

std::string AsciiLower(std::string text) {
  // Only bytes below 0x80 change, so UTF-8 sequences and every byte offset stay put; FillContext
  // relies on this to use an offset found in the lowered copy inside the original.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return text;
}

// Moves `at` back (or forward) to the start of a UTF-8 character.
size_t CharStart(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  // The loop steps back over continuation bytes (10xxxxxx); an offset at or past the end becomes
  // the size.
  return std::min(at, text.size());
}

// The text around the first match, on one line, with the match's place in it.
void FillContext(const std::string& content, const std::string& query, SearchHit& hit) {
  constexpr size_t kBefore = 30;
  constexpr size_t kAfter = 90;
  const size_t at = AsciiLower(content).find(AsciiLower(query));
  // Without a byte match, at most the first 120 bytes are shown, with nothing marked.
  if (at == std::string::npos) {
    hit.context = content.substr(0, CharStart(content, kBefore + kAfter));
    hit.match_start = hit.match_length = 0;
  } else {
    const size_t begin = CharStart(content, at > kBefore ? at - kBefore : 0);
    const size_t end = CharStart(content, std::min(content.size(), at + query.size() + kAfter));
    hit.context =
        (begin > 0 ? "…" : "") + content.substr(begin, end - begin) + (end < content.size() ? "…" : "");
    // Example: a match at byte 100 gives begin 70, so it starts 30 bytes into the context, plus
    // the bytes of the leading ellipsis.
    hit.match_start = at - begin + (begin > 0 ? std::string("…").size() : 0);
    hit.match_length = query.size();
  }
  // Each line break becomes one space byte, so match_start and match_length stay valid.
  std::replace(hit.context.begin(), hit.context.end(), '\n', ' ');
  std::replace(hit.context.begin(), hit.context.end(), '\r', ' ');
}

// Counts the bytes that start a character, so a three-character Chinese query counts 3 although it
// is 9 bytes.
size_t Utf8Length(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string DefaultHistoryPath() {
  return (std::filesystem::path(DataFolder()) / "Parlet" / "history.sqlite3").string();
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& path, StoreError* error) {
  std::error_code folder_error;
  // An error here is kept and only added to the detail when the open itself fails.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), folder_error);
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) {
    // sqlite3_open_v2 can return a handle even when it fails, so that handle is closed too; a null
    // handle means SQLite had no memory for one.
    if (error) *error = {CauseOf(opened), db ? sqlite3_errmsg(db) : "out of memory"};
    if (error && folder_error) error->detail += " (" + folder_error.message() + ")";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<HistoryStore> store(new HistoryStore(db));
  // Waits up to two seconds for another connection's lock before a statement gives up with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 2000);
  int version = -1;
  {
    Statement query(db, "PRAGMA user_version");
    if (query.Step() == SQLITE_ROW) version = static_cast<int>(query.Int(0));
  }
  // Returning here frees store, whose destructor closes the connection.
  if (version > kSchemaVersion) {
    if (error) *error = {StoreFailure::kNewer, "the history was written by a newer Parlet"};
    return nullptr;
  }
  // foreign_keys is a per-connection setting that is off by default, so it is set on every open;
  // DeleteConversation's cascade to messages depends on it.
  bool ready = version >= 0 && store->Exec("PRAGMA journal_mode=WAL") &&
               store->Exec("PRAGMA synchronous=NORMAL") && store->Exec("PRAGMA foreign_keys=ON");
  if (ready && version < kSchemaVersion) {
    // IMMEDIATE takes the write lock at once, and user_version is written inside the same
    // transaction, so a failed step leaves the old schema and its version together.
    ready = store->Exec("BEGIN IMMEDIATE");
    for (int step = std::max(version, 0); ready && step < kSchemaVersion; ++step)
      ready = store->Exec(kSteps[step]);
    ready = ready && store->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) &&
            store->Exec("COMMIT");
    if (!ready) {
      // After a failed BEGIN, ROLLBACK finds no transaction and fails as well; the copy keeps the
      // first cause.
      const StoreError failed = store->last_error_;
      store->Exec("ROLLBACK");
      store->last_error_ = failed;
    }
  }
  if (!ready) {
    if (error) {
      *error = store->last_error_ ? store->last_error_
                                  : StoreError{CauseOf(sqlite3_errcode(db)), sqlite3_errmsg(db)};
    }
    return nullptr;
  }
  return store;
}

HistoryStore::~HistoryStore() { sqlite3_close(db_); }

bool HistoryStore::Exec(const char* sql) {
  // sqlite3_exec runs every statement in the text, which is how a whole migration step runs in one
  // call.
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? true : Fail();
}

bool HistoryStore::Fail() {
  const int code = sqlite3_extended_errcode(db_);
  last_error_ = {CauseOf(code), sqlite3_errmsg(db_)};
  // A failure the connection did not record maps to kNone; forcing kOther keeps last_error() true
  // after every Fail.
  if (!last_error_) last_error_.cause = StoreFailure::kOther;
  return false;
}

bool HistoryStore::Succeed() {
  last_error_ = {};
  return true;
}

std::vector<ConversationSummary> HistoryStore::Conversations() {
  std::vector<ConversationSummary> list;
  Statement query(db_,
                  "SELECT id, title, model, created_at, updated_at FROM conversations "
                  "ORDER BY updated_at DESC, id DESC");
  while (query.Step() == SQLITE_ROW) {
    list.push_back({query.Int(0), query.Text(1), query.Text(2), query.Int(3), query.Int(4)});
  }
  return list;
}

int64_t HistoryStore::CreateConversation(const std::string& title, const std::string& model, int64_t now) {
  Statement insert(db_,
                   "INSERT INTO conversations(title, model, created_at, updated_at) "
                   "VALUES(?, ?, ?, ?)");
  if (!insert.Bind(1, title).Bind(2, model).Bind(3, now).Bind(4, now).Run()) {
    Fail();
    return 0;
  }
  Succeed();
  return sqlite3_last_insert_rowid(db_);
}

bool HistoryStore::RenameConversation(int64_t id, const std::string& title) {
  Statement update(db_, "UPDATE conversations SET title = ? WHERE id = ?");
  // An id that matches no row still runs to SQLITE_DONE and so counts as success.
  return update.Bind(1, title).Bind(2, id).Run() ? Succeed() : Fail();
}

bool HistoryStore::DeleteConversation(int64_t id) {
  Statement remove(db_, "DELETE FROM conversations WHERE id = ?");
  return remove.Bind(1, id).Run() ? Succeed() : Fail();
}

std::vector<StoredMessage> HistoryStore::Messages(int64_t conversation) {
  std::vector<StoredMessage> list;
  Statement query(
      db_, std::string("SELECT ") + kMessageColumns + " FROM messages WHERE conversation_id = ? ORDER BY id");
  query.Bind(1, conversation);
  while (query.Step() == SQLITE_ROW) list.push_back(ReadMessage(query));
  return list;
}

int64_t HistoryStore::AppendMessage(int64_t conversation, StoredMessage& message, int64_t now) {
  // Refused before any transaction starts, with last_error() left as it was; parent_id 0 marks a
  // first question.
  if (conversation <= 0 || message.parent_id < 0) return 0;
  if (!Exec("BEGIN IMMEDIATE")) return 0;
  // The parent must be a saved message of this conversation.
  Statement parent(db_, "SELECT 1 FROM messages WHERE id = ? AND conversation_id = ?");
  Statement siblings(db_, "UPDATE messages SET chosen = 0 WHERE conversation_id = ? AND parent_id = ?");
  Statement insert(
      db_,
      "INSERT INTO messages(conversation_id, parent_id, role, content, thinking, "
      "thinking_seconds, model, eval_count, eval_duration, prompt_eval_count, num_ctx, "
      "stopped, chosen, error, error_detail) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)");
  // chosen is written as 1 in the SQL itself; message.chosen is not bound.
  insert.Bind(1, conversation).Bind(2, message.parent_id).Bind(3, message.role).Bind(4, message.content);
  insert.Bind(5, message.thinking).Bind(6, int64_t{message.thinking_seconds}).Bind(7, message.model);
  insert.Bind(8, message.eval_count).Bind(9, message.eval_duration).Bind(10, message.prompt_eval_count);
  insert.Bind(11, int64_t{message.num_ctx}).Bind(12, int64_t{message.stopped});
  insert.Bind(13, message.error).Bind(14, message.error_detail);
  Statement touch(db_, "UPDATE conversations SET updated_at = ? WHERE id = ?");
  // Example: answers 8 and 9 follow question 5, with 9 chosen; a regenerated answer clears both
  // flags, is inserted chosen, and shows as version 3 of 3.
  const bool parent_ok =
      message.parent_id == 0 || parent.Bind(1, message.parent_id).Bind(2, conversation).Step() == SQLITE_ROW;
  // The steps stop at the first failure, and because all of them share the transaction, ROLLBACK
  // also restores the siblings' cleared flags.
  if (!parent_ok || !siblings.Bind(1, conversation).Bind(2, message.parent_id).Run() || !insert.Run() ||
      !touch.Bind(1, now).Bind(2, conversation).Run()) {
    if (parent_ok) {
      Fail();
    } else {
      last_error_ = {StoreFailure::kOther, "the message it follows is not stored"};
    }
    const StoreError failed = last_error_;
    Exec("ROLLBACK");
    last_error_ = failed;
    return 0;
  }
  // Read right after the insert; the UPDATE of the conversation does not change the last inserted
  // rowid.
  const int64_t id = sqlite3_last_insert_rowid(db_);
  if (!Exec("COMMIT")) {
    const StoreError failed = last_error_;
    Exec("ROLLBACK");
    last_error_ = failed;
    return 0;
  }
  // The caller's message changes only once the commit holds.
  message.id = id;
  message.chosen = true;
  Succeed();
  return id;
}

bool HistoryStore::UpdateMessage(int64_t conversation, const StoredMessage& message, int64_t now) {
  if (conversation <= 0 || message.id <= 0) return false;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  // Parent, role and chosen stay as they are; writing content also refreshes the row in
  // message_text through the update trigger.
  Statement update(db_,
                   "UPDATE messages SET content = ?, thinking = ?, thinking_seconds = ?, "
                   "model = ?, eval_count = ?, eval_duration = ?, prompt_eval_count = ?, num_ctx = ?, "
                   "stopped = ?, error = ?, error_detail = ? WHERE id = ? AND conversation_id = ?");
  update.Bind(1, message.content).Bind(2, message.thinking);
  update.Bind(3, int64_t{message.thinking_seconds}).Bind(4, message.model);
  update.Bind(5, message.eval_count).Bind(6, message.eval_duration).Bind(7, message.prompt_eval_count);
  update.Bind(8, int64_t{message.num_ctx}).Bind(9, int64_t{message.stopped});
  update.Bind(10, message.error).Bind(11, message.error_detail);
  update.Bind(12, message.id).Bind(13, conversation);
  Statement touch(db_, "UPDATE conversations SET updated_at = ? WHERE id = ?");
  // A message id from another conversation matches no row and still counts as success.
  if (!update.Run() || !touch.Bind(1, now).Bind(2, conversation).Run() || !Exec("COMMIT")) {
    Fail();
    const StoreError failed = last_error_;
    Exec("ROLLBACK");
    last_error_ = failed;
    return false;
  }
  return Succeed();
}

bool HistoryStore::ChooseMessage(int64_t conversation, int64_t message_id) {
  if (conversation <= 0 || message_id <= 0) return false;
  // A single statement, so it needs no explicit transaction: each sibling sharing the message's
  // parent gets 1 if it is the message and 0 otherwise.
  Statement choose(db_,
                   "UPDATE messages SET chosen = (id = ?1) WHERE conversation_id = ?2 AND parent_id = "
                   "(SELECT parent_id FROM messages WHERE id = ?1 AND conversation_id = ?2)");
  if (!choose.Bind(1, message_id).Bind(2, conversation).Run()) return Fail();
  // When the message is not in this conversation, the subquery yields NULL, no row matches, and
  // false comes back with last_error() unchanged.
  return sqlite3_changes(db_) > 0 ? Succeed() : false;
}

std::vector<SearchHit> HistoryStore::Search(const std::string& query, size_t limit) {
  std::vector<SearchHit> hits;
  // Returns nothing and leaves last_error() alone.
  if (query.empty() || limit == 0) return hits;
  const std::string columns =
      "SELECT m.id, m.conversation_id, c.title, m.role, m.content FROM messages m "
      "JOIN conversations c ON c.id = m.conversation_id ";
  std::string sql;
  std::string argument;
  if (Utf8Length(query) >= 3) {
    // A phrase of the query's trigrams; quotes inside are doubled.
    std::string phrase = "\"";
    for (char c : query) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    // The quotes make FTS5 read the query as one phrase, so words like OR or a * match as text;
    // ab"c becomes "ab""c".
    argument = phrase + "\"";
    sql = columns +
          "WHERE m.id IN (SELECT rowid FROM message_text WHERE message_text MATCH ?) ORDER BY m.id DESC "
          "LIMIT ?";
  } else {
    // Too short for trigrams: a scan, with LIKE's wildcards taken literally.
    argument = "%";
    // Example: 5% becomes %5\%%, which matches only a literal percent sign after a 5; SQLite's
    // LIKE ignores case for ASCII letters only.
    for (char c : query) {
      if (c == '%' || c == '_' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += "%";
    sql = columns + "WHERE m.content LIKE ? ESCAPE '\\' ORDER BY m.id DESC LIMIT ?";
  }
  Statement search(db_, sql);
  search.Bind(1, argument).Bind(2, static_cast<int64_t>(limit));
  int step;
  while ((step = search.Step()) == SQLITE_ROW) {
    SearchHit hit;
    hit.message_id = search.Int(0);
    hit.conversation_id = search.Int(1);
    hit.conversation_title = search.Text(2);
    hit.role = search.Text(3);
    FillContext(search.Text(4), query, hit);
    hits.push_back(std::move(hit));
  }
  // A failure partway through keeps the hits already read and records the error.
  if (step != SQLITE_DONE) Fail();
  return hits;
}

std::vector<BranchEntry> ShownBranch(const std::vector<StoredMessage>& messages) {
  // Children of each parent, in the order written.
  std::map<int64_t, std::vector<size_t>> children;
  // Keys are parent ids, with 0 for first questions; each list keeps the input order, so positions
  // match version numbers.
  for (size_t i = 0; i < messages.size(); ++i) children[messages[i].parent_id].push_back(i);
  std::vector<BranchEntry> branch;
  int64_t parent = 0;
  for (;;) {
    const auto found = children.find(parent);
    if (found == children.end() || found->second.empty()) break;
    const std::vector<size_t>& siblings = found->second;
    // The last sibling is taken when none is marked, and the backward scan takes the last marked
    // one when several are. Example: siblings 8, 9 and 12 with 9 chosen give pick 1, version 2 of
    // 3, previous 8 and next 12.
    size_t pick = siblings.size() - 1;
    for (size_t i = siblings.size(); i-- > 0;) {
      if (messages[siblings[i]].chosen) {
        pick = i;
        break;
      }
    }
    BranchEntry entry;
    entry.index = siblings[pick];
    entry.version = static_cast<int>(pick + 1);
    entry.versions = static_cast<int>(siblings.size());
    entry.previous_version = pick > 0 ? messages[siblings[pick - 1]].id : 0;
    entry.next_version = pick + 1 < siblings.size() ? messages[siblings[pick + 1]].id : 0;
    branch.push_back(entry);
    parent = messages[entry.index].id;
    if (parent == 0 || branch.size() > messages.size()) break;  // unsaved, or a loop in a damaged file
  }
  return branch;
}

}  // namespace parlet
