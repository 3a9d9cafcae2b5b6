"""A tiny HTTP CONNECT proxy for tests, bound to 127.0.0.1.

Prints {"port": N} on standard output once it listens, then one line
"CONNECT host:port" per tunnel it opens. Tunnels only to loopback addresses;
anything else, and any method but CONNECT, gets an error answer. Ends when
standard input closes or the process is killed. Standard library only.
"""

import json
import socket
import sys
import threading

ALLOWED_HOSTS = ("127.0.0.1", "localhost", "::1", "[::1]")


def pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def answer(client, status):
    client.sendall(("HTTP/1.1 %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % status)
                   .encode())
    client.close()


def serve(client, lock):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = client.recv(4096)
        if not chunk:
            client.close()
            return
        head += chunk
        if len(head) > 65536:
            answer(client, "431 Request Header Fields Too Large")
            return
    head, _, rest = head.partition(b"\r\n\r\n")
    parts = head.split(b"\r\n", 1)[0].decode("latin-1").split()
    if len(parts) != 3 or parts[0] != "CONNECT":
        answer(client, "405 Method Not Allowed")
        return
    target = parts[1]
    host, _, port = target.rpartition(":")
    if host not in ALLOWED_HOSTS or not port.isdigit():
        answer(client, "403 Forbidden")
        return
    try:
        upstream = socket.create_connection((host.strip("[]"), int(port)))
    except OSError:
        answer(client, "502 Bad Gateway")
        return
    with lock:
        sys.stdout.write("CONNECT %s\n" % target)
        sys.stdout.flush()
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    if rest:
        upstream.sendall(rest)
    threading.Thread(target=pipe, args=(upstream, client), daemon=True).start()
    pipe(client, upstream)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    lock = threading.Lock()
    sys.stdout.write(json.dumps({"port": listener.getsockname()[1]}) + "\n")
    sys.stdout.flush()

    def watch_stdin():
        sys.stdin.read()
        listener.close()

    threading.Thread(target=watch_stdin, daemon=True).start()
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(client, lock), daemon=True).start()


if __name__ == "__main__":
    main()
