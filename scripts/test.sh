#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#
#  - the Release build (g++; its executable is the one shipped: static, the
#    release's options; warnings are errors) and all its tests, among them the
#    end-to-end tests against a real kube-apiserver (label kube-apiserver) and
#    again against a second one filled like a cluster in use (label
#    cluster-in-use), the Windows executable compared with the Linux one under
#    Wine and the arm64 one under qemu;
#  - the Windows unit tests under Wine;
#  - the release made from those trees (scripts/release.sh, signed with a key
#    made for the run) and proven by installing it (scripts/check-release.sh),
#    and the Linux x86-64 archive and package made again from a clone in
#    another folder, which must be the same bytes;
#  - one clang build under AddressSanitizer and UndefinedBehaviorSanitizer
#    (leak checks on) that runs every test of the plugin's own code again and
#    every fuzz target of fuzz/ for 10 seconds, so that none can rot (a
#    finding fails the run).
#
# What does not change between runs is built once per machine, in a cache
# outside the build trees: kube-apiserver (scripts/build-control-plane.sh),
# the static libraries of each platform (scripts/build-deps.sh) and the
# Debian roots the release is installed in. The builds that the
# Release tests need run side by side; the sanitizer build runs beside the
# Release tests, at a lower priority.
#
#   scripts/test.sh --quick
# is the day-to-day form: the Release build and its tests alone (the real
# control plane's tests included; no Windows build, sanitizers or fuzzing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quick=""
if [ "${1:-}" = "--quick" ]; then quick=1; fi
"$root/scripts/setup.sh"
jobs="$(nproc)"
# Each stage's end and the time so far, so a slow stage shows in the log.
stage() { echo "test.sh: $1 done at $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2; }

# The test trees: the tests' headers precompiled and their own code not
# optimized and compiled in batches (the product's units are compiled as for
# the release). The Linux and Windows trees are release trees too
# (scripts/lib/release-options.sh).
test_tree_options=(-DREGSECRET_PCH=tests -DREGSECRET_TEST_OPTIMIZATION=-O0 -DREGSECRET_UNITY_TESTS=ON)
. "$root/scripts/lib/release-options.sh"
releaseRevision
releaseOptions linux-x86_64
linux_release_options=("${release_options[@]}")
releaseOptions windows-x86_64
windows_release_options=("${release_options[@]}")

# Background jobs run in process groups of their own (setsid), so that
# stopping one stops its compilers too; their output goes to a log, shown
# when they fail.
background_pids=()
wine_started=""
stopWine() { [ -z "$wine_started" ] || wineserver -k </dev/null >/dev/null 2>&1 || true; }
cleanup() {
  for pid in "${background_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  stopWine
}
trap cleanup EXIT
startBackground() {  # startBackground LOG COMMAND... -> $started
  setsid "${@:2}" >"$1" 2>&1 &
  started=$!
  background_pids+=("$started")
}
waitBackground() {  # waitBackground PID LOG WHAT
  if ! wait "$1"; then
    tail -n 80 "$2" >&2
    echo "test.sh: $3 failed; its whole output is $2" >&2
    exit 1
  fi
  grep '^warning' "$2" >&2 || true
  stage "$3"
}

mkdir -p "$root/build-test"
control_plane_log="$root/build-test/control-plane-build.log"
startBackground "$control_plane_log" "$root/scripts/build-control-plane.sh"
control_plane_pid=$started

if [ -n "$quick" ]; then
  "$root/scripts/build.sh" "$root/build-test" "${linux_release_options[@]}" -DREGSECRET_WERROR=ON \
    "${test_tree_options[@]}"
  stage "Release build"
  waitBackground "$control_plane_pid" "$control_plane_log" "kube-apiserver build"
  ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"
  stage "Release tests"
  exit 0
fi

# One Wine server and its services for the whole run, started first, while
# the machine is idle (wineboot has been seen to fail on a busy one) and no
# pipe of ours is open: started by the first test, they would hold that
# test's output pipes open (and CTest waiting) for as long as they live, and
# each run would otherwise wait seconds for Wine's pipes to close.
mkdir -p "$root/build-windows"
export WINEPREFIX="$root/build-windows/wine" WINEDEBUG=-all
mkdir -p "$WINEPREFIX" # wineserver refuses a prefix folder that does not exist yet
wineserver -p </dev/null >/dev/null 2>&1 || { echo "test.sh: wineserver -p failed for $WINEPREFIX" >&2; exit 1; }
wine_started=1
if ! wineboot </dev/null >"$root/build-windows/wineboot.log" 2>&1; then
  cat "$root/build-windows/wineboot.log" >&2
  echo "test.sh: wineboot failed for $WINEPREFIX" >&2
  exit 1
fi

# The Debian roots the release is installed in: made once per machine (mostly
# downloads), beside the builds.
roots_log="$root/build-test/debian-roots.log"
startBackground "$roots_log" "$root/scripts/check-release.sh" --roots
roots_pid=$started

# The Windows executable and unit tests (the Release run's
# windows_exe_e2e_test.cc compares the executable with the Linux build) are
# built beside the Linux Release build.
windows_log="$root/build-windows/build.log"
startBackground "$windows_log" "$root/scripts/build-windows.sh" "$root/build-windows" \
  "${windows_release_options[@]}" "${test_tree_options[@]}"
windows_pid=$started
# The arm64 executable (the product alone), compared with the Linux one under
# qemu by the Release tests.
mkdir -p "$root/build-arm64"
arm64_log="$root/build-arm64/build.log"
startBackground "$arm64_log" bash -c '. "$1/scripts/lib/release-options.sh"; revision="$2"
  root="$1"; releaseOptions linux-arm64
  cmake -S "$1" -B "$1/build-arm64" -G Ninja "${release_options[@]}" -DREGSECRET_TESTS=OFF \
    -DREGSECRET_BENCH=OFF >/dev/null && cmake --build "$1/build-arm64" --target registry-secret' \
  - "$root" "$revision"
arm64_pid=$started
"$root/scripts/build.sh" "$root/build-test" "${linux_release_options[@]}" -DREGSECRET_WERROR=ON \
  "${test_tree_options[@]}" -DREGSECRET_WINDOWS_EXE="$root/build-windows/registry-secret.exe" \
  -DREGSECRET_ARM64_EXE="$root/build-arm64/registry-secret"
stage "Release build"

# The sanitizers' tree (clang): its tests and the fuzz targets. Everything is
# compiled without optimization (the sanitizers check the code, not the
# compiler), the product's code instrumented for the fuzzers' coverage too.
# Its product units are compiled one by one: the one tree where a unit that
# does not include what it uses (which a batch of units would hide) fails,
# as it would in a user's default build.
mkdir -p "$root/build-asan"
asan_log="$root/build-asan/build.log"
startBackground "$asan_log" nice -n 10 "$root/scripts/build.sh" "$root/build-asan" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Sanitize \
  "-DCMAKE_CXX_FLAGS=-O0 -gline-tables-only" -DREGSECRET_FUZZ=ON -DREGSECRET_BENCH=OFF \
  -DREGSECRET_WERROR=ON -DREGSECRET_PCH=all -DREGSECRET_UNITY_TESTS=ON
asan_pid=$started

waitBackground "$control_plane_pid" "$control_plane_log" "kube-apiserver build"
waitBackground "$windows_pid" "$windows_log" "Windows build"
waitBackground "$arm64_pid" "$arm64_log" "arm64 build"
ctest --test-dir "$root/build-windows" --output-on-failure -j "$jobs"
stage "Windows unit tests under Wine"
ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"
stage "Release tests"

# The release, from the trees just tested, signed with a key of this run's
# own; then the same sources from a copy in another folder: the Linux x86-64
# archive and package made there from a build tree of the product alone must
# be the same bytes.
release_work="$root/build-release-check"
rm -rf "$release_work"
mkdir -p "$release_work/source" "$release_work/key"
export SOURCE_DATE_EPOCH RELEASE_REVISION="$revision"
SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
git -C "$root" ls-files -z --cached --others --exclude-standard |
  (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' -) |
  tar -C "$root" --null -T - -cf - | tar -C "$release_work/source" -xf -
repro_log="$release_work/reproduce.log"
startBackground "$repro_log" env DIST_DIR="$release_work/dist-again" \
  RELEASE_BUILD_DIR="$release_work/build-again" RELEASE_TREE_LINUX_ARM64="$root/build-arm64" \
  RELEASE_TREE_WINDOWS_AMD64="$root/build-windows" "$release_work/source/scripts/release.sh"
repro_pid=$started
# A signing key for this run only, without a passphrase.
GNUPGHOME="$release_work/gnupg"
mkdir -m 700 "$GNUPGHOME"
GNUPGHOME="$GNUPGHOME" gpg --batch --quiet --passphrase '' --quick-gen-key \
  'registry-secret test release <release-check@invalid>' ed25519 sign never 2>/dev/null
GNUPGHOME="$GNUPGHOME" gpg --batch --armor --export >"$release_work/key/public.asc"
GNUPGHOME="$GNUPGHOME" gpg --batch --armor --export-secret-keys >"$release_work/key/secret.asc"
waitBackground "$roots_pid" "$roots_log" "Debian roots"
DIST_DIR="$release_work/dist" RELEASE_BUILD_DIR="$release_work/build" \
  RELEASE_TREE_LINUX_AMD64="$root/build-test" RELEASE_TREE_LINUX_ARM64="$root/build-arm64" \
  RELEASE_TREE_WINDOWS_AMD64="$root/build-windows" RELEASE_SIGNING_KEY="$release_work/key/secret.asc" \
  "$root/scripts/release.sh" >/dev/null
"$root/scripts/check-release.sh" "$release_work/dist" "$release_work/key/public.asc"
stage "release made and installed"

waitBackground "$asan_pid" "$asan_log" "sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
# The tests against the real kube-apiserver ran in the Release build; under
# the sanitizers every test of the plugin's own code runs again.
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE 'kube-apiserver|cluster-in-use'
stage "sanitizer tests"

FUZZ_BUILD_DIR="$root/build-asan" "$root/scripts/fuzz.sh" 10
stage "fuzz pass"

waitBackground "$repro_pid" "$repro_log" "second release build"
for f in "$release_work"/dist/registry-secret_*_linux_amd64.tar.gz "$release_work"/dist/registry-secret_*_amd64.deb; do
  again="$release_work/dist-again/$(basename "$f")"
  if ! cmp -s "$f" "$again"; then
    diffoscope "$f" "$again" >&2 || true
    echo "test.sh: $(basename "$f") differs between two builds of one commit" >&2
    exit 1
  fi
done
stage "reproducibility check"
stopWine  # the second release build made its completions under Wine too
wine_started=""
