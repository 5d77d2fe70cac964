#pragma once
// Text conversions. Program text is UTF-8; the ANSI and OEM code pages of the
// system are UTF-8 on POSIX, so those conversions are identities there.
#include <string>
#include <string_view>

namespace vantrel::platform {

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToOem(std::string_view utf8);

// UTF-8 <-> UTF-16 (for UTF-16LE files) and <-> wide strings. Invalid input
// sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

std::string AsciiLower(std::string_view text);

}  // namespace vantrel::platform
