#!/usr/bin/env bash
# Builds the plugin and runs it with the given words (default: --help).
#
# With no cluster configured (no --kubeconfig, no KUBECONFIG, no ~/.kube/config
# and not inside a pod), the project's own local test API server is started on
# 127.0.0.1 for the run, and said so on standard error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
[ $# -gt 0 ] || set -- --help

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

if cluster_configured "$@"; then
  exec "$root/build/registry-secret" "$@"
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/ready"
/usr/bin/python3 -I -S "$root/tools/testapiserver/server.py" --kubeconfig "$work/kubeconfig" \
  --cert-dir "$work/certs" --parent-pid $$ >"$work/ready" 2>"$work/server.log" &
server_pid=$!
read -r ready <"$work/ready"
url="$(printf '%s' "$ready" | sed -n 's/.*"url": *"\([^"]*\)".*/\1/p')"
echo "no cluster configured: using the project's local test API server at $url for this run" >&2
status=0
KUBECONFIG="$work/kubeconfig" "$root/build/registry-secret" "$@" || status=$?
exit "$status"
