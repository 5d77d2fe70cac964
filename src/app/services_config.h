#pragma once
// The product-services configuration "services.ini" (one [services] section).
// Files, highest precedence first (a key takes the first file that has it):
// $VANTREL_SERVICES_CONFIG, <roaming config>/vantrel/services.ini,
// /etc/vantrel/services.ini. A missing key reads as empty text.
#include <map>
#include <string>
#include <vector>

namespace vantrel {

class ServicesConfig {
 public:
  // Reads the files as they are now.
  static ServicesConfig Load();
  static ServicesConfig FromFiles(const std::vector<std::string>& files_by_precedence);
  static ServicesConfig FromText(const std::string& text);
  static std::vector<std::string> SearchPaths();

  std::string Get(const std::string& key) const;
  // The file a key was read from; empty for a missing key or one read from text.
  std::string SourceOf(const std::string& key) const;
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> sources_;
};

// Shortcut: ServicesConfig::Load().Get(key).
std::string ServiceValue(const std::string& key);
// Sets `key` in the file it is read from now, keeping every other line; atomic. When no
// file has it, or its file cannot be written (a read-only one under /etc), the user's
// services.ini takes it, provided that file is read before the key's file. False when
// the value could not be stored where it takes effect.
bool WriteServiceValue(const std::string& key, const std::string& value);

}  // namespace vantrel
