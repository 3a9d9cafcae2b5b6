#!/usr/bin/env bash
# Cross-builds the static Windows executable on Debian 12:
#
#   scripts/build-windows.sh [BUILD_DIR [CMAKE_ARGS...]]     (default build-windows/)
#
# 1. installs the MinGW-w64 cross-compiler and Wine with apt-get;
# 2. has scripts/build-deps.sh build OpenSSL, zlib, curl, libyaml, yaml-cpp and
#    GoogleTest from Debian's source packages as static Windows libraries, once
#    per machine (a cache outside the build trees);
# 3. configures this project with cmake/mingw-w64-x86_64.cmake and builds
#    BUILD_DIR/registry-secret.exe, linked statically (the C++ runtime and
#    winpthread included), so it needs only Windows' own DLLs.
#
# JOBS sets the parallel jobs (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"; shift || true
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs="${JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

. "$root/scripts/lib/debian.sh"

windowsPackages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 cmake ninja-build
)

installPackages "${windowsPackages[@]}"
prefix="$("$root/scripts/build-deps.sh" windows-x86_64)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DREGSECRET_WINDOWS_PREFIX="$prefix" \
  -DREGSECRET_BENCH=OFF -DREGSECRET_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
echo "$build/registry-secret.exe"
