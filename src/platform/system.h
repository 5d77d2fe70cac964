#pragma once
// Which system this build is for, for the few rules above the platform layer that
// follow the system's conventions (path style).
namespace vantrel::platform {

#ifdef _WIN32
inline constexpr bool kWindowsSystem = true;
#else
inline constexpr bool kWindowsSystem = false;
#endif

}  // namespace vantrel::platform
