"""A TCP proxy on 127.0.0.1 that makes a loopback server look far away, or counts round trips.

    net_proxy.py --upstream 127.0.0.1:6443 [--delay-ms 25] [--gate-quiet-ms 0]
                 [--max-lifetime 3600] [--parent-pid PID]

Prints one JSON line when it listens: {"port": P, "adminPort": A}. Every
connection to P is forwarded to the upstream address, bytes untouched (TLS
passes through as it is).

--delay-ms D holds every chunk for D milliseconds in each direction: a round
trip costs 2*D, as to a cluster that far away. Chunks keep their order.

--gate-quiet-ms Q holds what clients send, on all connections together, until
no client has sent anything for Q milliseconds, and then lets it all go at
once: one wave. What the server sends passes at once. A wave counts as a round
trip when the server answers it (sends anything after it was let go and
before the next one): that is how many times the clients had to wait for the
server, whatever they run on (TCP and TLS handshakes' data, HTTP/1.1 or
HTTP/2 requests on one connection or several). A client whose requests do
not depend on each other sends them in one wave. Q must be longer than a
client takes between sending two requests it sends together; a quarter of a
second is plenty on one machine.

The admin port answers HTTP: GET /stats gives {"roundTrips", "waves",
"connections", "clientBytes", "serverBytes"} since the last POST /reset (or
the start); POST /reset clears them.

Ends after --max-lifetime seconds (default an hour), or when the process
--parent-pid names is gone, or on SIGTERM. Listens on 127.0.0.1 only, and only
forwards to a loopback upstream.
"""

import argparse
import asyncio
import ipaddress
import json
import os
import signal
import sys
import time


class Stats:
    def __init__(self):
        self.reset()

    def reset(self):
        self.waves = 0
        self.round_trips = 0
        self.connections = 0
        self.client_bytes = 0
        self.server_bytes = 0
        self.answered = True  # the last wave was answered (or there was none)

    def describe(self):
        return {"roundTrips": self.round_trips, "waves": self.waves,
                "connections": self.connections, "clientBytes": self.client_bytes,
                "serverBytes": self.server_bytes}


class Gate:
    """Holds client data of every connection until the clients are quiet."""

    def __init__(self, quiet, stats):
        self.quiet = quiet
        self.stats = stats
        self.held = []  # (writer, bytes)
        self.last = 0.0
        self.timer = None

    def hold(self, writer, data):
        self.held.append((writer, data))
        self.last = time.monotonic()
        if self.timer is None:
            self.timer = asyncio.get_running_loop().create_task(self._release_when_quiet())

    async def _release_when_quiet(self):
        while True:
            wait = self.last + self.quiet - time.monotonic()
            if wait <= 0:
                break
            await asyncio.sleep(wait)
        held, self.held, self.timer = self.held, [], None
        self.stats.waves += 1
        self.stats.answered = False
        for writer, data in held:
            if not writer.is_closing():
                writer.write(data)

    def server_sent(self):
        if not self.stats.answered:
            self.stats.answered = True
            self.stats.round_trips += 1


async def _pump(reader, writer, delay, on_data):
    """Copies one direction, each chunk `delay` seconds late, in order."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            on_data(data)
        if not writer.is_closing():
            try:
                writer.write_eof()
            except (OSError, RuntimeError):
                writer.close()

    task = loop.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((loop.time() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((loop.time() + delay, None))
    await task


async def _serve_connection(args, stats, gate, client_reader, client_writer):
    stats.connections += 1
    try:
        server_reader, server_writer = await asyncio.open_connection(*args.upstream)
    except OSError:
        client_writer.close()
        return
    delay = args.delay_ms / 1000.0

    def to_server(data):
        stats.client_bytes += len(data)
        if gate is not None:
            gate.hold(server_writer, data)
        elif not server_writer.is_closing():
            server_writer.write(data)

    def to_client(data):
        stats.server_bytes += len(data)
        if gate is not None:
            gate.server_sent()
        if not client_writer.is_closing():
            client_writer.write(data)

    await asyncio.gather(_pump(client_reader, server_writer, delay, to_server),
                         _pump(server_reader, client_writer, delay, to_client))
    for writer in (client_writer, server_writer):
        writer.close()


async def _serve_admin(stats, reader, writer):
    try:
        request = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
        writer.close()
        return
    line = request.split(b"\r\n", 1)[0].decode("latin-1").split()
    if len(line) >= 2 and line[0] == "POST" and line[1] == "/reset":
        stats.reset()
        body, code = b"{}", "200 OK"
    elif len(line) >= 2 and line[0] == "GET" and line[1] == "/stats":
        body, code = json.dumps(stats.describe()).encode(), "200 OK"
    else:
        body, code = b'{"error": "not found"}', "404 Not Found"
    writer.write(("HTTP/1.1 %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                  "Connection: close\r\n\r\n" % (code, len(body))).encode() + body)
    await writer.drain()
    writer.close()


async def _main(args):
    stats = Stats()
    gate = Gate(args.gate_quiet_ms / 1000.0, stats) if args.gate_quiet_ms > 0 else None
    proxy = await asyncio.start_server(
        lambda r, w: _serve_connection(args, stats, gate, r, w), "127.0.0.1", args.port)
    admin = await asyncio.start_server(lambda r, w: _serve_admin(stats, r, w), "127.0.0.1", 0)
    print(json.dumps({"port": proxy.sockets[0].getsockname()[1],
                      "adminPort": admin.sockets[0].getsockname()[1]}), flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    started = time.monotonic()
    while not stop.is_set():
        if args.max_lifetime and time.monotonic() - started > args.max_lifetime:
            break
        if args.parent_pid and not _alive(args.parent_pid):
            break
        try:
            await asyncio.wait_for(stop.wait(), 0.5)
        except asyncio.TimeoutError:
            pass
    proxy.close()
    admin.close()


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def _loopback_address(text):
    host, _, port = text.rpartition(":")
    host = host.strip("[]")
    if not ipaddress.ip_address(host).is_loopback:
        raise argparse.ArgumentTypeError("the upstream must be a loopback address: %s" % text)
    return host, int(port)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--upstream", type=_loopback_address, required=True,
                   help="loopback host:port to forward to")
    p.add_argument("--port", type=int, default=0, help="port to listen on (default: a free one)")
    p.add_argument("--delay-ms", type=float, default=0.0, help="one-way delay of every chunk")
    p.add_argument("--gate-quiet-ms", type=float, default=0.0,
                   help="hold client data until the clients are quiet this long (counts round trips)")
    p.add_argument("--max-lifetime", type=int, default=3600)
    p.add_argument("--parent-pid", type=int, default=0)
    args = p.parse_args()
    try:
        asyncio.run(_main(args))
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
