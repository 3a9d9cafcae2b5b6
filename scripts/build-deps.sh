#!/usr/bin/env bash
# Builds the static libraries the program links for a target from Debian's
# source packages, once per machine, and prints the prefix they are in:
#
#   scripts/build-deps.sh windows-x86_64 | linux-x86_64 | linux-arm64
#
# windows-x86_64: OpenSSL, zlib, curl, libyaml, yaml-cpp and GoogleTest, built
#   with the MinGW-w64 cross-compiler (posix threads).
# linux-x86_64, linux-arm64: curl, for the static executable: HTTP and HTTPS
#   only, on OpenSSL, with c-ares as its resolver (a static glibc cannot load
#   the NSS modules its own resolver needs). The other libraries are Debian's
#   own static archives (libssl-dev, zlib1g-dev, libc-ares-dev, libyaml-dev,
#   libyaml-cpp-dev; for arm64 those of the arm64 architecture, which this
#   script adds to dpkg, but for libyaml-cpp-dev, which cannot be installed
#   beside the machine's own and is unpacked into the prefix instead): built
#   by Debian from the same source packages, with
#   Debian's security fixes, and no reason to compile OpenSSL twice more. Only
#   curl is built, because Debian's libcurl.a needs a dozen libraries more
#   (LDAP, Kerberos, SSH, HTTP/2, IDN...), some with no static archive.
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
recipe=2

case "$target" in
  windows-x86_64)
    host=x86_64-w64-mingw32
    toolchain="$root/cmake/mingw-w64-x86_64.cmake"
    names=(openssl zlib curl libyaml yaml-cpp)
    compiler="$host-gcc-posix"
    packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
              dpkg-dev make perl cmake ninja-build nlohmann-json3-dev libgtest-dev)
    ;;
  linux-x86_64 | linux-arm64)
    names=(curl)
    if [ "$target" = linux-x86_64 ]; then
      multiarch=x86_64-linux-gnu arch=amd64 toolchain="" compiler=gcc
      packages=(gcc g++)
    else
      multiarch=aarch64-linux-gnu arch=arm64 toolchain="$root/cmake/aarch64-linux-gnu.cmake"
      compiler=aarch64-linux-gnu-gcc
      packages=(crossbuild-essential-arm64 qemu-user-static)
      if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        echo "adding the arm64 architecture to dpkg (for Debian's arm64 static libraries)" >&2
        $debianSudo dpkg --add-architecture arm64
        $debianSudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
      fi
    fi
    packages+=(cmake ninja-build dpkg-dev "libssl-dev:$arch" "zlib1g-dev:$arch"
               "libc-ares-dev:$arch" "libyaml-dev:$arch" libyaml-cpp-dev)
    ;;
  *)
    echo "usage: scripts/build-deps.sh windows-x86_64 | linux-x86_64 | linux-arm64" >&2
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
case "$target" in
  windows-*) key="$key-googletest-$(dpkg-query -W -f='${Version}' googletest)" ;;
  linux-*)
    for p in libssl-dev zlib1g-dev libc-ares-dev; do
      key="$key-$p-$(dpkg-query -W -f='${Version}' "$p:$arch")"
    done
    [ "$arch" = amd64 ] || key="$key-yaml-cpp-$(dpkg-query -W -f='${Version}' libyaml-cpp-dev)"
    ;;
esac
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
  local cross=()
  [ -z "$toolchain" ] || cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DREGSECRET_WINDOWS_PREFIX="$prefix")
  # No build folder in what is built (the release is reproducible).
  logged "$name" cmake -S "$src" -B "$work/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "${cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$src=. -ffile-prefix-map=$work/build/$name=." \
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

# curl for the static Linux executable: Debian's static OpenSSL, zlib and
# c-ares. No CA bundle is compiled in: the program looks for the system's at
# run time (platform::SystemCertificateRoots).
buildLinuxCurl() {
  local lib="/usr/lib/$multiarch"
  cmakeDep "$1" curl -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DZLIB_LIBRARY="$lib/libz.a" \
    -DENABLE_ARES=ON -DCARES_LIBRARY="$lib/libcares.a" -DOPENSSL_USE_STATIC_LIBS=TRUE \
    -DOPENSSL_CRYPTO_LIBRARY="$lib/libcrypto.a" -DOPENSSL_SSL_LIBRARY="$lib/libssl.a" \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF -DCURL_DISABLE_LDAP=ON \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_USE_GSSAPI=OFF -DUSE_LIBRTMP=OFF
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
  # Its licence and copyright notice, for the release's licence files.
  install -D -m 644 "$fetched/debian/copyright" "$prefix/share/doc/$name/copyright"
  case "$name" in
    openssl) buildOpenssl "$fetched" ;;
    zlib) buildZlib "$fetched" ;;
    curl) if [ "$target" = windows-x86_64 ]; then buildCurl "$fetched"; else buildLinuxCurl "$fetched"; fi ;;
    libyaml) cmakeDep "$fetched" libyaml -DINSTALL_CMAKE_DIR=lib/cmake/yaml ;;
    yaml-cpp)
      cmakeDep "$fetched" yaml-cpp -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
        -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF ;;
  esac
done
if [ "$target" = linux-arm64 ]; then
  # Debian's arm64 yaml-cpp (static archive, headers, CMake files, and the
  # shared library that those name too), the same version as the machine's
  # own, unpacked into the prefix.
  yaml_cpp_version="$(dpkg-query -W -f='${Version}' libyaml-cpp-dev)"
  (cd "$work" && logged yaml-cpp apt-get download -qq "libyaml-cpp-dev:arm64=$yaml_cpp_version" \
    "libyaml-cpp0.7:arm64=$yaml_cpp_version")
  for deb in "$work"/libyaml-cpp*_arm64.deb; do
    logged yaml-cpp dpkg-deb -x "$deb" "$work/yaml-cpp"
  done
  cp -r "$work/yaml-cpp/usr/." "$prefix/"
fi
if [ "$target" = windows-x86_64 ]; then
  # GoogleTest for the Windows unit tests: Debian's sources in /usr/src.
  cmakeDep /usr/src/googletest googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  printf 'googletest %s\n' "$(dpkg-query -W -f='${Version}' googletest)" >>"$prefix/versions"
  # nlohmann-json is headers only: Debian's copy, beside the others.
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
fi
touch "$prefix/.complete"
echo "$prefix"
