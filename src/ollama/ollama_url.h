#pragma once
// The fallback address of the Ollama installer is served as Base64 text of an
// AES-256-CBC cipher text with PKCS #7 padding. The key (up to 32 ASCII characters,
// zero-filled to 32 bytes) and the IV (16 ASCII characters) come from the settings.
#include <string>
#include <string_view>

namespace vantrel {

// The plain address. When the decipherment reports an error (bad padding, a length
// that is no multiple of the block), as many trailing bytes as the value of the last
// byte obtained are cut off, at most the whole text.
std::string DecipherInstallerUrl(std::string_view base64_text, std::string_view key, std::string_view iv);

// The inverse, for building settings and tests.
std::string EncipherInstallerUrl(std::string_view url, std::string_view key, std::string_view iv);

}  // namespace vantrel
