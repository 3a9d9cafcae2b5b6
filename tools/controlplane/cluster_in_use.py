"""A control plane that looks like a cluster in use, for the existing-cluster tests.

    cluster_in_use.py start --state-dir DIR --apiserver BIN --crd FILE --kubectl KUBECTL
    cluster_in_use.py stop --state-dir DIR

`start` starts a control plane of its own (control_plane.py, in DIR/plane)
without the tests' namespaces, and fills it through kubectl, as its users
would have, with what a working cluster holds: registry secrets made by
kubectl and exported, exports of secrets that are gone, ordinary secrets,
and many namespaces; the tests' names among them ("reg" in another
namespace, say). It writes down every object it made (DIR/foreign.json).
Then it checks that the start on a user's cluster refuses, having made
nothing, a SecretExport CRD without the status subresource and a namespace
team-a that is not the tests', and prepares the cluster for the tests exactly
as for a cluster of a user (control_plane.py --existing-kubeconfig, in
DIR/existing), which prints the cluster.json the tests read.

`stop` ends the tests' use of the cluster (their namespaces deleted), then
checks that every object written down is still there and unchanged (same
uid, same resourceVersion) and that nothing the tests made is left but their
namespaces being deleted, and stops the control plane. A difference fails
`stop`, after the control plane is stopped all the same.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import control_plane as cp  # noqa: E402

# Namespaces a cluster in use has besides the standard ones.
NAMESPACES = ["payments", "ci", "monitoring", "staging", "ingress-nginx", "cert-manager"] + [
    "app-%02d" % i for i in range(1, 15)]

REGISTRY_SECRETS = [
    # namespace, name, server
    ("default", "creds", "registry.example.com"),
    ("default", "aaa-pull", "quay.example.org"),
    ("payments", "payments-pull", "registry.payments.example"),
    ("ci", "reg", "ci.example.com:5000"),
    ("kube-system", "system-pull", "mirror.example.net"),
    ("app-01", "zzz-pull", "registry.example.com"),
]

ORDINARY_SECRETS = [
    # namespace, name
    ("default", "app-config"),
    ("payments", "db-password"),
    ("ci", "runner-token"),
]


def _export(ns, name, spec, status=None):
    doc = {"apiVersion": "", "kind": "SecretExport",
           "metadata": {"name": name, "namespace": ns}, "spec": spec}
    if status is not None:
        doc["status"] = status
    return doc


def _exports(group):
    exports = [
        # the cluster: "creds" exported from default to everyone
        _export("default", "creds", {"toNamespaces": ["*"]}),
        _export("payments", "payments-pull", {"toNamespaces": ["ci", "staging"]}),
        _export("ci", "reg", {"toNamespace": "staging"}),
        # an export whose Secret was deleted since
        _export("default", "gone-pull", {"toNamespace": "*"}),
    ]
    for e in exports:
        e["apiVersion"] = group + "/v1alpha1"
    return exports


class Kubectl:
    def __init__(self, kubectl, kubeconfig):
        self.args = argparse.Namespace(kubectl=kubectl, existing_kubeconfig=kubeconfig)

    def __call__(self, *words, stdin=None):
        return cp._kubectl(self.args, *words, stdin=stdin)


def fill(kubectl, group):
    """Makes the cluster's objects as its users would have, through kubectl:
    the registry secrets as `kubectl create secret docker-registry` makes
    them, all sent in one List."""
    items = [{"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": ns}}
             for ns in NAMESPACES]
    for ns, name, server in REGISTRY_SECRETS:
        items.append(json.loads(kubectl(
            "create", "secret", "docker-registry", name, "-n", ns, "--docker-server=" + server,
            "--docker-username=" + name + "-robot", "--docker-password=not-a-test-password",
            "--dry-run=client", "-o", "json")))
    for ns, name in ORDINARY_SECRETS:
        items.append(json.loads(kubectl("create", "secret", "generic", name, "-n", ns,
                                        "--from-literal=value=" + name, "--dry-run=client",
                                        "-o", "json")))
    exports = _exports(group)
    kubectl("create", "-f", "-", stdin=json.dumps({"apiVersion": "v1", "kind": "List",
                                                   "items": items + exports}))
    # The status the export controller would have written, through the
    # status subresource.
    for export in exports:
        meta = export["metadata"]
        current = json.loads(kubectl("get", "secretexports." + group, meta["name"], "-n",
                                     meta["namespace"], "-o", "json"))
        current["status"] = {"observedGeneration": 1,
                             "conditions": [{"type": "ReconcileSucceeded", "status": "True"}]}
        kubectl("replace", "--raw", "/apis/%s/namespaces/%s/secretexports/%s/status" % (
            export["apiVersion"], meta["namespace"], meta["name"]), "-f", "-",
            stdin=json.dumps(current))


KINDS = ("namespaces", "secrets", "secretexports", "roles", "rolebindings", "clusterroles",
         "clusterrolebindings", "serviceaccounts")


def snapshot(kubectl, group):
    """Every object of the kinds the tests touch, by kind/namespace/name."""
    kinds = ",".join(k + "." + group if k == "secretexports" else k for k in KINDS)
    found = {}
    for item in json.loads(kubectl("get", kinds, "-A", "-o", "json"))["items"]:
        meta = item["metadata"]
        kind = item["kind"].lower() + "s"
        key = "%s/%s/%s" % (kind, meta.get("namespace", ""), meta["name"])
        found[key] = {"uid": meta["uid"], "resourceVersion": meta["resourceVersion"],
                      "labels": meta.get("labels", {}),
                      "deleting": "deletionTimestamp" in meta}
    return found


def start(args):
    state = os.path.abspath(args.state_dir)
    os.makedirs(state, mode=0o700, exist_ok=True)
    plane = os.path.join(state, "plane")
    with open(args.crd, encoding="utf-8") as f:
        group = json.load(f)["spec"]["group"]
    cp.start_own(argparse.Namespace(
        state_dir=plane, apiserver=args.apiserver, etcd=args.etcd, crd=args.crd,
        watch_pid=args.watch_pid, max_lifetime=args.max_lifetime, persist=False,
        test_namespaces=False))
    kubeconfig = cp.Layout(plane).kubeconfig("admin", "token")
    kubectl = Kubectl(args.kubectl, kubeconfig)
    fill(kubectl, group)
    before = snapshot(kubectl, group)
    cp._write_private(os.path.join(state, "foreign.json"), json.dumps(before, indent=1) + "\n")
    existing = argparse.Namespace(state_dir=os.path.join(state, "existing"), crd=args.crd,
                                  existing_kubeconfig=kubeconfig, kubectl=args.kubectl)
    refusals(kubectl, existing)
    cp.start_existing(existing)


def _refused(kubectl, existing, wanted):
    """start_existing must fail with a message holding `wanted`, having made
    nothing."""
    try:
        cp.start_existing(existing)
    except cp.Failure as e:
        if wanted not in str(e):
            raise cp.Failure("start refused with %r, not with %r" % (str(e), wanted))
        cp._log("refused, as it must be: " + str(e))
    else:
        raise cp.Failure("start did not refuse (%s)" % wanted)
    made = kubectl("get", "namespaces", "-l", cp.TEST_LABEL + "=true", "-o", "name").strip()
    if made:
        raise cp.Failure("a refused start made %s" % made)


def refusals(kubectl, existing):
    """What a cluster must be refused for, each at the start, before anything
    is made, with a message that says how to go on."""
    crd = json.loads(kubectl("get", "crd", "-o", "json"))["items"][0]
    without_status = json.loads(json.dumps(crd))
    for version in without_status["spec"]["versions"]:
        version.pop("subresources", None)
    kubectl("replace", "-f", "-", stdin=json.dumps(without_status))
    _refused(kubectl, existing, "has no status subresource at v1alpha1")
    current = json.loads(kubectl("get", "crd", crd["metadata"]["name"], "-o", "json"))
    crd["metadata"]["resourceVersion"] = current["metadata"]["resourceVersion"]
    kubectl("replace", "-f", "-", stdin=json.dumps(crd))
    # A namespace of the tests' name that is somebody else's; labelled, as
    # the message suggests, it is handed to the tests (and deleted by them).
    kubectl("create", "namespace", "team-a")
    _refused(kubectl, existing, "namespace team-a that is not the tests'")
    kubectl("label", "namespace", "team-a", cp.TEST_LABEL + "=true")


def check(kubectl, group, before):
    """The differences between the cluster now and the snapshot, as lines."""
    problems = []
    now = snapshot(kubectl, group)
    for key, was in sorted(before.items()):
        is_now = now.get(key)
        if is_now is None:
            problems.append("%s is gone" % key)
        elif (is_now["uid"], is_now["resourceVersion"]) != (was["uid"], was["resourceVersion"]):
            problems.append("%s was changed (resourceVersion %s, now %s)" %
                            (key, was["resourceVersion"], is_now["resourceVersion"]))
    deleting = {key.split("/")[2] for key, o in now.items()
                if key.startswith("namespaces/") and o["deleting"]}
    for key, o in sorted(now.items()):
        if key in before:
            continue
        kind, ns, name = key.split("/", 2)
        if kind == "namespaces" and o["deleting"] and o["labels"].get(cp.TEST_LABEL) == "true":
            continue  # the tests' namespace, being deleted
        if ns in deleting:
            continue  # inside it, going with it
        problems.append("%s was left by the tests" % key)
    return problems


def stop(args):
    state = os.path.abspath(args.state_dir)
    plane = os.path.join(state, "plane")
    existing = os.path.join(state, "existing")
    problems = []
    try:
        info = cp._read_json(os.path.join(plane, "cluster.json"))
        before = cp._read_json(os.path.join(state, "foreign.json"))
        kubectl = Kubectl(cp._read_json(os.path.join(existing, "cluster.json"))["kubectl"],
                          cp.Layout(plane).kubeconfig("admin", "token"))
        cp.stop(argparse.Namespace(state_dir=existing, quiet=True))
        problems = check(kubectl, info["exportGroup"], before)
    except (OSError, ValueError, KeyError, cp.Failure) as e:
        problems.append("cannot check the cluster: %s" % e)
    finally:
        cp.stop(argparse.Namespace(state_dir=plane, quiet=True))
    if problems:
        raise cp.Failure("the tests changed what was not theirs in the cluster in use:\n  " +
                         "\n  ".join(problems))
    cp._log("the cluster's own objects are as they were; nothing of the tests is left")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("start")
    s.add_argument("--state-dir", required=True)
    s.add_argument("--apiserver", required=True)
    s.add_argument("--etcd", default="/usr/bin/etcd")
    s.add_argument("--crd", required=True)
    s.add_argument("--kubectl", required=True)
    s.add_argument("--watch-pid", type=int, default=None)
    s.add_argument("--max-lifetime", type=int, default=3 * 3600)
    s = sub.add_parser("stop")
    s.add_argument("--state-dir", required=True)
    args = p.parse_args()
    try:
        if args.command == "start":
            if args.watch_pid is None:
                args.watch_pid = os.getppid()
            start(args)
        else:
            stop(args)
    except cp.Failure as e:
        cp._log(str(e))
        sys.exit(1)


if __name__ == "__main__":
    main()
