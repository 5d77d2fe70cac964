#pragma once
// The process command line: the stored raw text, the whole-string options, and the
// /key=value parser and builder used when the tool hands a command line on.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/last_error_holder.h"

namespace vantrel {

// The raw command line without the program name, stored once at start-up.
class ProcessCommandLine {
 public:
  static ProcessCommandLine& Instance();
  void SetCommandLine(std::wstring text) { command_line_ = std::move(text); }
  const std::wstring& CommandLine() const { return command_line_; }

 private:
  ProcessCommandLine() = default;
  std::wstring command_line_;
};

inline constexpr const wchar_t* kDelayLaunchOption = L"/delay_launch";
inline constexpr int kDelayLaunchMs = 5000;

// True only when the whole command line is exactly "/delay_launch".
bool IsDelayLaunch(const std::wstring& command_line);
// The command line as POSIX argv gives it (without the program name) joined into
// one text: arguments separated by one blank, an argument holding a blank quoted.
std::wstring JoinArguments(const std::vector<std::string>& arguments);

class CommandLineOptions : public LastErrorHolder {
 public:
  // Reads every /key=value pair; false with the reason in LastError() otherwise.
  bool Parse(const std::wstring& text);
  // Stores or replaces a value under the key as given.
  void Set(const std::wstring& key, const std::wstring& value);
  // The value with its leading and trailing double quotes removed.
  std::optional<std::wstring> Get(const std::wstring& key) const;
  // "/key=value" pairs separated by blanks; values with blanks are quoted.
  std::wstring Build() const;
  const std::map<std::wstring, std::wstring>& values() const { return values_; }

 private:
  std::map<std::wstring, std::wstring> values_;
};

}  // namespace vantrel
