/*
 * Loads libraries with dlopen, resolving every symbol at load time (RTLD_NOW) so a missing one
 * fails Open rather than a later call, and keeping their symbols out of the global namespace
 * (RTLD_LOCAL).
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace vantrel::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* text = ::dlerror();
      *error = text ? text : "cannot load " + path;
    }
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { ::dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

std::string SharedLibraryFileName(std::string_view base_name) {
  return "lib" + std::string(base_name) + ".so";
}

}  // namespace vantrel::platform
