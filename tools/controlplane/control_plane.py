"""A real Kubernetes control plane on 127.0.0.1 for the tests: etcd and kube-apiserver.

    control_plane.py start --state-dir DIR --apiserver BIN --crd FILE [--export-group G]
    control_plane.py stop --state-dir DIR
    control_plane.py user --state-dir DIR --name NAME [--group G]...
    control_plane.py serve --state-dir DIR --apiserver BIN --crd FILE   (until Ctrl-C)

`start` makes a throw-away PKI, starts etcd and kube-apiserver on free loopback
ports, waits until the API server is ready, creates the users' RBAC objects,
the namespaces default, team-a and team-b, and the SecretExport
CustomResourceDefinition (waiting until it is Established and served), writes
DIR/cluster.json (see `_describe`) and returns. A supervisor process keeps
running: it owns etcd and the API server and kills both (SIGKILL) when `stop`
asks it to, when the process given by --watch-pid (default: the parent of
`start`, e.g. CTest) is gone, when one of the two dies, or after
--max-lifetime seconds. `stop` ends the supervisor and, should it be gone,
kills the two by the PIDs in DIR/cluster.json.

Users, each with a bearer token and a client certificate (CN = name):
  admin          bound to the ClusterRole cluster-admin
  nobody         no rights at all
  team-a-editor  every verb on secrets and secretexports in team-a only
  e2e-harness    group system:masters; the tests' own reads and writes, left
                 out of the audit log so that it shows only what was asked by
                 the programs under test.
Kubeconfigs for each: DIR/kubeconfig-<user>-token and DIR/kubeconfig-<user>-cert.
The audit log (DIR/audit.log, one JSON event per request, metadata only) is the
request log of the tests.

With --existing-kubeconfig FILE, `start` starts nothing: it uses that cluster
through kubectl (an administrator's kubeconfig, of which the tests get the
current context as DIR/kubeconfig.json), creates the namespaces team-a,
team-b and registry-secret-e2e-users (labelled as the tests'; it refuses
namespaces of those names that are not, and a SecretExport CRD without the
status subresource), applies the CustomResourceDefinition when it is missing,
and `stop` removes what `start` created and what the tests left in other
namespaces (their labelled objects, the names they claimed in DIR/claimed).

With --persist (as `serve` uses it), the PKI, tokens and etcd's data are kept
in DIR and used again by the next start, so objects outlive the run.
"""

import argparse
import base64
import json
import os
import secrets
import signal
import socket
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testapiserver"))
import certs  # noqa: E402  (the test API server's throw-away PKI)

NAMESPACES = ["default", "team-a", "team-b"]
TEST_LABEL = "registry-secret-e2e"
# On an existing cluster, the users a test makes are ServiceAccounts of this
# namespace, known by tokens from the TokenRequest API.
USERS_NAMESPACE = "registry-secret-e2e-users"
HARNESS = "e2e-harness"
USERS = {
    # name: groups
    HARNESS: ["system:masters"],
    "admin": [],
    "nobody": [],
    "team-a-editor": [],
}
READY_TIMEOUT = 120  # seconds for the API server to become ready (6-12 s on 2 cores)


class Failure(Exception):
    pass


def _log(message):
    print("control_plane: " + message, file=sys.stderr, flush=True)


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _write_private(path, text):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def _read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _pid_alive(pid, name=None):
    """Whether the process lives (and, given a name, runs that program)."""
    if not pid:
        return False
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
        with open("/proc/%d/stat" % pid, "rb") as f:
            if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                return False
    except OSError:
        return False
    return name is None or any(name.encode() in a for a in argv[:2])


# -- the cluster's own files ------------------------------------------------


