#pragma once
// What a task handle stands for, kept as "<config folder>/tasks/<id>.task" so that a
// handle created in an earlier run can be started again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dk {

struct FileTarget {
  std::string url;
  std::string save_folder;
  std::string file_name;
  bool operator==(const FileTarget&) const = default;
};

struct TaskRecord {
  bool batch = false;
  std::string batch_name;
  std::vector<FileTarget> files;

  std::string Serialize() const;
  static std::optional<TaskRecord> Parse(const std::string& text);
};

std::string TaskRecordPath(const std::string& config_folder, uint64_t id);
// A text fit for one field of the record: no line breaks, tabs or NULs.
bool IsRecordableText(const std::string& text);
// A file name that stays inside its save folder.
bool IsPlainFileName(const std::string& name);

}  // namespace dk
