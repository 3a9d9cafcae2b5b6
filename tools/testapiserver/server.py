#!/usr/bin/python3
"""A hermetic Kubernetes API server for tests.

Serves discovery, namespaces, secrets and the SecretExport custom resource
over HTTPS on a loopback port, with users, RBAC-like denials, fault injection
and a request log. Python standard library only; certificates are made with
the openssl command. See README.md beside this file for the options and the
admin API under /__test/.

On start it prints one JSON line to standard output:
  {"port": ..., "url": ..., "adminToken": ..., "kubeconfig": ..., "caFile": ..., "ca": ...}
and then serves until its parent dies, standard input closes (--watch-stdin),
or an idle or overall time limit passes.
"""

import argparse
import gzip
import http.server
import json
import os
import secrets
import select
import socket
import ssl
import sys
import threading
import time
import uuid
from collections import Counter
from urllib.parse import parse_qs

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import admin  # noqa: E402
import api  # noqa: E402
import certs  # noqa: E402
import resources as rs  # noqa: E402
import statuses as st  # noqa: E402
from auth import SUPERUSER_GROUP, Auth, Identity, render_kubeconfig  # noqa: E402
from faults import Faults  # noqa: E402
from state_file import StateError, StateFile  # noqa: E402
from store import Store  # noqa: E402

DEFAULT_NAMESPACES = ["default", "kube-node-lease", "kube-public", "kube-system"]
LOGGED_HEADERS = ("User-Agent", "Accept", "Content-Type", "Accept-Encoding", "Content-Length",
                  "Expect", "Impersonate-User", "Impersonate-Group", "Impersonate-Uid")


class Settings:
    """Switches that tests flip at run time; reset() restores the start values."""

    def __init__(self, args):
        self.export_group = args.export_group
        self.export_version = args.export_version
        self.export_served = not args.no_export_group
        self.missing_group_style = args.missing_group_style
        self.aggregated = [] if args.aggregated == "none" else args.aggregated.split(",")
        self.server_version = args.server_version
        self.gzip_threshold = args.gzip_threshold
        self.accept_protobuf = args.accept_protobuf

    def describe(self):
        return {"exportGroup": self.export_group, "exportVersion": self.export_version,
                "exportServed": self.export_served, "missingGroupStyle": self.missing_group_style,
                "aggregated": self.aggregated, "serverVersion": self.server_version,
                "gzipThreshold": self.gzip_threshold, "acceptProtobuf": self.accept_protobuf}

    def apply(self, changes):
        for key, value in changes.items():
            if key == "exportServed":
                self.export_served = bool(value)
            elif key == "exportVersion":
                # Discovery and routing follow it: the export kind is then
                # served at this version only.
                self.export_version = str(value)
            elif key == "missingGroupStyle":
                if value not in ("text", "status"):
                    raise ValueError("missingGroupStyle must be text or status")
                self.missing_group_style = value
            elif key == "aggregated":
                if any(v not in ("v2", "v2beta1") for v in value):
                    raise ValueError("aggregated lists v2 and/or v2beta1")
                self.aggregated = list(value)
            elif key == "serverVersion":
                self.server_version = str(value)
            elif key == "gzipThreshold":
                self.gzip_threshold = int(value)
            elif key == "acceptProtobuf":
                self.accept_protobuf = bool(value)
            else:
                raise ValueError("unknown setting %r" % key)


