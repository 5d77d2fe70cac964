/*
 * Maps registry paths onto the platform key store. Root names are resolved through a fixed table,
 * and StorePath turns a root, a subkey and an optional user SID into the store's key path, which
 * every read and write here goes through. RegistryKey binds to one existing key at construction,
 * while RegistryReader opens a key with Key and reads the value chosen by ValueName through GetSz.
 * Expandable strings are resolved against the process environment, and a damage handler is
 * installed during static initialisation so that store recovery reaches the log.
 */
#include "app/registry_key.h"

#include <fmt/format.h>

#include "app/diagnostics.h"

#include <cstdlib>
#include <stdexcept>

namespace vantrel {

namespace {

using platform::RegistryValue;
using platform::RegistryValueType;

// Expanded REG_EXPAND_SZ results must be shorter than this; longer ones fall back to the stored
// text.
constexpr size_t kMaxExpandedLength = 260;

// The key store tells of a damaged file it moved aside; that goes to the log.
[[maybe_unused]] const bool kDamageLogged = [] {
  // Registered as a side effect of initialising this namespace-scope constant, so it is in place
  // before main runs.
  platform::SetRegistryStoreDamageHandler([](const std::string& file, const std::string& kept_as) {
    ChannelLogger("REG")->error("key store {} could not be read: kept as {}, starting empty", file, kept_as);
  });
  return true;
}();

struct RootEntry {
  RootKey root;
  const char* name;
};
// Names are matched exactly and case-sensitively, both by ParseRegistryPath and by RootKeyName.
constexpr RootEntry kRoots[] = {
    {RootKey::kClassesRoot, "HKEY_CLASSES_ROOT"},     {RootKey::kCurrentUser, "HKEY_CURRENT_USER"},
    {RootKey::kLocalMachine, "HKEY_LOCAL_MACHINE"},   {RootKey::kUsers, "HKEY_USERS"},
    {RootKey::kCurrentConfig, "HKEY_CURRENT_CONFIG"},
};

std::string Join(const std::string& root, const std::string& subkey) {
  // An empty subkey names the root itself, with no trailing backslash.
  return subkey.empty() ? root : root + "\\" + subkey;
}

}  // namespace

std::optional<RegistryPath> ParseRegistryPath(const std::string& text) {
  // Appending a backslash to a bare root makes the cut below find a separator. For example,
  // "HKEY_USERS" gives kUsers with an empty subkey, and "HKEY_CURRENT_USER\Software\X" gives
  // kCurrentUser with "Software\X".
  std::string full = text.find('\\') == std::string::npos ? text + "\\" : text;
  size_t cut = full.find('\\');
  std::string root_name = full.substr(0, cut);
  for (const auto& entry : kRoots)
    if (root_name == entry.name) return RegistryPath{entry.root, full.substr(cut + 1)};
  return std::nullopt;
}

std::string RootKeyName(RootKey root) {
  for (const auto& entry : kRoots)
    if (entry.root == root) return entry.name;
  // An empty name for a root that is not in the table.
  return {};
}

std::string StorePath(RootKey root, const std::string& subkey, const std::string& user_sid) {
  // For example, with user_sid "U", HKEY_CURRENT_USER and "Software" map to
  // "HKEY_USERS\U\Software". Without a SID, the root name is used as it is.
  if (!user_sid.empty() && root == RootKey::kCurrentUser) return Join("HKEY_USERS\\" + user_sid, subkey);
  if (!user_sid.empty() && root == RootKey::kClassesRoot)
    return Join("HKEY_USERS\\" + user_sid + "\\Software\\Classes", subkey);
  return Join(RootKeyName(root), subkey);
}

std::string ExpandEnvironmentStrings(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    // A lone or final "%" with no partner ends expansion, and the rest of the text is copied
    // literally.
    size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    // "%%" has an empty name and is treated like an unknown one, so "%%" stays "%%".
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out.append(value);
      i = close + 1;
    } else {
      // An unknown name stays as it is; its closing "%" may open the next one.
      out.append(text, open, close - open);
      // The scan resumes at the closing "%" rather than after it. For example, "a%X%b" with X
      // unset gives "a%X" and then, with no later "%", the rest "%b", so the text is unchanged.
      i = close;
    }
  }
  return out;
}

