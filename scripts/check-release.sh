#!/usr/bin/env bash
# Proves the artefacts of a release by installing them as a user would:
#
#   scripts/check-release.sh DIST PUBLIC_KEY_FILE
#   scripts/check-release.sh --roots      (only makes the cached Debian roots)
#
# (DIST as scripts/release.sh made it, signed with the key whose public half
# is in PUBLIC_KEY_FILE). Run as root: it enters roots with chroot.
#
#  - SHA256SUMS passes `sha256sum -c`, SHA256SUMS.asc passes `gpg --verify`;
#    one byte changed in an archive fails the first, one byte changed in
#    SHA256SUMS the second;
#  - in minimal Debian 12 and Debian 11 roots (mmdebstrap, apt and man-db
#    only: no libcurl, and OpenSSL's files taken out; apt itself needs the C++
#    runtime; made once per machine and kept in a cache, each run works on a
#    copy): `apt-get install ./...amd64.deb`, then
#    `registry-secret version`, bash completion of `registry-secret registry `
#    through the installed completion file, `man registry-secret`, and
#    `registry add` / `registry list -A` against a test API server on
#    127.0.0.1; `apt-get remove --purge` leaves no file of the package;
#  - the linux_amd64 tar.gz unpacked in the Debian 11 root: the same commands;
#  - the executable alone in an empty root (with a kubeconfig and /etc/hosts,
#    nothing else): `registry list -A` against the test API server, reached
#    by the name localhost;
#  - the arm64 .deb: its contents and architecture, and its executable under
#    qemu-aarch64-static;
#  - the Windows zip unpacked: `version` and `registry list -A` under Wine;
#  - lintian reports no error and no warning for either .deb.
#
# Each check prints one line; the first failure stops the script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/debian.sh"
installPackages mmdebstrap lintian gnupg qemu-user-static wine wine64 man-db

