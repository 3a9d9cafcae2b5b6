"""The in-memory object store with the semantics of a real API server.

Objects are kept per resource, keyed by (namespace, name). Every write takes
the next value of one global resourceVersion counter. The store checks what
the real server checks for the resources it serves (names, namespaces,
optimistic concurrency, dockerconfigjson payloads, custom resource schema)
and answers with the same Status errors. Safe across threads: every
operation runs under one lock.

A store can be given a save function (persist_with): it is called under the
lock after every write that changed something, with a snapshot of the whole
content. When saving fails the write is undone and answered as an internal
error, so what a client was told has happened is always what was saved.
"""

import base64
import binascii
import copy
import json
import re
import threading
import time
import uuid

import go_json
import selection as sel
import statuses as st
from statuses import go_quote

DOCKER_CONFIG_JSON = "kubernetes.io/dockerconfigjson"
MAX_SECRET_BYTES = 1024 * 1024

_SUBDOMAIN = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$")
_LABEL = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?$")
_DATA_KEY = re.compile(r"^[-._a-zA-Z0-9]+$")

SUBDOMAIN_MSG = ("a lowercase RFC 1123 subdomain must consist of lower case alphanumeric characters, "
                 "'-' or '.', and must start and end with an alphanumeric character (e.g. "
                 "'example.com', regex used for validation is "
                 "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')")
LABEL_MSG = ("a lowercase RFC 1123 label must consist of lower case alphanumeric characters or '-', "
             "and must start and end with an alphanumeric character (e.g. 'my-name',  or "
             "'123-abc', regex used for validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?')")
DATA_KEY_MSG = ("a valid config key must consist of alphanumeric characters, '-', '_' or '.' (e.g. "
                "'key.name',  or 'KEY_NAME',  or 'key-name', regex used for validation is "
                "'[-._a-zA-Z0-9]+')")

_TOP_ORDER = ["kind", "apiVersion", "metadata", "immutable", "data", "stringData", "type", "spec",
              "status"]
_META_ORDER = ["name", "generateName", "namespace", "selfLink", "uid", "resourceVersion",
               "generation", "creationTimestamp", "deletionTimestamp",
               "deletionGracePeriodSeconds", "labels", "annotations", "ownerReferences",
               "finalizers", "managedFields"]
_META_KNOWN = set(_META_ORDER)
_TOP_KNOWN = {
    "Secret": {"kind", "apiVersion", "metadata", "immutable", "data", "stringData", "type"},
    "Namespace": {"kind", "apiVersion", "metadata", "spec", "status"},
}
_SYSTEM_META = ("uid", "resourceVersion", "generation", "creationTimestamp", "deletionTimestamp",
                "deletionGracePeriodSeconds", "managedFields", "selfLink")


def now_text(clock=time.time):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(clock()))


def _ordered(keys, obj):
    out = {k: obj[k] for k in keys if k in obj}
    out.update((k, v) for k, v in obj.items() if k not in out)
    return out


def _sorted_deep(value):
    if isinstance(value, dict):
        return {k: _sorted_deep(value[k]) for k in sorted(value)}
    if isinstance(value, list):
        return [_sorted_deep(v) for v in value]
    return value


def render(resource, obj):
    """The object with its keys in the order the real server writes them."""
    if resource.custom:
        return _sorted_deep(obj)
    out = _ordered(_TOP_ORDER, obj)
    meta = dict(out.get("metadata") or {})
    for key in ("labels", "annotations"):
        if isinstance(meta.get(key), dict):
            meta[key] = {k: meta[key][k] for k in sorted(meta[key])}
    out["metadata"] = _ordered(_META_ORDER, meta)
    if isinstance(out.get("data"), dict):
        out["data"] = {k: out["data"][k] for k in sorted(out["data"])}
    return out


def _fields_v1(obj):
    """A FieldsV1 set naming the fields of the object a manager wrote."""
    def walk(value):
        if isinstance(value, dict):
            node = {".": {}} if value else {}
            for k, v in value.items():
                node["f:" + k] = walk(v)
            return node
        return {}
    out = {}
    for key, value in obj.items():
        if key in ("kind", "apiVersion"):
            continue
        if key == "metadata":
            meta = {}
            for mk in ("labels", "annotations", "finalizers"):
                if value.get(mk):
                    meta["f:" + mk] = walk(value[mk])
            if meta:
                out["f:metadata"] = meta
            continue
        out["f:" + key] = walk(value)
    return out


