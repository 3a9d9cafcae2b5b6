#!/usr/bin/env python3
"""Writes a large, legitimate kubeconfig to standard output.

    bench/make_kubeconfig.py [N]     # N clusters, users and contexts (default 100000)

Every cluster has a server, every user a bearer token, every context a
cluster, a user and a namespace; at 100,000 of each the file is about 25 MB.
The current context is the first, whose cluster is https://127.0.0.1:1: a
client that goes on to connect is refused at once, whatever the network.
"""
import sys


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    out = sys.stdout
    w = out.write
    w("apiVersion: v1\nkind: Config\nclusters:\n")
    for i in range(n):
        server = "127.0.0.1:1" if i == 0 else "10.%d.%d.%d:6443" % (i >> 16 & 255, i >> 8 & 255,
                                                                     i & 255)
        w("- cluster:\n    server: https://%s\n  name: cluster-%06d\n" % (server, i))
    w("contexts:\n")
    for i in range(n):
        w("- context:\n    cluster: cluster-%06d\n    namespace: ns-%03d\n"
          "    user: user-%06d\n  name: context-%06d\n" % (i, i % 1000, i, i))
    w("current-context: context-000000\npreferences: {}\nusers:\n")
    for i in range(n):
        # A letter first: a token of digits only would read as a number.
        w("- name: user-%06d\n  user:\n    token: t%016x%016x\n" % (
            i, (i * 2654435761) % (1 << 64), (i * 40503) % (1 << 64)))


if __name__ == "__main__":
    main()
