/*
 * Saves and restores a task's targets as tab-separated text: a "DKTASK 1" line, a kind line of
 * "file" or "batch" plus the batch name, then one url, folder and name line per file. Parse
 * rejects unknown kinds, malformed lines, unsafe file names and wrong file counts. The text checks
 * keep fields free of characters that would break this line-and-tab layout.
 */
#include "dk/task_record.h"

#include <cstdio>
#include <sstream>

#include "dk/disk_file.h"

namespace dk {

std::string TaskRecord::Serialize() const {
  std::ostringstream out;
  // Fields are not checked here, so text holding tabs or line breaks would not parse back.
  out << "DKTASK 1\n" << (batch ? "batch\t" : "file\t") << batch_name << '\n';
  for (const FileTarget& file : files)
    out << file.url << '\t' << file.save_folder << '\t' << file.file_name << '\n';
  return out.str();
}

std::optional<TaskRecord> TaskRecord::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "DKTASK 1" || !std::getline(in, line)) return std::nullopt;
  TaskRecord record;
  size_t tab = line.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  std::string kind = line.substr(0, tab);
  if (kind != "file" && kind != "batch") return std::nullopt;
  record.batch = kind == "batch";
  // The batch name is everything after the first tab, so further tabs stay inside the name.
  record.batch_name = line.substr(tab + 1);
  while (std::getline(in, line)) {
    size_t first = line.find('\t');
    size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    // Each file line needs at least two tabs; a blank line or one with a single tab rejects the
    // record.
    if (second == std::string::npos) return std::nullopt;
    FileTarget file{line.substr(0, first), line.substr(first + 1, second - first - 1),
                    line.substr(second + 1)};
    if (!IsPlainFileName(file.file_name)) return std::nullopt;
    record.files.push_back(std::move(file));
  }
  // A file task needs exactly one target, and a batch needs at least one.
  if (record.files.empty() || (!record.batch && record.files.size() != 1)) return std::nullopt;
  return record;
}

std::string TaskRecordPath(const std::string& config_folder, uint64_t id) {
  char name[40];
  // Id 255 gives "00000000000000ff.task".
  std::snprintf(name, sizeof name, "%016llx.task", static_cast<unsigned long long>(id));
  return JoinFilePath(JoinFilePath(config_folder, "tasks"), name);
}

bool IsRecordableText(const std::string& text) {
  // The explicit length keeps the NUL in the set; built from a plain C string, the set would end
  // before it.
  return text.find_first_of(std::string("\r\n\t\0", 4)) == std::string::npos;
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && IsRecordableText(name) &&
         name.find_first_of("/\\") == std::string::npos;
}

}  // namespace dk
