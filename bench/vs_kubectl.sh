#!/usr/bin/env bash
# Times `registry-secret registry list -A` (table and -o json) against
# `kubectl get secrets -A --field-selector type=kubernetes.io/dockerconfigjson`
# (table and -o json) on the same pre-rendered HTTPS API server, for each
# cluster size: wall time, CPU time and peak memory of the whole processes,
# over paired rounds; prints medians and the median of the per-round ratios.
#
#   bench/vs_kubectl.sh [-n ROUNDS] [-c COUNTS] [-b BUILD_DIR]
#
#   -n ROUNDS   measured rounds per size (default 7), after one warm-up round
#   -c COUNTS   comma-separated numbers of registry secrets (default 5000,20000)
#   -b DIR      build tree whose registry-secret is measured (default build/,
#               configured RelWithDebInfo when missing)
#
# Needs: bash 5, cmake + ninja, python3, openssl, /usr/bin/time (apt-get
# install time) and a kubectl. KUBECTL=/path overrides the kubectl used: by
# default the plain versioned binary beside the one `kubectl` resolves to (the
# `kubectl` on PATH may be a dispatcher that adds a request per run).
# Fails when either side sends a request the server does not answer with 200,
# or when an output does not hold every secret.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=7
counts="5000,20000"
build="$root/build"
while getopts "n:c:b:" opt; do
  case "$opt" in
    n) rounds="$OPTARG" ;;
    c) counts="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) echo "usage: $0 [-n ROUNDS] [-c COUNTS] [-b BUILD_DIR]" >&2; exit 2 ;;
  esac
done

# --- the two clients ---------------------------------------------------------
source "$root/bench/clients.sh"
echo "ours:    $ours ($build_type)"
echo "kubectl: $kubectl ($("$kubectl" version --client 2>/dev/null | head -n 1))"

# --- a throw-away CA, server certificate and token ------------------------------
tmp="$(mktemp -d)"
server_pid=""
stop_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  stop_server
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

start_server() {  # COUNT: starts the server, writes $tmp/kubeconfig
  : >"$tmp/requests.log"
  /usr/bin/python3 -I "$root/bench/static_api_server.py" --cert "$tmp/server.crt" \
    --key "$tmp/server.key" --token-file "$tmp/token" --count "$1" \
    --request-log "$tmp/requests.log" >"$tmp/server.json" &
  server_pid=$!
  for _ in $(seq 1200); do
    [[ -s "$tmp/server.json" ]] && break
    kill -0 "$server_pid" 2>/dev/null || { echo "the server did not start" >&2; exit 1; }
    sleep 0.05
  done
  [[ -s "$tmp/server.json" ]] || { echo "the server did not start in time" >&2; exit 1; }
  local port
  port="$(python3 -c 'import json,sys; print(json.load(sys.stdin)["port"])' <"$tmp/server.json")"
  echo "server: $(cat "$tmp/server.json")"
  cat >"$tmp/kubeconfig" <<EOF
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
}

# The four commands of one round, by name.
declare -A cmd
set_commands() {
  cmd[ours_table]="$ours registry list -A --kubeconfig $tmp/kubeconfig"
  cmd[ours_json]="$ours registry list -A -o json --kubeconfig $tmp/kubeconfig"
  cmd[kubectl_table]="$kubectl get secrets -A --field-selector type=kubernetes.io/dockerconfigjson --kubeconfig $tmp/kubeconfig"
  cmd[kubectl_json]="$kubectl get secrets -A --field-selector type=kubernetes.io/dockerconfigjson -o json --kubeconfig $tmp/kubeconfig"
}
names=(ours_table kubectl_table ours_json kubectl_json)

