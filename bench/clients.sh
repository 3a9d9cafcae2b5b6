# Sourced by the benchmark scripts: builds our executable in "$build" and
# finds the kubectl to compare with. Sets `ours`, `build_type` and `kubectl`.
# KUBECTL=/path overrides the kubectl: by default the plain versioned binary
# beside the one `kubectl` resolves to (the `kubectl` on PATH may be a
# dispatcher that does more per run).
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "${JOBS:-2}" --target registry-secret >/dev/null
ours="$build/registry-secret"
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"

kubectl="${KUBECTL:-}"
if [[ -z "$kubectl" ]]; then
  resolved="$(readlink -f "$(command -v kubectl)")"
  kubectl="$(ls -1 "$(dirname "$resolved")"/kubectl.1.* 2>/dev/null | sort -V | tail -n 1 || true)"
  [[ -n "$kubectl" ]] || kubectl="$resolved"
fi
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
