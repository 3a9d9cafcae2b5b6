#!/usr/bin/python3 -I
"""A Kubernetes API server that answers from pre-rendered bytes, for timing clients.

Serves, over HTTPS on 127.0.0.1, the discovery documents (legacy and aggregated
v2), /version, and one list answer: every Secret of type
kubernetes.io/dockerconfigjson across all namespaces. All answers are rendered
once at start (the list also gzip-compressed), so a request costs a dictionary
look-up and a write, the same for every client.

  static_api_server.py --cert C --key K --token T [--count 5000] [--request-log F]

Prints one JSON line ({"port": N, "listBytes": N, "listGzipBytes": N}) on
standard output once it listens, then serves until SIGTERM or SIGINT.
"""

import argparse
import base64
import gzip
import http.server
import json
import os
import signal
import socketserver
import ssl
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                "testapiserver"))
import resources as rs  # noqa: E402  (the test server's discovery documents)

EXPORT_GROUP = "export.zol.dev"
EXPORT_VERSION = "v1alpha1"
DOCKER_TYPE = "kubernetes.io/dockerconfigjson"
# What the API server compresses: answers above 128 KiB, at gzip level 1.
GZIP_THRESHOLD = 128 * 1024
GZIP_LEVEL = 1
JSON = "application/json"


def compact(value):
    return json.dumps(value, separators=(",", ":")).encode()


def render_secret(i):
    namespace = "team-%02d" % (i % 50)
    name = "registry-%05d" % i
    user = "robot-%05d" % i
    password = "%032x" % (0x9E3779B97F4A7C15 * (i + 1) & (2**128 - 1))
    server = "registry-%d.example.com:5000" % (i % 20)
    payload = {"auths": {server: {"username": user, "password": password,
                                  "auth": base64.b64encode((user + ":" + password).encode()).decode()}}}
    stamp = "2026-01-%02dT%02d:%02d:%02dZ" % (1 + i % 28, i % 24, i % 60, (i * 7) % 60)
    return {
        "metadata": {
            "name": name, "namespace": namespace,
            "uid": "6c9a1f0e-%04x-4000-8000-%012x" % (i % 65536, i),
            "resourceVersion": str(1000 + i), "creationTimestamp": stamp,
            "labels": {"app.kubernetes.io/managed-by": "registry-secret"},
            "managedFields": [{
                "manager": "registry-secret", "operation": "Update", "apiVersion": "v1",
                "time": stamp, "fieldsType": "FieldsV1",
                "fieldsV1": {"f:data": {".": {}, "f:.dockerconfigjson": {}},
                             "f:metadata": {"f:labels": {".": {}, "f:app.kubernetes.io/managed-by": {}}},
                             "f:type": {}}}],
        },
        "data": {".dockerconfigjson": base64.b64encode(compact(payload)).decode()},
        "type": DOCKER_TYPE,
    }


def render_list(count):
    items = sorted((render_secret(i) for i in range(count)),
                   key=lambda s: (s["metadata"]["namespace"], s["metadata"]["name"]))
    return compact({"kind": "SecretList", "apiVersion": "v1",
                    "metadata": {"resourceVersion": str(1000 + count)}, "items": items})


class Answer:
    """One answer, pre-rendered whole (status line, headers, body) for each status it is
    sent with, identity and gzip-encoded."""

    def __init__(self, body, content_type=JSON, compress=False, statuses=(200,)):
        self.body = body
        self.content_type = content_type
        self.gzip_body = gzip.compress(body, GZIP_LEVEL) if compress else None
        self.response = {s: self._render(s, body, None) for s in statuses}
        self.gzip_response = ({s: self._render(s, self.gzip_body, "gzip") for s in statuses}
                              if compress else None)

    def _render(self, status, body, encoding):
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n" % (
            status, http.HTTPStatus(status).phrase, self.content_type)
        if encoding:
            head += "Content-Encoding: %s\r\n" % encoding
        head += "Content-Length: %d\r\n\r\n" % len(body)
        return head.encode("latin-1") + body


