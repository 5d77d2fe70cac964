#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/text.h"

namespace vantrel::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
  // A path with a folder is loaded from there (its own dependencies beside it); a bare
  // name through the default safe search path the program set up.
  const bool has_folder = path.find_first_of("\\/") != std::string::npos;
  HMODULE module =
      ::LoadLibraryExW(Utf8ToWide(path).c_str(), nullptr,
                       has_folder ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0);
  if (!module) {
    if (error) *error = "cannot load " + path + " (Windows error " + std::to_string(::GetLastError()) + ")";
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string SharedLibraryFileName(std::string_view base_name) { return std::string(base_name) + ".dll"; }

}  // namespace vantrel::platform
