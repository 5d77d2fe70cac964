/*
 * Reads and writes the model-source setting as a DWORD under the product registry key. A missing
 * value, or any exception while reading, counts as enabled.
 */
#include "app/model_source.h"

#include <stdexcept>

#include "app/registry_key.h"

namespace vantrel {

namespace {

RegistryKey OpenProductKey() {
  // Creating the key first lets a write succeed where the key does not yet exist; reading through
  // this helper creates it too.
  CreateRegistryKey(kProductKeyPath);
  auto path = ParseRegistryPath(kProductKeyPath);
  return RegistryKey(path->root, path->subkey);
}

}  // namespace

bool GetModelSourceV2() {
  try {
    auto value = OpenProductKey().ReadDword(kModelSourceValue);
    return !value || *value != 0;
  } catch (const std::exception&) {
    return true;
  }
}

bool SetModelSourceV2(bool enable) {
  try {
    return OpenProductKey().WriteDword(kModelSourceValue, enable ? 1 : 0);
  } catch (const std::exception&) {
    return false;
  }
}

bool HasModelSourceSetting() {
  try {
    auto path = ParseRegistryPath(kProductKeyPath);
    // This check opens the key without creating it, so merely asking leaves no empty key behind.
    return RegistryKey(path->root, path->subkey).HasValue(kModelSourceValue);
  } catch (const std::exception&) {
    return false;
  }
}

bool ToggleModelSourceV2() {
  bool next = !GetModelSourceV2();
  SetModelSourceV2(next);
  return next;
}

}  // namespace vantrel
