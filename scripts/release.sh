#!/usr/bin/env bash
# Makes a release of the plugin from this checkout into dist/ (DIST_DIR):
#
#   scripts/release.sh
#
#   registry-secret_VERSION_linux_amd64.tar.gz, _linux_arm64.tar.gz, _windows_amd64.zip
#   registry-secret_VERSION_amd64.deb, _arm64.deb
#   registry-secret_VERSION_PLATFORM.spdx.json   (SPDX 2.3 software bill of materials)
#   SHA256SUMS, and SHA256SUMS.asc when RELEASE_SIGNING_KEY names a key
#
# VERSION is what the executables print (PLUGIN_VERSION); `info` carries the
# commit (PLUGIN_BUILD_SHA, from git). The Linux executables are static (glibc
# included), cross-built for arm64; the Windows one is cross-built with
# MinGW-w64 (scripts/build-windows.sh). The libraries come from Debian's
# packages and source packages, built once per machine by
# scripts/build-deps.sh. Everything is reproducible: the archives and
# packages of one commit are the same bytes wherever and whenever they are
# made (SOURCE_DATE_EPOCH is the commit's time).
#
# Environment:
#   DIST_DIR              where the artefacts go (default dist/, emptied first)
#   RELEASE_BUILD_DIR     the release's build trees (default build-release/)
#   RELEASE_TREE_LINUX_AMD64, RELEASE_TREE_WINDOWS_AMD64, RELEASE_TREE_LINUX_ARM64
#                         build trees already configured for the release (the
#                         test command's): their executables are packed as they
#                         are, so what is shipped is what the tests ran
#   RELEASE_REVISION, SOURCE_DATE_EPOCH
#                         the commit and the time the release carries (default:
#                         this checkout's, from git; set for a copy without git)
#   RELEASE_SIGNING_KEY   a gpg key id of the caller's keyring, or a file that
#                         holds an armored secret key: SHA256SUMS.asc is made
#                         with it (detached, armored). No key is kept here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dist="${DIST_DIR:-$root/dist}"
work="${RELEASE_BUILD_DIR:-$root/build-release}"
jobs="${JOBS:-$(nproc)}"
. "$root/scripts/lib/debian.sh"
installPackages dpkg-dev gnupg qemu-user-static wine wine64 python3 binutils-aarch64-linux-gnu

# The options of a release tree; the test command configures its trees with
# them too.
. "$root/scripts/lib/release-options.sh"
revision="${RELEASE_REVISION:-}"
[ -n "$revision" ] || releaseRevision
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH

linuxTree() {  # linuxTree TARGET DIR
  releaseOptions "$1"
  cmake -S "$root" -B "$2" -G Ninja "${release_options[@]}" -DREGSECRET_TESTS=OFF \
    -DREGSECRET_BENCH=OFF >/dev/null
  cmake --build "$2" -j "$jobs" --target registry-secret
}

amd64="${RELEASE_TREE_LINUX_AMD64:-}"
if [ -z "$amd64" ]; then
  amd64="$work/linux-amd64"
  linuxTree linux-x86_64 "$amd64"
fi
cmake --build "$amd64" -j "$jobs" --target registry-secret-man
arm64="${RELEASE_TREE_LINUX_ARM64:-}"
if [ -z "$arm64" ]; then
  arm64="$work/linux-arm64"
  linuxTree linux-arm64 "$arm64"
fi
windows="${RELEASE_TREE_WINDOWS_AMD64:-}"
if [ -z "$windows" ]; then
  windows="$work/windows-amd64"
  releaseOptions windows-x86_64
  "$root/scripts/build-windows.sh" "$windows" "${release_options[@]}" -DREGSECRET_TESTS=OFF \
    >/dev/null
fi

# Every tree must be a release tree of this commit.
for tree in "$amd64" "$arm64" "$windows"; do
  sha="$(sed -n 's/^PLUGIN_BUILD_SHA:STRING=//p' "$tree/CMakeCache.txt")"
  if [ "$sha" != "$revision" ]; then
    echo "release.sh: $tree was built from $sha, not from $revision" >&2
    exit 1
  fi
done

stage="$work/stage"
rm -rf "$stage" "$dist"
mkdir -p "$stage/man" "$dist"
# The executables as shipped: without their symbols.
strip --strip-all -o "$stage/registry-secret-linux-amd64" "$amd64/registry-secret"
aarch64-linux-gnu-strip --strip-all -o "$stage/registry-secret-linux-arm64" "$arm64/registry-secret"
x86_64-w64-mingw32-strip --strip-all -o "$stage/registry-secret-windows-amd64.exe" \
  "$windows/registry-secret.exe"
version="$("$stage/registry-secret-linux-amd64" version)"

# Completion scripts, each made by its own executable; manual pages made from
# the command tree by the build-time program, dated by the commit.
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$work/wine}"
mkdir -p "$WINEPREFIX"
for shell in bash zsh fish powershell; do
  mkdir -p "$stage/completions-linux_amd64" "$stage/completions-linux_arm64" \
    "$stage/completions-windows_amd64"
  "$stage/registry-secret-linux-amd64" completion "$shell" >"$stage/completions-linux_amd64/$shell"
  qemu-aarch64-static "$stage/registry-secret-linux-arm64" completion "$shell" \
    >"$stage/completions-linux_arm64/$shell"
  wine "$stage/registry-secret-windows-amd64.exe" completion "$shell" </dev/null \
    >"$stage/completions-windows_amd64/$shell"
done
"$amd64/registry-secret-man" "$stage/man" "$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%B %Y')"

platforms=()
for pair in linux_amd64:linux-x86_64 linux_arm64:linux-arm64 windows_amd64:windows-x86_64; do
  platform="${pair%%:*}"
  deps="$("$root/scripts/build-deps.sh" "${pair#*:}")"
  exe="$stage/registry-secret-${platform/_/-}"
  [ "$platform" = windows_amd64 ] && exe="$exe.exe"
  platforms+=(--platform "$platform=$exe,$deps,$stage/completions-$platform")
done
/usr/bin/python3 -I "$root/tools/release/package.py" --out "$dist" --version "$version" \
  --revision "$revision" --epoch "$SOURCE_DATE_EPOCH" --license-file "$root/LICENSE" \
  --man "$stage/man" "${platforms[@]}" >/dev/null

if [ -n "${RELEASE_SIGNING_KEY:-}" ]; then
  if [ -f "$RELEASE_SIGNING_KEY" ]; then
    # A key file: imported into a keyring of this run only.
    keyring="$(mktemp -d)"
    trap 'rm -rf "$keyring"' EXIT
    gpg --homedir "$keyring" --batch --quiet --import "$RELEASE_SIGNING_KEY"
    gpg --homedir "$keyring" --batch --yes --armor --detach-sign \
      --output "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
  else
    gpg --batch --yes --armor --local-user "$RELEASE_SIGNING_KEY" --detach-sign \
      --output "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
  fi
fi
ls -1 "$dist"
