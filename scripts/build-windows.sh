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

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

installPackages() {
  local packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 dpkg-dev make perl cmake ninja-build nlohmann-json3-dev libgtest-dev
  )
  local missing=() p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The source packages come from the same suites as the binary ones. Debian 12
# lists them in deb822 files (Types: deb); older systems in sources.list.
addSourceEntries() {
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  if grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${lists[@]}"; then
    return 0
  fi
  echo "adding deb-src entries for the configured Debian suites" >&2
  local deb822 one_line f
  deb822="$(for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then sed -E 's/^Types:.*/Types: deb-src/' "$f"; echo; fi
  done)"
  one_line="$(for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"; fi
  done)"
  if [ -n "$deb822" ]; then
    printf '%s\n' "$deb822" | $sudo tee /etc/apt/sources.list.d/registry-secret-src.sources >/dev/null
  fi
  if [ -n "$one_line" ]; then
    printf '%s\n' "$one_line" | $sudo tee /etc/apt/sources.list.d/registry-secret-src.list >/dev/null
  fi
  $sudo apt-get update -qq >/dev/null
}

# Unpacks the newest source package of NAME that the mirrors can deliver into
# deps/src/NAME-VERSION (a version already unpacked there is used as it is),
# and sets `fetched` to that directory. A mirror's index can name a version
# before its pool holds the files, so older versions are tried next.
fetchSource() {
  local name="$1" version dir
  for version in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -Vru); do
    dir="$deps/src/$name-${version#*:}"
    if [ ! -d "$dir" ]; then
      rm -rf "$deps/src/tmp"
      mkdir -p "$deps/src/tmp"
      if ! (cd "$deps/src/tmp" && apt-get source -qq "$name=$version" >/dev/null 2>&1); then
        echo "warning: apt-get source $name=$version failed (the mirror does not serve it);" \
          "trying an older version, which lacks that one's fixes" >&2
        continue
      fi
      mv "$(find "$deps/src/tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$dir"
      rm -rf "$deps/src/tmp"
    fi
    fetched="$dir"
    return 0
  done
  echo "no source package of $name could be fetched" >&2
  exit 1
}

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
    fetchSource "$name"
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

installPackages
addSourceEntries
buildDependencies
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DREGSECRET_WINDOWS_PREFIX="$prefix" \
  -DREGSECRET_BENCH=OFF -DREGSECRET_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
echo "$build/registry-secret.exe"
