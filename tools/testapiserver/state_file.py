"""Keeps the server's objects in a folder between runs (--state-dir).

The folder holds state.json: every stored object (namespaces, secrets and
secretexports, with their uids and resourceVersions), the resourceVersion
counter and the port the server last listened on. It is read at start and
written again after every write that changed something: the new content goes
to a temporary file in the same folder, is flushed to disk and renamed over
the old file, so a crash leaves either the old or the new state and never a
mix. The file holds Secrets, so it is private to its owner (mode 0600, the
folder 0700).

A missing file is a fresh start. A file that cannot be read back is an error
that names it: the server refuses to start rather than drop the user's
objects. One server at a time may use a folder; a lock held for the server's
lifetime turns a second one away.
"""

import fcntl
import json
import os
import tempfile

FORMAT = 1
FILE_NAME = "state.json"
LOCK_NAME = "state.lock"
_TEMP_PREFIX = ".state-"
_TEMP_SUFFIX = ".tmp"


class StateError(Exception):
    pass


class StateFile:
    def __init__(self, directory):
        self.directory = os.path.abspath(directory)
        self.path = os.path.join(self.directory, FILE_NAME)
        try:
            os.makedirs(self.directory, mode=0o700, exist_ok=True)
            self._lock = os.open(os.path.join(self.directory, LOCK_NAME),
                                 os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        except OSError as exc:
            raise StateError("cannot use the state folder '%s': %s" % (
                self.directory, exc.strerror or exc))
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(self._lock)
            raise StateError("the state folder '%s' is in use by another test API server" %
                             self.directory)
        self._remove_leftovers()
        self.saved = self._read()
        self.port = 0

    def saved_port(self):
        """The port of the previous run, or 0."""
        return self.saved["port"] if self.saved else 0

    def attach(self, store, port):
        """Fills the store from the file (or writes the store's fresh content
        to a new file), then saves after every write to the store."""
        self.port = port
        if self.saved is not None:
            try:
                store.restore(self.saved)
            except ValueError as exc:
                raise self._corrupt(str(exc))
        current = store.snapshot()
        try:
            self.save(current)
        except OSError as exc:
            raise StateError("cannot write the state file '%s': %s" % (self.path, exc))
        store.persist_with(self.save, current)

    def save(self, snapshot):
        doc = {"format": FORMAT, "port": self.port,
               "resourceVersion": snapshot["resourceVersion"], "objects": snapshot["objects"]}
        data = (json.dumps(doc, indent=1) + "\n").encode("utf-8")
        # mkstemp creates the file with mode 0600.
        fd, temp = tempfile.mkstemp(prefix=_TEMP_PREFIX, suffix=_TEMP_SUFFIX, dir=self.directory)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
            os.replace(temp, self.path)
        except BaseException:
            try:
                os.unlink(temp)
            except OSError:
                pass
            raise
        folder = os.open(self.directory, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(folder)  # makes the rename itself durable
        finally:
            os.close(folder)

    # -- internals ---------------------------------------------------------

    def _corrupt(self, detail):
        return StateError("the state file '%s' is corrupt (%s); move it away or delete it to "
                          "start afresh" % (self.path, detail))

    def _remove_leftovers(self):
        # Temporary files of a server that ended while saving; we hold the lock.
        for name in os.listdir(self.directory):
            if name.startswith(_TEMP_PREFIX) and name.endswith(_TEMP_SUFFIX):
                try:
                    os.unlink(os.path.join(self.directory, name))
                except OSError:
                    pass

    def _read(self):
        try:
            with open(self.path, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return None
        except OSError as exc:
            raise StateError("cannot read the state file '%s': %s" % (self.path, exc.strerror or exc))
        try:
            doc = json.loads(raw.decode("utf-8"))
        except ValueError as exc:  # UnicodeDecodeError is a ValueError too
            raise self._corrupt("not JSON: %s" % exc)
        if not isinstance(doc, dict):
            raise self._corrupt("not a JSON object")
        if doc.get("format") != FORMAT:
            raise self._corrupt("format %s, where this server reads %d" % (
                json.dumps(doc.get("format")), FORMAT))
        port = doc.get("port")
        if not isinstance(port, int) or isinstance(port, bool) or not 0 <= port <= 65535:
            raise self._corrupt("port is not a port number")
        return doc
