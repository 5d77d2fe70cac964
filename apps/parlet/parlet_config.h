#pragma once
// Parlet's configuration file, config.json in its folder of the user's configuration
// data. Its members and shape are the chat contract's (chat_contract/chat_config_file.h):
// Vantrel writes "settings.aiProvider" and "settings.ollamaModel" and keeps every other
// member; Parlet in turn keeps every member it does not know.
#include <string>

#include "chat_contract/chat_config_file.h"

namespace parlet {

using ChatSettings = vantrel::ChatSettings;
using ConfigState = vantrel::ChatConfigLoad;

// $XDG_CONFIG_HOME/Parlet/config.json, or ~/.config/Parlet/config.json.
std::string DefaultConfigPath();

class ConfigFile {
 public:
  explicit ConfigFile(std::string path) : path_(std::move(path)) {}

  // Reads the file; writes the default file first when there is none.
  ConfigState Load() { return vantrel::LoadOrCreateChatConfig(path_, settings_); }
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

}  // namespace parlet