def _go_type(value):
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, (int, float)):
        return "number"
    if isinstance(value, str):
        return "string"
    if isinstance(value, list):
        return "array"
    return "object"


def _decode_base64(value):
    """Decodes standard padded base64 like Go; returns (bytes, None) or (None, byte offset)."""
    if not isinstance(value, str):
        return None, 0
    alphabet = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    for i, ch in enumerate(value):
        if ch not in alphabet and ch != "=":
            return None, i
    try:
        return base64.b64decode(value, validate=True), None
    except (binascii.Error, ValueError):
        first_pad = value.find("=")
        return None, (first_pad if first_pad >= 0 else len(value) - len(value) % 4)


class Store:
    def __init__(self, resources, clock=time.time):
        self.resources = {(r.group, r.plural): r for r in resources}
        self.by_kind = {(r.api_version, r.kind): r for r in resources}
        self.lock = threading.RLock()
        self.clock = clock
        self.namespaces_resource = self.resources[("", "namespaces")]
        self._save = None
        self._saved = None
        self.reset([])

    # -- administration ---------------------------------------------------------

    def reset(self, namespaces):
        with self.lock:
            self.rv = 1000
            self.objects = {key: {} for key in self.resources}
            for ns in namespaces:
                self._ensure_namespace(ns)
            self._persist()

    def _next_rv(self):
        self.rv += 1
        return str(self.rv)

    def _ensure_namespace(self, name):
        table = self.objects[("", "namespaces")]
        if ("", name) in table:
            return
        obj = {"kind": "Namespace", "apiVersion": "v1",
               "metadata": {"name": name, "labels": {"kubernetes.io/metadata.name": name}},
               "spec": {"finalizers": ["kubernetes"]}, "status": {"phase": "Active"}}
        self._stamp_new(self.namespaces_resource, obj, "kube-apiserver")
        table[("", name)] = obj

    def _stamp_new(self, resource, obj, manager):
        meta = obj["metadata"]
        meta.setdefault("uid", str(uuid.uuid4()))
        meta["resourceVersion"] = self._next_rv()
        meta["creationTimestamp"] = meta.get("creationTimestamp") or now_text(self.clock)
        if resource.custom:
            meta.setdefault("generation", 1)
        meta["managedFields"] = [self._managed_entry(resource, obj, manager)]

    def _managed_entry(self, resource, obj, manager):
        return {"manager": manager, "operation": "Update", "apiVersion": resource.api_version,
                "time": now_text(self.clock), "fieldsType": "FieldsV1",
                "fieldsV1": _fields_v1(obj)}

    def resource_for(self, api_version, kind):
        return self.by_kind.get((api_version, kind))

    def preload(self, obj):
        """Stores an object as given, without validation (for odd fixtures).
        Missing namespaces are created. Returns the stored object."""
        with self.lock:
            resource = self.resource_for(obj.get("apiVersion", ""), obj.get("kind", ""))
            if resource is None:
                raise ValueError("unknown kind %s %s" % (obj.get("apiVersion"), obj.get("kind")))
            obj = copy.deepcopy(obj)
            meta = obj.setdefault("metadata", {})
            if "name" not in meta:
                raise ValueError("fixture object without metadata.name")
            if resource.namespaced:
                meta.setdefault("namespace", "default")
                self._ensure_namespace(meta["namespace"])
            else:
                meta.pop("namespace", None)
            if resource.plural == "namespaces":
                obj.setdefault("spec", {"finalizers": ["kubernetes"]})
                obj.setdefault("status", {"phase": "Active"})
                meta.setdefault("labels", {"kubernetes.io/metadata.name": meta["name"]})
            managed = meta.get("managedFields")
            self._stamp_new(resource, obj, "fixture")
            if managed:
                meta["managedFields"] = managed
            self.objects[(resource.group, resource.plural)][(meta.get("namespace", ""), meta["name"])] = obj
            self._persist()
            return copy.deepcopy(obj)

    def dump(self):
        with self.lock:
            out = []
            for (group, plural), table in self.objects.items():
                resource = self.resources[(group, plural)]
                for key in sorted(table):
                    out.append(render(resource, copy.deepcopy(table[key])))
            return out

    # -- persistence -----------------------------------------------------------

    def snapshot(self):
        """The whole content as plain JSON data: the resourceVersion counter and
        every stored object (copies)."""
        with self.lock:
            objects = []
            for table in self.objects.values():
                objects.extend(copy.deepcopy(table[key]) for key in sorted(table))
            return {"resourceVersion": self.rv, "objects": objects}

    def restore(self, snapshot):
        """Replaces the whole content with a snapshot. Raises ValueError naming
        the first problem, and then leaves the content as it was."""
        if not isinstance(snapshot, dict):
            raise ValueError("not a JSON object")
        rv = snapshot.get("resourceVersion")
        if not isinstance(rv, int) or isinstance(rv, bool) or rv < 0:
            raise ValueError("resourceVersion is not a whole number")
        objects = snapshot.get("objects")
        if not isinstance(objects, list):
            raise ValueError("objects is not a list")
        tables = {key: {} for key in self.resources}
        origin = {}
        for i, obj in enumerate(objects):
            where = "objects[%d]" % i
            if not isinstance(obj, dict) or not isinstance(obj.get("metadata"), dict):
                raise ValueError("%s is not an object with metadata" % where)
            resource = self.resource_for(obj.get("apiVersion"), obj.get("kind"))
            if resource is None:
                raise ValueError("%s has kind %s of %s, which this server does not serve" % (
                    where, go_quote(str(obj.get("kind"))), go_quote(str(obj.get("apiVersion")))))
            meta = obj["metadata"]
            name = meta.get("name")
            namespace = meta.get("namespace") if resource.namespaced else ""
            object_rv = meta.get("resourceVersion")
            if not isinstance(name, str) or not name:
                raise ValueError("%s has no metadata.name" % where)
            if not isinstance(namespace, str) or (resource.namespaced and not namespace):
                raise ValueError("%s has no metadata.namespace" % where)
            if not isinstance(meta.get("uid"), str) or not meta["uid"]:
                raise ValueError("%s has no metadata.uid" % where)
            if not isinstance(object_rv, str) or not object_rv.isdigit():
                raise ValueError("%s has no numeric metadata.resourceVersion" % where)
            table = tables[(resource.group, resource.plural)]
            if (namespace, name) in table:
                raise ValueError("%s repeats %s %s" % (where, resource.kind, go_quote(name)))
            table[(namespace, name)] = copy.deepcopy(obj)
            origin[(resource.group, resource.plural, namespace, name)] = where
            rv = max(rv, int(object_rv))
        namespaces = tables[("", "namespaces")]
        for (group, plural, namespace, name), where in origin.items():
            if namespace and ("", namespace) not in namespaces:
                raise ValueError("%s is in namespace %s, which is missing" % (where, go_quote(namespace)))
        with self.lock:
            self.objects = tables
            self.rv = rv

    def persist_with(self, save, saved):
        """From now on calls save(snapshot) after every write; saved is the
        snapshot already saved, to go back to when a later save fails."""
        with self.lock:
            self._save = save
            self._saved = saved

    def _persist(self):
        """Saves after a write (under the lock); undoes the write when that fails."""
        if self._save is None:
            return
        current = self.snapshot()
        try:
            self._save(current)
        except OSError as exc:
            self.restore(self._saved)
            raise st.internal("the server could not save its state: %s" % exc)
        self._saved = current

    # -- reads ---------------------------------------------------------------

    def get(self, resource, namespace, name):
        with self.lock:
            obj = self.objects[(resource.group, resource.plural)].get((namespace or "", name))
            if obj is None:
                raise st.not_found(resource, name)
            return copy.deepcopy(obj)

    def list(self, resource, namespace, field_terms=(), label_preds=()):
        """Items of the namespace (or all, when namespace is None), sorted by
        namespace then name, and the list's resourceVersion."""
        with self.lock:
            table = self.objects[(resource.group, resource.plural)]
            items = []
            for (ns, name) in sorted(table):
                if namespace is not None and resource.namespaced and ns != namespace:
                    continue
                obj = table[(ns, name)]
                if sel.fields_match(obj, field_terms) and sel.labels_match(obj, label_preds):
                    items.append(copy.deepcopy(obj))
            return items, str(self.rv)

    # -- writes --------------------------------------------------------------

    def create(self, resource, namespace, body, manager, dry_run=False, warnings=None,
               field_validation="Warn"):
        with self.lock:
            obj = self._decode_body(resource, body, field_validation, warnings)
            meta = obj["metadata"]
            if resource.namespaced:
                if meta.get("namespace") and meta["namespace"] != namespace:
                    raise st.bad_request("the namespace of the provided object does not match "
                                         "the namespace sent on the request")
                meta["namespace"] = namespace
            else:
                meta.pop("namespace", None)
            if not meta.get("name") and meta.get("generateName"):
                meta["name"] = meta["generateName"] + uuid.uuid4().hex[:5]
            for key in _SYSTEM_META:
                if key != "resourceVersion":
                    meta.pop(key, None)
            if meta.get("resourceVersion"):
                raise st.internal("resourceVersion should not be set on objects to be created")
            meta.pop("resourceVersion", None)
            self._prepare(resource, obj, None)
            if resource.namespaced:
                ns_obj = self.objects[("", "namespaces")].get(("", namespace))
                if ns_obj is None:
                    raise st.namespace_not_found(namespace)
                if ns_obj.get("status", {}).get("phase") == "Terminating":
                    raise st.forbidden_text(resource, meta["name"],
                                            "unable to create new content in namespace %s because "
                                            "it is being terminated" % namespace)
            key = ((namespace or "") if resource.namespaced else "", meta["name"])
            table = self.objects[(resource.group, resource.plural)]
            if key in table:
                raise st.already_exists(resource, meta["name"])
            if resource.custom and resource.has_status():
                obj.pop("status", None)
            if resource.plural == "namespaces":
                meta.setdefault("labels", {})["kubernetes.io/metadata.name"] = meta["name"]
                obj["spec"] = {"finalizers": ["kubernetes"]}
                obj["status"] = {"phase": "Active"}
            self._stamp_new(resource, obj, manager)
            if dry_run:
                self.rv -= 1
            else:
                table[key] = obj
                self._persist()
            return copy.deepcopy(obj)

    def update(self, resource, namespace, name, body, manager, dry_run=False, subresource=None,
               warnings=None, field_validation="Warn"):
        with self.lock:
            obj = self._decode_body(resource, body, field_validation, warnings)
            meta = obj["metadata"]
            if meta.get("name") != name:
                raise st.bad_request("the name of the object (%s) does not match the name on "
                                     "the URL (%s)" % (meta.get("name", ""), name))
            if resource.namespaced:
                if meta.get("namespace") and meta["namespace"] != namespace:
                    raise st.bad_request("the namespace of the provided object does not match "
                                         "the namespace sent on the request")
                meta["namespace"] = namespace
            table = self.objects[(resource.group, resource.plural)]
            key = (namespace or "", name)
            current = table.get(key)
            if current is None:
                raise st.not_found(resource, name)
            sent_rv = meta.get("resourceVersion", "")
            if not sent_rv and resource.custom:
                raise st.invalid_qualified_resource(resource, name, [st.FieldError(
                    "metadata.resourceVersion", "FieldValueInvalid",
                    "Invalid value: 0x0: must be specified for an update")])
            if sent_rv and sent_rv != current["metadata"]["resourceVersion"]:
                raise st.stale(resource, name)
            if meta.get("uid") and meta["uid"] != current["metadata"]["uid"]:
                raise st.conflict(resource, name, "Precondition failed: UID in precondition: %s, "
                                  "UID in object meta: %s" % (meta["uid"], current["metadata"]["uid"]))
            merged = self._merge_update(resource, current, obj, subresource)
            self._prepare(resource, merged, current)
            if _same(merged, current):
                return copy.deepcopy(current)
            if resource.custom and _spec_of(merged) != _spec_of(current):
                merged["metadata"]["generation"] = current["metadata"].get("generation", 1) + 1
            merged["metadata"]["resourceVersion"] = str(self.rv + 1)
            merged["metadata"]["managedFields"] = self._update_managed(resource, current, merged, manager)
            if not dry_run:
                self.rv += 1
                if merged["metadata"].get("deletionTimestamp") and not merged["metadata"].get("finalizers"):
                    del table[key]
                else:
                    table[key] = merged
                self._persist()
            return copy.deepcopy(merged)

    def patch(self, resource, namespace, name, patch_doc, manager, dry_run=False, subresource=None):
        with self.lock:
            current = self.get(resource, namespace, name)
            if not isinstance(patch_doc, dict):
                raise st.bad_request("json: cannot unmarshal %s into Go value of type "
                                     "map[string]interface {}" % _go_type(patch_doc))
            patched = _merge_patch(current, patch_doc)
            patched.setdefault("metadata", {})["resourceVersion"] = patch_doc.get(
                "metadata", {}).get("resourceVersion") or current["metadata"]["resourceVersion"]
            return self.update(resource, namespace, name, patched, manager, dry_run, subresource)

    def delete(self, resource, namespace, name, options, dry_run=False):
        """Returns (HTTP code, body)."""
        with self.lock:
            table = self.objects[(resource.group, resource.plural)]
            key = (namespace or "", name)
            current = table.get(key)
            if current is None:
                raise st.not_found(resource, name)
            pre = (options or {}).get("preconditions") or {}
            meta = current["metadata"]
            if pre.get("uid") and pre["uid"] != meta["uid"]:
                raise st.conflict(resource, name, "Precondition failed: UID in precondition: %s, "
                                  "UID in object meta: %s" % (pre["uid"], meta["uid"]))
            if pre.get("resourceVersion") and pre["resourceVersion"] != meta["resourceVersion"]:
                raise st.conflict(resource, name, "Precondition failed: ResourceVersion in "
                                  "precondition: %s, ResourceVersion in object meta: %s" % (
                                      pre["resourceVersion"], meta["resourceVersion"]))
            if resource.plural == "namespaces":
                gone = copy.deepcopy(current)
                gone["metadata"]["deletionTimestamp"] = now_text(self.clock)
                gone["status"] = {"phase": "Terminating"}
                if not dry_run:
                    self.rv += 1
                    gone["metadata"]["resourceVersion"] = str(self.rv)
                    for (group, plural), objs in self.objects.items():
                        if self.resources[(group, plural)].namespaced:
                            for k in [k for k in objs if k[0] == name]:
                                del objs[k]
                    del table[key]
                    self._persist()
                return 200, gone
            if meta.get("finalizers"):
                pending = copy.deepcopy(current)
                pending["metadata"].setdefault("deletionTimestamp", now_text(self.clock))
                pending["metadata"].setdefault("deletionGracePeriodSeconds", 0)
                if not dry_run:
                    self.rv += 1
                    pending["metadata"]["resourceVersion"] = str(self.rv)
                    table[key] = pending
                    self._persist()
                return 202, copy.deepcopy(pending)
            if not dry_run:
                self.rv += 1
                del table[key]
                self._persist()
            if resource.custom:
                return 200, copy.deepcopy(current)
            return 200, st.success(st.details(name=name, group=resource.group, kind=resource.plural,
                                              uid=meta["uid"]))

    # -- checks --------------------------------------------------------------

    def _decode_body(self, resource, body, field_validation, warnings):
        if isinstance(body, (bytes, str)):
            problem = go_json.syntax_error(body)
            if problem:
                raise st.bad_request("%s in version %s cannot be handled as a %s: %s" % (
                    resource.kind, go_quote(resource.version), resource.kind, problem))
            obj = json.loads(body.decode("utf-8", errors="replace") if isinstance(body, bytes) else body)
        else:
            obj = copy.deepcopy(body)
        if not isinstance(obj, dict):
            raise st.bad_request("%s in version %s cannot be handled as a %s: json: cannot "
                                 "unmarshal %s into Go value of type struct" % (
                                     resource.kind, go_quote(resource.version), resource.kind,
                                     _go_type(obj)))
        if obj.get("apiVersion") and obj["apiVersion"] != resource.api_version:
            raise st.bad_request("the API version in the data (%s) does not match the expected "
                                 "API version (%s)" % (obj["apiVersion"], resource.api_version))
        if obj.get("kind") and obj["kind"] != resource.kind:
            raise st.bad_request("%s in version %s cannot be handled as a %s: no kind %s is "
                                 "registered for version %s" % (
                                     resource.kind, go_quote(resource.version), resource.kind,
                                     go_quote(obj["kind"]), go_quote(resource.api_version)))
        obj["apiVersion"] = resource.api_version
        obj["kind"] = resource.kind
        if not isinstance(obj.get("metadata", {}), dict):
            raise st.bad_request("%s in version %s cannot be handled as a %s: metadata must be "
                                 "an object" % (resource.kind, go_quote(resource.version), resource.kind))
        obj.setdefault("metadata", {})
        self._unknown_fields(resource, obj, field_validation, warnings)
        return obj

    def _unknown_fields(self, resource, obj, field_validation, warnings):
        unknown = [k for k in obj["metadata"] if k not in _META_KNOWN]
        unknown = ["metadata." + k for k in unknown]
        if resource.custom:
            unknown += [k for k in obj if k not in ("kind", "apiVersion", "metadata", "spec", "status")]
            spec_fields = obj.get("spec")
            if isinstance(spec_fields, dict):
                unknown += ["spec." + k for k in spec_fields if k not in ("toNamespace", "toNamespaces")]
        else:
            known = _TOP_KNOWN.get(resource.kind, set())
            unknown += [k for k in obj if k not in known]
        if not unknown or field_validation == "Ignore":
            return
        if field_validation == "Strict":
            raise st.bad_request("%s in version %s cannot be handled as a %s: strict decoding "
                                 "error: %s" % (resource.kind, go_quote(resource.version), resource.kind,
                                                ", ".join("unknown field %s" % go_quote(u) for u in unknown)))
        if warnings is not None:
            warnings.extend("unknown field %s" % go_quote(u) for u in unknown)
        for path in unknown:
            parts = path.split(".")
            target = obj
            for part in parts[:-1]:
                target = target.get(part, {})
            target.pop(parts[-1], None)

    def _prepare(self, resource, obj, current):
        """Normalises and validates an object about to be stored."""
        meta = obj["metadata"]
        name = meta.get("name", "")
        errors = []
        if not name:
            errors.append(st.required("metadata.name", "name or generateName is required"))
        elif resource.plural == "namespaces":
            if len(name) > 63:
                errors.append(st.invalid_value("metadata.name", go_quote(name),
                                               "must be no more than 63 characters"))
            elif not _LABEL.match(name):
                errors.append(st.invalid_value("metadata.name", go_quote(name), LABEL_MSG))
        elif len(name) > 253 or not _SUBDOMAIN.match(name):
            detail = "must be no more than 253 characters" if len(name) > 253 else SUBDOMAIN_MSG
            errors.append(st.invalid_value("metadata.name", go_quote(name), detail))
        if resource.kind == "Secret":
            self._prepare_secret(obj, current, errors)
        elif resource.custom:
            self._check_export_schema(obj, errors)
        if errors:
            raise st.invalid(resource, name, errors)

    def _prepare_secret(self, obj, current, errors):
        data = obj.get("data") or {}
        if not isinstance(data, dict):
            raise st.bad_request("Secret in version \"v1\" cannot be handled as a Secret: json: "
                                 "cannot unmarshal %s into Go struct field Secret.data of type "
                                 "map[string][]uint8" % _go_type(data))
        decoded = {}
        for key, value in data.items():
            raw, bad_at = _decode_base64(value)
            if raw is None:
                raise st.bad_request("Secret in version \"v1\" cannot be handled as a Secret: "
                                     "illegal base64 data at input byte %d" % bad_at)
            decoded[key] = raw
        string_data = obj.pop("stringData", None) or {}
        for key, value in string_data.items():
            decoded[key] = str(value).encode("utf-8")
            data[key] = base64.b64encode(decoded[key]).decode("ascii")
        if data or "data" in obj:
            obj["data"] = data
        obj["type"] = obj.get("type") or "Opaque"
        for key in decoded:
            if not _DATA_KEY.match(key):
                errors.append(st.invalid_value("data[%s]" % key, go_quote(key), DATA_KEY_MSG))
        if sum(len(v) for v in decoded.values()) > MAX_SECRET_BYTES:
            errors.append(st.too_long("data", MAX_SECRET_BYTES))
        if obj["type"] == DOCKER_CONFIG_JSON:
            key = "data[.dockerconfigjson]"
            if ".dockerconfigjson" not in decoded:
                errors.append(st.required(key))
            else:
                problem = go_json.map_unmarshal_error(decoded[".dockerconfigjson"])
                if problem:
                    errors.append(st.invalid_value(key, '"<secret contents redacted>"', problem))
        if current is not None and current.get("type") != obj["type"]:
            errors.append(st.invalid_value("type", go_quote(obj["type"]), "field is immutable"))
        if current is not None and current.get("immutable") and (
                current.get("data") != obj.get("data")):
            errors.append(st.FieldError("data", "FieldValueForbidden",
                                        "Forbidden: field is immutable when `immutable` is set"))

    def _check_export_schema(self, obj, errors):
        fields = obj.get("spec")
        if fields is None:
            return
        if not isinstance(fields, dict):
            t = _go_type(fields)
            errors.append(st.invalid_value("spec", go_quote(t),
                                           "spec in body must be of type object: %s" % go_quote(t)))
            return
        if "toNamespace" in fields and not isinstance(fields["toNamespace"], str):
            t = _go_type(fields["toNamespace"])
            errors.append(st.invalid_value("spec.toNamespace", go_quote(t),
                                           "spec.toNamespace in body must be of type string: %s" % go_quote(t)))
        if "toNamespaces" in fields:
            value = fields["toNamespaces"]
            if not isinstance(value, list):
                t = _go_type(value)
                errors.append(st.invalid_value("spec.toNamespaces", go_quote(t),
                                               "spec.toNamespaces in body must be of type array: %s" % go_quote(t)))
            else:
                for i, item in enumerate(value):
                    if not isinstance(item, str):
                        t = _go_type(item)
                        errors.append(st.invalid_value(
                            "spec.toNamespaces[%d]" % i, go_quote(t),
                            "spec.toNamespaces[%d] in body must be of type string: %s" % (i, go_quote(t))))

    def _merge_update(self, resource, current, obj, subresource):
        """The stored object after a PUT: system fields stay, and the status
        subresource decides which of spec and status the body may change."""
        if subresource == "status":
            merged = copy.deepcopy(current)
            if "status" in obj:
                merged["status"] = obj["status"]
            else:
                merged.pop("status", None)
            return merged
        merged = obj
        meta = merged["metadata"]
        for key in _SYSTEM_META:
            meta.pop(key, None)
        for key in ("uid", "creationTimestamp", "generation", "deletionTimestamp",
                    "deletionGracePeriodSeconds"):
            if key in current["metadata"]:
                meta[key] = current["metadata"][key]
        if resource.custom and resource.has_status() or resource.plural == "namespaces":
            if "status" in current:
                merged["status"] = copy.deepcopy(current["status"])
            else:
                merged.pop("status", None)
        if resource.plural == "namespaces":
            merged["spec"] = copy.deepcopy(current.get("spec", {}))
        return merged

    def _update_managed(self, resource, current, merged, manager):
        entries = [e for e in current["metadata"].get("managedFields", [])
                   if e.get("manager") != manager]
        entries.append(self._managed_entry(resource, merged, manager))
        return entries


def _strip_volatile(obj):
    out = copy.deepcopy(obj)
    out["metadata"].pop("managedFields", None)
    out["metadata"].pop("resourceVersion", None)
    return out


def _same(a, b):
    return _strip_volatile(a) == _strip_volatile(b)


def _spec_of(obj):
    return {k: v for k, v in obj.items() if k not in ("metadata", "status")}


def _merge_patch(target, patch):
    """JSON merge patch (RFC 7386); also serves strategic merge patches of
    the maps these resources have."""
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    out = copy.deepcopy(target) if isinstance(target, dict) else {}
    for key, value in patch.items():
        if value is None:
            out.pop(key, None)
        elif key.startswith("$"):
            continue
        else:
            out[key] = _merge_patch(out.get(key), value)
    return out
