#pragma once
// A shared library loaded at run time (dlopen on POSIX, LoadLibraryW on Windows),
// unloaded when the object goes.
#include <memory>
#include <string>
#include <string_view>

namespace vantrel::platform {

class DynamicLibrary {
 public:
  // nullptr when the library cannot be loaded; *error then says why.
  static std::unique_ptr<DynamicLibrary> Open(const std::string& path, std::string* error);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported symbol, nullptr when it is missing.
  void* Symbol(const char* name) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The platform's file name of a library: "dk" -> "libdk.so" (POSIX), "dk.dll" (Windows).
std::string SharedLibraryFileName(std::string_view base_name);

}  // namespace vantrel::platform
