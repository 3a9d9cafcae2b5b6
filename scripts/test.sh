#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: once
# as released and once under AddressSanitizer + UndefinedBehaviorSanitizer;
# then runs every fuzz target for 10 seconds, so that none can rot (a finding
# fails the run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

"$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Release -DREGSECRET_WERROR=ON
ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
"$root/scripts/build.sh" "$root/build-asan" -DREGSECRET_SANITIZE=ON -DREGSECRET_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DREGSECRET_WERROR=ON
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

"$root/scripts/fuzz.sh" 10