def render_answers(count, address):
    core = [r for r in rs.core_resources() if r.plural == "secrets" or r.plural == "namespaces"]
    export = rs.export_resources(EXPORT_GROUP, EXPORT_VERSION)
    agg_type = rs.aggregated_content_type("v2")
    return {
        "/version": Answer(compact(rs.version_info("v1.33.0"))),
        ("/api", "legacy"): Answer(compact(rs.api_versions(address))),
        ("/api", "v2"): Answer(compact(rs.aggregated_list("v2", [("", "v1", core)])), agg_type),
        ("/apis", "legacy"): Answer(compact(rs.api_group_list([(EXPORT_GROUP, EXPORT_VERSION)]))),
        ("/apis", "v2"): Answer(compact(rs.aggregated_list(
            "v2", [(EXPORT_GROUP, EXPORT_VERSION, export)])), agg_type),
        "/api/v1": Answer(compact(rs.api_resource_list("v1", core, core=True))),
        "/apis/" + EXPORT_GROUP: Answer(compact(rs.api_group_document(EXPORT_GROUP, EXPORT_VERSION))),
        "/apis/%s/%s" % (EXPORT_GROUP, EXPORT_VERSION): Answer(compact(rs.api_resource_list(
            EXPORT_GROUP + "/" + EXPORT_VERSION, export, core=False))),
        "/api/v1/secrets": Answer(render_list(count), compress=True),
    }


NOT_FOUND = Answer(b"404 page not found\n", "text/plain; charset=utf-8", statuses=(404,))
UNAUTHORIZED = Answer(compact({"kind": "Status", "apiVersion": "v1", "metadata": {},
                               "status": "Failure", "message": "Unauthorized",
                               "reason": "Unauthorized", "code": 401}), statuses=(401,))


def wants_aggregated(accept):
    return "g=apidiscovery.k8s.io" in accept and "v=v2;" in accept + ";" and \
        "as=APIGroupDiscoveryList" in accept


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    answers = {}
    authorization = ""
    log_file = None
    log_lock = threading.Lock()

    def do_GET(self):
        path, _, query = self.path.partition("?")
        status, answer = 200, None
        if self.headers.get("Authorization", "") != self.authorization:
            status, answer = 401, UNAUTHORIZED
        elif path in ("/api", "/apis"):
            accept = self.headers.get("Accept", "")
            answer = self.answers[(path, "v2" if wants_aggregated(accept) else "legacy")]
        elif path == "/api/v1/secrets":
            # The one list this server knows: registry secrets of every namespace.
            if "fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson" in query:
                answer = self.answers[path]
        else:
            answer = self.answers.get(path)
        if answer is None:
            status, answer = 404, NOT_FOUND
        gzipped = answer.gzip_body is not None and len(answer.body) > GZIP_THRESHOLD and \
            "gzip" in self.headers.get("Accept-Encoding", "")
        response = answer.gzip_response if gzipped else answer.response
        # Status line, headers and body leave in one write.
        self.wfile.write(response[status])
        if self.log_file is not None:
            line = "%s %s %d %d %s %s\n" % (self.command, self.path, status, len(response[status]),
                                           "gzip" if gzipped else "identity",
                                           self.headers.get("User-Agent", "-").split(" ")[0])
            with self.log_lock:
                self.log_file.write(line)
                self.log_file.flush()

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cert", required=True, help="server certificate (PEM)")
    p.add_argument("--key", required=True, help="server key (PEM)")
    p.add_argument("--token-file", required=True, help="file holding the bearer token to accept")
    p.add_argument("--count", type=int, default=5000, help="registry secrets in the list")
    p.add_argument("--request-log", help="append one line per request to this file")
    args = p.parse_args()

    with open(args.token_file) as f:
        Handler.authorization = "Bearer " + f.read().strip()
    if args.request_log:
        Handler.log_file = open(args.request_log, "a")
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    Handler.answers = render_answers(args.count, "127.0.0.1:%d" % port)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    listed = Handler.answers["/api/v1/secrets"]
    print(json.dumps({"port": port, "listBytes": len(listed.body),
                      "listGzipBytes": len(listed.gzip_body)}), flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