class State:
    """Everything the request handlers share."""

    def __init__(self, args, cert_dir):
        self.args = args
        self.cert_dir = cert_dir
        self.settings = Settings(args)
        self.core = rs.core_resources()
        self.export = rs.export_resources(args.export_group, args.export_version)
        self.store = Store(self.core + self.export)
        self.auth = Auth()
        self.faults = Faults()
        self.api = api.Api(self)
        self.admin_token = os.environ.get("TESTAPISERVER_ADMIN_TOKEN") or secrets.token_hex(16)
        self.lock = threading.Lock()
        self.log = []
        self.log_file = open(args.request_log, "a", encoding="utf-8") if args.request_log else None
        self.number = 0
        self.discovery = Counter()
        self.last_activity = time.monotonic()
        self.host = args.host
        self.port = 0
        self.plain_http = args.plain_http
        self.config = {}
        if args.config:
            with open(args.config, encoding="utf-8") as f:
                self.config = json.load(f)
        self.reset()

    def url(self):
        host = "[%s]" % self.host if ":" in self.host else self.host
        return "%s://%s:%d" % ("http" if self.plain_http else "https", host, self.port)

    def address(self):
        return ("[%s]" % self.host if ":" in self.host else self.host) + ":%d" % self.port

    def reset(self, namespaces=None):
        """Back to the state at start: store, users, faults, log, switches."""
        self.settings = Settings(self.args)
        self.settings.apply(self.config.get("settings", {}))
        self.auth.reset()
        for user in self.config.get("users", []):
            self.auth.add(user)
        if namespaces is None:
            namespaces = self.config.get("namespaces") or (
                self.args.namespaces.split(",") if self.args.namespaces else DEFAULT_NAMESPACES)
        self.store.reset(namespaces)
        for obj in self.config.get("objects", []):
            self.store.preload(obj)
        for path in self.args.fixture or []:
            with open(path, encoding="utf-8") as f:
                admin.preload(self, json.load(f))
        self.faults.clear()
        with self.lock:
            self.log = []
            self.number = 0
            self.discovery = Counter()

    def next_number(self):
        with self.lock:
            self.number += 1
            return self.number

    def count_discovery(self, path):
        with self.lock:
            self.discovery[path] += 1

    def record(self, entry):
        with self.lock:
            self.log.append(entry)
        if self.log_file:
            # The file never gets request bodies: they may carry secret data.
            line = {k: v for k, v in entry.items() if k != "body"}
            with self.lock:
                self.log_file.write(json.dumps(line) + "\n")
                self.log_file.flush()

    def kubeconfig(self, user, namespace=None):
        if self.plain_http:
            credentials = []
        else:
            credentials = self.auth.credentials(user, self.cert_dir)
        return render_kubeconfig(self.url(), "" if self.plain_http else self.cert_dir.ca_pem,
                                 user, credentials, namespace)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "testapiserver"
    sys_version = ""
    timeout = 300  # idle keep-alive connections end after this many seconds

    def setup(self):
        # Headers and body go out in separate writes; without this the body
        # waits for the client's delayed acknowledgement.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        context = self.server.tls_context
        if context is not None:
            self.request.settimeout(30)
            self.request = context.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, fmt, *args):  # the request log replaces the access log
        if self.server.state.args.verbose:
            sys.stderr.write("%s\n" % (fmt % args))

    def do_GET(self):
        self._dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_GET

    def _read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _dispatch(self):
        state = self.server.state
        state.last_activity = time.monotonic()
        path, _, query = self.path.partition("?")
        body = self._read_body()
        if path.startswith("/__test/"):
            self._send(admin.handle(state, self.command, path, query, self.headers, body))
            return
        number = state.next_number()
        # The client's address and port name the TCP connection the request came on.
        entry = {"n": number, "peer": "%s:%s" % self.client_address[:2],
                 "method": self.command, "path": path, "query": query,
                 "params": parse_qs(query, keep_blank_values=True),
                 "headers": {h.lower(): ", ".join(self.headers.get_all(h))
                             for h in LOGGED_HEADERS if self.headers.get(h) is not None},
                 "body": body.decode("utf-8", errors="replace")}
        response = self._answer(state, number, path, query, body, entry)
        if response is None:
            entry["status"] = 0
            entry["dropped"] = True
            state.record(entry)
            self._drop()
            return
        entry["status"] = response.code
        state.record(entry)
        self._send(response)

    def _answer(self, state, number, path, query, body, entry):
        peer = None
        if self.server.tls_context is not None:
            peer = self.connection.getpeercert()
        identity, info = state.auth.authenticate(self.headers, peer)
        entry.update(info)
        fault = state.faults.take(number, self.command, path, query)
        self.stall_after = None
        if fault is not None:
            entry["fault"] = fault.id
            self.stall_after = fault.stall_after
            if fault.delay:
                time.sleep(fault.delay)
            injected = fault.response()
            if injected == "drop":
                return None
            if injected is not None:
                code, headers, raw = injected
                content_type = headers.pop("Content-Type", None)
                return api.Response(code, raw, content_type, headers)
        if state.plain_http and identity is None:
            identity = Identity("admin", [SUPERUSER_GROUP], None, "insecure")
        if identity is None:
            return api.error_response(st.unauthorized())
        try:
            identity = state.auth.impersonate(identity, self.headers)
        except st.ApiError as err:
            return api.error_response(err)
        entry["actingAs"] = identity.name
        request = api.Request(self.command, path, query, entry["params"], self.headers, body, identity)
        return state.api.handle(request)

    def _send(self, response):
        body = response.body
        headers = response.headers
        threshold = self.server.state.settings.gzip_threshold
        stall_after = getattr(self, "stall_after", None)
        self.stall_after = None
        if (stall_after is None and threshold >= 0 and len(body) >= threshold and
                "gzip" in (self.headers.get("Accept-Encoding") or "")):
            body = gzip.compress(body)
            headers = dict(headers, **{"Content-Encoding": "gzip"})
        self.send_response(response.code)
        self.send_header("Audit-Id", str(uuid.uuid4()))
        self.send_header("Cache-Control", "no-cache, private")
        for name, value in headers.items():
            for item in value if isinstance(value, list) else [value]:
                self.send_header(name, item)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if stall_after is not None:
            self.wfile.write(body[:stall_after])
            self.wfile.flush()
            self._stall()
            return
        if self.command != "HEAD":
            self.wfile.write(body)
        self.wfile.flush()

    def _stall(self, limit_seconds=300):
        """Sends nothing more until the client closes the connection."""
        self.close_connection = True
        deadline = time.monotonic() + limit_seconds
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:  # the client closed, or sent something (a TLS alert)
                return

    def _drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, state, tls_context, port, reuse_address=False):
        self.state = state
        self.tls_context = tls_context
        # A port we listened on a moment ago may still have connections in
        # TIME_WAIT; only another listener on it should stop us.
        self.allow_reuse_address = reuse_address
        if ":" in state.host:
            self.address_family = socket.AF_INET6
        super().__init__((state.host, port), Handler)

    def handle_error(self, request, client_address):
        # Handshake failures and clients that hang up are normal in tests.
        if self.state.args.verbose:
            super().handle_error(request, client_address)


