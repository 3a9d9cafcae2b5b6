"""Throw-away PKI for the test API server, made with the openssl command.

A certificate directory holds one CA, the server certificate (for 127.0.0.1,
::1 and localhost) and client certificates made on demand (CN = user name,
one O per group). The directory may be shared by several servers started at
the same time (parallel tests), so every check and write happens under an
exclusive lock, and files are written under a temporary name and renamed.

The CA is renewed well before it expires. Client certificate file names carry
the CA's fingerprint, so a server that still runs with an older CA never hands
out a certificate signed by a newer one.
"""

import contextlib
import fcntl
import hashlib
import os
import shutil
import subprocess
import tempfile
import time

VALID_DAYS = 30
RENEW_AFTER_SECONDS = 20 * 24 * 3600

_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, IP:::1, DNS:localhost
authorityKeyIdentifier = keyid
[client]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
"""


class CertError(Exception):
    pass


def _openssl(args, cwd):
    proc = subprocess.run(["openssl"] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise CertError("openssl %s failed: %s" % (args[0], proc.stderr.decode(errors="replace")))


def _subject_escape(value):
    # openssl -subj treats '/', '=', '+' and '\' specially.
    out = []
    for ch in value:
        if ch in "/=+\\":
            out.append("\\")
        out.append(ch)
    return "".join(out)


class CertDir:
    """Paths and PEM texts of one certificate directory."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        os.makedirs(self.path, mode=0o700, exist_ok=True)
        with self._locked():
            if not self._current():
                self._make_ca_and_server()
            self.ca_pem = self._read("ca.crt")
        self.fingerprint = hashlib.sha256(self.ca_pem.encode()).hexdigest()[:16]

    @property
    def ca_file(self):
        return os.path.join(self.path, "ca.crt")

    @property
    def server_cert_file(self):
        return os.path.join(self.path, "server.crt")

    @property
    def server_key_file(self):
        return os.path.join(self.path, "server.key")

    def client_pair(self, user, groups):
        """Returns (certificate PEM, key PEM) for the user and groups."""
        ident = "\0".join([user] + list(groups))
        base = "client-%s-%s" % (self.fingerprint, hashlib.sha256(ident.encode()).hexdigest()[:16])
        crt, key = base + ".crt", base + ".key"
        with self._locked():
            if not (os.path.exists(os.path.join(self.path, crt)) and
                    os.path.exists(os.path.join(self.path, key))):
                subject = "/CN=" + _subject_escape(user) + "".join(
                    "/O=" + _subject_escape(g) for g in groups)
                self._issue(subject, "client", crt, key)
            return self._read(crt), self._read(key)

    # -- internals ---------------------------------------------------------

    @contextlib.contextmanager
    def _locked(self):
        fd = os.open(os.path.join(self.path, ".lock"), os.O_RDWR | os.O_CREAT, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            yield
        finally:
            os.close(fd)

    def _read(self, name):
        with open(os.path.join(self.path, name), encoding="ascii") as f:
            return f.read()

    def _current(self):
        stamp = os.path.join(self.path, "complete")
        try:
            made = os.stat(stamp).st_mtime
        except FileNotFoundError:
            return False
        return time.time() - made < RENEW_AFTER_SECONDS

    def _make_ca_and_server(self):
        for name in os.listdir(self.path):
            if name.startswith("client-") or name == "complete":
                os.remove(os.path.join(self.path, name))
        self._write_config()
        with tempfile.TemporaryDirectory(dir=self.path) as tmp:
            _openssl(["req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:prime256v1", "-nodes", "-config", self._config_file(),
                      "-extensions", "ca", "-keyout", "ca.key", "-out", "ca.crt",
                      "-days", str(VALID_DAYS), "-subj", "/CN=regsecret-test-ca"], tmp)
            for name in ("ca.key", "ca.crt"):
                os.replace(os.path.join(tmp, name), os.path.join(self.path, name))
        self._issue("/CN=regsecret-test-apiserver", "server", "server.crt", "server.key")
        with open(os.path.join(self.path, "complete"), "w") as f:
            f.write("ok\n")

    def _config_file(self):
        return os.path.join(self.path, "openssl.cnf")

    def _write_config(self):
        with open(self._config_file(), "w") as f:
            f.write(_CONFIG)

    def _issue(self, subject, extensions, crt, key):
        if not os.path.exists(self._config_file()):
            self._write_config()
        with tempfile.TemporaryDirectory(dir=self.path) as tmp:
            _openssl(["req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:prime256v1", "-nodes", "-config", self._config_file(),
                      "-extensions", extensions, "-CA", os.path.join(self.path, "ca.crt"),
                      "-CAkey", os.path.join(self.path, "ca.key"), "-keyout", "out.key",
                      "-out", "out.crt", "-days", str(VALID_DAYS), "-subj", subject], tmp)
            os.replace(os.path.join(tmp, "out.key"), os.path.join(self.path, key))
            os.replace(os.path.join(tmp, "out.crt"), os.path.join(self.path, crt))


def temporary_cert_dir():
    """A private certificate directory removed when the process ends."""
    path = tempfile.mkdtemp(prefix="testapiserver-certs-")
    import atexit
    atexit.register(shutil.rmtree, path, True)
    return path
