/*
 * Reports this Windows machine's pointer width, native architecture name, build number and product
 * name. The version record comes from ntdll's RtlGetVersion, is fetched under a mutex and kept in
 * a function-local static; a failed lookup leaves it empty, so the next caller tries again.
 * OsBuildNumber prefers the registry's CurrentBuild string, parsed by LeadingNumber, and falls
 * back to the record. OsProductName combines both: builds from 21996 up are named by build, and
 * older systems by major and minor version plus product type.
 */
#include "probe/hardware.h"

#include <windows.h>

#include <mutex>
#include <optional>

namespace vantrel {

namespace {

// The version record of RtlGetVersion (not subject to the compatibility shims of
// GetVersionEx); kept once a call succeeded, asked again after a failure.
std::optional<OSVERSIONINFOEXW> VersionRecord() {
  // Serialises first calls from several threads, so only one of them fills `record` and none reads
  // it half-written.
  static std::mutex mutex;
  static std::optional<OSVERSIONINFOEXW> record;
  std::lock_guard lock(mutex);
  // Returns a copy, so callers never share the cached value.
  if (record) return record;
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // GetProcAddress yields a generic FARPROC; going through void* turns it into the RtlGetVersion
  // signature.
  auto get =
      ntdll
          ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
          : nullptr;
  OSVERSIONINFOEXW info{};
  // The size field must be set before the call; giving the EX size asks for the extended fields
  // such as wProductType.
  info.dwOSVersionInfoSize = sizeof info;
  // RtlGetVersion returns an NTSTATUS, where 0 means success; on any other status the cache stays
  // empty.
  if (get && get(&info) == 0) record = info;
  return record;
}

int32_t LeadingNumber(const wchar_t* text) {
  int32_t value = 0;
  // Reads leading digits and stops at the first non-digit or once the value reaches 100000000,
  // which keeps the result within int32_t; for example L"22631" gives 22631, and an empty string
  // gives 0.
  for (; *text >= L'0' && *text <= L'9' && value < 100000000; ++text) value = value * 10 + (*text - L'0');
  return value;
}

}  // namespace

// ARM64 counts as 64-bit, like every other 64-bit machine word.
int32_t OsBitness() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  // Any other architecture, including x86, 32-bit ARM and unknown, counts as 32-bit.
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
    case PROCESSOR_ARCHITECTURE_ARM64:
      return 64;
    default:
      return 32;
  }
}

// The machine's own architecture (not this process's): an x64 build runs emulated on ARM64.
std::string ReleaseArchitecture() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "arm64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "386";
    // Every architecture not listed, IA64 and unknown among them, is reported as "amd64".
    default:
      return "amd64";
  }
}

// "CurrentBuild" of the registry (64-bit view), else the version record's build.
int32_t OsBuildNumber() {
  wchar_t text[64] = L"";
  // RegGetValueW takes the buffer size in bytes, not characters; a longer value fails the call and
  // falls back to the version record.
  DWORD size = sizeof text;
  // RRF_SUBKEY_WOW6464KEY reads the 64-bit view even from a 32-bit process.
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuild",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text, &size) == ERROR_SUCCESS)
    return LeadingNumber(text);
  auto record = VersionRecord();
  // Gives 0 when neither the registry nor RtlGetVersion answers.
  return record ? static_cast<int32_t>(record->dwBuildNumber) : 0;
}

std::string OsProductName(const ProbeSources&) {
  auto record = VersionRecord();
  if (!record) return "unknown";
  // Checked before the version table, so these builds never reach the major and minor checks
  // below; the ProbeSources argument is not used.
  if (OsBuildNumber() >= 21996) return "Microsoft Windows 11";
  const bool workstation = record->wProductType == VER_NT_WORKSTATION;
  SYSTEM_INFO native{};
  ::GetNativeSystemInfo(&native);
  const DWORD major = record->dwMajorVersion, minor = record->dwMinorVersion;
  // Version 4.0 is shared by two systems and told apart by the platform id.
  if (major == 4 && minor == 0)
    return record->dwPlatformId == VER_PLATFORM_WIN32_NT ? "Microsoft Windows NT 4.0"
                                                         : "Microsoft Windows 95";
  if (major == 4 && minor == 10) return "Microsoft Windows 98";
  if (major == 4 && minor == 90) return "Microsoft Windows Me";
  if (major == 5 && minor == 0) return "Microsoft Windows 2000";
  if (major == 5 && minor == 1) return "Microsoft Windows XP";
  if (major == 5 && minor == 2) {
    // Version 5.2 on a workstation with a native AMD64 processor is the x64 desktop edition;
    // otherwise the SM_SERVERR2 metric chooses between the two server names.
    if (workstation && native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
      return "Microsoft Windows XP Professional x64 Edition";
    return ::GetSystemMetrics(SM_SERVERR2) == 0 ? "Microsoft Windows Server 2003"
                                                : "Microsoft Windows Server 2003 R2";
  }
  if (major == 6 && minor == 0)
    return workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
  if (major == 6 && minor == 1)
    return workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
  if (major == 6 && minor == 2) return workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
  if (major == 6 && minor == 3)
    return workstation ? "Microsoft Windows 8.1" : "Microsoft Windows Server 2012 R2";
  if (major == 10 && minor == 0)
    return workstation ? "Microsoft Windows 10" : "Microsoft Windows Server 2016 Technical Preview";
  // Any version not in the table, for example 10.1, ends here.
  return "unknown";
}

}  // namespace vantrel