class Layout:
    def __init__(self, state_dir):
        self.dir = os.path.abspath(state_dir)
        self.pki = os.path.join(self.dir, "pki")
        self.etcd_data = os.path.join(self.dir, "etcd")
        self.tokens = os.path.join(self.dir, "tokens.csv")
        self.token_json = os.path.join(self.dir, "tokens.json")
        self.audit_log = os.path.join(self.dir, "audit.log")
        self.audit_policy = os.path.join(self.dir, "audit-policy.yaml")
        self.sa_key = os.path.join(self.dir, "service-account.key")
        self.sa_pub = os.path.join(self.dir, "service-account.pub")
        self.cluster_json = os.path.join(self.dir, "cluster.json")
        self.etcd_log = os.path.join(self.dir, "etcd.log")
        self.apiserver_log = os.path.join(self.dir, "kube-apiserver.log")
        self.supervisor_log = os.path.join(self.dir, "supervisor.log")
        # On an existing cluster: the objects of namespaces not the tests'
        # that a test let the plugin make, one NAMESPACE/NAME a line.
        self.claims = os.path.join(self.dir, "claimed")
        # On an existing cluster: the current context of the kubeconfig given.
        self.existing_kubeconfig = os.path.join(self.dir, "kubeconfig.json")

    def kubeconfig(self, user, kind):
        return os.path.join(self.dir, "kubeconfig-%s-%s" % (user, kind))


def _kubeconfig(url, ca_pem, user, credentials):
    cluster = {"server": url,
               "certificate-authority-data": base64.b64encode(ca_pem.encode()).decode()}
    return json.dumps({
        "apiVersion": "v1", "kind": "Config",
        "clusters": [{"name": "e2e", "cluster": cluster}],
        "users": [{"name": user, "user": credentials}],
        "contexts": [{"name": "e2e", "context": {"cluster": "e2e", "user": user}}],
        "current-context": "e2e",
    }, indent=2) + "\n"


def _cert_credentials(pki, user, groups):
    crt, key = pki.client_pair(user, groups)
    return {"client-certificate-data": base64.b64encode(crt.encode()).decode(),
            "client-key-data": base64.b64encode(key.encode()).decode()}


def _prepare_files(layout, persist):
    os.makedirs(layout.dir, mode=0o700, exist_ok=True)
    pki = certs.CertDir(layout.pki)
    if not (persist and os.path.exists(layout.token_json)):
        tokens = {user: secrets.token_hex(24) for user in USERS}
        _write_private(layout.token_json, json.dumps(tokens) + "\n")
    tokens = _read_json(layout.token_json)
    # token,user,uid[,"group,..."]
    _write_private(layout.tokens, "".join(
        "%s,%s,%s%s\n" % (tokens[u], u, u, ',"%s"' % ",".join(g) if g else "")
        for u, g in USERS.items()))
    if not (persist and os.path.exists(layout.sa_key)):
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-out", layout.sa_key],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
        os.chmod(layout.sa_key, 0o600)
        subprocess.run(["openssl", "pkey", "-in", layout.sa_key, "-pubout", "-out", layout.sa_pub],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
    # Metadata only (no bodies, so no Secret data), one event per request once
    # it is answered; the harness's own requests and the server's loopback
    # client are left out.
    _write_private(layout.audit_policy, "\n".join([
        "apiVersion: audit.k8s.io/v1",
        "kind: Policy",
        "omitStages: [RequestReceived]",
        "rules:",
        "- level: None",
        "  users: [%s, system:apiserver]" % HARNESS,
        "- level: Metadata",
        ""]))
    return pki, tokens


# -- talking to the API server as the harness --------------------------------


class Api:
    def __init__(self, url, ca_file, token):
        self.url = url
        self.token = token
        self.context = ssl.create_default_context(cafile=ca_file)

    def call(self, method, path, body=None, ok=(200, 201)):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method)
        request.add_header("Authorization", "Bearer " + self.token)
        request.add_header("Accept", "application/json")
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, context=self.context, timeout=30) as answer:
                status, text = answer.status, answer.read()
        except urllib.error.HTTPError as e:
            status, text = e.code, e.read()
        if status not in ok:
            raise Failure("%s %s: %d %s" % (method, path, status, text.decode(errors="replace")))
        return status, (json.loads(text) if text.startswith(b"{") else text.decode())

    def ensure(self, path, body):
        """Creates the object unless it exists."""
        self.call("POST", path, body, ok=(200, 201, 409))


def _wait(what, check, timeout, processes=()):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        for name, proc in processes:
            if proc.poll() is not None:
                raise Failure("%s exited with status %d while waiting for %s" %
                              (name, proc.returncode, what))
        try:
            if check():
                return
        except (OSError, Failure) as e:
            last = e
        time.sleep(0.2)
    raise Failure("timed out waiting for %s%s" % (what, ": %s" % last if last else ""))


