#!/usr/bin/env bash
# Builds the static libraries the program links for a target from Debian's
# source packages, once per machine, and prints the prefix they are in:
#
#   scripts/build-deps.sh windows-x86_64
#
# windows-x86_64: OpenSSL, zlib, curl, libyaml, yaml-cpp and GoogleTest, built
#   with the MinGW-w64 cross-compiler (posix threads).
#
# The prefix lives in a cache outside the build trees, like kube-apiserver's:
# ${REGSECRET_DEPS_CACHE:-~/.cache/registry-secret/deps}/TARGET-KEY, where KEY
# is made of the source versions, the compiler's version and a recipe number,
# so a fresh clone finds what the machine built before, and a new Debian
# version of any of them builds the set again. A lock keeps two builds of a
# target apart, and a prefix counts only once its file .complete exists. The
# sources and build trees are deleted afterwards. JOBS sets the parallel
# jobs (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-}"
jobs="${JOBS:-$(nproc)}"
. "$root/scripts/lib/debian.sh"

# Raise when the way the libraries are built changes: every target builds again.
recipe=1

case "$target" in
  windows-x86_64)
    host=x86_64-w64-mingw32
    toolchain="$root/cmake/mingw-w64-x86_64.cmake"
    names=(openssl zlib curl libyaml yaml-cpp)
    compiler="$host-gcc-posix"
    packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
              dpkg-dev make perl cmake ninja-build nlohmann-json3-dev libgtest-dev)
    ;;
  *)
    echo "usage: scripts/build-deps.sh windows-x86_64" >&2
    exit 2
    ;;
esac

installPackages "${packages[@]}"
addSourceEntries

cache="${REGSECRET_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/registry-secret/deps}"
mkdir -p "$cache"
key="r$recipe-$("$compiler" -dumpfullversion)"
for name in "${names[@]}"; do
  key="$key-$name-$(newestSourceVersion "$name")"
done
key="$key-googletest-$(dpkg-query -W -f='${Version}' googletest)"
prefix="$cache/$target-$(printf '%s' "$key" | sha256sum | cut -c1-16)"
exec {lock}>"$cache/$target.lock"
flock "$lock"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache/work-$target"
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work/src" "$work/build" "$work/logs"
trap 'rm -rf "$work"' EXIT
echo "building the static libraries for $target into $prefix (once per machine)" >&2

# Runs the command with its output in a log; a failure shows the log's end.
logged() {
  local name="$1"; shift
  if ! "$@" >>"$work/logs/$name.log" 2>&1; then
    tail -n 40 "$work/logs/$name.log" >&2
    echo "building $name for $target failed" >&2
    exit 1
  fi
}

cmakeDep() {  # cmakeDep SOURCE_DIR NAME CMAKE_ARGS...
  local src="$1" name="$2"; shift 2
  logged "$name" cmake -S "$src" -B "$work/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DREGSECRET_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  logged "$name" cmake --build "$work/build/$name" -j "$jobs"
  logged "$name" cmake --install "$work/build/$name"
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
  local src="$1" obj="$work/build/zlib" f objects=()
  mkdir -p "$obj" "$prefix/lib" "$prefix/include"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
           inflate inftrees trees uncompr zutil; do
    logged zlib "$host-gcc-posix" -O2 -c "$src/$f.c" -o "$obj/$f.o"
    objects+=("$obj/$f.o")
  done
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

: >"$prefix/versions"
for name in "${names[@]}"; do
  fetchSource "$name" "$work/src"
  echo "building $name $fetchedVersion for $target" >&2
  printf '%s %s\n' "$name" "$fetchedVersion" >>"$prefix/versions"
  case "$name" in
    openssl) buildOpenssl "$fetched" ;;
    zlib) buildZlib "$fetched" ;;
    curl) buildCurl "$fetched" ;;
    libyaml) cmakeDep "$fetched" libyaml -DINSTALL_CMAKE_DIR=lib/cmake/yaml ;;
    yaml-cpp)
      cmakeDep "$fetched" yaml-cpp -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
        -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF ;;
  esac
done
# GoogleTest for the Windows unit tests: Debian's sources in /usr/src.
cmakeDep /usr/src/googletest googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
printf 'googletest %s\n' "$(dpkg-query -W -f='${Version}' googletest)" >>"$prefix/versions"
# nlohmann-json is headers only: Debian's copy, beside the others.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
touch "$prefix/.complete"
echo "$prefix"