# Runs one command once with an empty request log and checks what it sent
# and printed: every request answered 200, every secret in the output.
check() {  # NAME COUNT
  local name="$1" count="$2" out="$tmp/$1.out" lines
  : >"$tmp/requests.log"
  ${cmd[$name]} >"$out" 2>"$tmp/$name.err" || {
    echo "$name failed: $(head -c 2000 "$tmp/$name.err")" >&2; exit 1; }
  echo "  $name: $(wc -c <"$out") bytes out; $(wc -l <"$tmp/requests.log") requests:"
  sed 's/^/      /' "$tmp/requests.log"
  if awk '$4 != 200 { bad = 1 } END { exit !bad }' "$tmp/requests.log"; then
    echo "$name sent a request the server does not answer (see above)" >&2; exit 1
  fi
  case "$name" in
    *_json) lines="$(python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["items"] if isinstance(d, dict) else d))' <"$out")" ;;
    *) lines="$(($(grep -c . "$out") - 1))" ;;  # rows below the header line
  esac
  [[ "$lines" == "$count" ]] || { echo "$name listed $lines secrets, not $count" >&2; exit 1; }
  [[ "$name" != ours_table ]] || [[ "$(wc -l <"$tmp/requests.log")" -le 5 ]] || {
    echo "registry list -A sent more than 5 requests" >&2; exit 1; }
}

measure() {  # SIZE NAME: appends "size name wall_s cpu_s maxrss_kib exit" to the results
  local size="$1" name="$2" t0 t1 status=0
  t0=$EPOCHREALTIME
  /usr/bin/time -v -o "$tmp/time.txt" ${cmd[$name]} >/dev/null 2>"$tmp/stderr.txt" || status=$?
  t1=$EPOCHREALTIME
  awk -v size="$size" -v name="$name" -v t0="$t0" -v t1="$t1" -v status="$status" -F': ' '
    /User time \(seconds\)/ { user = $2 }
    /System time \(seconds\)/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%s %s %.4f %.2f %d %d\n", size, name, t1 - t0, user + sys, rss, status }' \
    "$tmp/time.txt" >>"$tmp/results.txt"
}

: >"$tmp/results.txt"
IFS=',' read -r -a sizes <<<"$counts"
for size in "${sizes[@]}"; do
  echo
  echo "== $size registry secrets"
  start_server "$size"
  set_commands
  # Both run with the same fresh HOME; kubectl keeps its discovery cache there.
  export HOME="$tmp/home-$size"
  mkdir -p "$HOME"
  unset SKIP_TARVO_CHECK KUBECONFIG
  ${cmd[kubectl_table]} >/dev/null  # fills kubectl's discovery cache
  ${cmd[ours_table]} >/dev/null     # and ours
  for name in "${names[@]}"; do check "$name" "$size"; done
  # One round runs the four commands in turn; the pairs ours/kubectl of one
  # round ran moments apart, so drift of a shared machine cancels out.
  for ((i = 0; i <= rounds; i++)); do
    for name in "${names[@]}"; do
      if [[ $i -eq 0 ]]; then ${cmd[$name]} >/dev/null 2>&1; else measure "$size" "$name"; fi
    done
  done
  stop_server
done

echo
echo "== $rounds rounds per size (one warm-up round first); ours: $build_type build"
python3 - "$tmp/results.txt" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
by = {}
for size, name, wall, cpu, rss, status in rows:
    by.setdefault((int(size), name), []).append((float(wall), float(cpu), int(rss), int(status)))
med = statistics.median
print("%6s %-14s %9s %9s %12s   %s" % ("N", "", "wall s", "CPU s", "max RSS KiB", "spread"))
for (size, name), v in sorted(by.items()):
    failed = sum(1 for r in v if r[3])
    print("%6d %-14s %9.3f %9.3f %12d   wall %.3f-%.3f, RSS %d-%d%s" % (
        size, name, med([r[0] for r in v]), med([r[1] for r in v]), med([r[2] for r in v]),
        min(r[0] for r in v), max(r[0] for r in v), min(r[2] for r in v), max(r[2] for r in v),
        "; %d runs FAILED" % failed if failed else ""))
print()
print("median of the per-round ratios ours/kubectl (target: table 0.25, json 0.10)")
print("%6s %-6s %8s %8s %8s" % ("N", "format", "wall", "CPU", "peak"))
for size in sorted({s for s, _ in by}):
    for fmt, target in (("table", 0.25), ("json", 0.10)):
        pairs = list(zip(by[(size, "ours_" + fmt)], by[(size, "kubectl_" + fmt)]))
        wall = med([a[0] / b[0] for a, b in pairs])
        cpu = med([a[1] / b[1] for a, b in pairs if b[1] > 0])
        peak = med([a[2] / b[2] for a, b in pairs])
        verdict = "ok" if wall <= target and peak <= target else "MISSED"
        print("%6d %-6s %8.3f %8.3f %8.3f   %s" % (size, fmt, wall, cpu, peak, verdict))
PY