def _team_a_editor(api, group):
    """team-a-editor: every verb on the two kinds in team-a."""
    api.ensure("/apis/rbac.authorization.k8s.io/v1/namespaces/team-a/roles", {
        "apiVersion": "rbac.authorization.k8s.io/v1", "kind": "Role",
        "metadata": {"name": "registry-secrets", "namespace": "team-a"},
        "rules": [{"apiGroups": ["", group], "resources": ["secrets", "secretexports"],
                   "verbs": ["*"]}]})
    api.ensure("/apis/rbac.authorization.k8s.io/v1/namespaces/team-a/rolebindings", {
        "apiVersion": "rbac.authorization.k8s.io/v1", "kind": "RoleBinding",
        "metadata": {"name": "team-a-editor", "namespace": "team-a"},
        "roleRef": {"apiGroup": "rbac.authorization.k8s.io", "kind": "Role",
                    "name": "registry-secrets"},
        "subjects": [{"apiGroup": "rbac.authorization.k8s.io", "kind": "User",
                      "name": "team-a-editor"}]})


def _bootstrap(api, crd, test_namespaces=True):
    """Users, namespaces and the CRD; without test_namespaces, a cluster that
    has never seen the tests (no team-a, team-b, nor team-a-editor's Role)."""
    # admin: cluster-admin
    api.ensure("/apis/rbac.authorization.k8s.io/v1/clusterrolebindings", {
        "apiVersion": "rbac.authorization.k8s.io/v1", "kind": "ClusterRoleBinding",
        "metadata": {"name": "e2e-admin"},
        "roleRef": {"apiGroup": "rbac.authorization.k8s.io", "kind": "ClusterRole",
                    "name": "cluster-admin"},
        "subjects": [{"apiGroup": "rbac.authorization.k8s.io", "kind": "User", "name": "admin"}]})
    group = crd["spec"]["group"]
    if test_namespaces:
        for ns in NAMESPACES:
            if ns != "default":
                api.ensure("/api/v1/namespaces", {"apiVersion": "v1", "kind": "Namespace",
                                                  "metadata": {"name": ns,
                                                               "labels": {TEST_LABEL: "true"}}})
        _team_a_editor(api, group)
    api.ensure("/apis/apiextensions.k8s.io/v1/customresourcedefinitions", crd)
    crd_path = "/apis/apiextensions.k8s.io/v1/customresourcedefinitions/" + crd["metadata"]["name"]

    def established():
        _, got = api.call("GET", crd_path)
        conditions = (got.get("status") or {}).get("conditions") or []  # null at first
        return any(c.get("type") == "Established" and c.get("status") == "True"
                   for c in conditions)
    _wait("the SecretExport CustomResourceDefinition to be Established", established, 60)
    version = crd["spec"]["versions"][0]["name"]
    _wait("the export API to be served",
          lambda: api.call("GET", "/apis/%s/%s/namespaces/default/secretexports" %
                           (group, version))[0] == 200, 60)

    # Rights take effect once the authorizer's caches have the bindings.
    def allowed(user, verb, resource, ns):
        _, review = api.call("POST", "/apis/authorization.k8s.io/v1/subjectaccessreviews", {
            "apiVersion": "authorization.k8s.io/v1", "kind": "SubjectAccessReview",
            "spec": {"user": user, "resourceAttributes": {
                "verb": verb, "resource": resource, "namespace": ns}}})
        return review.get("status", {}).get("allowed", False)
    _wait("the RBAC bindings to take effect",
          lambda: allowed("admin", "list", "secrets", "") and
          (not test_namespaces or allowed("team-a-editor", "create", "secrets", "team-a")), 60)


# -- own control plane -------------------------------------------------------


