#!/usr/bin/env bash
# Builds the plugin and runs it with the given words (default: --help).
#
# With no cluster configured (no --kubeconfig, no KUBECONFIG, no ~/.kube/config
# and not inside a pod), the project's own local test API server is started on
# 127.0.0.1 for the run, and said so on standard error. It keeps its objects in
# build/local-cluster/ between runs (delete that folder to start afresh) and
# writes its kubeconfig there.
#
#   scripts/run.sh --serve-local-cluster
# only starts that server and keeps it running until Ctrl-C, for kubectl:
#   KUBECONFIG=build/local-cluster/kubeconfig kubectl get secrets -A
# Runs of the plugin meanwhile use that server.
#
#   scripts/run.sh --kube-apiserver [--serve-local-cluster | WORDS...]
# does the same with a real Kubernetes control plane instead (etcd and
# kube-apiserver on 127.0.0.1, built once per machine from Debian's source
# package by scripts/build-control-plane.sh, about 11 minutes the first time;
# each start takes some seconds). Its state is kept in build/local-control-plane/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
# The executable alone: the tests are the test command's business.
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target registry-secret -j "${JOBS:-$(nproc)}" >/dev/null

real=""
if [ "${1:-}" = "--kube-apiserver" ]; then
  real=1
  shift
fi
[ $# -gt 0 ] || set -- --help

serve=""
if [ "$1" = "--serve-local-cluster" ]; then
  if [ $# -ne 1 ]; then
    echo "usage: scripts/run.sh [--kube-apiserver] --serve-local-cluster (no other words)" >&2
    exit 2
  fi
  serve=1
fi

cluster_configured() {
  local arg
  for arg in "$@"; do
    case "$arg" in --kubeconfig|--kubeconfig=*) return 0 ;; esac
  done
  [ -n "${KUBECONFIG:-}" ] && return 0
  [ -f "${HOME:-/nonexistent}/.kube/config" ] && return 0
  [ -n "${KUBERNETES_SERVICE_HOST:-}" ] && return 0
  return 1
}

if [ -z "$serve" ] && cluster_configured "$@"; then
  exec "$root/build/registry-secret" "$@"
fi

if [ -n "$real" ]; then
  state="$root/build/local-control-plane"
  shown="${state#"$PWD"/}"
  launcher=(/usr/bin/python3 -I "$root/tools/controlplane/control_plane.py")
  kubeconfig="$state/kubeconfig-admin-token"
  running() {  # a control plane of this folder serves (scripts/run.sh --kube-apiserver --serve-local-cluster)
    local pid
    pid="$(sed -n 's/.*"supervisor": *\([0-9]*\).*/\1/p' "$state/cluster.json" 2>/dev/null)"
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
  }
  if [ -z "$serve" ] && running; then
    echo "no cluster configured: using the running local kube-apiserver, state kept in $shown/" >&2
    exec env KUBECONFIG="$kubeconfig" "$root/build/registry-secret" "$@"
  fi
  apiserver="$("$root/scripts/build-control-plane.sh")"
  if [ -n "$serve" ]; then
    exec "${launcher[@]}" serve --state-dir "$state" --apiserver "$apiserver" \
      --crd "$root/build/secretexport-crd.json"
  fi
  echo "no cluster configured: starting a local kube-apiserver with etcd on 127.0.0.1," \
    "state kept in $shown/ (delete it to reset)" >&2
  trap '"${launcher[@]}" stop --state-dir "$state" --quiet' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  "${launcher[@]}" start --state-dir "$state" --apiserver "$apiserver" \
    --crd "$root/build/secretexport-crd.json" --persist --watch-pid $$ >/dev/null
  status=0
  KUBECONFIG="$kubeconfig" "$root/build/registry-secret" "$@" || status=$?
  exit "$status"
fi

state="$root/build/local-cluster"
shown="${state#"$PWD"/}"  # relative when it lies below the current folder
if [ -z "$serve" ] && [ -f "$state/state.lock" ] && [ -f "$state/kubeconfig" ]; then
  # The server holds this lock while it runs (e.g. scripts/run.sh --serve-local-cluster).
  held=0
  flock -n -E 75 "$state/state.lock" true || held=$?
  if [ "$held" -eq 75 ]; then
    echo "no cluster configured: using the running local test API server, state kept in $shown/" >&2
    exec env KUBECONFIG="$state/kubeconfig" "$root/build/registry-secret" "$@"
  fi
fi
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
limits=()  # a served cluster waits for Ctrl-C, however long
[ -z "$serve" ] || limits=(--idle-timeout 0 --max-lifetime 0)
mkfifo "$work/ready"
/usr/bin/python3 -I -S "$root/tools/testapiserver/server.py" --state-dir "$state" \
  --cert-dir "$state/certs" --kubeconfig "$state/kubeconfig" --accept-protobuf \
  --parent-pid $$ "${limits[@]}" >"$work/ready" 2>"$work/server.log" &
server_pid=$!
ready=""
read -r ready <"$work/ready" || true
url="$(printf '%s' "$ready" | sed -n 's/.*"url": *"\([^"]*\)".*/\1/p')"
if [ -z "$url" ]; then
  echo "the local test API server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

if [ -n "$serve" ]; then
  echo "local test API server at $url until Ctrl-C; KUBECONFIG=$shown/kubeconfig" >&2
  wait "$server_pid" || true
  exit 0
fi

echo "no cluster configured: using the local test API server, state kept in $shown/ (delete it to reset)" >&2
status=0
KUBECONFIG="$state/kubeconfig" "$root/build/registry-secret" "$@" || status=$?
exit "$status"
