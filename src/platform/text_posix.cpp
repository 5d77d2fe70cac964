#include "platform/text.h"

namespace vantrel::platform {

// The ANSI and OEM code pages are UTF-8 on POSIX.
std::string Utf8ToAnsi(std::string_view utf8) { return std::string(utf8); }
std::string AnsiToUtf8(std::string_view ansi) { return std::string(ansi); }
std::string Utf8ToOem(std::string_view utf8) { return std::string(utf8); }

}  // namespace vantrel::platform
