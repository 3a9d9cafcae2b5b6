#!/usr/bin/env bash
# Lists and decodes COUNT registry secrets across all namespaces with
# bench_list_secrets and with kubectl, against the same pre-rendered HTTPS
# answer, and prints wall time and peak memory of both.
#
#   bench/vs_kubectl.sh [-n RUNS] [-c COUNT] [-b BUILD_DIR]
#
# Needs: bash 5, cmake + ninja, python3, openssl, /usr/bin/time (apt-get
# install time) and a kubectl. KUBECTL=/path overrides the kubectl used: by
# default the plain versioned binary beside the one `kubectl` resolves to (the
# `kubectl` on PATH may be a dispatcher that adds a request per run).
# PAIR_TIMER='TOOL [OPTIONS]' also runs TOOL --vs 'KUBECTL ...' -- OURS ... .
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
count=5000
build="$root/build"
while getopts "n:c:b:" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    c) count="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) echo "usage: $0 [-n RUNS] [-c COUNT] [-b BUILD_DIR]" >&2; exit 2 ;;
  esac
done

# --- the two clients ---------------------------------------------------------
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "${JOBS:-2}" --target bench_list_secrets >/dev/null
ours="$build/bench_list_secrets"

kubectl="${KUBECTL:-}"
if [[ -z "$kubectl" ]]; then
  resolved="$(readlink -f "$(command -v kubectl)")"
  kubectl="$(ls -1 "$(dirname "$resolved")"/kubectl.1.* 2>/dev/null | sort -V | tail -n 1 || true)"
  [[ -n "$kubectl" ]] || kubectl="$resolved"
fi
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

# --- a throw-away CA, server certificate and token ------------------------------
tmp="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj "/CN=bench-ca" -keyout "$tmp/ca.key" -out "$tmp/ca.crt" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=127.0.0.1" -keyout "$tmp/server.key" -out "$tmp/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$tmp/ext"
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.crt" -CAkey "$tmp/ca.key" \
  -CAcreateserial -days 1 -extfile "$tmp/ext" -out "$tmp/server.crt" 2>/dev/null
openssl rand -hex 32 >"$tmp/token"

# --- the pre-rendered server --------------------------------------------------
/usr/bin/python3 -I "$root/bench/static_api_server.py" --cert "$tmp/server.crt" \
  --key "$tmp/server.key" --token-file "$tmp/token" --count "$count" \
  --request-log "$tmp/requests.log" >"$tmp/server.json" &
server_pid=$!
for _ in $(seq 600); do
  [[ -s "$tmp/server.json" ]] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the server did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -s "$tmp/server.json" ]] || { echo "the server did not start in time" >&2; exit 1; }
port="$(python3 -c 'import json,sys; print(json.load(sys.stdin)["port"])' <"$tmp/server.json")"
echo "server: $(cat "$tmp/server.json")"

kc="$tmp/kubeconfig"
cat >"$kc" <<EOF
apiVersion: v1
kind: Config
clusters:
- name: bench
  cluster:
    server: https://127.0.0.1:$port
    certificate-authority-data: $(base64 -w0 "$tmp/ca.crt")
users:
- name: bench
  user:
    token: $(cat "$tmp/token")
contexts:
- name: bench
  context: {cluster: bench, user: bench}
current-context: bench
EOF

# Both run with the same fresh HOME; kubectl keeps its discovery cache there.
export HOME="$tmp/home"
mkdir -p "$HOME"
kubectl_cmd=("$kubectl" get secrets -A --field-selector type=kubernetes.io/dockerconfigjson
             -o json --kubeconfig "$kc")
ours_cmd=("$ours" --kubeconfig "$kc" --print)
echo "kubectl: $kubectl ($("$kubectl" version --client 2>/dev/null | head -n 1))"

