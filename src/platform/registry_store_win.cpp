/*
 * Maps backslash-separated key paths such as root\sub\key onto the Windows registry, and reads,
 * writes and deletes keys and values there. Each key or value method first runs Locate, which
 * turns the store's file and the path into a root handle and a subkey. It then opens the key in
 * the 64-bit view and closes the key before returning. The default store addresses the real roots,
 * while any other store rewrites every path into its own branch under HKEY_CURRENT_USER. Values
 * travel as RegistryValue, whose type numbers are passed to and from the registry unchanged.
 */
#include "platform/registry_store.h"

#include <windows.h>

#include <utility>

#include "platform/text.h"

namespace vantrel::platform {

namespace {

// The machine's registry, always in the 64-bit view. A store made for a file other than
// the default one (tests, a second store) keeps its keys below
// HKEY_CURRENT_USER\Software\Vantrel\KeyStores\<file>, each root a subkey there.
constexpr char kDefaultStore[] = "";
constexpr wchar_t kPrivateStores[] = L"Software\\Vantrel\\KeyStores\\";

// Locate matches the lowered first path component against these lower-case names, and a private
// store also uses the name as a subkey.
struct RootName {
  const char* name;
  HKEY key;
};
const RootName kRoots[] = {{"hkey_classes_root", HKEY_CLASSES_ROOT},
                           {"hkey_current_user", HKEY_CURRENT_USER},
                           {"hkey_local_machine", HKEY_LOCAL_MACHINE},
                           {"hkey_users", HKEY_USERS},
                           {"hkey_current_config", HKEY_CURRENT_CONFIG}};

// Owns one open registry handle and closes it on destruction. It can be moved out of, as Open
// returns it by value, but not reassigned, so each handle keeps a single owner.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  ~Key() {
    if (key_) ::RegCloseKey(key_);
  }
  Key(Key&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  Key& operator=(Key&&) = delete;
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

// Where a key path lives: a root handle and the subkey below it (empty for a root).
struct Location {
  HKEY root = nullptr;
  std::wstring subkey;
};

// Trailing backslashes are dropped, the text before the first backslash is the root, compared
// case-insensitively, and the rest is the subkey. For a private store, file "C:\t\a.reg" and path
// "HKEY_Local_Machine\Software\X\" give HKEY_CURRENT_USER with
// Software\Vantrel\KeyStores\C__t_a.reg\hkey_local_machine\Software\X, so the file name stays one
// subkey. An unknown root gives nullopt.
std::optional<Location> Locate(const std::string& file, const std::string& key_path) {
  std::string path = key_path;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  auto cut = path.find('\\');
  std::string root_name = AsciiLower(path.substr(0, cut));
  std::string rest = cut == std::string::npos ? std::string() : path.substr(cut + 1);
  for (const auto& root : kRoots) {
    if (root_name != root.name) continue;
    if (file == kDefaultStore) return Location{root.key, Utf8ToWide(rest)};
    std::wstring own = kPrivateStores;
    for (wchar_t c : Utf8ToWide(file)) own += (c == L'\\' || c == L'/' || c == L':') ? L'_' : c;
    own += L'\\' + Utf8ToWide(root.name);
    if (!rest.empty()) own += L'\\' + Utf8ToWide(rest);
    return Location{HKEY_CURRENT_USER, own};
  }
  return std::nullopt;
}

// Any failure gives an empty Key, so callers test it with operator bool instead of reading an
// error code.
Key Open(const Location& where, REGSAM access) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(where.root, where.subkey.c_str(), 0, access | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return Key();
  return Key(key);
}

// An odd trailing byte is lost in the division, and all trailing NULs are removed, so terminated
// and unterminated strings decode alike.
std::string FromWideBytes(const std::vector<BYTE>& data) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return WideToUtf8(text);
}

// The first empty string ends the list, so "a\0b\0\0" gives {"a", "b"} and anything after an empty
// item is dropped. An unterminated last item is still taken.
std::vector<std::string> MultiFromWideBytes(const std::vector<BYTE>& data) {
  std::vector<std::string> strings;
  std::wstring all(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(L'\0', start);
    if (end == std::wstring::npos) end = all.size();
    if (end == start) break;  // the closing empty string
    strings.push_back(WideToUtf8(std::wstring_view(all).substr(start, end - start)));
    start = end + 1;
  }
  return strings;
}

}  // namespace

// The registry keeps its own files: there is no store file here that could be damaged,
// so the handler is never called.
void SetRegistryStoreDamageHandler(RegistryStoreDamageHandler) {}

RegistryStore::RegistryStore(std::string file) : file_(std::move(file)) {}

RegistryStore RegistryStore::Default() { return RegistryStore(kDefaultStore); }

