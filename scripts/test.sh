#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#
#  - the Release build (g++, the product as shipped; warnings are errors) and
#    all its tests, among them the end-to-end tests against a real
#    kube-apiserver (label kube-apiserver) and again against a second one
#    filled like a cluster in use (label cluster-in-use), and the Windows
#    executable compared with the Linux one under Wine;
#  - the Windows unit tests under Wine;
#  - one clang build under AddressSanitizer and UndefinedBehaviorSanitizer
#    (leak checks on) that runs every test of the plugin's own code again and
#    every fuzz target of fuzz/ for 10 seconds, so that none can rot (a
#    finding fails the run).
#
# What does not change between runs is built once per machine, in a cache
# outside the build trees: kube-apiserver (scripts/build-control-plane.sh)
# and the Windows libraries (scripts/build-deps.sh). The builds that the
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
# optimized (the product's units are compiled as for a user).
test_tree_options=(-DREGSECRET_PCH=tests -DREGSECRET_TEST_OPTIMIZATION=-O0 -DREGSECRET_UNITY_TESTS=ON)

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
  "$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Release -DREGSECRET_WERROR=ON \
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

# The Windows executable and unit tests (the Release run's
# windows_exe_e2e_test.cc compares the executable with the Linux build) are
# built beside the Linux Release build.
windows_log="$root/build-windows/build.log"
startBackground "$windows_log" "$root/scripts/build-windows.sh" "$root/build-windows" \
  "${test_tree_options[@]}"
windows_pid=$started
"$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Release -DREGSECRET_WERROR=ON \
  "${test_tree_options[@]}" -DREGSECRET_WINDOWS_EXE="$root/build-windows/registry-secret.exe"
stage "Release build"

# The sanitizers' tree (clang): its tests and the fuzz targets. Everything is
# compiled without optimization (the sanitizers check the code, not the
# compiler), the product's code instrumented for the fuzzers' coverage too.
mkdir -p "$root/build-asan"
asan_log="$root/build-asan/build.log"
startBackground "$asan_log" nice -n 10 "$root/scripts/build.sh" "$root/build-asan" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Sanitize \
  "-DCMAKE_CXX_FLAGS=-O0 -gline-tables-only" -DREGSECRET_FUZZ=ON -DREGSECRET_BENCH=OFF \
  -DREGSECRET_WERROR=ON -DREGSECRET_PCH=all -DREGSECRET_UNITY_TESTS=ON
asan_pid=$started

waitBackground "$control_plane_pid" "$control_plane_log" "kube-apiserver build"
waitBackground "$windows_pid" "$windows_log" "Windows build"
ctest --test-dir "$root/build-windows" --output-on-failure -j "$jobs"
stage "Windows unit tests under Wine"
ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"
stage "Release tests"
stopWine
wine_started=""

waitBackground "$asan_pid" "$asan_log" "sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
# The tests against the real kube-apiserver ran in the Release build; under
# the sanitizers every test of the plugin's own code runs again.
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE 'kube-apiserver|cluster-in-use'
stage "sanitizer tests"

FUZZ_BUILD_DIR="$root/build-asan" "$root/scripts/fuzz.sh" 10
stage "fuzz pass"
