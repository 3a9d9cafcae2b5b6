#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/<target>/ from the tests' fixtures.

Run from anywhere; files are named after their content, so running it again
adds nothing twice and keeps what the fuzzer added to the corpora.
"""
import base64
import hashlib
import json
import os
import re
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def seed(target, data):
    if isinstance(data, str):
        data = data.encode()
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
        f.write(data)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def raw_string(path, name):
    match = re.search(name + r'\[\] = R"\((.*?)\)";', read(path), re.S)
    return match.group(1)


# Throwaway certificates and keys made for these seeds only.
PEM = {name: read("fuzz/seed_pem/" + name) for name in ("ec.crt", "ec.key", "ed.crt", "ed.key")}


def b64(text):
    return base64.b64encode(text.encode()).decode()


# ---- small helpers
for text in ["", "eyJhdXRocyI6e319", "YQ==", "YWI=", "YWJj", "Q0VSVA==\n", "a b", "====", "YQ", "\xff"]:
    seed("base64", text)
for text in ["foo", "tab\there", "has`tick", "ctl\n", "bad\xff".encode("latin-1"), "\ufeff", "\ufffd",
             "日本語", "\x1b[31mred\x1b[0m", "é\u2028x", "\U0001F600", "\x7f\x00"]:
    seed("quote", text)
for text in ["v3.6.3", "v1", "v1.2", "v1.2.3-rc.1+build", "v1.2.3-rc.01", "dev", "v01.2.3", "1.2.3",
             "v1.2.3+build.5", "v1.2.3-", "v1.2-rc.1"]:
    seed("version", text)
for stamp in ["2026-01-02T03:04:05Z", "2026-01-02T03:04:05.5+01:00", "0001-01-01T00:00:00Z",
              "9999-12-31T23:59:60Z", "2026-13-02T03:04:05Z", ""]:
    # FuzzedDataProvider takes the three numbers (8 + 5 + 4 bytes) from the end.
    seed("age", stamp.encode() + struct.pack("<q", 123456789012) + bytes([1, 2, 3, 4, 5, 9, 8, 7, 6]))

# ---- the output side (FuzzedDataProvider reads numbers from the end)
for texts in [["NAME", "日本語", "\x1b[31mred\x1b[0m", "two\nlines"], ["a" * 100 + " " + "b" * 10, "x y"],
              ["first_header.1.2", "é", "\u0301\u200b", "\xff"]]:
    body = b"".join(t.encode("utf-8", "surrogateescape") + b"\\" for t in texts)
    for tail in [b"\x01\x02\x03\x02\x01", b"\x03\x03\x01\x04\x10", b"\x00\x00\x00\x00\x00"]:
        seed("table", body + tail)
        seed("emitters", body + tail)

# ---- API answers
SECRET_ITEM = ('{"metadata":{"name":"creds","namespace":"team-a","uid":"6c9a1f0e-0000-4000-8000-000000000001",'
               '"resourceVersion":"1001","generation":3,"creationTimestamp":"2026-01-02T03:04:05Z",'
               '"labels":{"app":"registry"},"annotations":{"note":"a \\"quoted\\" value"},'
               '"managedFields":[{"manager":"kubectl-create","operation":"Update","apiVersion":"v1",'
               '"time":"2026-01-02T03:04:05Z","fieldsType":"FieldsV1","fieldsV1":{"f:data":{".":{},'
               '"f:.dockerconfigjson":{}},"f:type":{}}}]},'
               '"data":{".dockerconfigjson":"eyJhdXRocyI6e319","empty":null},"immutable":true,'
               '"type":"kubernetes.io/dockerconfigjson","apiVersion":"v1","kind":"Secret"}')
EXPORT_ITEM = ('{"apiVersion":"export.zol.dev/v1alpha1","kind":"SecretExport","metadata":{"name":"creds",'
               '"namespace":"team-a","resourceVersion":"7","generation":2},"spec":{"toNamespace":"b",'
               '"toNamespaces":["c","*"]},"status":{"observedGeneration":2,"conditions":[{"type":"ReconcileSucceeded",'
               '"status":"True","reason":"","message":""}],"friendlyDescription":"Reconcile succeeded",'
               '"observedSecretResourceVersion":"1001"}}')
answers = [
    SECRET_ITEM, EXPORT_ITEM, "{}", '{"metadata":null,"data":null,"type":null}',
    '{"metadata":{"labels":{"a":null,"b":"2","a":"1"}},"data":{"k":""}}',
    '{"kind":"SecretList","apiVersion":"v1","metadata":{"resourceVersion":"5","continue":"abc"},"items":['
    + SECRET_ITEM + "," + SECRET_ITEM.replace("creds", "other") + "]}",
    '{"kind":"SecretExportList","apiVersion":"export.zol.dev/v1alpha1","metadata":{},"items":[' + EXPORT_ITEM + "]}",
    '{"kind" : "SecretList", "metadata":{"items":[1,2]},\n "items" : [ {"a":"x\\"]}\\\\","b":[[1],{"c":"[{,"}]} ,\n'
    '\t"s\\"]", 42, null ,[] ,{}\n], "note":"items"}',
    '{"items":[{"data":{"k":"not base64!"}}]}', '[1,2', '"\\ud800"', '{"a":1,}',
]
for answer in answers:
    seed("api_objects", answer)
    for piece in (b"\x00", b"\x03", b"\x07"):
        seed("list_stream", piece + answer.encode())

STATUS = ('{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":"secrets \\"x\\" not found",'
          '"reason":"NotFound","details":{"name":"x","kind":"secrets"},"code":404}')
DISCOVERY = [
    '{"kind":"APIVersions","versions":["v1"]}',
    '{"kind":"APIGroupList","apiVersion":"v1","groups":[{"name":"export.zol.dev","versions":[{"groupVersion":'
    '"export.zol.dev/v1alpha1","version":"v1alpha1"}],"preferredVersion":{"groupVersion":"export.zol.dev/v1alpha1",'
    '"version":"v1alpha1"}}]}',
    '{"kind":"APIResourceList","groupVersion":"v1","resources":[{"name":"secrets","singularName":"secret",'
    '"namespaced":true,"kind":"Secret","verbs":["get","list"]}]}',
    '{"kind":"APIGroupDiscoveryList","apiVersion":"apidiscovery.k8s.io/v2","metadata":{},"items":[{"metadata":'
    '{"name":"export.zol.dev"},"versions":[{"version":"v1alpha1","freshness":"Current","resources":[{"resource":'
    '"secretexports","singularResource":"secretexport","scope":"Namespaced","responseKind":{"group":"export.zol.dev",'
    '"version":"v1alpha1","kind":"SecretExport"},"verbs":["get","list"]}]}]}]}',
]
for body in [STATUS, "404 page not found", "<html>bad gateway</html>", "\xff\xfe"] + DISCOVERY:
    for tail in [b"\x00\x00\x00\x07", b"\x02\x01\x01\x0f", b"\x01\x00\x03\x00", b"\x03\x01\x02\x0b"]:
        seed("server_answers", body.encode("utf-8", "surrogateescape") + tail)

EXEC = [
    {"kind": "ExecCredential", "apiVersion": "client.authentication.k8s.io/v1",
     "status": {"token": "token-from-plugin-123", "expirationTimestamp": "2030-01-01T00:00:00Z"}},
    {"kind": "ExecCredential", "apiVersion": "client.authentication.k8s.io/v1beta1",
     "status": {"clientCertificateData": PEM["ec.crt"], "clientKeyData": PEM["ec.key"]}},
    {"kind": "ExecCredential", "apiVersion": "client.authentication.k8s.io/v1", "status": None},
    {"kind": "Other", "apiVersion": "client.authentication.k8s.io/v1", "status": {"token": "t"}},
]
for answer in EXEC:
    for first in (b"\x01", b"\x00"):
        seed("exec_credential", first + json.dumps(answer).encode())
seed("exec_credential", b"\x01" + b'{"kind":"ExecCredential","status":{"token":"x","expirationTimestamp":"2030-01-01T01:00:00.5+01:00"}}')

PAYLOADS = ["", "{}", '{"other":{}}', '{"auths":{}}', '{"auths":{"a":{},"b":{}}}', '{"auths":{"Reg":{"password":"p"}}}',
            '{"auths":{"r":{"username":"u"}}}', '{"auths":{"r":{"password":"p"}}}', '{"auths":["r"]}',
            '{"auths":null}', '{"auths":{"r":"u:p"}}', '{"auths":{"r":{"username":7,"password":"p"}}}',
            '{"auths":{"r":{"username":"u","password":["hunter2"]}}}',
            '{"auths":{"reg.example:5000":{"username":"u","password":"p\\n","auth":"dTpwCg=="}}}']
for payload in PAYLOADS:
    for first in (b"\x00", b"\x0f", b"\x07", b"\x09"):
        seed("docker_config", first + payload.encode())

# ---- kubeconfig
full = raw_string("src/kube/kubeconfig_test.cc", "kFull")
pem_user = ("apiVersion: v1\nkind: Config\ncurrent-context: c\nclusters:\n- name: c\n  cluster:\n"
            "    server: https://127.0.0.1:6443\n    certificate-authority-data: " + b64(PEM["ec.crt"]) +
            "\nusers:\n- name: u\n  user:\n    client-certificate-data: " + b64(PEM["ec.crt"]) +
            "\n    client-key-data: " + b64(PEM["ec.key"]) + "\n- name: ed\n  user:\n"
            "    client-certificate-data: " + b64(PEM["ed.crt"]) + "\n    client-key-data: " + b64(PEM["ed.key"]) +
            "\ncontexts:\n- name: c\n  context: {cluster: c, user: u, namespace: team-a}\n")
small = "clusters:\n- name: c\n  cluster: {server: 'https://h'}\ncurrent-context: x\n"
as_json = json.dumps({"apiVersion": "v1", "kind": "Config", "clusters": [{"name": "j", "cluster": {"server": "https://j"}}],
                      "contexts": [{"name": "j", "context": {"cluster": "j", "user": "j"}}], "current-context": "j",
                      "users": [{"name": "j", "user": {"token": "abc"}}]})
for doc in [full, pem_user, small, as_json, "", "clusters: [\n", "a: &x [*x]\n"]:
    seed("kubeconfig", doc)
for first, later in [(full, small), (small, full), (pem_user, as_json), ("", full)]:
    seed("kubeconfig", first + "\0" + later)

# ---- the command line
LINES = [
    [], ["--help"], ["version"], ["info"], ["describe"], ["registry"], ["registry", "--help"],
    ["registry", "add", "--help"], ["registry", "add", "creds", "--server", "r.example.com", "--username", "u",
                                    "--password", "hunter2hunter2", "--export-to-all-namespaces", "-y"],
    ["registry", "add", "creds", "--server", "r", "--username", "u", "--password-env-var", "PW"],
    ["registry", "add", "creds", "--server", "r", "--username", "u", "--password-file", "missing"],
    ["registry", "add", "creds", "--password-stdin", "--password", "x"],
    ["registry", "update", "creds", "--username", "new", "--export-to-all-namespaces=false"],
    ["registry", "delete", "creds", "-y", "-n", "team-a"], ["registry", "list", "-A", "-o", "json"],
    ["registry", "list", "-o", "yaml", "--kubeconfig", "nowhere"], ["registry", "list", "--verbose", "x"],
    ["registry", "lst"], ["registry", "add"], ["completion", "bash"], ["__complete", "registry", "add", "--"],
    ["__complete", "registry", "delete", ""], ["generate-docs", "--docs-dir", "."], ["lint"], ["post-install"],
    ["registry", "add", "a", "b", "--server=r", "--username=u", "--password=pw"], ["--verbose=9", "registry", "-h"],
]
for line in LINES:
    seed("cli", "\0".join(line))
