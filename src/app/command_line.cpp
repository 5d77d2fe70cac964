/*
 * Stores the process command line, tests for the delay-launch option, and parses and rebuilds
 * /key=value options. Parse() lower-cases keys and keeps the slash in them. Get() strips
 * surrounding quotes, and Build() adds them back for values that hold blanks.
 */
#include "app/command_line.h"

#include <boost/regex.hpp>
#include <cwctype>

#include "platform/text.h"

namespace vantrel {

ProcessCommandLine& ProcessCommandLine::Instance() {
  static ProcessCommandLine instance;
  return instance;
}

bool IsDelayLaunch(const std::wstring& command_line) { return command_line == kDelayLaunchOption; }

std::wstring JoinArguments(const std::vector<std::string>& arguments) {
  std::wstring joined;
  for (const auto& argument : arguments) {
    if (!joined.empty()) joined += L' ';
    std::wstring wide = platform::Utf8ToWide(argument);
    bool quote = wide.find_first_of(L" \t") != std::wstring::npos;
    joined += quote ? L"\"" + wide + L"\"" : wide;
  }
  return joined;
}

bool CommandLineOptions::Parse(const std::wstring& text) {
  // A key is a slash followed by non-blanks. Its value is either the shortest double-quoted run or
  // non-blank text, which may be empty: /path="a b" yields "a b" with its quotes.
  static const boost::wregex kPair(LR"((/\S+)\s*=(".+?"|\S*))");
  values_.clear();
  ClearLastError();
  boost::wsregex_iterator it(text.begin(), text.end(), kPair), end;
  // Text with no pair at all is an error, so an empty command line fails.
  if (it == end) {
    SetLastError(L"Err:无法解析命令行参数\r\n" + text);
    return false;
  }
  for (; it != end; ++it) {
    const boost::wsmatch& match = *it;
    if (match.size() != 3 || !match[1].matched || !match[2].matched) {
      SetLastError(L"Err:参数有异常\r\n" + match.str(0));
      return false;
    }
    std::wstring key = match.str(1);
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // A repeated key keeps its last value.
    values_[key] = match.str(2);
  }
  return true;
}

void CommandLineOptions::Set(const std::wstring& key, const std::wstring& value) { values_[key] = value; }

std::optional<std::wstring> CommandLineOptions::Get(const std::wstring& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  std::wstring value = it->second;
  // Strips every leading and trailing quote; a value made only of quotes yields an empty string.
  size_t begin = value.find_first_not_of(L'"');
  if (begin == std::wstring::npos) return std::wstring();
  size_t end = value.find_last_not_of(L'"');
  return value.substr(begin, end - begin + 1);
}

std::wstring CommandLineOptions::Build() const {
  std::wstring text;
  for (const auto& [key, value] : values_) {
    if (!text.empty()) text += L' ';
    // Values that already start with a quote are written as they are.
    bool quote = value.find_first_of(L" \t") != std::wstring::npos && value.front() != L'"';
    text += key + L"=" + (quote ? L"\"" + value + L"\"" : value);
  }
  return text;
}

}  // namespace vantrel
