#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: once
# as released and once under AddressSanitizer + UndefinedBehaviorSanitizer;
# then runs every fuzz target for 10 seconds, so that none can rot (a finding
# fails the run). The Release run includes the tests against a real
# kube-apiserver (label kube-apiserver), built once per machine beside the
# first build; the sanitizer run leaves them out (they drive the same code).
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
# Each stage's finish and the time so far, so a slow stage shows in the log.
stage() { echo "test.sh: $1 done at $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2; }

# kube-apiserver from Debian's source package (about 11 CPU-minutes, once per
# machine: a cache outside the build trees), built while the C++ builds run.
# Its output goes to a log, shown when it fails.
mkdir -p "$root/build-test"
control_plane_log="$root/build-test/control-plane-build.log"
# Each background build runs in a process group of its own (setsid), so that
# stopping it stops its compilers too.
setsid "$root/scripts/build-control-plane.sh" >"$control_plane_log" 2>&1 &
control_plane_pid=$!
trap 'kill -- "-$control_plane_pid" 2>/dev/null || true' EXIT
waitControlPlane() {
  if ! wait "$control_plane_pid"; then
    tail -n 60 "$control_plane_log" >&2
    echo "test.sh: building kube-apiserver failed; its whole output is $control_plane_log" >&2
    exit 1
  fi
  stage "kube-apiserver build"
}

if [ -n "$quick" ]; then
  "$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Release -DREGSECRET_WERROR=ON
  stage "Release build"
  waitControlPlane
  ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"
  stage "Release tests"
  exit 0
fi

# The Windows executable and unit tests (the Release run's
# windows_exe_e2e_test.cc compares the executable with the Linux build) are
# built beside the Linux Release build: downloads and the libraries'
# configure checks would leave a core idle. Their build output goes to a log,
# shown when it fails.
mkdir -p "$root/build-windows"
windows_log="$root/build-windows/build.log"
setsid "$root/scripts/build-windows.sh" "$root/build-windows" >"$windows_log" 2>&1 &
windows_pid=$!
trap 'kill -- "-$windows_pid" "-$control_plane_pid" 2>/dev/null || true' EXIT
"$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Release -DREGSECRET_WERROR=ON \
  -DREGSECRET_WINDOWS_EXE="$root/build-windows/registry-secret.exe"
stage "Release build"
waitControlPlane
if ! wait "$windows_pid"; then
  tail -n 80 "$windows_log" >&2
  echo "test.sh: the Windows build failed; its whole output is $windows_log" >&2
  exit 1
fi
trap - EXIT
grep '^warning' "$windows_log" >&2 || true
stage "Windows build"
# One Wine server and its services for the whole run, started here with no
# pipe of ours open: started by the first test, they would hold that test's
# output pipes open (and CTest waiting) for as long as they live, and each
# run would otherwise wait seconds for Wine's pipes to close.
export WINEPREFIX="$root/build-windows/wine" WINEDEBUG=-all
mkdir -p "$WINEPREFIX" # wineserver refuses a prefix folder that does not exist yet
wineserver -p </dev/null >/dev/null 2>&1 || { echo "test.sh: wineserver -p failed for $WINEPREFIX" >&2; exit 1; }
wineboot </dev/null >/dev/null 2>&1 || { echo "test.sh: wineboot failed for $WINEPREFIX" >&2; exit 1; }
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
ctest --test-dir "$root/build-windows" --output-on-failure -j "$jobs"
stage "Windows unit tests under Wine"
ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"
stage "Release tests"
wineserver -k </dev/null >/dev/null 2>&1 || true
trap - EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
"$root/scripts/build.sh" "$root/build-asan" -DREGSECRET_SANITIZE=ON -DREGSECRET_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DREGSECRET_WERROR=ON
# The tests against the real kube-apiserver ran in the Release build; under
# the sanitizers every test of the plugin's own code runs again.
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE 'kube-apiserver|cluster-in-use'
stage "sanitizer build and tests"

"$root/scripts/fuzz.sh" 10
stage "fuzz pass"
