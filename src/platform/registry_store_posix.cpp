/*
 * Keeps the store as one JSON document of the form
 * {"version":1,"keys":{key:{name:{"type","data"}}}}, with key paths and value names lower-cased.
 * Reads go through Load, which gives an empty store for a missing or damaged file. Every change
 * goes through Modify, which takes the file lock, loads the store, moves a damaged file aside,
 * applies the change, and writes atomically only when the change reports it altered something.
 * Paths that name only a root, such as "HKEY_CURRENT_USER", are never stored and always count as
 * existing. File access happens as the console user.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/console_user.h"
#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace vantrel::platform {

namespace {

using nlohmann::json;
// Written into every new store; Load does not check it.
constexpr int kStoreVersion = 1;

// Lower-cases the path and strips trailing backslashes, so "HKLM\Software\" becomes
// "hklm\software".
std::string Normalise(const std::string& key_path) {
  std::string key = AsciiLower(key_path);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::mutex& DamageHandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

RegistryStoreDamageHandler& DamageHandler() {
  static RegistryStoreDamageHandler handler;
  return handler;
}

json EmptyStore() { return json{{"version", kStoreVersion}, {"keys", json::object()}}; }

// The shape every operation relies on: "keys" maps each key to an object of values,
// and every value is an object (its type and data are checked where it is read).
bool HasStoreShape(const json& doc) {
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_object()) return false;
  for (const auto& [key, values] : doc["keys"].items()) {
    if (!values.is_object()) return false;
    for (const auto& [name, value] : values.items())
      if (!value.is_object()) return false;
  }
  return true;
}

// The store in `file`; empty when there is none. `damaged` tells a file that exists
// but is no store apart from a missing one.
json Load(const std::string& file, bool* damaged = nullptr) {
  ConsoleUserFileAccess as_user;  // the store lies in the user's configuration folder
  auto bytes = ReadWholeFile(file);
  if (!bytes) return EmptyStore();
  // With exceptions off, bad JSON gives a discarded value instead of throwing.
  json doc = json::parse(*bytes, nullptr, false);
  if (doc.is_discarded() || !HasStoreShape(doc)) {
    if (damaged) *damaged = true;
    return EmptyStore();
  }
  return doc;
}

// Moves a damaged store file aside so that the write that follows loses nothing.
void KeepDamagedFile(const std::string& file) {
  // The name carries a UTC stamp to the second. If an earlier copy has the same name, "-2", "-3"
  // and so on are appended until a free name is found.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string kept_as = file + ".corrupt-" + stamp;
  for (int i = 2; FileExists(kept_as); ++i) kept_as = file + ".corrupt-" + stamp + "-" + std::to_string(i);
  // The handler hears only of a move that succeeded.
  if (::rename(file.c_str(), kept_as.c_str()) != 0) return;
  std::lock_guard lock(DamageHandlerMutex());
  if (DamageHandler()) DamageHandler()(file, kept_as);
}

// A path with no backslash names only a root.
bool IsRootOnly(const std::string& normalised) { return normalised.find('\\') == std::string::npos; }

bool KeyIn(const json& doc, const std::string& normalised) {
  return IsRootOnly(normalised) || doc["keys"].contains(normalised);
}

// Binary data is stored as an array of byte numbers, because JSON strings must be valid UTF-8.
// Both string types are stored as text.
json ValueToJson(const RegistryValue& value) {
  json out{{"type", static_cast<uint32_t>(value.type)}};
  switch (value.type) {
    case RegistryValueType::kDword:
    case RegistryValueType::kQword:
      out["data"] = value.number;
      break;
    case RegistryValueType::kMultiString:
      out["data"] = value.strings;
      break;
    case RegistryValueType::kBinary: {
      std::vector<uint8_t> bytes(value.text.begin(), value.text.end());
      out["data"] = bytes;
      break;
    }
    default:
      out["data"] = value.text;
      break;
  }
  return out;
}

// Empty when the type is missing or not an unsigned number, or when the data has the wrong kind.
// Array elements of the wrong kind are skipped, and any unlisted type number is read as text.
std::optional<RegistryValue> ValueFromJson(const json& in) {
  if (!in.is_object() || !in.contains("type") || !in["type"].is_number_unsigned()) return std::nullopt;
  RegistryValue value;
  value.type = static_cast<RegistryValueType>(in["type"].get<uint32_t>());
  const json& data = in.contains("data") ? in["data"] : json();
  switch (value.type) {
    case RegistryValueType::kDword:
    case RegistryValueType::kQword:
      if (!data.is_number_unsigned()) return std::nullopt;
      value.number = data.get<uint64_t>();
      break;
    case RegistryValueType::kMultiString:
      if (!data.is_array()) return std::nullopt;
      for (const auto& item : data)
        if (item.is_string()) value.strings.push_back(item.get<std::string>());
      break;
    case RegistryValueType::kBinary:
      if (!data.is_array()) return std::nullopt;
      for (const auto& item : data)
        if (item.is_number_unsigned()) value.text.push_back(static_cast<char>(item.get<uint8_t>()));
      break;
    default:
      if (!data.is_string()) return std::nullopt;
      value.text = data.get<std::string>();
      break;
  }
  return value;
}

// The exclusive lock of a store: "<file>.lock" held with flock while it lives, so it is
// released on every way out (a write that throws included).
class StoreLock {
 public:
  explicit StoreLock(const std::string& file) {
    const std::string path = file + ".lock";
    fd_ = OpenOwnRegularFile(path, O_RDWR, 0600);
    if (fd_ < 0) return;
    GiveToConsoleUserLikeItsFolder(path);
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Runs `change` on the store's document under an exclusive lock and writes the
// result when `change` answers true. False when nothing was written, a document that
// cannot be written as JSON (text that is not UTF-8) included.
bool Modify(const std::string& file, const std::function<bool(json&)>& change) {
  ConsoleUserFileAccess as_user;  // the store lies in the user's configuration folder
  auto slash = file.rfind('/');
  // The folder must exist before the lock file can be opened in it.
  if (slash != std::string::npos) CreateDirectories(file.substr(0, slash));
  StoreLock lock(file);
  if (!lock.held()) return false;
  bool damaged = false;
  // Loaded only after the lock is taken, so a change written by another process between this read
  // and this write cannot be lost.
  json doc = Load(file, &damaged);
  if (damaged) KeepDamagedFile(file);
  try {
    // dump throws on text that is not valid UTF-8, which the catch turns into false. A change that
    // answers false writes nothing.
    return change(doc) && WriteFileAtomic(file, doc.dump(1));
  } catch (const json::exception&) {
    return false;
  }
}

}  // namespace

// Uses the same mutex as KeepDamagedFile, so the handler cannot be replaced while it is being
// called.
void SetRegistryStoreDamageHandler(RegistryStoreDamageHandler handler) {
  std::lock_guard lock(DamageHandlerMutex());
  DamageHandler() = std::move(handler);
}

RegistryStore::RegistryStore(std::string file) : file_(std::move(file)) {}

RegistryStore RegistryStore::Default() { return RegistryStore(ToolConfigDir() + "/registry"); }

// The key path is ignored. The order of checks: a missing file gives kAbsent, a file that cannot
// be read gives kUnreadable, and otherwise parsing decides between damaged and readable.
RegistryStoreState RegistryStore::Inspect(const std::string&) const {
  if (!FileExists(file_)) return RegistryStoreState::kAbsent;
  if (!ReadWholeFile(file_)) return RegistryStoreState::kUnreadable;
  bool damaged = false;
  Load(file_, &damaged);
  return damaged ? RegistryStoreState::kDamaged : RegistryStoreState::kReadable;
}

// Reads without the lock; a path that names only a root is always true.
bool RegistryStore::KeyExists(const std::string& key_path) const {
  return KeyIn(Load(file_), Normalise(key_path));
}

// For "hklm\software\vantrel", creates "hklm\software" if missing, then the key itself; "hklm" is
// skipped because it names only a root.
bool RegistryStore::CreateKey(const std::string& key_path) {
  std::string key = Normalise(key_path);
  if (IsRootOnly(key)) return true;
  bool exists = false;
  Modify(file_, [&](json& doc) {
    json& keys = doc["keys"];
    // An existing key is left as is: nothing is written, and the result is still true.
    if (keys.contains(key)) {
      exists = true;
      return false;
    }
    for (size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
      std::string ancestor = key.substr(0, at);
      if (!IsRootOnly(ancestor) && !keys.contains(ancestor)) keys[ancestor] = json::object();
    }
    keys[key] = json::object();
    exists = true;
    return true;
  });
  // Reads the file again, so a write that did not land gives false.
  return exists && KeyExists(key_path);
}

// A path naming only a root cannot be deleted. Removes the key and every key that begins with the
// key plus a backslash, so "a\b" removes "a\b\c" but not "a\bc".
bool RegistryStore::DeleteTree(const std::string& key_path) {
  std::string key = Normalise(key_path);
  if (IsRootOnly(key)) return false;
  bool deleted = false;
  Modify(file_, [&](json& doc) {
    json& keys = doc["keys"];
    if (!keys.contains(key)) return false;
    for (auto it = keys.begin(); it != keys.end();) {
      if (it.key() == key || it.key().rfind(key + "\\", 0) == 0)
        it = keys.erase(it);
      else
        ++it;
    }
    deleted = true;
    return true;
  });
  return deleted;
}

// The value name is lower-cased like the key path. An unknown key or name gives empty.
std::optional<RegistryValue> RegistryStore::GetValue(const std::string& key_path,
                                                     const std::string& name) const {
  json doc = Load(file_);
  std::string key = Normalise(key_path);
  if (!doc["keys"].contains(key)) return std::nullopt;
  const json& values = doc["keys"][key];
  auto it = values.find(AsciiLower(name));
  if (it == values.end()) return std::nullopt;
  return ValueFromJson(*it);
}

// Replaces any value of that name. A key naming only a root is never stored, so setting a value
// under it fails.
bool RegistryStore::SetValue(const std::string& key_path, const std::string& name,
                             const RegistryValue& value) {
  std::string key = Normalise(key_path);
  return Modify(file_, [&](json& doc) {
    if (!doc["keys"].contains(key)) return false;
    doc["keys"][key][AsciiLower(name)] = ValueToJson(value);
    return true;
  });
}

// False when the key or the value is absent; nothing is written then.
bool RegistryStore::DeleteValue(const std::string& key_path, const std::string& name) {
  std::string key = Normalise(key_path);
  return Modify(file_, [&](json& doc) {
    if (!doc["keys"].contains(key)) return false;
    return doc["keys"][key].erase(AsciiLower(name)) > 0;
  });
}

}  // namespace vantrel::platform