RegistryStoreState RegistryStore::Inspect(const std::string& key_path) const {
  auto where = Locate(file_, key_path);
  if (!where) return RegistryStoreState::kAbsent;
  HKEY key = nullptr;
  const LSTATUS status =
      ::RegOpenKeyExW(where->root, where->subkey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
  if (status == ERROR_SUCCESS) {
    ::RegCloseKey(key);
    return RegistryStoreState::kReadable;
  }
  // Only ERROR_FILE_NOT_FOUND counts as absent, and every other error as unreadable.
  return status == ERROR_FILE_NOT_FOUND ? RegistryStoreState::kAbsent : RegistryStoreState::kUnreadable;
}

bool RegistryStore::KeyExists(const std::string& key_path) const {
  auto where = Locate(file_, key_path);
  // A key that exists but can't be opened for reading reports false here, while Inspect keeps that
  // case apart.
  return where && static_cast<bool>(Open(*where, KEY_READ));
}

bool RegistryStore::CreateKey(const std::string& key_path) {
  auto where = Locate(file_, key_path);
  if (!where) return false;
  // A bare root of the default store already exists. For a private store the subkey is never
  // empty, so its root branch is created like any key.
  if (where->subkey.empty()) return true;
  HKEY key = nullptr;
  if (::RegCreateKeyExW(where->root, where->subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(key);
  return true;
}

bool RegistryStore::DeleteTree(const std::string& key_path) {
  auto where = Locate(file_, key_path);
  // Roots are refused. The block empties the key through a handle it closes on leaving, and the
  // key itself is then deleted from its parent. Only that final delete decides the result.
  if (!where || where->subkey.empty()) return false;
  {
    Key key = Open(*where, KEY_ALL_ACCESS);
    if (!key) return false;
    ::RegDeleteTreeW(key.get(), nullptr);
  }
  return ::RegDeleteKeyExW(where->root, where->subkey.c_str(), KEY_WOW64_64KEY, 0) == ERROR_SUCCESS;
}

std::optional<RegistryValue> RegistryStore::GetValue(const std::string& key_path,
                                                     const std::string& name) const {
  auto where = Locate(file_, key_path);
  if (!where) return std::nullopt;
  Key key = Open(*where, KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  std::wstring wide_name = Utf8ToWide(name);
  DWORD type = 0, size = 0;
  // The first query gets only the size and the second fills a buffer of that size. The size it
  // returns can be smaller, hence the resize. If the value grows in between, the second query
  // fails and nullopt is returned.
  if (::RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<BYTE> data(size);
  if (::RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  RegistryValue value;
  value.type = static_cast<RegistryValueType>(type);
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      value.text = FromWideBytes(data);
      break;
    case REG_MULTI_SZ:
      value.strings = MultiFromWideBytes(data);
      break;
    case REG_DWORD:
      // Data shorter than the type's width gives nullopt.
      if (data.size() < 4) return std::nullopt;
      value.number = *reinterpret_cast<const uint32_t*>(data.data());
      break;
    case REG_QWORD:
      if (data.size() < 8) return std::nullopt;
      value.number = *reinterpret_cast<const uint64_t*>(data.data());
      break;
    // Every other registry type comes back as kBinary with its raw bytes in text, whatever type it
    // was stored as.
    default:
      value.type = RegistryValueType::kBinary;
      value.text.assign(data.begin(), data.end());
      break;
  }
  return value;
}

bool RegistryStore::SetValue(const std::string& key_path, const std::string& name,
                             const RegistryValue& value) {
  auto where = Locate(file_, key_path);
  if (!where) return false;
  // Nothing here creates the key, so a missing key makes the write fail; CreateKey must come
  // first.
  Key key = Open(*where, KEY_SET_VALUE);
  if (!key) return false;
  std::vector<BYTE> data;
  auto append_wide = [&data](const std::string& text) {
    std::wstring wide = Utf8ToWide(text);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(wide.c_str());
    data.insert(data.end(), bytes, bytes + (wide.size() + 1) * sizeof(wchar_t));
  };
  switch (value.type) {
    case RegistryValueType::kString:
    case RegistryValueType::kExpandString:
      append_wide(value.text);
      break;
    case RegistryValueType::kMultiString:
      for (const auto& item : value.strings) append_wide(item);
      // The extra empty string adds the closing NUL: {"a", "b"} becomes a\0b\0\0, six wide
      // characters or twelve bytes.
      append_wide("");
      break;
    case RegistryValueType::kDword: {
      // Only the low 32 bits are kept, so 0x100000001 stores 1.
      uint32_t number = static_cast<uint32_t>(value.number);
      data.assign(reinterpret_cast<const BYTE*>(&number), reinterpret_cast<const BYTE*>(&number) + 4);
      break;
    }
    case RegistryValueType::kQword:
      data.assign(reinterpret_cast<const BYTE*>(&value.number),
                  reinterpret_cast<const BYTE*>(&value.number) + 8);
      break;
    case RegistryValueType::kBinary:
      data.assign(value.text.begin(), value.text.end());
      break;
  }
  return ::RegSetValueExW(key.get(), Utf8ToWide(name).c_str(), 0, static_cast<DWORD>(value.type), data.data(),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool RegistryStore::DeleteValue(const std::string& key_path, const std::string& name) {
  auto where = Locate(file_, key_path);
  if (!where) return false;
  Key key = Open(*where, KEY_SET_VALUE);
  // False both when the key can't be opened for writing and when the value is missing or can't be
  // deleted.
  return key && ::RegDeleteValueW(key.get(), Utf8ToWide(name).c_str()) == ERROR_SUCCESS;
}

}  // namespace vantrel::platform
