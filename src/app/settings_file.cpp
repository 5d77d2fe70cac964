/*
 * Reads and edits one section of a settings file stored as UTF-16LE with a byte-order mark. Text
 * is decoded to UTF-8, split into lines, edited line by line, and then written back whole and
 * atomically as UTF-16LE with CRLF endings. Init must run first, because it sets the path and
 * section that Write and Read use.
 */
#include "app/settings_file.h"

#include <vector>

#include "app/paths.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vantrel {

namespace {

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

std::string DecodeIniBytes(const std::string& bytes) {
  // Bytes without the little-endian mark are taken as UTF-8 text unchanged.
  if (bytes.rfind(kUtf16LeBom, 0) != 0) return bytes;
  std::u16string units;
  // Each pair of bytes, low byte first, forms one code unit. A trailing odd byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return platform::Utf16ToUtf8(units);
}

std::string EncodeIniText(const std::string& text) {
  std::string bytes(kUtf16LeBom);
  for (char16_t unit : platform::Utf8ToUtf16(text)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Strips the carriage return of CRLF endings so that keys and values compare cleanly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// "[name]" -> name; empty for other lines.
std::optional<std::string> SectionName(const std::string& line) {
  std::string trimmed = Trim(line);
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
    return Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2));
  return std::nullopt;
}

std::optional<std::string> KeyOf(const std::string& line) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  // The key is the trimmed text before the first "="; a line without "=" has no key.
  return Trim(std::string_view(line).substr(0, equals));
}

bool SameName(const std::string& a, const std::string& b) {
  return platform::AsciiLower(a) == platform::AsciiLower(b);
}

}  // namespace

void SettingsFile::Init(std::string path, std::string section) {
  path_ = std::move(path);
  section_ = std::move(section);
  // An existing file is left untouched.
  if (!platform::FileExists(path_)) platform::WriteFileAtomic(path_, kUtf16LeBom);
}

bool SettingsFile::Write(const std::string& key, const std::string& value) const {
  auto bytes = platform::ReadWholeFile(path_);
  if (!bytes) return false;
  std::vector<std::string> lines = SplitLines(DecodeIniBytes(*bytes));
  std::string entry = key + "=" + value;
  bool in_section = false;
  size_t insert_at = lines.size();
  bool section_found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i])) {
      // The scan stops at the header after the target section, so only the first matching section
      // is searched.
      if (in_section) break;
      in_section = SameName(*name, section_);
      if (in_section) {
        section_found = true;
        insert_at = i + 1;
      }
      continue;
    }
    if (!in_section) continue;
    if (auto line_key = KeyOf(lines[i]); line_key && SameName(*line_key, key)) {
      lines[i] = entry;
      insert_at = std::string::npos;
      break;
    }
    // Tracks the line after the last non-blank line, so a new key lands after the existing entries
    // and before any trailing blank lines.
    if (!Trim(lines[i]).empty()) insert_at = i + 1;
  }
  if (insert_at != std::string::npos) {
    if (!section_found) {
      lines.push_back("[" + section_ + "]");
      // When the section is missing, its header is appended at the end of the file with the new
      // key after it.
      insert_at = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
  }
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  // The output is always UTF-16LE with CRLF, even when the file was read as plain bytes.
  return platform::WriteFileAtomic(path_, EncodeIniText(text));
}

std::optional<std::string> SettingsFile::Read(const std::string& key) const {
  auto bytes = platform::ReadWholeFile(path_);
  if (!bytes) return std::nullopt;
  bool in_section = false;
  for (const auto& line : SplitLines(DecodeIniBytes(*bytes))) {
    if (auto name = SectionName(line)) {
      // Each header resets the match, so a later section with the same name is also searched, and
      // the first matching key found wins.
      in_section = SameName(*name, section_);
    } else if (auto line_key = KeyOf(line); in_section && line_key && SameName(*line_key, key)) {
      return Trim(std::string_view(line).substr(line.find('=') + 1));
    }
  }
  return std::nullopt;
}

bool WriteAppSettings(const std::string& settings_path, const std::string& executable_path) {
  SettingsFile ini;
  ini.Init(settings_path, "App");
  bool ok = ini.Write("exe_location", executable_path);
  // The second write runs even when the first one failed. The result is true only when both
  // succeeded.
  return ini.Write("workspace_name", std::string(kWorkspaceName)) && ok;
}

}  // namespace vantrel