def _tls_context(cert_dir):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_dir.server_cert_file, cert_dir.server_key_file)
    context.load_verify_locations(cert_dir.ca_file)
    context.verify_mode = ssl.CERT_OPTIONAL
    context.set_alpn_protocols(["http/1.1"])
    return context


def _watchdog(state, args, parent):
    started = time.monotonic()
    while True:
        time.sleep(0.25)
        now = time.monotonic()
        if parent and os.getppid() != parent:
            os._exit(0)
        if args.max_lifetime and now - started > args.max_lifetime:
            sys.stderr.write("testapiserver: lifetime limit reached, exiting\n")
            os._exit(0)
        if args.idle_timeout and now - state.last_activity > args.idle_timeout:
            sys.stderr.write("testapiserver: idle for %ss, exiting\n" % args.idle_timeout)
            os._exit(0)


def _watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    os._exit(0)


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1)")
    p.add_argument("--port", type=int, default=0, help="port to bind (default: a free one)")
    p.add_argument("--cert-dir", help="certificate cache directory (default: a temporary one)")
    p.add_argument("--state-dir",
                   help="keep the objects in this folder between runs: loaded at start, saved "
                        "after every write (default: in memory only)")
    p.add_argument("--kubeconfig", help="write a kubeconfig for --user here")
    p.add_argument("--user", default="admin", help="user of the written kubeconfig")
    p.add_argument("--context-namespace", help="namespace of the written kubeconfig's context")
    p.add_argument("--config", help="JSON file with users, namespaces, settings and objects")
    p.add_argument("--fixture", action="append", help="JSON file of objects to preload")
    p.add_argument("--namespaces", help="comma-separated namespaces that exist at start")
    p.add_argument("--export-group", default="export.zol.dev", help="API group of SecretExport")
    p.add_argument("--export-version", default="v1alpha1", help="version of SecretExport")
    p.add_argument("--no-export-group", action="store_true", help="start without the export group")
    p.add_argument("--missing-group-style", choices=["text", "status"], default="text",
                   help="404 body for paths of the removed export group")
    p.add_argument("--aggregated", default="v2,v2beta1",
                   help="aggregated discovery versions offered, or 'none'")
    p.add_argument("--server-version", default="v1.32.4", help="gitVersion of /version")
    p.add_argument("--gzip-threshold", type=int, default=128 * 1024,
                   help="compress answers of at least this size when asked (-1: never)")
    p.add_argument("--accept-protobuf", action="store_true",
                   help="read protobuf bodies of built-in kinds (kubectl sends them) instead of "
                        "answering 415")
    p.add_argument("--plain-http", action="store_true",
                   help="serve plain HTTP; requests without credentials act as admin")
    p.add_argument("--request-log", help="append requests (without bodies) to this JSON-lines file")
    p.add_argument("--watch-stdin", action="store_true", help="exit when standard input closes")
    p.add_argument("--parent-pid", type=int, default=0,
                   help="exit when this process is no longer the parent (default: the parent "
                        "at start)")
    p.add_argument("--no-watch-parent", dest="watch_parent", action="store_false",
                   help="keep running when the parent process ends (for manual use)")
    p.add_argument("--idle-timeout", type=float, default=600, help="exit after this idle time (s)")
    p.add_argument("--max-lifetime", type=float, default=3600, help="exit after this time (s)")
    p.add_argument("--verbose", action="store_true", help="log connections to standard error")
    return p.parse_args(argv)


