#!/usr/bin/env bash
# Cross-builds the static Windows executable on Debian 12:
#
#   scripts/build-windows.sh [BUILD_DIR [CMAKE_ARGS...]]     (default build-windows/)
#
# 1. installs the MinGW-w64 cross-compiler, Wine and dpkg-dev with apt-get;
# 2. adds a deb-src entry for the machine's own Debian suites when there is none;
# 3. fetches the Debian source packages of OpenSSL, zlib, curl, libyaml and
#    yaml-cpp and builds them as static Windows libraries into
#    BUILD_DIR/deps/root; that prefix is reused while the versions stay the same
#    (BUILD_DIR/deps/root/versions);
# 4. configures this project with cmake/mingw-w64-x86_64.cmake and builds
#    BUILD_DIR/registry-secret.exe, linked statically (the C++ runtime and
#    winpthread included), so it needs only Windows' own DLLs.
#
# JOBS sets the parallel jobs (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"; shift || true
mkdir -p "$build"
build="$(cd "$build" && pwd)"
deps="$build/deps"
prefix="$deps/root"
jobs="${JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
host=x86_64-w64-mingw32

. "$root/scripts/lib/debian.sh"

windowsPackages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 dpkg-dev make perl cmake ninja-build nlohmann-json3-dev libgtest-dev
)

# Runs the command with its output in deps/logs/NAME.log; a failure shows the log's end.
logged() {
  local name="$1"; shift
  mkdir -p "$deps/logs"
  if ! "$@" >>"$deps/logs/$name.log" 2>&1; then
    tail -n 40 "$deps/logs/$name.log" >&2
    echo "building $name failed; the whole log is $deps/logs/$name.log" >&2
    exit 1
  fi
}

cmakeDep() {  # cmakeDep SOURCE_DIR NAME CMAKE_ARGS...
  local src="$1" name="$2"; shift 2
  logged "$name" cmake -S "$src" -B "$deps/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DREGSECRET_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  logged "$name" cmake --build "$deps/build/$name" -j "$jobs"
  logged "$name" cmake --install "$deps/build/$name"
}

buildOpenssl() {
  local src="$1"
  cd "$src"
  logged openssl perl Configure mingw64 no-shared no-tests no-module no-legacy \
    --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
    CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" RC="$host-windres"
  logged openssl make -j "$jobs" build_libs
  logged openssl make install_dev
  cd - >/dev/null
}

# Debian's zlib source has no Windows makefile; the library is its fifteen
# C files.
buildZlib() {
  local src="$1" obj="$deps/build/zlib" f objects=()
  mkdir -p "$obj" "$prefix/lib" "$prefix/include"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
           inflate inftrees trees uncompr zutil; do
    logged zlib "$host-gcc-posix" -O2 -c "$src/$f.c" -o "$obj/$f.o"
    objects+=("$obj/$f.o")
  done
  rm -f "$prefix/lib/libz.a"
  logged zlib "$host-ar" rcs "$prefix/lib/libz.a" "${objects[@]}"
  install -m 644 "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
}

# curl's own CMake build: it ignores the Debian patches that rename the library
# for Debian's packaging. HTTP and HTTPS only, on OpenSSL: Schannel would not
# match a certificate's IP-address entries, takes no PEM client key and, under
# Wine, checks nothing when no CA is given.
buildCurl() {
  cmakeDep "$1" curl -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON \
    -DCURL_USE_SCHANNEL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DOPENSSL_ROOT_DIR="$prefix" -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF -DCURL_WINDOWS_SSPI=OFF
}

buildDependencies() {
  local names=(openssl zlib curl libyaml yaml-cpp) dirs=() name fetched
  mkdir -p "$deps/src"
  for name in "${names[@]}"; do
    fetchSource "$name" "$deps/src"
    dirs+=("$fetched")
  done
  # Each library is built once per version; raising the recipe number (when
  # the way they are built changes) builds them all again.
  local recipe="recipe 1"
  if [ "$(cat "$prefix/recipe" 2>/dev/null)" != "$recipe" ]; then
    rm -rf "$prefix" "$deps/build" "$deps/logs"
    mkdir -p "$prefix/built"
    printf '%s\n' "$recipe" >"$prefix/recipe"
  fi
  # GoogleTest for the Windows unit tests: Debian's sources in /usr/src.
  names+=(googletest)
  dirs+=("$deps/src/googletest-$(dpkg-query -W -f='${Version}' googletest)")
  [ -e "${dirs[-1]}" ] || ln -s /usr/src/googletest "${dirs[-1]}"
  local i dir
  for i in "${!names[@]}"; do
    name="${names[$i]}" dir="${dirs[$i]}"
    [ -f "$prefix/built/${dir##*/}" ] && continue
    echo "building ${dir##*/} for Windows into $prefix" >&2
    rm -f "$prefix/built/$name-"* "$deps/logs/$name.log"
    rm -rf "$deps/build/$name"
    case "$name" in
      openssl) buildOpenssl "$dir" ;;
      zlib) buildZlib "$dir" ;;
      curl) buildCurl "$dir" ;;
      libyaml) cmakeDep "$dir" libyaml -DINSTALL_CMAKE_DIR=lib/cmake/yaml ;;
      yaml-cpp)
        cmakeDep "$dir" yaml-cpp -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
          -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF ;;
      googletest) cmakeDep "$dir" googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON ;;
    esac
    touch "$prefix/built/${dir##*/}"
  done
  # nlohmann-json is headers only: Debian's copy, beside the others.
  if [ ! -d "$prefix/include/nlohmann" ]; then
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    cp -r /usr/include/nlohmann "$prefix/include/"
    cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  fi
}

installPackages "${windowsPackages[@]}"
addSourceEntries
buildDependencies
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DREGSECRET_WINDOWS_PREFIX="$prefix" \
  -DREGSECRET_BENCH=OFF -DREGSECRET_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
echo "$build/registry-secret.exe"