# --- warm-up and checks -------------------------------------------------------
items() { python3 -c 'import json,sys; print(len(json.load(sys.stdin)["items"]))'; }
"${kubectl_cmd[@]}" >"$tmp/kubectl.json"  # fills kubectl's discovery cache
: >"$tmp/requests.log"
"${kubectl_cmd[@]}" >"$tmp/kubectl.json"
echo "kubectl, warm cache: $(items <"$tmp/kubectl.json") items, $(wc -c <"$tmp/kubectl.json") bytes out;" \
  "requests: $(awk '{print $2 " " $5}' "$tmp/requests.log" | paste -sd ',' | sed 's/,/, /g')"
: >"$tmp/requests.log"
"${ours_cmd[@]}" >"$tmp/ours.json"
echo "ours:                $(items <"$tmp/ours.json") items, $(wc -c <"$tmp/ours.json") bytes out;" \
  "requests: $(awk '{print $2 " " $5}' "$tmp/requests.log" | paste -sd ',' | sed 's/,/, /g')"
echo "ours without --print: $("$ours" --kubeconfig "$kc")"

# --- paired runs ----------------------------------------------------------------
# One round runs ours --print, ours (count only) and kubectl in turn, each under
# /usr/bin/time -v (CPU time, Maximum resident set size), with the wall time
# taken around it; one warm-up round first. The ratios are ours/kubectl within
# each round, so drift of a shared machine cancels out; medians are quoted.
measure() {  # NAME CMD...: appends "name wall_s cpu_s maxrss_kib exit" to the results
  local name="$1" t0 t1 status=0
  shift
  t0=$EPOCHREALTIME
  /usr/bin/time -v -o "$tmp/time.txt" "$@" >/dev/null 2>"$tmp/stderr.txt" || status=$?
  t1=$EPOCHREALTIME
  awk -v name="$name" -v t0="$t0" -v t1="$t1" -v status="$status" -F': ' '
    /User time \(seconds\)/ { user = $2 }
    /System time \(seconds\)/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%s %.4f %.2f %d %d\n", name, t1 - t0, user + sys, rss, status }' \
    "$tmp/time.txt" >>"$tmp/results.txt"
}
round() {
  measure ours_print "${ours_cmd[@]}"
  measure ours_count "$ours" --kubeconfig "$kc"
  measure kubectl "${kubectl_cmd[@]}"
}
round
: >"$tmp/results.txt"
for ((i = 0; i < runs; i++)); do round; done

echo
echo "== $runs rounds (ours --print, ours count only, kubectl -o json in turn; one warm-up round) =="
python3 - "$tmp/results.txt" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
by = {}
for name, wall, cpu, rss, status in rows:
    by.setdefault(name, []).append((float(wall), float(cpu), int(rss), int(status)))
failed = {n: sum(1 for r in v if r[3]) for n, v in by.items()}
med = lambda xs: statistics.median(xs)
print("%-22s %12s %12s %16s" % ("", "wall s", "cpu s", "max RSS KiB"))
for name in ("ours_print", "ours_count", "kubectl"):
    v = by[name]
    print("%-22s %12.3f %12.3f %16d   (wall min %.3f max %.3f; RSS min %d max %d%s)" % (
        name, med([r[0] for r in v]), med([r[1] for r in v]), med([r[2] for r in v]),
        min(r[0] for r in v), max(r[0] for r in v), min(r[2] for r in v), max(r[2] for r in v),
        "; %d runs FAILED" % failed[name] if failed[name] else ""))
for name in ("ours_print", "ours_count"):
    pairs = list(zip(by[name], by["kubectl"]))
    print("%-22s %12.3f %12.3f %16.3f   (median of the per-round ratios)" % (
        name + " / kubectl", med([a[0] / b[0] for a, b in pairs]),
        med([a[1] / b[1] for a, b in pairs if b[1] > 0]), med([a[2] / b[2] for a, b in pairs])))
PY

# An external paired timer of your own, run as: $PAIR_TIMER --vs 'KUBECTL ...' -- OURS ...
if [[ -n "${PAIR_TIMER:-}" ]]; then
  read -r -a timer <<<"$PAIR_TIMER"
  echo
  echo "== $PAIR_TIMER: A = ours --print, B = kubectl -o json =="
  "${timer[@]}" --vs "${kubectl_cmd[*]}" -- "${ours_cmd[@]}"
fi
