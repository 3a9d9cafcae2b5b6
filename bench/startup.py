#!/usr/bin/env python3
"""Start-up time of registry-secret against kubectl, as whole processes.

    bench/startup.py [-n ROUNDS] [-b BUILD_DIR] [--kubectl PATH] [--binary PATH]...

Each round runs every command once, in turn (interleaved, so that load from
other work on the machine falls on all of them alike), with standard output
and error thrown away. Reported per command: the median wall time from spawn
to exit, the median CPU time (user + system, from wait4), and the median of
the per-round ratios to `kubectl version --client`. /bin/true is the floor:
the cost of creating and ending a process at all.
"""
import argparse
import os
import statistics
import sys
import time

KUBECTL = "/usr/lib/google-cloud-sdk/bin/kubectl.1.33"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-n", "--rounds", type=int, default=50)
    parser.add_argument("-b", "--build-dir", default=os.path.join(root, "build"))
    parser.add_argument("--binary", action="append",
                        help="a registry-secret to time, repeatable (default: BUILD_DIR's)")
    parser.add_argument("--kubectl", default=os.environ.get("KUBECTL", KUBECTL),
                        help="a plain kubectl binary, not a dispatcher that picks a version")
    args = parser.parse_args()
    binaries = args.binary or [os.path.join(args.build_dir, "registry-secret")]
    commands = [
        ("kubectl version --client", [args.kubectl, "version", "--client"]),
        ("/bin/true", ["/bin/true"]),
    ]
    for ours in binaries:
        label = os.path.basename(ours) + " " if len(binaries) > 1 else ""
        commands += [
            (label + "version", [ours, "version"]),
            (label + "--help", [ours, "--help"]),
            (label + "registry --help", [ours, "registry", "--help"]),
        ]
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LD_", "ZOL_CLI_"))}
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]

    def run(argv):
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter() - start) * 1000
        if status != 0:
            sys.exit(f"{' '.join(argv)} failed with status {status}")
        return wall, (usage.ru_utime + usage.ru_stime) * 1000

    for _, argv in commands:  # page cache and CPU frequency settle first
        for _ in range(3):
            run(argv)
    wall = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    for _ in range(args.rounds):
        for name, argv in commands:
            w, c = run(argv)
            wall[name].append(w)
            cpu[name].append(c)

    base = "kubectl version --client"
    print(f"{args.rounds} interleaved rounds; medians")
    width = max(len(name) for name, _ in commands)
    print(f"{'command':<{width}} {'wall ms':>8} {'CPU ms':>8} {'wall/kubectl':>13}")
    for name, _ in commands:
        ratio = statistics.median(w / k for w, k in zip(wall[name], wall[base]))
        print(f"{name:<{width}} {statistics.median(wall[name]):8.2f} {statistics.median(cpu[name]):8.2f}"
              f" {ratio:13.3f}")


if __name__ == "__main__":
    main()
