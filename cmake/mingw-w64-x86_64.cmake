# Cross-compiles for 64-bit x86 Windows with Debian's MinGW-w64 (the posix
# threads variant: std::thread and std::mutex need winpthread).
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DREGSECRET_WINDOWS_PREFIX=$PWD/build-windows/deps/root
#
# REGSECRET_WINDOWS_PREFIX is where the static Windows builds of the
# libraries were installed (scripts/build-windows.sh makes them); packages are
# looked for there and under the cross-compiler's own root, never in the
# host's /usr, whose headers and libraries are for Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

set(REGSECRET_WINDOWS_PREFIX "" CACHE PATH "Prefix of the static Windows libraries")
# try_compile projects read the toolchain file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REGSECRET_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${REGSECRET_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Test executables run under Wine (CTest and gtest_discover_tests use this).
find_program(REGSECRET_WINE NAMES wine wine64)
if(REGSECRET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REGSECRET_WINE})
endif()
