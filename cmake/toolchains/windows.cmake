# The whole product for 64-bit Windows, cross-built with Debian's MinGW-w64 (posix threads) against
# the libraries scripts/windows-deps builds; pass their prefix as KESTROVA_WINDOWS_DEPS (the
# libraries themselves are built with it too). Programs link the C++ runtime's DLLs, which Qt's
# DLLs share, so one runtime serves the process; ctest runs the programs under wine64.
if(KESTROVA_WINDOWS_DEPS)
  # try_compile projects read this file again without the cache, so the prefix rides along here.
  set(ENV{KESTROVA_WINDOWS_DEPS} "${KESTROVA_WINDOWS_DEPS}")
else()
  set(KESTROVA_WINDOWS_DEPS "$ENV{KESTROVA_WINDOWS_DEPS}")
endif()
if(NOT KESTROVA_WINDOWS_DEPS)
  message(FATAL_ERROR "KESTROVA_WINDOWS_DEPS: the prefix scripts/windows-deps prints")
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH ${KESTROVA_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${KESTROVA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64})
endif()
