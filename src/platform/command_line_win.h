#pragma once
// Windows only (included by _win.cpp files): a command line from an argument list,
// quoted so that CommandLineToArgvW and the C runtime read the same list back.
#include <string>
#include <vector>

#include "platform/text.h"

namespace vantrel::platform {

inline void AppendQuotedArgument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (auto it = argument.begin();; ++it) {
    size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {  // double them before the closing quote
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {  // double them and escape the quote
      line.append(backslashes * 2 + 1, L'\\');
      line += L'"';
    } else {
      line.append(backslashes, L'\\');
      line += *it;
    }
  }
  line += L'"';
}

inline std::wstring BuildCommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& argument : argv) AppendQuotedArgument(line, Utf8ToWide(argument));
  return line;
}

}  // namespace vantrel::platform
