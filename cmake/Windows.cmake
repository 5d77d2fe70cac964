# Settings of the Windows build (mingw-w64): the wide-character API everywhere, Windows 10
# as the oldest system, and no min/max macros from <windows.h>.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
  WINVER=0x0A00)
# Big objects (the embedded catalogue, gtest suites) need the COFF extension.
add_compile_options(-Wa,-mbig-obj)

# The system libraries the Windows back ends call.
set(VANTREL_WIN_SYSTEM_LIBS bcrypt shell32 ole32 oleaut32 uuid advapi32 userenv wtsapi32 dxgi
  ws2_32 crypt32 iphlpapi winhttp)