def _start_processes(args, layout, pki):
    etcd_port, peer_port, api_port = _free_port(), _free_port(), _free_port()
    url = "https://127.0.0.1:%d" % api_port
    os.makedirs(layout.etcd_data, mode=0o700, exist_ok=True)
    etcd_url = "http://127.0.0.1:%d" % etcd_port
    etcd = subprocess.Popen(
        [args.etcd, "--name", "e2e", "--data-dir", layout.etcd_data,
         "--listen-client-urls", etcd_url, "--advertise-client-urls", etcd_url,
         "--listen-peer-urls", "http://127.0.0.1:%d" % peer_port,
         "--initial-advertise-peer-urls", "http://127.0.0.1:%d" % peer_port,
         "--initial-cluster", "e2e=http://127.0.0.1:%d" % peer_port,
         "--listen-metrics-urls", "", "--log-level", "warn", "--logger", "zap",
         "--quota-backend-bytes", str(2 << 30), "--snapshot-count", "10000"],
        stdin=subprocess.DEVNULL, stdout=open(layout.etcd_log, "ab"), stderr=subprocess.STDOUT)
    apiserver = subprocess.Popen(
        [args.apiserver, "--etcd-servers", etcd_url,
         "--bind-address", "127.0.0.1", "--advertise-address", "127.0.0.1",
         "--secure-port", str(api_port), "--insecure-port", "0",
         "--tls-cert-file", pki.server_cert_file, "--tls-private-key-file", pki.server_key_file,
         "--client-ca-file", pki.ca_file, "--token-auth-file", layout.tokens,
         "--authorization-mode", "RBAC", "--anonymous-auth=false",
         "--service-cluster-ip-range", "127.100.0.0/24", "--endpoint-reconciler-type", "none",
         "--service-account-issuer", url, "--service-account-key-file", layout.sa_pub,
         "--service-account-signing-key-file", layout.sa_key,
         "--audit-log-path", layout.audit_log, "--audit-policy-file", layout.audit_policy,
         "--audit-log-format", "json", "--audit-log-mode", "blocking",
         "--audit-log-maxbackup", "0", "--audit-log-maxsize", "0",
         "--profiling=false", "--enable-priority-and-fairness=false",
         "--cert-dir", os.path.join(layout.dir, "apiserver-certs"), "--v", "0"],
        stdin=subprocess.DEVNULL, stdout=open(layout.apiserver_log, "ab"),
        stderr=subprocess.STDOUT)
    return url, etcd_url, etcd, apiserver


def _describe(layout, mode, url, ca_file, crd, crd_file, **extra):
    """cluster.json: what the tests need to know of the cluster."""
    info = {"mode": mode, "url": url, "caFile": ca_file, "exportGroup": crd["spec"]["group"],
            "crdName": crd["metadata"]["name"], "crdFile": os.path.abspath(crd_file),
            "namespaces": NAMESPACES, "testLabel": TEST_LABEL, "stateDir": layout.dir}
    info.update(extra)
    _write_private(layout.cluster_json, json.dumps(info, indent=2) + "\n")


