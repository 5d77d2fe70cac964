#pragma once
// The download task store "dktasks.dat": which kit handle belongs to which
// (file name, save folder, URL), so an interrupted download resumes after a restart.
// One SQLite connection per object; callers open one per operation.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

struct TaskRecord {
  std::string file_name;
  std::string save_path;
  std::string file_url;
  int64_t task_id = 0;
};

class KitTaskStore {
 public:
  // Opens (creating) the store and its tables; nullptr when it cannot be opened.
  static std::unique_ptr<KitTaskStore> Open(const std::string& path);

  // These throw std::runtime_error("failed to prepare statement") when a statement
  // cannot be prepared; Remove and Save answer false when the statement fails.
  std::optional<TaskRecord> Find(const std::string& file_name, const std::string& save_path,
                                 const std::string& file_url);
  bool Remove(int64_t task_id);
  bool Save(const TaskRecord& record);

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  explicit KitTaskStore(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// <common application data>/Vantrel/dktasks.dat
std::string KitTaskStorePath();

}  // namespace vantrel
