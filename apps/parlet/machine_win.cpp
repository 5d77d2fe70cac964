/*
 * Asks Windows for the folders and the memory figures; DataFolder and the memory figures give an
 * empty string or 0 when their call fails.
 */
#include "machine.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/folders.h"
#include "platform/text.h"

namespace parlet {

std::string ConfigFolder() { return vantrel::platform::RoamingAppDataDir(); }

std::string DataFolder() {
  PWSTR path = nullptr;
  std::string folder;
  // KF_FLAG_DONT_VERIFY returns the path without checking that the folder exists.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) {
    folder = vantrel::platform::WideToUtf8(path);
  }
  ::CoTaskMemFree(path);
  return folder;
}

uint64_t MachineMemoryBytes() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx needs dwLength set before the call.
  status.dwLength = sizeof(status);
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

uint64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  return ::GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

// The desktop is always there for a program the user starts.
bool DisplayAvailable() { return true; }

}  // namespace parlet