# -- Debian roots: made once per machine -------------------------------------------
cache="${REGSECRET_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/registry-secret/roots}"
mkdir -p "$cache"
mirror="$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="$(sed -n 's/^deb \([^ ]*\) .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
# A minimal root of a suite, made once per machine (a lock keeps two makers apart).
debianRoot() {  # debianRoot SUITE -> the cached root's tarball
  local suite="$1" tarball="$cache/$1-minimal.tar"
  (
    flock 9
    if [ ! -f "$tarball" ]; then
      echo "check-release: making a minimal Debian $suite root from $mirror (once per machine)" >&2
      # (mmdebstrap writes a tarball when the name ends in .tar.)
      mmdebstrap --quiet --variant=apt --include=man-db --mode=root "$suite" \
        "$cache/$suite-minimal.tmp.tar" "$mirror" >&2
      mv "$cache/$suite-minimal.tmp.tar" "$tarball"
    fi
  ) 9>"$cache/$suite.lock"
  echo "$tarball"
}
if [ "${1:-}" = --roots ]; then
  # Only make the roots (the test command does it early, beside its builds).
  debianRoot bookworm >/dev/null
  debianRoot bullseye >/dev/null
  exit 0
fi

dist="$(cd "${1:?the release folder}" && pwd)"
public_key="${2:?the public key file}"
version="$(sed -n 's/.*  registry-secret_\(v[^_]*\)_linux_amd64\.tar\.gz$/\1/p' "$dist/SHA256SUMS")"
[ -n "$version" ] || { echo "check-release: no linux_amd64 archive in $dist/SHA256SUMS" >&2; exit 1; }
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  for m in "$work"/roots/*/proc; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
ok() { echo "check-release: $*"; }
fail() { echo "check-release: FAILED: $*" >&2; exit 1; }

# -- checksums and signature ---------------------------------------------------
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --import "$public_key"
gpg --batch --quiet --verify "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" 2>/dev/null ||
  fail "gpg --verify SHA256SUMS.asc SHA256SUMS"
mkdir "$work/tampered"
cp "$dist"/* "$work/tampered/"
archive="registry-secret_${version}_linux_amd64.tar.gz"
printf '\x00' | dd of="$work/tampered/$archive" bs=1 seek=1000 conv=notrunc status=none
if (cd "$work/tampered" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); then
  fail "sha256sum -c passed with a changed archive"
fi
printf 'x' | dd of="$work/tampered/SHA256SUMS" bs=1 seek=3 conv=notrunc status=none
if gpg --batch --quiet --verify "$work/tampered/SHA256SUMS.asc" "$work/tampered/SHA256SUMS" 2>/dev/null; then
  fail "gpg --verify passed with a changed SHA256SUMS"
fi
ok "SHA256SUMS and its signature verify, and refuse a changed byte"

# -- a test API server for the plugin to talk to -------------------------------
mkdir "$work/server"
coproc SERVER { exec /usr/bin/python3 -I "$root/tools/testapiserver/server.py" \
  --cert-dir "$work/server/certs" --kubeconfig "$work/server/kubeconfig" \
  --namespaces default,team-a --parent-pid $$ 2>"$work/server/log"; }
server_pid=$SERVER_PID
read -r -t 60 ready <&"${SERVER[0]}" || fail "the test API server did not start: $(cat "$work/server/log")"
port="$(printf '%s' "$ready" | python3 -c 'import json,sys; print(json.load(sys.stdin)["port"])')"
# The kubeconfig a user would have, reaching the server by name.
sed "s#https://127.0.0.1:$port#https://localhost:$port#" "$work/server/kubeconfig" >"$work/kubeconfig"

# Runs a command in a root as a user would, with the kubeconfig at /root/kubeconfig.
inRoot() {  # inRoot ROOT COMMAND...
  local r="$1"; shift
  chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin TERM=dumb \
    KUBECONFIG=/root/kubeconfig PW=release-check-password "$@"
}

# The commands a user runs first: each must work in the root.
firstUse() {  # firstUse ROOT EXECUTABLE MANPAGE_ARGS NAME
  local r="$1" exe="$2" man="$3" name="$4" out secret
  # The secret's name: the check's name as a Kubernetes name ("creds-bookworm-deb").
  secret="creds-$(tr -c 'a-z0-9\n' - <<<"$name" | tr -s - | sed 's/-$//')"
  out="$(inRoot "$r" "$exe" version)" || fail "$name: version"
  [ "$out" = "$version" ] || fail "$name: version printed '$out', not $version"
  out="$(inRoot "$r" /bin/bash -c "source $5
    COMP_WORDS=(registry-secret registry ''); COMP_CWORD=2
    COMP_LINE='registry-secret registry '; COMP_POINT=\${#COMP_LINE}
    _registry_secret; printf '%s\n' \"\${COMPREPLY[@]}\"")" || fail "$name: bash completion"
  [ "$(echo $out)" = "add delete list update" ] || fail "$name: bash completion offered '$out'"
  out="$(inRoot "$r" /usr/bin/man -P cat $man 2>&1)" || fail "$name: man: $out"
  grep -q 'registry-secret - Registry secret management' <<<"$(echo "$out" | col -b)" ||
    fail "$name: the manual page says: $(echo "$out" | head -5)"
  out="$(inRoot "$r" "$exe" registry add "$secret" -n team-a --server registry.example.com \
    --username robot --password-env-var PW 2>&1)" || fail "$name: registry add: $out"
  out="$(inRoot "$r" "$exe" registry list -A 2>&1)" || fail "$name: registry list -A: $out"
  grep -q "$secret  *registry.example.com  *not exported  *[0-9]*s  *team-a" <<<"$out" ||
    fail "$name: registry list -A shows: $out"
  ok "$name: version, completion, man page, add and list -A work"
}

# -- Debian roots ------------------------------------------------------------------
mkdir -p "$work/roots"
newRoot() {  # newRoot SUITE NAME -> a fresh copy of the root
  local r="$work/roots/$2"
  mkdir -p "$r"
  tar -xf "$(debianRoot "$1")" -C "$r"
  cp "$work/kubeconfig" "$r/root/kubeconfig"
  mount -t proc proc "$r/proc" 2>/dev/null || true  # not needed, but apt and man prefer it
  echo "$r"
}

deb="registry-secret_${version}_amd64.deb"
for suite in bookworm bullseye; do
  r="$(newRoot "$suite" "$suite")"
  # No libcurl or OpenSSL: Debian 11's essential packages bring OpenSSL 1.1
  # (PAM's NIS support needs Kerberos), which nothing of apt's or man's uses;
  # its files are taken out, so that nothing of ours can use them either.
  find "$r/usr/lib" "$r/lib" -name 'libcurl.so*' -o -name 'libssl.so*' -o -name 'libcrypto.so*' \
    2>/dev/null | xargs -r rm -f
  cp "$dist/$deb" "$r/root/"
  out="$(inRoot "$r" apt-get install -y -q --no-install-recommends "/root/$deb" 2>&1)" ||
    fail "$suite: apt-get install ./$deb: $out"
  firstUse "$r" registry-secret registry-secret "$suite (.deb)" \
    /usr/share/bash-completion/completions/registry-secret
  dpkg-deb -c "$dist/$deb" | awk '{print $6}' | sed 's#^\./#/#' | grep -v '/$' >"$work/files"
  out="$(inRoot "$r" apt-get remove --purge -y -q registry-secret 2>&1)" ||
    fail "$suite: apt-get remove --purge: $out"
  while read -r f; do
    [ ! -e "$r$f" ] || fail "$suite: $f is left after apt-get remove --purge"
  done <"$work/files"
  [ -z "$(ls "$r"/var/lib/dpkg/info/registry-secret.* 2>/dev/null)" ] ||
    fail "$suite: dpkg still knows registry-secret after the purge"
  ok "$suite: apt-get install ./$deb and apt-get remove --purge leave nothing behind"
done

# The tar.gz in the Debian 11 root.
r="$work/roots/bullseye"
tar -xzf "$dist/$archive" -C "$r/opt"
unpacked="/opt/registry-secret_${version}_linux_amd64"
# Put on PATH as the archive's README says.
inRoot "$r" install -m 0755 "$unpacked/registry-secret" /usr/local/bin/
firstUse "$r" registry-secret "-l $unpacked/man/man1/registry-secret.1" \
  "bullseye (tar.gz)" "$unpacked/completion/registry-secret.bash"

# -- the executable alone in an empty root -----------------------------------------
empty="$work/roots/empty"
mkdir -p "$empty/etc"
tar -xzf "$dist/$archive" -C "$work" "registry-secret_${version}_linux_amd64/registry-secret"
cp "$work/registry-secret_${version}_linux_amd64/registry-secret" "$empty/registry-secret"
cp "$work/kubeconfig" "$empty/kubeconfig"
printf '127.0.0.1 localhost\n::1 localhost\n' >"$empty/etc/hosts"
[ "$(find "$empty" -type f | wc -l)" = 3 ] || fail "the empty root holds more than three files"
out="$(chroot "$empty" /registry-secret --kubeconfig /kubeconfig registry list -A 2>&1)" ||
  fail "empty root: registry list -A: $out"
grep -q 'creds-bookworm-deb' <<<"$out" || fail "empty root: registry list -A shows: $out"
ok "empty root (the executable, a kubeconfig, /etc/hosts): registry list -A works"

# -- arm64 ----------------------------------------------------------------------------
arm_deb="$dist/registry-secret_${version}_arm64.deb"
[ "$(dpkg-deb -f "$arm_deb" Architecture)" = arm64 ] || fail "the arm64 .deb is not Architecture: arm64"
diff <(dpkg-deb -c "$dist/$deb" | awk '{print $1, $2, $6}') \
  <(dpkg-deb -c "$arm_deb" | awk '{print $1, $2, $6}') >/dev/null ||
  fail "the arm64 .deb does not hold the files of the amd64 one"
dpkg-deb -x "$arm_deb" "$work/arm64"
file "$work/arm64/usr/bin/registry-secret" | grep -q 'ARM aarch64' ||
  fail "the arm64 .deb's executable is $(file -b "$work/arm64/usr/bin/registry-secret")"
[ "$(qemu-aarch64-static "$work/arm64/usr/bin/registry-secret" version)" = "$version" ] ||
  fail "the arm64 executable does not print $version under qemu"
ok "arm64 .deb: its files, Architecture: arm64, and its executable under qemu"

# -- Windows ----------------------------------------------------------------------------
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$work/wine}"
mkdir -p "$WINEPREFIX"
wineboot </dev/null >/dev/null 2>&1 || true  # a new prefix says so at length
(cd "$work" && python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall('.')" \
  "$dist/registry-secret_${version}_windows_amd64.zip")
exe="$work/registry-secret_${version}_windows_amd64/registry-secret.exe"
[ "$(wine "$exe" version </dev/null | tr -d '\r')" = "$version" ] || fail "windows: version"
out="$(wine "$exe" --kubeconfig "$(winepath -w "$work/server/kubeconfig" 2>/dev/null)" \
  registry list -A </dev/null 2>&1)" || fail "windows: registry list -A: $out"
grep -q 'creds-bookworm-deb' <<<"$out" || fail "windows: registry list -A shows: $out"
ok "windows zip: version and registry list -A under Wine"

# -- lintian ------------------------------------------------------------------------------
for d in "$dist/$deb" "$arm_deb"; do
  out="$(lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$d" 2>&1)" ||
    fail "lintian $(basename "$d"): $out"
done
ok "lintian: no error and no warning"
