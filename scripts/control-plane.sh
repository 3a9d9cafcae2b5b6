#!/usr/bin/env bash
# Starts or stops the real Kubernetes control plane of the tests (etcd and
# kube-apiserver on 127.0.0.1, see tools/controlplane/control_plane.py):
#
#   scripts/control-plane.sh start STATE_DIR CRD_FILE   -> STATE_DIR/cluster.json
#   scripts/control-plane.sh stop STATE_DIR
#
# CTest runs these around the tests labelled kube-apiserver. `start` builds
# kube-apiserver first when this machine has none (scripts/build-control-plane.sh,
# about 11 minutes, once). The control plane stops by itself when the process
# that ran `start` (CTest) is gone.
#
# With REGSECRET_E2E_KUBECONFIG naming an administrator's kubeconfig, nothing
# is started: the tests run against that cluster, in namespaces of their own
# (team-a and team-b, created by `start` and deleted by `stop`), with the
# SecretExport CRD applied when it is missing (and removed again by `stop`).
#
#   scripts/control-plane.sh start-in-use STATE_DIR CRD_FILE -> STATE_DIR/existing/cluster.json
#   scripts/control-plane.sh stop-in-use STATE_DIR
#
# start a control plane of its own that looks like a cluster in use (objects
# of its users everywhere, see tools/controlplane/cluster_in_use.py) and
# prepare it as an existing cluster; `stop-in-use` fails when the tests
# changed anything that was not theirs or left anything behind.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
command="${1:-}"
state="${2:-}"
if [ -z "$command" ] || [ -z "$state" ]; then
  echo "usage: scripts/control-plane.sh start|start-in-use STATE_DIR CRD_FILE | stop|stop-in-use STATE_DIR" >&2
  exit 2
fi
launcher=("/usr/bin/python3" "-I" "$root/tools/controlplane/control_plane.py")
in_use=("/usr/bin/python3" "-I" "$root/tools/controlplane/cluster_in_use.py")
# The plain kubectl the tests use (see src/testing/kubectl.cc).
plainKubectl() {
  local kubectl="${REGSECRET_TEST_KUBECTL:-}" newest
  if [ -z "$kubectl" ]; then
    kubectl="$(readlink -f "$(command -v kubectl)")"
    newest="$(ls "$(dirname "$kubectl")"/kubectl.1.* 2>/dev/null | sort -V | tail -n 1 || true)"
    [ -z "$newest" ] || kubectl="$newest"
  fi
  echo "$kubectl"
}
case "$command" in
  start-in-use)
    crd="${3:?the CRD file}"
    apiserver="$("$root/scripts/build-control-plane.sh")"
    exec "${in_use[@]}" start --state-dir "$state" --crd "$crd" --apiserver "$apiserver" \
      --kubectl "$(plainKubectl)"
    ;;
  stop-in-use)
    exec "${in_use[@]}" stop --state-dir "$state"
    ;;
  start)
    crd="${3:?the CRD file}"
    if [ -n "${REGSECRET_E2E_KUBECONFIG:-}" ]; then
      exec "${launcher[@]}" start --state-dir "$state" --crd "$crd" \
        --existing-kubeconfig "$REGSECRET_E2E_KUBECONFIG" --kubectl "$(plainKubectl)"
    fi
    apiserver="$("$root/scripts/build-control-plane.sh")"
    # exec: the launcher's parent is the caller (CTest), whose end it watches.
    exec "${launcher[@]}" start --state-dir "$state" --crd "$crd" --apiserver "$apiserver"
    ;;
  stop)
    exec "${launcher[@]}" stop --state-dir "$state"
    ;;
  *)
    echo "unknown command $command" >&2
    exit 2
    ;;
esac
