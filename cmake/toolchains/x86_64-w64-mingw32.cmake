# Cross-compiles for 64-bit Windows 10/11 with Debian's mingw-w64 (the posix thread model,
# so std::thread, std::mutex and std::condition_variable work) and runs what it built under
# Wine: CTest goes through CMAKE_CROSSCOMPILING_EMULATOR (scripts/windows/wine-run, which
# keeps one prefix and one persistent wineserver between runs).
#
#   cmake --preset windows       (the dependencies come from scripts/windows/build-deps)
#
# VANTREL_WIN_DEPS is the install prefix of the cross-built dependencies; only it and the
# mingw sysroot are searched for libraries, headers and packages, never the build
# machine's /usr. Programs (moc, the host Qt tools) still come from the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR ${_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VANTREL_WIN_DEPS AND DEFINED ENV{VANTREL_WIN_DEPS})
  set(VANTREL_WIN_DEPS "$ENV{VANTREL_WIN_DEPS}")
endif()
set(VANTREL_WIN_DEPS "${VANTREL_WIN_DEPS}" CACHE PATH
    "Install prefix of the dependencies cross-built for Windows (scripts/windows/build-deps)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_WIN_DEPS)

# Qt cross-built by `scripts/windows/build-deps --with-qt` (its build tree is the prefix);
# the host tools (moc, rcc, uic) are Debian's own Qt of the same version.
set(VANTREL_WIN_QT "${VANTREL_WIN_QT}" CACHE PATH "Qt cross-built for Windows (may be missing)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_WIN_QT)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${VANTREL_WIN_DEPS})
if(VANTREL_WIN_QT AND EXISTS "${VANTREL_WIN_QT}/lib/cmake/Qt6")
  list(APPEND CMAKE_FIND_ROOT_PATH "${VANTREL_WIN_QT}")
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (jsoncpp, Crypto++) reads the .pc files of the prefix and of the sysroot only.
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "")
set(ENV{PKG_CONFIG_LIBDIR} "${VANTREL_WIN_DEPS}/lib/pkgconfig:/usr/${_triplet}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Self-contained programs: no libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll
# to ship beside them or to put on Wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)     # Debian's libz-mingw-w64-dev has libz.a beside libz.dll.a
set(OPENSSL_USE_STATIC_LIBS ON)  # FindOpenSSL then adds ws2_32 and crypt32 after libcrypto.a

# Test programs run under Wine, through the wrapper that prepares its prefix.
get_filename_component(_vantrel_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_vantrel_root}/scripts/windows/wine-run")
