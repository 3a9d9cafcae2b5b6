# Cross-compiles for 64-bit ARM Linux with Debian's cross-compiler
# (crossbuild-essential-arm64). Libraries are Debian's arm64 packages of the
# multiarch layout (/usr/lib/aarch64-linux-gnu, added with
# dpkg --add-architecture arm64; scripts/build-deps.sh linux-arm64 does it),
# and executables run under qemu-aarch64-static.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#     -DREGSECRET_STATIC_PREFIX=<scripts/build-deps.sh linux-arm64>
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Programs of the build machine; libraries and headers of the target, which
# the multiarch directories keep apart from the machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Never the build machine's libraries, whether found by path or by pkg-config.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

find_program(REGSECRET_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(REGSECRET_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REGSECRET_QEMU_AARCH64})
endif()