def _supervise(args, layout, ready_fd):
    """The supervisor: starts and owns etcd and the API server (never returns)."""
    os.setsid()
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    log = open(layout.supervisor_log, "a", buffering=1)
    os.dup2(log.fileno(), 1)
    os.dup2(log.fileno(), 2)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append("SIGTERM"))
    signal.signal(signal.SIGINT, lambda *_: stop.append("SIGINT"))
    processes = []
    status = 1
    try:
        try:
            pki, tokens = _prepare_files(layout, args.persist)
            with open(args.crd, encoding="utf-8") as f:
                crd = json.load(f)
            url, etcd_url, etcd, apiserver = _start_processes(args, layout, pki)
            processes = [("etcd", etcd), ("kube-apiserver", apiserver)]
            api = Api(url, pki.ca_file, tokens[HARNESS])
            _wait("kube-apiserver to be ready (%s)" % url,
                  lambda: api.call("GET", "/readyz")[0] == 200, READY_TIMEOUT, processes)
            _bootstrap(api, crd, getattr(args, "test_namespaces", True))
            for user, groups in USERS.items():
                _write_private(layout.kubeconfig(user, "token"),
                               _kubeconfig(url, pki.ca_pem, user, {"token": tokens[user]}))
                _write_private(layout.kubeconfig(user, "cert"),
                               _kubeconfig(url, pki.ca_pem, user,
                                           _cert_credentials(pki, user, groups)))
            _describe(layout, "own", url, pki.ca_file, crd, args.crd,
                      etcd=etcd_url, auditLog=layout.audit_log, serverLog=layout.apiserver_log,
                      harnessKubeconfig=layout.kubeconfig(HARNESS, "token"),
                      users={u: {"token": layout.kubeconfig(u, "token"),
                                 "certificate": layout.kubeconfig(u, "cert")}
                             for u in USERS if u != HARNESS},
                      pids={"supervisor": os.getpid(), "etcd": etcd.pid,
                            "apiserver": apiserver.pid})
        except (Failure, OSError, subprocess.CalledProcessError, certs.CertError,
                ValueError) as e:
            _log(str(e))
            os.write(ready_fd, b"failed\n")
            return
        except Exception:  # noqa: BLE001  (the start's caller must hear of it)
            import traceback
            traceback.print_exc()
            os.write(ready_fd, b"failed\n")
            return
        os.write(ready_fd, b"ready\n")
        os.close(ready_fd)
        started = time.monotonic()
        while not stop:
            for name, proc in processes:
                if proc.poll() is not None:
                    stop.append("%s exited with status %d" % (name, proc.returncode))
            if args.watch_pid and not _pid_alive(args.watch_pid):
                stop.append("process %d is gone" % args.watch_pid)
            if args.max_lifetime and time.monotonic() - started > args.max_lifetime:
                stop.append("the lifetime of %d s is over" % args.max_lifetime)
            time.sleep(0.2)
        _log("stopping: " + stop[0])
        status = 0
    finally:
        for _, proc in processes:
            if proc.poll() is None:
                proc.kill()
        for _, proc in processes:
            proc.wait()
        if not args.persist:
            for path in (layout.etcd_data,):
                subprocess.run(["rm", "-rf", path], check=False)
        os._exit(status)


def start_own(args):
    layout = Layout(args.state_dir)
    os.makedirs(layout.dir, mode=0o700, exist_ok=True)
    stop(argparse.Namespace(state_dir=args.state_dir, quiet=True))
    for stale in (layout.cluster_json, layout.audit_log):
        if os.path.exists(stale):
            os.remove(stale)
    if not args.persist and os.path.exists(layout.etcd_data):
        subprocess.run(["rm", "-rf", layout.etcd_data], check=True)
    if args.watch_pid is None:
        args.watch_pid = os.getppid()
    read_fd, write_fd = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_fd)
        devnull = os.open(os.devnull, os.O_RDONLY)
        os.dup2(devnull, 0)
        _supervise(args, layout, write_fd)
    os.close(write_fd)
    with os.fdopen(read_fd) as ready:
        answer = ready.readline().strip()
    if answer != "ready":
        for path in (layout.supervisor_log, layout.apiserver_log, layout.etcd_log):
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    tail = f.read()[-4000:]
                print("---- %s (end)\n%s" % (path, tail), file=sys.stderr)
        stop(argparse.Namespace(state_dir=args.state_dir, quiet=True))
        raise Failure("the control plane did not start (logs in %s)" % layout.dir)
    print(layout.cluster_json)


# -- an existing cluster ------------------------------------------------------


def _kubectl(args, *words, stdin=None):
    proc = subprocess.run([args.kubectl, "--kubeconfig", args.existing_kubeconfig] + list(words),
                          input=stdin, capture_output=True, text=True)
    if proc.returncode != 0:
        raise Failure("kubectl %s: %s" % (" ".join(words), proc.stderr.strip()))
    return proc.stdout


def _check_crd(found, shipped, shipped_file):
    """The cluster's SecretExport CRD must serve what the tests use: the
    version of the shipped one, with its status subresource (the tests write
    a SecretExport's status as the export controller does)."""
    version = shipped["spec"]["versions"][0]["name"]
    name = found["metadata"]["name"]
    served = [v for v in found["spec"].get("versions", [])
              if v.get("name") == version and v.get("served")]
    fix = ("To go on, install the CRD as the export controller does (kubectl apply -f %s), or run "
           "the tests against another cluster" % shipped_file)
    if not served:
        raise Failure("the cluster's CustomResourceDefinition %s does not serve %s, which the "
                      "tests use. %s" % (name, version, fix))
    if "status" not in (served[0].get("subresources") or {}):
        raise Failure("the cluster's CustomResourceDefinition %s has no status subresource at %s; "
                      "the tests write SecretExport statuses through it (PUT "
                      ".../secretexports/NAME/status) as the export controller does, whose CRD "
                      "has it. %s" % (name, version, fix))


