#!/usr/bin/env bash
# Loads one large kubeconfig with registry-secret and with kubectl: wall time,
# CPU time and peak memory of the whole processes, over paired rounds; prints
# medians and the median of the per-round ratios ours/kubectl.
#
#   bench/kubeconfig_vs_kubectl.sh [-n ROUNDS] [-c COUNT] [-b BUILD_DIR]
#
#   -n ROUNDS   measured rounds (default 5), after one warm-up round
#   -c COUNT    clusters, users and contexts in the file (default 100000, ~25 MB)
#   -b DIR      build tree whose registry-secret is measured (default build/,
#               configured RelWithDebInfo when missing)
#
# kubectl runs `config current-context`: it reads and decodes every file of
# the kubeconfig and prints one name. registry-secret runs `registry list`
# on the same file: it reads and decodes the file, builds the client
# configuration of the current context, opens libcurl and is refused by
# https://127.0.0.1:1, the current context's server, so it does the work of
# loading and a little more, and never waits for a network.
#
# Needs: bash 5, cmake + ninja, python3, /usr/bin/time (apt-get install time)
# and a kubectl. KUBECTL=/path overrides the kubectl used: by default the plain
# versioned binary beside the one `kubectl` resolves to (the `kubectl` on PATH
# may be a dispatcher that does more per run).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=5
count=100000
build="$root/build"
while getopts "n:c:b:" opt; do
  case "$opt" in
    n) rounds="$OPTARG" ;;
    c) count="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) echo "usage: $0 [-n ROUNDS] [-c COUNT] [-b BUILD_DIR]" >&2; exit 2 ;;
  esac
done

source "$root/bench/clients.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/home"
export HOME="$tmp/home"
unset KUBECONFIG
config="$tmp/config"
python3 "$root/bench/make_kubeconfig.py" "$count" >"$config"
echo "ours:    $ours ($build_type)"
echo "kubectl: $kubectl ($("$kubectl" version --client 2>/dev/null | head -n 1))"
echo "file:    $count clusters, users and contexts, $(stat -c %s "$config") bytes"

ours_cmd=("$ours" registry list --kubeconfig "$config")
kubectl_cmd=("$kubectl" --kubeconfig "$config" config current-context)

# Both must have read the whole file: kubectl names the current context, ours
# fails only at the connection to the current context's server.
answer="$("${kubectl_cmd[@]}")"
[[ "$answer" == "context-000000" ]] || { echo "kubectl printed: $answer" >&2; exit 1; }
if message="$("${ours_cmd[@]}" 2>&1)"; then
  echo "registry-secret connected to 127.0.0.1:1?" >&2
  exit 1
fi
if [[ "$message" != *"127.0.0.1:1"* ]]; then
  echo "registry-secret stopped before connecting: $message" >&2
  exit 1
fi

# Appends "wall cpu max_rss_kib" of one run of the command to $1.
measure() {
  local rows="$1"
  shift
  local start end
  start="$(date +%s.%N)"
  /usr/bin/time -v -o "$tmp/time" "$@" >/dev/null 2>&1 || true
  end="$(date +%s.%N)"
  python3 - "$start" "$end" "$tmp/time" >>"$rows" <<'PY'
import re, sys
start, end, path = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
text = open(path).read()
field = lambda name: re.search(re.escape(name) + r": *([0-9.]+)", text).group(1)
cpu = float(field("User time (seconds)")) + float(field("System time (seconds)"))
print("%.3f %.2f %s" % (end - start, cpu, field("Maximum resident set size (kbytes)")))
PY
}

measure /dev/null "${ours_cmd[@]}"
measure /dev/null "${kubectl_cmd[@]}"
: >"$tmp/ours" && : >"$tmp/kubectl"
for ((round = 1; round <= rounds; round++)); do
  measure "$tmp/ours" "${ours_cmd[@]}"
  measure "$tmp/kubectl" "${kubectl_cmd[@]}"
done

python3 - "$tmp/ours" "$tmp/kubectl" <<'PY'
import statistics, sys
ours = [list(map(float, line.split())) for line in open(sys.argv[1])]
theirs = [list(map(float, line.split())) for line in open(sys.argv[2])]
med = lambda rows, i: statistics.median(r[i] for r in rows)
print("%-16s %9s %9s %13s" % ("", "wall s", "CPU s", "max RSS KiB"))
for name, rows in (("registry-secret", ours), ("kubectl", theirs)):
    print("%-16s %9.3f %9.2f %13d" % (name, med(rows, 0), med(rows, 1), med(rows, 2)))
ratio = lambda i: statistics.median(a[i] / b[i] for a, b in zip(ours, theirs) if b[i] > 0)
print("%-16s %9.3f %9.3f %13.3f" % ("ratio (median)", ratio(0), ratio(1), ratio(2)))
PY
