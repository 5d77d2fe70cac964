#pragma once
// Registry helpers over the platform's key store. Open failures throw
// std::runtime_error, as the callers expect; they catch close by.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry_store.h"

namespace vantrel {

enum class RootKey { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig };

struct RegistryPath {
  RootKey root;
  std::string subkey;
};

// "ROOT\subkey" -> root and subkey; a text without any "\" gets one appended (so a
// bare root gives an empty subkey). nullopt for an unknown root name.
std::optional<RegistryPath> ParseRegistryPath(const std::string& text);
std::string RootKeyName(RootKey root);
// The store path of a key, with a user SID mapping HKEY_CURRENT_USER to
// HKEY_USERS\SID and HKEY_CLASSES_ROOT to HKEY_USERS\SID\Software\Classes.
std::string StorePath(RootKey root, const std::string& subkey, const std::string& user_sid);

// Replaces %NAME% with the environment variable's value; unknown names stay.
std::string ExpandEnvironmentStrings(const std::string& text);

inline constexpr int kErrorFileNotFound = 2;  // the system's code for a missing key

class RegistryKey {
 public:
  // Opens an existing key; throws "failed to open key! error_code: 2" when missing.
  RegistryKey(RootKey root, std::string subkey, uint32_t extra_access = 0, const std::string& user_sid = {},
              platform::RegistryStore store = platform::RegistryStore::Default());

  // REG_SZ as stored; REG_EXPAND_SZ expanded when the result fits 260 characters,
  // else as stored; empty for a missing value or another type.
  std::string ReadString(const std::string& name) const;
  std::optional<uint32_t> ReadDword(const std::string& name) const;
  bool WriteDword(const std::string& name, uint32_t value);
  bool WriteString(const std::string& name, const std::string& value, bool expandable = false);
  // Deletes the key with its values and subkeys; true when the key itself was deleted.
  bool DeleteTree();
  bool HasValue(const std::string& name) const;

  const std::string& path() const { return path_; }

 private:
  RootKey root_;
  std::string subkey_;
  std::string path_;
  platform::RegistryStore store_;
};

bool RegistryKeyExists(RootKey root, const std::string& subkey, const std::string& user_sid = {});
// Creates "ROOT\subkey" with every missing ancestor; true on success.
bool CreateRegistryKey(const std::string& path, const std::string& user_sid = {});
// Deletes a key tree; false (and nothing deleted) when the key does not exist.
bool DeleteRegistryTree(RootKey root, const std::string& subkey, const std::string& user_sid = {});

// The registry reader of the operating-system probe.
class RegistryReader {
 public:
  explicit RegistryReader(RootKey root, bool use_view = true);
  // Opens the subkey; throws "Err:2,<subkey>,RegistryReader::Key" when it is missing.
  void Key(const std::string& subkey);
  void ValueName(std::string name) { value_name_ = std::move(name); }
  // The value as text (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ joined by
  // "\n"); empty for a missing value. Throws "Err:hKey is null,..." without an open
  // key and "Err:type not match(<type>),..." for another type.
  std::string GetSz() const;

 private:
  RootKey root_;
  bool use_view_;
  std::optional<std::string> open_path_;
  std::string subkey_;
  std::string value_name_;
};

}  // namespace vantrel
