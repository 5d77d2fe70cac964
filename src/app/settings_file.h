#pragma once
// The small settings file shared with the chat client: an initialisation file in
// UTF-16LE with a byte-order mark. Writing a key keeps every other section and key.
#include <optional>
#include <string>

namespace vantrel {

class SettingsFile {
 public:
  SettingsFile() = default;
  // Stores the path and, when no file exists there, creates an empty one holding
  // only the byte-order mark. A missing folder leaves the file uncreated.
  void Init(std::string path, std::string section);
  // Writes key=value under the section; false when the file cannot be written.
  bool Write(const std::string& key, const std::string& value) const;
  std::optional<std::string> Read(const std::string& key) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string section_;
  std::string reserved_;
};

// Writes "exe_location" and "workspace_name" under [App] of the settings file.
bool WriteAppSettings(const std::string& settings_path, const std::string& executable_path);

}  // namespace vantrel
