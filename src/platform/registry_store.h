#pragma once
// A small key store with the operations and results of the Windows registry:
// keys named by full paths ("HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel", compared
// without regard to ASCII case), typed values under each key. The POSIX back end
// keeps it in one JSON file ("<roaming config>/vantrel/registry"); every change is
// a locked read-modify-write ending in an atomic rename, so two processes writing
// at once lose nothing and readers never see a part.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform {

enum class RegistryValueType : uint32_t {
  kString = 1,        // REG_SZ
  kExpandString = 2,  // REG_EXPAND_SZ
  kBinary = 3,        // REG_BINARY
  kDword = 4,         // REG_DWORD
  kMultiString = 7,   // REG_MULTI_SZ
  kQword = 11,        // REG_QWORD
};

struct RegistryValue {
  RegistryValueType type = RegistryValueType::kString;
  std::string text;                  // kString, kExpandString, kBinary (raw bytes)
  std::vector<std::string> strings;  // kMultiString
  uint64_t number = 0;               // kDword, kQword
};

// A store file that cannot be read as a store is never overwritten: the first change
// moves it aside as "<file>.corrupt-<UTC time>" and starts from an empty store. The
// handler (none by default) hears of every such move, to log it.
using RegistryStoreDamageHandler = std::function<void(const std::string& file, const std::string& kept_as)>;
void SetRegistryStoreDamageHandler(RegistryStoreDamageHandler handler);

// Whether a store can be read, for a health check.
enum class RegistryStoreState {
  kAbsent,  // nothing written yet: no store (POSIX: no file), or no such key
  kReadable,
  kUnreadable,  // the system refuses to read it
  kDamaged,     // POSIX: a file that is no store (the next change moves it aside)
};

class RegistryStore {
 public:
  explicit RegistryStore(std::string file);
  // The store under the tool's configuration folder (as the environment names it now).
  static RegistryStore Default();

  bool KeyExists(const std::string& key_path) const;
  // Creates the key and every missing ancestor; true when it exists afterwards.
  bool CreateKey(const std::string& key_path);
  // Deletes the key with its values and subkeys; false when the key did not exist.
  bool DeleteTree(const std::string& key_path);
  std::optional<RegistryValue> GetValue(const std::string& key_path, const std::string& name) const;
  // False when the key does not exist.
  bool SetValue(const std::string& key_path, const std::string& name, const RegistryValue& value);
  bool DeleteValue(const std::string& key_path, const std::string& name);

  // The state of the store, and on Windows of `key_path` in it (its file holds all keys
  // on POSIX, so the whole file answers there).
  RegistryStoreState Inspect(const std::string& key_path) const;

  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace vantrel::platform
