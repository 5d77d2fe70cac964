/*
 * Maps each well-known folder to a Windows known folder or the temporary path, converting wide
 * paths to UTF-8 and trimming trailing separators. The executable path is queried once and kept in
 * a static.
 */
#include "platform/folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/text.h"

namespace vantrel::platform {

namespace {

// SHGetKnownFolderPath's path without a trailing separator; empty on failure. `token`
// (HANDLE)-1 asks for the default profile's folder.
std::string KnownFolder(REFKNOWNFOLDERID id, HANDLE token = nullptr) {
  PWSTR path = nullptr;
  std::string result;
  // KF_FLAG_DONT_VERIFY gives the path even when the folder does not exist yet.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, token, &path)) && path) {
    // Separators are trimmed only while more than three characters remain, so a drive root such as
    // "C:\" keeps its backslash.
    result = WideToUtf8(path);
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/')) result.pop_back();
  }
  ::CoTaskMemFree(path);
  return result;
}

}  // namespace

std::string HomeDir() { return KnownFolder(FOLDERID_Profile); }

std::string CommonAppDataDir() { return KnownFolder(FOLDERID_ProgramData); }

std::string RoamingAppDataDir() { return KnownFolder(FOLDERID_RoamingAppData); }

std::string DefaultProfileLocalAppDataDir() {
  return KnownFolder(FOLDERID_LocalAppData, reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
}

// Pipes live in their own namespace on Windows; sockets and lock files go to the
// user's temporary folder.
std::string RuntimeDir() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  // 0 means failure; a value above MAX_PATH is the size needed, which this buffer cannot hold.
  if (n == 0 || n > MAX_PATH) return {};
  std::string path = WideToUtf8(std::wstring_view(buffer, n));
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

std::string ToolConfigDir() {
  std::string roaming = RoamingAppDataDir();
  return roaming.empty() ? std::string() : roaming + "\\vantrel";
}

const std::string& ExecutablePath() {
  static const std::string path = [] {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::string();
      // A result that fills the whole buffer may be cut short, so the buffer doubles (260 to 520,
      // and so on) and the call repeats.
      if (n < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), n));
      buffer.resize(buffer.size() * 2);
    }
  }();
  return path;
}

bool ChangeCurrentDirectory(const std::string& path) {
  return ::SetCurrentDirectoryW(Utf8ToWide(path).c_str()) != 0;
}

}  // namespace vantrel::platform