def _bind(state, tls_context, preferred_port):
    """Listens on the preferred port when it is free, else as --port says."""
    if preferred_port:
        try:
            return Server(state, tls_context, preferred_port, reuse_address=True)
        except OSError:
            pass  # taken meanwhile: any free port will do
    return Server(state, tls_context, state.args.port)


def main(argv):
    args = parse_args(argv)
    parent = 0
    if args.watch_parent:
        parent = args.parent_pid or os.getppid()
    try:
        state_file = StateFile(args.state_dir) if args.state_dir else None
    except StateError as exc:
        sys.stderr.write("testapiserver: %s\n" % exc)
        return 1
    if args.cert_dir:
        cert_dir = certs.CertDir(args.cert_dir)
    else:
        cert_dir = certs.CertDir(certs.temporary_cert_dir())
    state = State(args, cert_dir)
    # With a state folder the server comes back on the port of its previous
    # run, so a kubeconfig written then still reaches it.
    preferred = state_file.saved_port() if state_file and not args.port else 0
    server = _bind(state, None if args.plain_http else _tls_context(cert_dir), preferred)
    state.port = server.server_address[1]
    if state_file:
        try:
            state_file.attach(state.store, state.port)
        except StateError as exc:
            sys.stderr.write("testapiserver: %s\n" % exc)
            return 1
    if args.kubeconfig:
        fd = os.open(args.kubeconfig, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(state.kubeconfig(args.user, args.context_namespace))
    threading.Thread(target=_watchdog, args=(state, args, parent), daemon=True).start()
    if args.watch_stdin:
        threading.Thread(target=_watch_stdin, daemon=True).start()
    ready = {"port": state.port, "url": state.url(), "adminToken": state.admin_token,
             "kubeconfig": os.path.abspath(args.kubeconfig) if args.kubeconfig else None,
             "caFile": cert_dir.ca_file, "ca": cert_dir.ca_pem}
    sys.stdout.write(json.dumps(ready) + "\n")
    sys.stdout.flush()
    try:
        server.serve_forever(poll_interval=0.5)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
