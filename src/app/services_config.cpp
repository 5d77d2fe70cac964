/*
 * Reads the key=value pairs of the [services] section from a list of files in precedence order and
 * records which file each key came from. ParseInto lowercases keys, strips surrounding quotes from
 * values and keeps the first value seen, so earlier files win. WriteServiceValue uses that source
 * record to edit the file a key currently comes from. It falls back to the user's own services.ini
 * only when that file is searched before the key's source.
 */
#include "app/services_config.h"

#include <algorithm>
#include <sstream>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace vantrel {

namespace {

std::string Trim(const std::string& text) {
  // Carriage returns count as whitespace, so files with CRLF line endings parse the same as LF
  // ones.
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

void ParseInto(const std::string& text, std::map<std::string, std::string>& values) {
  std::istringstream in(text);
  std::string line;
  bool in_services = false;
  while (std::getline(in, line)) {
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      // Section names are compared case-insensitively and after trimming, so "[ Services ]" also
      // opens the section. Any other section closes it.
      in_services = platform::AsciiLower(Trim(trimmed.substr(1, trimmed.size() - 2))) == "services";
      continue;
    }
    size_t equals = trimmed.find('=');
    if (!in_services || equals == std::string::npos) continue;
    std::string key = platform::AsciiLower(Trim(trimmed.substr(0, equals)));
    std::string value = Trim(trimmed.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Within one file a repeated key also keeps its first value.
    values.try_emplace(key, value);  // the first file that has a key wins
  }
}

}  // namespace

std::vector<std::string> ServicesConfig::SearchPaths() {
  std::vector<std::string> paths;
  if (std::string named = platform::GetProcessVariable("VANTREL_SERVICES_CONFIG"); !named.empty())
    paths.push_back(named);
  if (std::string config = platform::ToolConfigDir(); !config.empty())
    paths.push_back(config + "/services.ini");
  paths.push_back("/etc/vantrel/services.ini");
  return paths;
}

ServicesConfig ServicesConfig::FromFiles(const std::vector<std::string>& files_by_precedence) {
  ServicesConfig config;
  for (const auto& file : files_by_precedence) {
    auto text = platform::ReadWholeFile(file);
    if (!text) continue;
    ParseInto(*text, config.values_);
    // Keys already present from earlier files keep their source, so only keys first introduced by
    // this file get it. For example, "url" in file A and again in file B stays sourced to A.
    for (const auto& [key, value] : config.values_) config.sources_.try_emplace(key, file);
  }
  return config;
}

ServicesConfig ServicesConfig::FromText(const std::string& text) {
  ServicesConfig config;
  // No sources are recorded, so SourceOf is always empty for a config built from text.
  ParseInto(text, config.values_);
  return config;
}

ServicesConfig ServicesConfig::Load() { return FromFiles(SearchPaths()); }

std::string ServicesConfig::Get(const std::string& key) const {
  auto it = values_.find(platform::AsciiLower(key));
  return it == values_.end() ? std::string() : it->second;
}

std::string ServicesConfig::SourceOf(const std::string& key) const {
  auto it = sources_.find(platform::AsciiLower(key));
  return it == sources_.end() ? std::string() : it->second;
}

std::string ServiceValue(const std::string& key) { return ServicesConfig::Load().Get(key); }

namespace {

// Sets `key` in `file`, keeping every other line; atomic.
bool WriteKeyInto(const std::string& file, const std::string& key, const std::string& value) {
  const std::string wanted = platform::AsciiLower(key);
  // A missing file reads as empty text, so the key is then written under a new [services] header.
  std::istringstream in(platform::ReadWholeFile(file).value_or(""));
  std::string out;
  bool in_services = false;
  bool written = false;
  for (std::string line; std::getline(in, line);) {
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']') {
      // Reaching the next header without having met the key inserts it at the end of the services
      // section, before that header.
      if (in_services && !written) {
        out += key + "=" + value + "\n";
        written = true;
      }
      in_services = platform::AsciiLower(Trim(trimmed.substr(1, trimmed.size() - 2))) == "services";
    } else if (in_services && !written && trimmed.find('=') != std::string::npos &&
               platform::AsciiLower(Trim(trimmed.substr(0, trimmed.find('=')))) == wanted) {
      // The line is rewritten with the caller's spelling of the key, whatever case the file used.
      line = key + "=" + value;
      written = true;
    }
    out += line + "\n";
  }
  // A header is added only when the file did not end inside a services section.
  if (!written) out += (in_services ? "" : "[services]\n") + key + "=" + value + "\n";
  return platform::WriteFileAtomic(file, out);
}

}  // namespace

bool WriteServiceValue(const std::string& key, const std::string& value) {
  const std::string file = ServicesConfig::Load().SourceOf(key);
  if (!file.empty() && WriteKeyInto(file, key, value)) return true;
  // No file has the key, or its file cannot be written (one under /etc): the user's own
  // file takes it, when that file is read before the key's file.
  const std::string folder = platform::ToolConfigDir();
  if (folder.empty()) return false;
  const std::string user_file = folder + "/services.ini";
  if (!file.empty()) {
    const std::vector<std::string> order = ServicesConfig::SearchPaths();
    const auto rank = [&](const std::string& path) { return std::find(order.begin(), order.end(), path); };
    // Both are iterators into the search order, so a larger one means the user file is read later
    // and its value would be shadowed by the key's own file. For example, with the key coming from
    // $VANTREL_SERVICES_CONFIG, the user file ranks after it and false is returned.
    if (file == user_file || rank(user_file) > rank(file)) return false;
  }
  return platform::CreateDirectories(folder) && WriteKeyInto(user_file, key, value);
}

}  // namespace vantrel
