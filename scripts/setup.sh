#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# and the deb-src entries the source builds use (Windows libraries,
# kube-apiserver). Idempotent: when everything is present it prints nothing
# and changes nothing. The builds that run in parallel later find everything
# here, so no two of them wait for apt's locks.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/debian.sh"

packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libyaml-cpp-dev libyaml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64
  # The Windows build (scripts/build-windows.sh installs these too) and Wine,
  # which the Linux tests name when they compare the Windows executable.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 dpkg-dev make perl
  # The real control plane of the tests (scripts/build-control-plane.sh).
  golang-go golang-github-modern-go-reflect2-dev etcd-server ca-certificates
  python3 time
  clang-14 libclang-rt-14-dev
  zsh fish
  # The release (scripts/release.sh) and its checks (scripts/check-release.sh):
  # the static Linux executables' libraries, the arm64 cross-compiler and
  # emulator, Debian roots, lintian, signatures.
  libc-ares-dev crossbuild-essential-arm64 qemu-user-static binutils-aarch64-linux-gnu
  mmdebstrap lintian gnupg diffoscope-minimal man-db file
)
# The arm64 static libraries are Debian's arm64 packages (multiarch).
# (yaml-cpp's is not co-installable with the machine's own: scripts/build-deps.sh
# unpacks it into its prefix instead.)
arm64Packages=(libssl-dev:arm64 zlib1g-dev:arm64 libc-ares-dev:arm64 libyaml-dev:arm64)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "adding the arm64 architecture to dpkg (for Debian's arm64 static libraries)" >&2
  $debianSudo dpkg --add-architecture arm64
  $debianSudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
fi
installPackages "${packages[@]}" "${arm64Packages[@]}"
addSourceEntries
