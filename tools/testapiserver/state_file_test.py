"""Tests of --state-dir: the server's objects outlive the server.

Each test starts server.py as a child process (plain HTTP, so requests act as
the admin without credentials), waits for its ready line and stops it by PID.
Run: python3 -I -S tools/testapiserver/state_file_test.py
"""

import base64
import http.client
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "server.py")
DOCKER_CONFIG = {"auths": {"r.example.com": {"username": "u", "password": "not-shown",
                                             "auth": base64.b64encode(b"u:not-shown").decode()}}}
SECRET = {"apiVersion": "v1", "kind": "Secret", "metadata": {"name": "creds"},
          "type": "kubernetes.io/dockerconfigjson",
          "data": {".dockerconfigjson": base64.b64encode(json.dumps(DOCKER_CONFIG).encode()).decode()}}
EXPORT = {"apiVersion": "export.zol.dev/v1alpha1", "kind": "SecretExport",
          "metadata": {"name": "creds"}, "spec": {"toNamespaces": ["*"]}}
SECRETS = "/api/v1/namespaces/default/secrets"
EXPORTS = "/apis/export.zol.dev/v1alpha1/namespaces/default/secretexports"


class Server:
    """One server process; a failed start keeps its exit code and standard error."""

    def __init__(self, work, *args):
        self.process = subprocess.Popen(
            [sys.executable, "-I", "-S", SERVER, "--plain-http", "--cert-dir",
             os.path.join(work, "certs")] + list(args),
            cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.process.stdout.readline()
        self.ready = json.loads(line) if line else None
        if self.ready is None:
            self.exit_code = self.process.wait()
            self.error = self.process.stderr.read().decode()

    def call(self, method, path, doc=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.ready["port"])
        kind = "application/merge-patch+json" if method == "PATCH" else "application/json"
        try:
            body = json.dumps(doc) if doc is not None else None
            connection.request(method, path, body, {"Content-Type": kind})
            answer = connection.getresponse()
            return answer.status, json.loads(answer.read())
        finally:
            connection.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class StateDirTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="testapiserver-state-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.state_dir = os.path.join(self.work, "state")
        self.state_file = os.path.join(self.state_dir, "state.json")

    def start(self, *args):
        server = Server(self.work, *args)
        self.addCleanup(server.stop)
        return server

    def start_with_state(self):
        server = self.start("--state-dir", self.state_dir)
        self.assertIsNotNone(server.ready, getattr(server, "error", ""))
        return server

    def saved_resource_version(self):
        with open(self.state_file, encoding="utf-8") as f:
            return json.load(f)["resourceVersion"]

    def test_objects_survive_a_restart(self):
        first = self.start_with_state()
        writes = [("POST", SECRETS, SECRET),
                  ("POST", EXPORTS, EXPORT),
                  ("PATCH", SECRETS + "/creds", {"metadata": {"labels": {"team": "a"}}}),
                  ("POST", "/api/v1/namespaces", {"metadata": {"name": "gone"}}),
                  ("DELETE", "/api/v1/namespaces/gone", None)]
        for method, path, doc in writes:
            status, answer = first.call(method, path, doc)
            self.assertIn(status, (200, 201), answer)
            # Saved at once: the file already holds this write.
            self.assertEqual(int(answer["metadata"]["resourceVersion"]),
                             self.saved_resource_version(), method + " " + path)
        _, secret = first.call("GET", SECRETS + "/creds")
        _, export = first.call("GET", EXPORTS + "/creds")
        _, before = first.call("GET", "/api/v1/namespaces")
        first.stop()

        second = self.start_with_state()
        self.assertEqual(first.ready["port"], second.ready["port"])
        self.assertEqual((200, secret), second.call("GET", SECRETS + "/creds"))
        self.assertEqual((200, export), second.call("GET", EXPORTS + "/creds"))
        _, after = second.call("GET", "/api/v1/namespaces")
        self.assertEqual(before["items"], after["items"])
        self.assertEqual(before["metadata"]["resourceVersion"], after["metadata"]["resourceVersion"])
        status, newer = second.call("POST", SECRETS, dict(SECRET, metadata={"name": "newer"}))
        self.assertEqual(201, status, newer)
        self.assertGreater(int(newer["metadata"]["resourceVersion"]),
                           int(before["metadata"]["resourceVersion"]))

    def test_state_is_private_to_its_owner(self):
        server = self.start_with_state()
        self.assertEqual(201, server.call("POST", SECRETS, SECRET)[0])
        self.assertEqual(0o600, stat.S_IMODE(os.stat(self.state_file).st_mode))
        self.assertEqual(0o700, stat.S_IMODE(os.stat(self.state_dir).st_mode))
        self.assertEqual(["state.json", "state.lock"], sorted(os.listdir(self.state_dir)))

    def test_unreadable_state_stops_the_start_and_is_kept(self):
        good = self.start_with_state()
        good.stop()
        with open(self.state_file, encoding="utf-8") as f:
            saved = json.load(f)
        cases = {
            "not JSON": "{\"format\": 1, \"objects\": [",
            "objects not a list": json.dumps(dict(saved, objects={})),
            "unknown kind": json.dumps(dict(saved, objects=saved["objects"] + [
                {"apiVersion": "v1", "kind": "Pod", "metadata": {"name": "p"}}])),
            "secret in a missing namespace": json.dumps(dict(saved, objects=saved["objects"] + [
                dict(SECRET, metadata={"name": "s", "namespace": "nowhere", "uid": "u",
                                       "resourceVersion": "1"})])),
        }
        for case, text in cases.items():
            with self.subTest(case):
                with open(self.state_file, "w", encoding="utf-8") as f:
                    f.write(text)
                server = self.start("--state-dir", self.state_dir)
                self.assertIsNone(server.ready)
                self.assertEqual(1, server.exit_code)
                self.assertIn("the state file '%s' is corrupt (" % self.state_file, server.error)
                with open(self.state_file, encoding="utf-8") as f:
                    self.assertEqual(text, f.read())

    def test_second_server_on_the_same_folder_is_turned_away(self):
        self.start_with_state()
        second = self.start("--state-dir", self.state_dir)
        self.assertIsNone(second.ready)
        self.assertEqual("testapiserver: the state folder '%s' is in use by another test API "
                         "server\n" % self.state_dir, second.error)

    def test_write_that_cannot_be_saved_is_refused_and_undone(self):
        server = self.start_with_state()
        shutil.rmtree(self.state_dir)
        status, answer = server.call("POST", SECRETS, SECRET)
        self.assertEqual(500, status)
        self.assertIn("the server could not save its state", answer["message"])
        self.assertEqual(404, server.call("GET", SECRETS + "/creds")[0])

    def test_without_state_dir_nothing_is_written_or_kept(self):
        server = self.start()
        self.assertEqual(201, server.call("POST", SECRETS, SECRET)[0])
        server.stop()
        self.assertEqual(["certs"], os.listdir(self.work))
        again = self.start()
        self.assertEqual(404, again.call("GET", SECRETS + "/creds")[0])


if __name__ == "__main__":
    unittest.main()
