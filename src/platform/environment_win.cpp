/*
 * Keeps machine variables on Windows in the Session Manager Environment key under
 * HKEY_LOCAL_MACHINE, and keeps process variables in both the Win32 block and the C runtime's
 * copy. Text crosses the system calls as UTF-16 and comes back as UTF-8.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/text.h"

namespace vantrel::platform {

namespace {

constexpr wchar_t kMachineEnvironmentKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Opens the environment key with the given rights for its lifetime; get() is null when opening
// failed, and each caller checks it first.
class RegKey {
 public:
  RegKey(REGSAM access) {
    // KEY_WOW64_64KEY gives a 32-bit build the same 64-bit registry view that a 64-bit build has,
    // rather than a redirected one.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, 0, access | KEY_WOW64_64KEY, &key_) !=
        ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~RegKey() {
    if (key_) ::RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

// The machine environment lives in the registry; there is no file.
std::string MachineEnvironmentFile() {
  return "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
}

// Writes the variable into the machine environment key, sets it in this process and
// tells running programs (Explorer first) that the environment changed.
bool SetMachineVariable(const std::string& name, const std::string& value) {
  if (!IsValidVariableName(name) || value.find('\n') != std::string::npos) return false;
  SetProcessVariable(name, value);
  RegKey key(KEY_SET_VALUE);
  if (!key.get()) return false;
  std::wstring wide = Utf8ToWide(value);
  LSTATUS status = ::RegSetValueExW(key.get(), Utf8ToWide(name).c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(wide.c_str()),
                                    static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return false;
  // The broadcast skips hung windows and waits at most 5 seconds per window; its outcome does not
  // change the result, since the value is already written.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &ignored);
  return true;
}

std::optional<std::string> ReadMachineVariable(const std::string& name) {
  RegKey key(KEY_QUERY_VALUE);
  if (!key.get()) return std::nullopt;
  std::wstring wide_name = Utf8ToWide(name);
  DWORD type = 0, size = 0;
  // A first query with no buffer learns only the type and byte size. Only REG_SZ and REG_EXPAND_SZ
  // are read, and the latter is returned unexpanded.
  if (::RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  // One character beyond the reported size leaves room when the stored data lacks a trailing null.
  std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
    return std::nullopt;
  buffer.resize(size / sizeof(wchar_t));
  while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
  return WideToUtf8(buffer);
}

bool SetProcessVariable(const std::string& name, const std::string& value) {
  if (!IsValidVariableName(name)) return false;
  // Both the Win32 environment (inherited by CreateProcessW) and the C runtime's copy
  // (read by getenv) change.
  std::wstring wide_name = Utf8ToWide(name), wide_value = Utf8ToWide(value);
  return ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) != 0 &&
         ::_wputenv_s(wide_name.c_str(), wide_value.c_str()) == 0;
}

bool UnsetProcessVariable(const std::string& name) {
  if (!IsValidVariableName(name)) return false;
  std::wstring wide_name = Utf8ToWide(name);
  // An empty value removes the C runtime's copy.
  return ::SetEnvironmentVariableW(wide_name.c_str(), nullptr) != 0 &&
         ::_wputenv_s(wide_name.c_str(), L"") == 0;
}

std::string GetProcessVariable(const std::string& name) {
  std::wstring wide_name = Utf8ToWide(name);
  DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
  // When the value fits, the second call returns its length without the terminator. n >= size
  // means the value grew between the two calls, and empty text is returned.
  buffer.resize(n < size ? n : 0);
  return WideToUtf8(buffer);
}

}  // namespace vantrel::platform