RegistryKey::RegistryKey(RootKey root, std::string subkey, uint32_t /*extra_access*/,
                         const std::string& user_sid, platform::RegistryStore store)
    : root_(root),
      subkey_(std::move(subkey)),
      path_(StorePath(root, subkey_, user_sid)),
      store_(std::move(store)) {
  if (!store_.KeyExists(path_))
    throw std::runtime_error(fmt::format("failed to open key! error_code: {}", kErrorFileNotFound));
}

std::string RegistryKey::ReadString(const std::string& name) const {
  auto value = store_.GetValue(path_, name);
  if (!value) return {};
  if (value->type == RegistryValueType::kString) return value->text;
  if (value->type == RegistryValueType::kExpandString) {
    std::string expanded = ExpandEnvironmentStrings(value->text);
    // Expansion growing to 260 characters or more yields the raw stored text instead, for example
    // "%P%\x" when P holds 300 characters.
    return expanded.size() < kMaxExpandedLength ? expanded : value->text;
  }
  return {};
}

std::optional<uint32_t> RegistryKey::ReadDword(const std::string& name) const {
  auto value = store_.GetValue(path_, name);
  if (!value || value->type != RegistryValueType::kDword) return std::nullopt;
  // Only a value of DWORD type is returned; a missing value or any other type gives nullopt.
  return static_cast<uint32_t>(value->number);
}

bool RegistryKey::WriteDword(const std::string& name, uint32_t value) {
  RegistryValue stored;
  stored.type = RegistryValueType::kDword;
  stored.number = value;
  return store_.SetValue(path_, name, stored);
}

bool RegistryKey::WriteString(const std::string& name, const std::string& value, bool expandable) {
  RegistryValue stored;
  stored.type = expandable ? RegistryValueType::kExpandString : RegistryValueType::kString;
  stored.text = value;
  return store_.SetValue(path_, name, stored);
}

bool RegistryKey::DeleteTree() { return store_.DeleteTree(path_); }

bool RegistryKey::HasValue(const std::string& name) const { return store_.GetValue(path_, name).has_value(); }

bool RegistryKeyExists(RootKey root, const std::string& subkey, const std::string& user_sid) {
  return platform::RegistryStore::Default().KeyExists(StorePath(root, subkey, user_sid));
}

bool CreateRegistryKey(const std::string& path, const std::string& user_sid) {
  auto parsed = ParseRegistryPath(path);
  // An unrecognised root name fails without touching the store.
  if (!parsed) return false;
  return platform::RegistryStore::Default().CreateKey(StorePath(parsed->root, parsed->subkey, user_sid));
}

bool DeleteRegistryTree(RootKey root, const std::string& subkey, const std::string& user_sid) {
  return platform::RegistryStore::Default().DeleteTree(StorePath(root, subkey, user_sid));
}

RegistryReader::RegistryReader(RootKey root, bool use_view) : root_(root), use_view_(use_view) {}

void RegistryReader::Key(const std::string& subkey) {
  // Cleared first, so a Key call that throws leaves no open key, and a later GetSz throws "hKey is
  // null" instead of reading the previously opened key.
  open_path_.reset();
  subkey_ = subkey;
  std::string path = StorePath(root_, subkey, {});
  if (!platform::RegistryStore::Default().KeyExists(path))
    throw std::runtime_error(fmt::format("Err:{},{},{}", kErrorFileNotFound, subkey, "RegistryReader::Key"));
  open_path_ = path;
}

std::string RegistryReader::GetSz() const {
  if (!open_path_)
    throw std::runtime_error(fmt::format("Err:hKey is null,{},{}", subkey_, "RegistryReader::GetSz"));
  auto value = platform::RegistryStore::Default().GetValue(*open_path_, value_name_);
  if (!value) return {};
  switch (value->type) {
    case RegistryValueType::kString:
    case RegistryValueType::kExpandString:
      return value->text;
    case RegistryValueType::kMultiString: {
      std::string joined;
      // Items are separated by "\n" with none trailing. For example, {"a","b"} gives "a\nb".
      for (const auto& item : value->strings) joined += (joined.empty() ? "" : "\n") + item;
      return joined;
    }
    default:
      throw std::runtime_error(fmt::format("Err:type not match({}),{},{}", static_cast<uint32_t>(value->type),
                                           value_name_, "RegistryReader::GetSz"));
  }
}

}  // namespace vantrel
