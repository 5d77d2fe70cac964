#pragma once
// Which system this build is for, for the few rules above the platform layer that
// follow the system's conventions (path style).
namespace vantrel::platform {

#ifdef _WIN32
inline constexpr bool kWindowsSystem = true;
// The systems the tool runs on, as the main window's badge names them.
inline constexpr const char* kSupportedSystemsText = "支持Win10 、Win11系统";
#else
inline constexpr bool kWindowsSystem = false;
inline constexpr const char* kSupportedSystemsText = "支持64位Linux系统";
#endif

}  // namespace vantrel::platform
