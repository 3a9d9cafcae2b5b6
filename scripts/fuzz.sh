#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, build tree build-fuzz/) and runs each for the
# given time: scripts/fuzz.sh [SECONDS [TARGET...]] (default 60 s, every
# target, as many at once as there are cores or FUZZ_JOBS). Prints per
# target the runs, the coverage and the findings; exits
# non-zero when any target found something. New inputs go to
# build-fuzz/corpus/<target>/ (the seeds in fuzz/corpus/ stay as they are);
# findings to build-fuzz/findings/<target>/.
#
# FUZZ_BUILD_DIR names a tree configured with REGSECRET_FUZZ=ON already (the
# test command's sanitizer tree, whose tests run under the same sanitizers):
# the targets are built and run there, and its configuration is left as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true

if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build="$FUZZ_BUILD_DIR"
else
  "$root/scripts/setup.sh"
  cxx="$(command -v clang++-14 || command -v clang++ || true)"
  [ -n "$cxx" ] || { echo "fuzz.sh: clang++ not found" >&2; exit 1; }
  build="$root/build-fuzz"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Fuzz \
    -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DREGSECRET_FUZZ=ON -DREGSECRET_TESTS=OFF \
    -DREGSECRET_BENCH=OFF >/dev/null
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/*_fuzz.cc; do
    name="$(basename "$source" _fuzz.cc)"
    targets+=("$name")
  done
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# The dictionary of a target: fuzz/<target>.dict, else the JSON one for
# the targets that read JSON.
dictionary() {
  if [ -f "$root/fuzz/$1.dict" ]; then
    echo "$root/fuzz/$1.dict"
  else
    case "$1" in
      api_objects | list_stream | server_answers | exec_credential | docker_config)
        echo "$root/fuzz/json.dict" ;;
    esac
  fi
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# Runs one target; its summary line goes to build-fuzz/fuzz-<target>.result.
run_target() {
  local target="$1"
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  local log="$build/fuzz-$target.log" status=0 result
  mkdir -p "$corpus" "$findings"
  rm -f "$findings"/*  # what an earlier run found is in its log
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$findings/")
  local dict seeds=()
  dict="$(dictionary "$target")"
  [ -n "$dict" ] && options+=(-dict="$dict")
  [ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
  echo "== $target: ${seconds}s" >&2
  "$build/fuzz_$target" "${options[@]}" "$corpus" "${seeds[@]}" </dev/null >"$log" 2>&1 || status=$?
  local runs cov ft artifacts
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  cov="$(grep -oE ' cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || true)"
  ft="$(grep -oE ' ft: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || true)"
  artifacts="$(find "$findings" -type f | wc -l)"
  if [ "$status" -ne 0 ] || [ "$artifacts" -gt 0 ]; then
    result="FOUND $artifacts (exit $status), see $log"
    # The first lines that tell what went wrong.
    grep -m 5 -E 'ERROR: |runtime error|property failed|SUMMARY' "$log" >&2 || tail -20 "$log" >&2
  else
    result="none"
  fi
  printf '%-16s runs %-10s cov %-6s ft %-7s findings: %s\n' "$target" "${runs:-?}" "${cov:-?}" \
    "${ft:-?}" "$result" >"$build/fuzz-$target.result"
}

# One target per core at a time (FUZZ_JOBS overrides).
jobs="${FUZZ_JOBS:-$(nproc)}"
running=0
for target in "${targets[@]}"; do
  rm -f "$build/fuzz-$target.result"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

found=0
for target in "${targets[@]}"; do
  if [ -f "$build/fuzz-$target.result" ]; then
    cat "$build/fuzz-$target.result"
    grep -q 'findings: none' "$build/fuzz-$target.result" || found=1
  else
    printf '%-16s did not finish\n' "$target"
    found=1
  fi
done
exit "$found"
