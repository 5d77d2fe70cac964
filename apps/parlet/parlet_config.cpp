/*
 * Builds the default config path under ConfigFolder() and saves settings so that the cached copy
 * matches what is on disk.
 */
#include "parlet_config.h"

#include <filesystem>

#include "machine.h"

namespace parlet {

std::string DefaultConfigPath() {
  return (std::filesystem::path(ConfigFolder()) / "Parlet" / "config.json").string();
}

bool ConfigFile::Save(const ChatSettings& settings) {
  if (!vantrel::SaveChatSettings(path_, settings)) return false;
  settings_ = settings;
  return true;
}

}  // namespace parlet
