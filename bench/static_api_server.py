#!/usr/bin/python3 -I
"""A Kubernetes API server that answers from pre-rendered bytes, for timing clients.

Serves, over HTTPS on 127.0.0.1, everything `registry-secret registry list -A` and
`kubectl get secrets -A --field-selector type=kubernetes.io/dockerconfigjson` (table
view or -o json) ask for: the discovery documents (legacy and aggregated v2), /version,
the registry secrets of every namespace as a SecretList or as a meta.k8s.io/v1 Table,
and the SecretExports of every namespace and of "default". The cluster holds COUNT
registry secrets spread over 8 namespaces, a tenth of them exported, written the way
an API server writes them (uid, resourceVersion, creationTimestamp, managedFields).
Every answer is rendered once at start (the large ones also gzip-compressed), so a
request costs a look-up and a write, the same for every client.

  static_api_server.py --cert C --key K --token-file T [--count 5000] [--request-log F]

Anything else is answered 404 and logged with that status, so a caller can fail on
any request the server did not expect. Prints one JSON line ({"port": N, ...}) on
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
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                "testapiserver"))
import resources as rs  # noqa: E402  (the test server's discovery documents)
import tables  # noqa: E402  (the test server's Table rendering)

EXPORT_GROUP = "export.zol.dev"
EXPORT_VERSION = "v1alpha1"
DOCKER_TYPE = "kubernetes.io/dockerconfigjson"
NAMESPACES = ["apps", "build", "ci", "data", "edge", "infra", "payments", "web"]
# What the API server compresses: answers above 128 KiB, at gzip level 1.
GZIP_THRESHOLD = 128 * 1024
GZIP_LEVEL = 1
JSON = "application/json"
SECRETS_PATH = "/api/v1/secrets"
EXPORTS_PATH = "/apis/%s/%s/secretexports" % (EXPORT_GROUP, EXPORT_VERSION)
DEFAULT_EXPORTS_PATH = "/apis/%s/%s/namespaces/default/secretexports" % (EXPORT_GROUP,
                                                                         EXPORT_VERSION)
REGISTRY_SELECTOR = "type=" + DOCKER_TYPE
START = time.time()


def compact(value):
    return json.dumps(value, separators=(",", ":")).encode()


def stamp(seconds_ago):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(START - seconds_ago))


def uid(kind, i):
    return "%08x-%04x-4%03x-8%03x-%012x" % (0x6c9a1f0e + kind, i % 65536, i % 4096, kind, i)


def managed_fields(manager, when, fields, subresource=None, api_version="v1"):
    entry = {"manager": manager, "operation": "Update", "apiVersion": api_version, "time": when,
             "fieldsType": "FieldsV1", "fieldsV1": fields}
    if subresource:
        entry["subresource"] = subresource
    return entry


def render_secret(i):
    user = "robot-%05d" % i
    password = "%032x" % (0x9E3779B97F4A7C15 * (i + 1) & (2**128 - 1))
    server = "registry-%d.example.com:5000" % (i % 20)
    payload = {"auths": {server: {"username": user, "password": password,
                                  "auth": base64.b64encode((user + ":" + password).encode()).decode()}}}
    created = stamp(3600 * (i % 2000) + 61 * i % 3600)
    return {
        "metadata": {
            "name": "registry-%05d" % i, "namespace": NAMESPACES[i % len(NAMESPACES)],
            "uid": uid(0, i), "resourceVersion": str(100000 + i), "creationTimestamp": created,
            "managedFields": [managed_fields("registry-secret", created, {
                "f:data": {".": {}, "f:.dockerconfigjson": {}}, "f:type": {}})],
        },
        "data": {".dockerconfigjson": base64.b64encode(compact(payload)).decode()},
        "type": DOCKER_TYPE,
    }


def render_export(i):
    created = stamp(3600 * (i % 2000) + 61 * i % 3600 - 1)
    api_version = EXPORT_GROUP + "/" + EXPORT_VERSION
    to = {"toNamespaces": ["*"]} if i % 20 == 0 else {"toNamespaces": ["web", "edge"]}
    return {
        "apiVersion": api_version, "kind": "SecretExport",
        "metadata": {
            "name": "registry-%05d" % i, "namespace": NAMESPACES[i % len(NAMESPACES)],
            "uid": uid(1, i), "resourceVersion": str(200000 + i), "generation": 1,
            "creationTimestamp": created,
            "managedFields": [
                managed_fields("registry-secret", created,
                               {"f:spec": {".": {}, "f:toNamespaces": {}}}, None, api_version),
                managed_fields("export-controller", created,
                               {"f:status": {".": {}, "f:conditions": {},
                                             "f:observedGeneration": {},
                                             "f:observedSecretResourceVersion": {}}},
                               "status", api_version)],
        },
        "spec": to,
        "status": {"conditions": [{"type": "ReconcileSucceeded", "status": "True"}],
                   "observedGeneration": 1, "observedSecretResourceVersion": str(100000 + i)},
    }


def by_key(objects):
    """In the order the API server lists them: by namespace, then name."""
    return sorted(objects, key=lambda o: (o["metadata"]["namespace"], o["metadata"]["name"]))


class Answer:
    """One answer, pre-rendered whole (status line, headers, body), identity and, when it
    is large, gzip-encoded as the API server sends it to clients that accept gzip."""

    def __init__(self, body, content_type=JSON, status=200):
        self.body = body
        self.response = self._render(status, content_type, body, None)
        self.gzip_response = None
        if len(body) > GZIP_THRESHOLD:
            self.gzip_response = self._render(status, content_type,
                                              gzip.compress(body, GZIP_LEVEL), "gzip")

    @staticmethod
    def _render(status, content_type, body, encoding):
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n" % (
            status, http.HTTPStatus(status).phrase, content_type)
        if encoding:
            head += "Content-Encoding: %s\r\n" % encoding
        head += "Content-Length: %d\r\n\r\n" % len(body)
        return head.encode("latin-1") + body


def render_answers(count, address):
    core = [r for r in rs.core_resources() if r.plural in ("secrets", "namespaces")]
    export = rs.export_resources(EXPORT_GROUP, EXPORT_VERSION)
    secret_resource = next(r for r in core if r.plural == "secrets")
    agg_type = rs.aggregated_content_type("v2")
    secrets = by_key(render_secret(i) for i in range(count))
    exports = by_key(render_export(i) for i in range(0, count, 10))
    version = str(300000 + count)
    secret_list = {"kind": "SecretList", "apiVersion": "v1",
                   "metadata": {"resourceVersion": version}, "items": secrets}
    export_list = {"apiVersion": EXPORT_GROUP + "/" + EXPORT_VERSION, "kind": "SecretExportList",
                   "metadata": {"continue": "", "resourceVersion": version}}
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
        (SECRETS_PATH, "list"): Answer(compact(secret_list)),
        (SECRETS_PATH, "table"): Answer(compact(tables.table(
            secret_resource, secrets, version, "v1", time.time()))),
        EXPORTS_PATH: Answer(compact(dict(export_list, items=exports))),
        DEFAULT_EXPORTS_PATH: Answer(compact(dict(export_list, items=[]))),
    }


NOT_FOUND = Answer(b"404 page not found\n", "text/plain; charset=utf-8", 404)
UNAUTHORIZED = Answer(compact({"kind": "Status", "apiVersion": "v1", "metadata": {},
                               "status": "Failure", "message": "Unauthorized",
                               "reason": "Unauthorized", "code": 401}), status=401)


def wants_aggregated(accept):
    return "g=apidiscovery.k8s.io" in accept and "v=v2;" in accept + ";" and \
        "as=APIGroupDiscoveryList" in accept


def wants_table(accept):
    first = accept.split(",")[0]
    return "as=Table" in first and "g=meta.k8s.io" in first and "v=v1;" in first + ";"


def list_query_ok(query, allow):
    """The query holds exactly the registry field selector, and at most `allow` besides
    (kubectl asks for pages of 500; the whole list comes back at once, with no continue)."""
    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    if params.pop("fieldSelector", None) != [REGISTRY_SELECTOR]:
        return False
    return all(key in allow and values == [allow[key]] for key, values in params.items())


def answer_for(answers, path, query, accept):
    if path in ("/api", "/apis"):
        return answers[(path, "v2" if wants_aggregated(accept) else "legacy")]
    if path == SECRETS_PATH and list_query_ok(query, {"limit": "500"}):
        return answers[(SECRETS_PATH, "table" if wants_table(accept) else "list")]
    if path in (EXPORTS_PATH, DEFAULT_EXPORTS_PATH) and query in ("", "limit=500"):
        return answers[path]
    if query == "" or query == "timeout=32s":
        return answers.get(path)
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    answers = {}
    authorization = ""
    log_file = None
    log_lock = threading.Lock()

    def do_GET(self):
        path, _, query = self.path.partition("?")
        accept = self.headers.get("Accept", "")
        answer = UNAUTHORIZED
        if self.headers.get("Authorization", "") == self.authorization:
            answer = answer_for(self.answers, path, query, accept) or NOT_FOUND
        gzipped = answer.gzip_response is not None and \
            "gzip" in self.headers.get("Accept-Encoding", "")
        response = answer.gzip_response if gzipped else answer.response
        # Logged before the answer leaves, so the line is there when the client ends.
        if self.log_file is not None:
            status = int(response[9:12])
            agent = self.headers.get("User-Agent", "-").split(" ")[0].split("/")[0]
            line = "%s %s %s %d %d %s %s\n" % (agent, self.command, self.path, status,
                                               len(response), "gzip" if gzipped else "identity",
                                               accept.split(",")[0].replace(" ", "") or "-")
            with self.log_lock:
                self.log_file.write(line)
                self.log_file.flush()
        # Status line, headers and body leave in one write.
        self.wfile.write(response)

    def do_other(self):
        self.do_GET()  # answered 404 (or 401), and logged

    do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_other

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
    p.add_argument("--count", type=int, default=5000, help="registry secrets in the cluster")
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

    sizes = {name: [len(Handler.answers[key].body),
                    len(Handler.answers[key].gzip_response or b"")]
             for name, key in (("list", (SECRETS_PATH, "list")),
                               ("table", (SECRETS_PATH, "table")),
                               ("exports", EXPORTS_PATH))}
    print(json.dumps({"port": port, "bytes": sizes}), flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
