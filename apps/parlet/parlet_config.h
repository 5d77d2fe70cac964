#pragma once
// Parlet's configuration file, config.json in its folder of the user's configuration
// data. Vantrel writes "settings.aiProvider" and "settings.ollamaModel" into it and
// keeps every other member; Parlet in turn keeps every member it does not know. Every
// write replaces the file whole and atomically (a temporary file renamed over it), in
// the same shape Vantrel writes: members sorted, indented by 4 spaces, a final line feed.
#include <string>

namespace parlet {

struct ChatSettings {
  std::string ai_provider;
  std::string ollama_model;
  double temperature = 0.6;
  std::string system_prompt;
  int num_ctx = 0;  // 0: chosen from the machine's memory
  std::string keep_alive = "30m";
};

// $XDG_CONFIG_HOME/Parlet/config.json, or ~/.config/Parlet/config.json.
std::string DefaultConfigPath();

enum class ConfigState {
  kCreated,    // there was none: the default file was written
  kLoaded,     // read from the file
  kDamaged,    // the file is not a JSON object: defaults in use, the file is left alone
  kUnwritable  // there was none and none could be written
};

class ConfigFile {
 public:
  explicit ConfigFile(std::string path) : path_(std::move(path)) {}

  // Reads the file; writes the default file first when there is none.
  ConfigState Load();
  const ChatSettings& settings() const { return settings_; }
  const std::string& path() const { return path_; }

  // Writes these settings over the file as it is on disk now (so members another
  // program wrote meanwhile stay). False when the file is damaged or the write failed;
  // a damaged file is never overwritten.
  bool Save(const ChatSettings& settings);

 private:
  std::string path_;
  ChatSettings settings_;
};

// Writes `text` to `path` through a temporary file in the same folder and a rename,
// creating missing folders. False on any failure (the old file stays as it was).
bool WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace parlet