def start_existing(args):
    layout = Layout(args.state_dir)
    os.makedirs(layout.dir, mode=0o700, exist_ok=True)
    with open(args.crd, encoding="utf-8") as f:
        crd = json.load(f)
    # The tests use the current context alone, in one JSON file of their own
    # (private, removed by `stop`) whose server they can rewrite.
    config = json.loads(_kubectl(args, "config", "view", "--minify", "--flatten", "-o", "json"))
    url = config["clusters"][0]["cluster"]["server"]
    # Everything is checked before anything is made, so that a refusal
    # leaves the cluster as it was.
    ours = [ns for ns in NAMESPACES if ns != "default"] + [USERS_NAMESPACE]
    existing = {}
    for ns in ours:
        found = _kubectl(args, "get", "namespace", ns, "--ignore-not-found", "-o", "json")
        if not found.strip():
            continue
        meta = json.loads(found)["metadata"]
        if meta.get("labels", {}).get(TEST_LABEL) != "true":
            raise Failure(
                "the cluster has a namespace %(ns)s that is not the tests' (it has no label "
                "%(label)s=true): the tests write into the namespaces %(names)s and delete them "
                "when they end, so they leave this cluster alone. To go on, run them against "
                "another cluster; or, if %(ns)s holds nothing of value, delete it (kubectl "
                "delete namespace %(ns)s) or hand it to the tests (kubectl label namespace "
                "%(ns)s %(label)s=true), which then empty it and delete it at their end" %
                {"ns": ns, "label": TEST_LABEL, "names": ", ".join(ours)})
        existing[ns] = meta
    crd_name = crd["metadata"]["name"]
    found = _kubectl(args, "get", "crd", crd_name, "--ignore-not-found", "-o", "json").strip()
    if found:
        _check_crd(json.loads(found), crd, args.crd)

    for ns in ours:
        meta = existing.get(ns)
        if meta is not None and "deletionTimestamp" not in meta:
            continue  # left by an earlier run: the tests empty it
        if meta is not None:
            # Being deleted after an earlier run: wait until it is gone.
            _kubectl(args, "wait", "--for=delete", "--timeout=120s", "namespace/" + ns)
        _kubectl(args, "create", "-f", "-", stdin=json.dumps({
            "apiVersion": "v1", "kind": "Namespace",
            "metadata": {"name": ns, "labels": {TEST_LABEL: "true"}}}))
    if not found:
        _kubectl(args, "create", "-f", args.crd)
        _kubectl(args, "wait", "--for=condition=Established", "--timeout=60s", "crd/" + crd_name)
    kubeconfig = layout.existing_kubeconfig
    _write_private(kubeconfig, json.dumps(config, indent=2) + "\n")
    _describe(layout, "existing", url, "", crd, args.crd, kubeconfig=kubeconfig,
              harnessKubeconfig=kubeconfig, kubectl=args.kubectl, createdCrd=not found,
              usersNamespace=USERS_NAMESPACE, claims=layout.claims)
    print(layout.cluster_json)


def stop_existing(layout, info):
    args = argparse.Namespace(existing_kubeconfig=info["kubeconfig"], kubectl=info["kubectl"])
    # What the tests made in namespaces not theirs: stored with their label,
    # or made by the plugin under a name a test claimed (see the claims file).
    group = info["exportGroup"]
    for kind in ("secrets", "secretexports." + group):
        _kubectl(args, "delete", kind, "-A", "-l", TEST_LABEL + "=true", "--ignore-not-found")
    try:
        with open(layout.claims, encoding="utf-8") as f:
            claims = [line.split("/", 1) for line in f.read().split()]
    except OSError:
        claims = []
    for ns, name in claims:
        for kind in ("secret", "secretexports." + group):
            _kubectl(args, "delete", kind, name, "-n", ns, "--ignore-not-found")
    # team-a, team-b, the users' namespace and any namespace a test created,
    # all labelled; and the users' rights.
    for kind in ("clusterrolebindings", "clusterroles", "rolebindings", "roles"):
        _kubectl(args, "delete", kind, "-A", "-l", TEST_LABEL + "=user", "--ignore-not-found")
    _kubectl(args, "delete", "namespace", "-l", TEST_LABEL + "=true", "--wait=false")
    if info.get("createdCrd"):
        _kubectl(args, "delete", "crd", info["crdName"], "--ignore-not-found", "--wait=false")
    for path in (layout.claims, layout.existing_kubeconfig):
        if os.path.exists(path):
            os.remove(path)


