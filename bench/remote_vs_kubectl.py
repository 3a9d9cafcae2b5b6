"""Each registry command against its nearest kubectl equivalent, on a cluster far away.

    bench/remote_vs_kubectl.py [--delay-ms 25] [--rounds 7] [--build build]
                               [--server kube-apiserver|test-api-server]

A real kube-apiserver (tools/controlplane, built by scripts/build-control-plane.sh)
or, with --server test-api-server, the test API server, listens on 127.0.0.1;
tools/netproxy/net_proxy.py in front of it delays every chunk by --delay-ms
each way (a round trip of twice that). For each command, in rounds of one run
of ours and one of kubectl's (the order alternating), after the cluster was
put into the state the command expects:

- warm: the second run onwards against this server (our discovery file and
  kubectl's discovery cache kept from a first run);
- cold: a first run (an empty cache folder, an empty home for kubectl).

It prints, per command, the median wall time of each side and the median of
the per-round ratios ours/kubectl, and the round trips each side waits for,
counted by a second proxy that holds the clients' data until they fall
silent (see net_proxy.py), beside the command's floor. Needs python3, the
build (built here when missing) and a kubectl: KUBECTL=/path, else the plain
versioned binary beside the one `kubectl` resolves to.
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PY = ["/usr/bin/python3", "-I"]


def kubectl_binary():
    if os.environ.get("KUBECTL"):
        return os.environ["KUBECTL"]
    resolved = os.path.realpath(shutil.which("kubectl"))
    versioned = glob.glob(os.path.join(os.path.dirname(resolved), "kubectl.1.*"))
    versioned.sort(key=lambda p: [int(x) for x in re.findall(r"\d+", os.path.basename(p))])
    return versioned[-1] if versioned else resolved


def start_json(args, log):
    """Starts a helper that prints one JSON line when ready; returns (process, line)."""
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=open(log, "w"), text=True)
    line = proc.stdout.readline()
    if not line:
        raise SystemExit("%s did not start (see %s)" % (args[2], log))
    return proc, json.loads(line)


class Bench:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="remote-bench-")
        self.procs = []
        self.ours = os.path.join(os.path.abspath(args.build), "registry-secret")
        self.kubectl = kubectl_binary()

    def close(self):
        for proc in self.procs:
            proc.send_signal(signal.SIGTERM)
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        if self.args.server == "kube-apiserver":
            subprocess.run(PY + [ROOT + "/tools/controlplane/control_plane.py", "stop",
                                 "--state-dir", self.tmp + "/cp", "--quiet"])
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start_cluster(self):
        crd = os.path.join(os.path.abspath(self.args.build), "secretexport-crd.json")
        if self.args.server == "kube-apiserver":
            apiserver = subprocess.run([ROOT + "/scripts/build-control-plane.sh"], check=True,
                                       capture_output=True, text=True).stdout.strip()
            subprocess.run(PY + [ROOT + "/tools/controlplane/control_plane.py", "start",
                                 "--state-dir", self.tmp + "/cp", "--apiserver", apiserver,
                                 "--crd", crd, "--watch-pid", str(os.getpid())],
                           check=True, capture_output=True)
            info = json.load(open(self.tmp + "/cp/cluster.json"))
            self.url = info["url"]
            self.kubeconfig = info["users"]["admin"]["token"]
        else:
            proc, line = start_json(
                PY + ["-S", ROOT + "/tools/testapiserver/server.py", "--kubeconfig",
                      self.tmp + "/ts.kubeconfig", "--namespaces", "default,team-a",
                      "--accept-protobuf", "--parent-pid", str(os.getpid())],
                self.tmp + "/server.log")
            self.procs.append(proc)
            self.url = line["url"]
            self.kubeconfig = self.tmp + "/ts.kubeconfig"
        upstream = "127.0.0.1:" + self.url.rsplit(":", 1)[1]
        self.delayed = self.proxied("delay", upstream, ["--delay-ms", str(self.args.delay_ms)])
        self.gated, self.gate_admin = self.proxied("gate", upstream, ["--gate-quiet-ms", "300"],
                                                   admin=True)

    def proxied(self, name, upstream, options, admin=False):
        proc, line = start_json(PY + ["-S", ROOT + "/tools/netproxy/net_proxy.py", "--upstream",
                                      upstream, "--parent-pid", str(os.getpid())] + options,
                                self.tmp + "/" + name + ".log")
        self.procs.append(proc)
        path = "%s/%s.kubeconfig" % (self.tmp, name)
        with open(self.kubeconfig) as f:
            text = f.read().replace(self.url, "https://127.0.0.1:%d" % line["port"])
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o600)
        return (path, line["adminPort"]) if admin else path

    # -- the cluster's state before a run, set directly (no proxy) --------------

    def kubectl_direct(self, *words, stdin=None):
        subprocess.run([self.kubectl, "--kubeconfig", self.kubeconfig] + list(words),
                       input=stdin, capture_output=True, text=True,
                       env=dict(os.environ, HOME=self.tmp + "/direct-home"))

    def state(self, secret, export):
        self.kubectl_direct("delete", "secretexport", "reg", "-n", "team-a", "--ignore-not-found")
        self.kubectl_direct("delete", "secret", "reg", "-n", "team-a", "--ignore-not-found")
        if secret:
            self.kubectl_direct("create", "secret", "docker-registry", "reg", "-n", "team-a",
                                "--docker-server=r.example", "--docker-username=u",
                                "--docker-password=p")
        if export:
            self.kubectl_direct("apply", "-f", "-", stdin=EXPORT)

    # -- runs ---------------------------------------------------------------

    def run(self, side, words, kubeconfig, warm):
        env = dict(os.environ, KUBECONFIG=kubeconfig)
        env.pop("SKIP_TARVO_CHECK", None)
        if side == "ours":
            env["XDG_CACHE_HOME"] = self.tmp + "/ours-cache" if warm else tempfile.mkdtemp(
                dir=self.tmp)
            env["HOME"] = self.tmp
            argv = [self.ours] + words
        else:
            env["HOME"] = self.tmp + "/kubectl-home" if warm else tempfile.mkdtemp(dir=self.tmp)
            script = " ".join(words).replace("kubectl", self.kubectl)
            argv = ["/bin/sh", "-c", script]
        started = time.perf_counter()
        proc = subprocess.run(argv, env=env, capture_output=True, text=True)
        elapsed = time.perf_counter() - started
        if proc.returncode != 0:
            raise SystemExit("%s failed: %s\n%s" % (argv, proc.stdout, proc.stderr))
        return elapsed

    def round_trips(self, side, words, warm, setup):
        if warm:  # the counting proxy is another address: its own first run
            setup()
            self.run(side, words, self.gated, True)
        setup()
        subprocess.run(["curl", "-s", "-XPOST", "http://127.0.0.1:%d/reset" % self.gate_admin],
                       capture_output=True)
        self.run(side, words, self.gated, warm)
        stats = subprocess.run(["curl", "-s", "http://127.0.0.1:%d/stats" % self.gate_admin],
                               capture_output=True, text=True).stdout
        return json.loads(stats)["roundTrips"]

    def measure(self, case, warm):
        ours_words, kubectl_words, setup = case["ours"], case["kubectl"], case["setup"]
        if warm:  # the first runs, which fill the caches
            setup()
            self.run("ours", ours_words, self.delayed, True)
            setup()
            self.run("kubectl", kubectl_words, self.delayed, True)
        ours, theirs, ratios = [], [], []
        for i in range(self.args.rounds):
            pair = {}
            for side in (("ours", "kubectl") if i % 2 == 0 else ("kubectl", "ours")):
                setup()
                words = ours_words if side == "ours" else kubectl_words
                pair[side] = self.run(side, words, self.delayed, warm)
            ours.append(pair["ours"])
            theirs.append(pair["kubectl"])
            ratios.append(pair["ours"] / pair["kubectl"])
        return {"ours": statistics.median(ours) * 1000, "kubectl": statistics.median(theirs) * 1000,
                "ratio": statistics.median(ratios),
                "ours_rt": self.round_trips("ours", ours_words, warm, setup),
                "kubectl_rt": self.round_trips("kubectl", kubectl_words, warm, setup)}


EXPORT = json.dumps({"apiVersion": "export.zol.dev/v1alpha1", "kind": "SecretExport",
                     "metadata": {"name": "reg", "namespace": "team-a"},
                     "spec": {"toNamespaces": ["*"]}})
ADD = ["registry", "add", "reg", "-n", "team-a", "--server", "r.example", "--username", "u",
       "--password", "p"]
CREATE = ("kubectl create secret docker-registry reg -n team-a --docker-server=r.example "
          "--docker-username=u --docker-password=p")
APPLY = ("kubectl create secret docker-registry reg -n team-a --docker-server=r.example "
         "--docker-username=u --docker-password=p2 --dry-run=client -o yaml | kubectl apply -f -")
EXPORT_APPLY = "printf '%%s' '%s' | kubectl apply -f -" % EXPORT


def cases(bench):
    def state(secret=False, export=False):
        return lambda: bench.state(secret, export)
    selector = "--field-selector type=kubernetes.io/dockerconfigjson"
    return [
        {"name": "`registry add` (new secret)", "floor": 3, "ours": ADD,
         "kubectl": [CREATE], "setup": state()},
        {"name": "`registry add` (existing secret)", "floor": 3, "ours": ADD,
         "kubectl": [APPLY], "setup": state(secret=True)},
        {"name": "`registry add --export-to-all-namespaces -y` (new)", "floor": 4,
         "ours": ADD + ["--export-to-all-namespaces", "-y"],
         "kubectl": [CREATE + " && " + EXPORT_APPLY], "setup": state()},
        {"name": "`registry update` (password)", "floor": 3,
         "ours": ["registry", "update", "reg", "-n", "team-a", "--password", "p2"],
         "kubectl": [APPLY], "setup": state(secret=True)},
        {"name": "`registry update --export-to-all-namespaces -y`", "floor": 4,
         "ours": ["registry", "update", "reg", "-n", "team-a", "--export-to-all-namespaces", "-y"],
         "kubectl": [EXPORT_APPLY], "setup": state(secret=True)},
        {"name": "`registry list`", "floor": 2, "ours": ["registry", "list", "-n", "team-a"],
         "kubectl": ["kubectl get secrets -n team-a " + selector], "setup": state(True, True)},
        {"name": "`registry list -A`", "floor": 2, "ours": ["registry", "list", "-A"],
         "kubectl": ["kubectl get secrets -A " + selector], "setup": state(True, True)},
        {"name": "`registry delete -y`", "floor": 4,
         "ours": ["registry", "delete", "reg", "-n", "team-a", "-y"],
         "kubectl": ["kubectl delete secret reg -n team-a"], "setup": state(True, True)},
    ]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--delay-ms", type=int, default=25, help="one-way delay (default 25)")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--server", choices=["kube-apiserver", "test-api-server"],
                   default="kube-apiserver")
    p.add_argument("--only", default="", help="run the cases whose name holds this text")
    args = p.parse_args()
    subprocess.run(["cmake", "--build", args.build, "--target", "registry-secret"], check=True,
                   capture_output=True)
    bench = Bench(args)
    try:
        bench.start_cluster()
        print("server: %s behind a %d ms one-way delay; kubectl: %s; %d rounds" %
              (args.server, args.delay_ms, bench.kubectl, args.rounds))
        print("| command | warm: ours | kubectl | ours/kubectl | round trips ours / kubectl / floor"
              " | cold: ours | kubectl | ours/kubectl | round trips ours / kubectl |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for case in cases(bench):
            if args.only and args.only not in case["name"]:
                continue
            warm = bench.measure(case, True)
            cold = bench.measure(case, False)
            print("| %s | %.0f ms | %.0f ms | %.2f | %d / %d / %d | %.0f ms | %.0f ms | %.2f | %d / %d |"
                  % (case["name"], warm["ours"], warm["kubectl"], warm["ratio"], warm["ours_rt"],
                     warm["kubectl_rt"], case["floor"], cold["ours"], cold["kubectl"],
                     cold["ratio"], cold["ours_rt"], cold["kubectl_rt"]), flush=True)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
