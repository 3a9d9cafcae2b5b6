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
)
installPackages "${packages[@]}"
addSourceEntries