# -- commands -----------------------------------------------------------------


def stop(args):
    layout = Layout(args.state_dir)
    try:
        info = _read_json(layout.cluster_json)
    except (OSError, ValueError):
        info = {}
    if info.get("mode") == "existing":
        stop_existing(layout, info)
        os.remove(layout.cluster_json)
        return
    pids = info.get("pids", {})
    supervisor = pids.get("supervisor")
    if _pid_alive(supervisor, "control_plane"):
        os.kill(supervisor, signal.SIGTERM)
        deadline = time.monotonic() + 20
        while _pid_alive(supervisor) and time.monotonic() < deadline:
            time.sleep(0.05)
    for name in ("apiserver", "etcd"):
        pid = pids.get(name)
        if _pid_alive(pid, "kube-apiserver" if name == "apiserver" else "etcd"):
            os.kill(pid, signal.SIGKILL)
    if os.path.exists(layout.cluster_json):
        os.remove(layout.cluster_json)
    if not getattr(args, "quiet", False):
        _log("stopped")


def user(args):
    """Prints a kubeconfig (client certificate) for a user of the own cluster."""
    layout = Layout(args.state_dir)
    info = _read_json(layout.cluster_json)
    pki = certs.CertDir(layout.pki)
    sys.stdout.write(_kubeconfig(info["url"], pki.ca_pem, args.name,
                                 _cert_credentials(pki, args.name, args.group)))


def serve(args):
    args.persist = True
    args.watch_pid = os.getpid()
    args.max_lifetime = 0
    start_own(args)
    info = _read_json(Layout(args.state_dir).cluster_json)
    _log("kube-apiserver at %s until Ctrl-C" % info["url"])
    try:
        while _pid_alive(info["pids"]["supervisor"]):
            time.sleep(0.5)
    except KeyboardInterrupt:
        pass
    finally:
        stop(argparse.Namespace(state_dir=args.state_dir, quiet=True))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="command", required=True)
    for name in ("start", "serve"):
        s = sub.add_parser(name)
        s.add_argument("--state-dir", required=True)
        s.add_argument("--apiserver", default="")
        s.add_argument("--etcd", default="/usr/bin/etcd")
        s.add_argument("--crd", required=True, help="the SecretExport CRD (JSON)")
        s.add_argument("--existing-kubeconfig", default="",
                       help="use this cluster instead of starting one")
        s.add_argument("--kubectl", default="kubectl")
        s.add_argument("--watch-pid", type=int, default=None,
                       help="stop when this process is gone (default: the parent; 0: never)")
        s.add_argument("--max-lifetime", type=int, default=3 * 3600)
        s.add_argument("--persist", action="store_true",
                       help="keep the PKI, tokens and etcd's data for the next start")
    s = sub.add_parser("stop")
    s.add_argument("--state-dir", required=True)
    s.add_argument("--quiet", action="store_true")
    s = sub.add_parser("user")
    s.add_argument("--state-dir", required=True)
    s.add_argument("--name", required=True)
    s.add_argument("--group", action="append", default=[])
    args = p.parse_args()
    try:
        if args.command == "stop":
            stop(args)
        elif args.command == "user":
            user(args)
        elif args.command == "serve":
            serve(args)
        elif args.existing_kubeconfig:
            start_existing(args)
        else:
            if not args.apiserver:
                raise Failure("--apiserver is needed (scripts/build-control-plane.sh builds it)")
            start_own(args)
    except Failure as e:
        _log(str(e))
        sys.exit(1)


if __name__ == "__main__":
    main()
