#!/usr/bin/env bash
# Lists and decodes COUNT registry secrets across all namespaces with
# bench_list_secrets and with kubectl, against the same pre-rendered HTTPS
# answer, and prints wall time and peak memory of both.
#
#   bench/vs_kubectl.sh [-n RUNS] [-c COUNT] [-b BUILD_DIR]
#
# Needs: cmake + ninja, python3, openssl, /usr/bin/time (apt-get install time),
# a kubectl, and farm-bench for the paired timing (skipped when missing; the
# /usr/bin/time figures are printed either way). KUBECTL=/path overrides the
# kubectl used: by default the plain versioned binary beside the one `kubectl`
# resolves to (the `kubectl` on PATH may be a dispatcher that adds a request).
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

# --- wall time, paired ----------------------------------------------------------
kubectl_line="${kubectl_cmd[*]}"
if command -v farm-bench >/dev/null; then
  echo
  echo "== A: ours --print, B: kubectl -o json =="
  farm-bench -n "$runs" --timeout 600 --vs "$kubectl_line" -- "${ours_cmd[@]}"
  echo
  echo "== A: ours (count only), B: kubectl -o json =="
  farm-bench -n "$runs" --timeout 600 --vs "$kubectl_line" -- "$ours" --kubeconfig "$kc"
else
  echo "farm-bench not found: paired wall times skipped"
fi

# --- peak memory --------------------------------------------------------------
peak() {  # median Maximum resident set size (KiB) and wall time of RUNS runs
  local values=() walls=() i out
  for ((i = 0; i < runs; i++)); do
    out="$({ /usr/bin/time -v "$@" >/dev/null; } 2>&1)"
    values+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' <<<"$out")")
    walls+=("$(awk -F'): ' '/Elapsed \(wall clock\)/ {print $2}' <<<"$out")")
  done
  printf '%s\n' "${values[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%d KiB", a[int((NR+1)/2)]}'
  printf ' (runs: %s; wall: %s)\n' "${values[*]}" "${walls[*]}"
}
echo
echo "== peak memory (/usr/bin/time -v, Maximum resident set size, median of $runs) =="
echo "ours --print:       $(peak "${ours_cmd[@]}")"
echo "ours (count only):  $(peak "$ours" --kubeconfig "$kc")"
echo "kubectl -o json:    $(peak "${kubectl_cmd[@]}")"
