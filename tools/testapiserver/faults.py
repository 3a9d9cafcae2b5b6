"""Injected failures: answers the test wants instead of the normal one.

A rule matches by request number (counted since the last reset, admin
requests excluded), by method and by path (exact, or a glob with '*'), and
fires a number of times (0: every time). It can delay the answer, replace it
by a status code with a Status, plain-text, JSON or empty body, add headers
such as Retry-After, drop the connection without answering, or stall: send
the normal answer's headers and only the first bytes of its body, then
nothing more for as long as the client waits. It can also
change a stored object just before the request is answered (a merge patch
that moves its resourceVersion): another writer that got there first.
"""

import fnmatch
import itertools
import json
import sys
import threading

import statuses as st

BODY_KINDS = ("status", "text", "json", "empty", "drop")


class Fault:
    def __init__(self, spec, fault_id, store=None):
        self.id = fault_id
        self.method = (spec.get("method") or "").upper()
        self.path = spec.get("path") or ""
        self.query = spec.get("query") or ""
        self.request = int(spec.get("request") or 0)
        self.times = int(spec.get("times", 1))
        self.skip = int(spec.get("skip") or 0)
        self.status = int(spec.get("status") or 0)
        self.body = spec.get("body") or ("status" if self.status else "")
        if self.body and self.body not in BODY_KINDS:
            raise ValueError("fault body must be one of %s" % ", ".join(BODY_KINDS))
        if self.body == "drop":
            self.status = 0
        elif self.body and not self.status:
            raise ValueError("fault with a body needs a status")
        self.reason = spec.get("reason")
        self.message = spec.get("message")
        self.text = spec.get("text", "")
        self.json = spec.get("json")
        self.content_type = spec.get("contentType")
        self.retry_after = spec.get("retryAfter")
        self.delay = float(spec.get("delay") or 0)
        stall = spec.get("stallAfter")
        self.stall_after = None if stall is None else int(stall)
        if self.stall_after is not None and (self.status or self.body):
            raise ValueError("a stalled fault sends the normal answer: no status or body")
        self.headers = dict(spec.get("headers") or {})
        self.change = spec.get("change")
        if self.change is not None:
            if store is None:
                raise ValueError("fault change without a store")
            meta = self.change.get("metadata") if isinstance(self.change, dict) else None
            if not isinstance(meta, dict) or not meta.get("name"):
                raise ValueError("fault change needs apiVersion, kind and metadata.name")
            self.changed = store.resource_for(self.change.get("apiVersion", ""),
                                              self.change.get("kind", ""))
            if self.changed is None:
                raise ValueError("fault change of an unknown kind %s %s" % (
                    self.change.get("apiVersion"), self.change.get("kind")))
        self.store = store
        self.fired = 0

    def matches(self, number, method, path, query):
        if self.request and self.request != number:
            return False
        if self.method and self.method != method:
            return False
        if self.path and not (fnmatch.fnmatchcase(path, self.path) if "*" in self.path
                              else path == self.path):
            return False
        return self.query in query

    def apply_change(self):
        """Merges the change into the stored object as a write of its own would."""
        patch = {k: v for k, v in self.change.items() if k not in ("apiVersion", "kind")}
        meta = dict(patch.get("metadata") or {})
        name = meta.pop("name")
        namespace = meta.pop("namespace", "") if self.changed.namespaced else ""
        patch["metadata"] = meta
        try:
            self.store.patch(self.changed, namespace, name, patch, "injected-fault")
        except st.ApiError as err:  # the request is answered anyway; the test sees no change
            sys.stderr.write("testapiserver: fault %d could not change %s: %s\n" % (
                self.id, name, err))

    def response(self):
        """(code, headers, body bytes) of the injected answer, or None to go on normally
        (a pure delay or change), or "drop"."""
        if self.change is not None:
            self.apply_change()
        if self.body == "drop":
            return "drop"
        if not self.status:
            return None
        headers = dict(self.headers)
        if self.retry_after is not None:
            headers["Retry-After"] = str(self.retry_after)
        if self.body == "empty":
            if self.content_type:
                headers["Content-Type"] = self.content_type
            return self.status, headers, b""
        if self.body == "text":
            headers["Content-Type"] = self.content_type or "text/plain; charset=utf-8"
            return self.status, headers, self.text.encode()
        if self.body == "json":
            headers["Content-Type"] = self.content_type or "application/json"
            raw = self.json if isinstance(self.json, str) else json.dumps(self.json)
            return self.status, headers, raw.encode()
        reason = self.reason if self.reason is not None else st.REASONS.get(self.status, "")
        message = self.message if self.message is not None else st.DEFAULT_MESSAGES.get(
            self.status, "injected failure")
        detail = None
        if self.retry_after is not None:
            detail = st.details(retry_after=int(self.retry_after))
        body = st.failure(self.status, reason, message, detail)
        headers["Content-Type"] = self.content_type or "application/json"
        return self.status, headers, (json.dumps(body, separators=(",", ":")) + "\n").encode()

    def describe(self):
        return {"id": self.id, "method": self.method, "path": self.path, "request": self.request,
                "times": self.times, "fired": self.fired, "status": self.status, "body": self.body,
                "stallAfter": self.stall_after}


class Faults:
    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []
        self.ids = itertools.count(1)

    def add(self, spec, store=None):
        """A rule from its JSON form; `store` is where its change goes."""
        with self.lock:
            fault = Fault(spec, next(self.ids), store)
            self.rules.append(fault)
            return fault.id

    def clear(self):
        with self.lock:
            self.rules = []

    def remove(self, fault_id):
        with self.lock:
            self.rules = [f for f in self.rules if f.id != fault_id]

    def take(self, number, method, path, query):
        """The first rule that fires for this request, if any."""
        with self.lock:
            for fault in self.rules:
                if not fault.matches(number, method, path, query):
                    continue
                if fault.skip > 0:
                    fault.skip -= 1
                    continue
                fault.fired += 1
                if fault.times and fault.fired >= fault.times:
                    self.rules.remove(fault)
                return fault
            return None

    def describe(self):
        with self.lock:
            return [f.describe() for f in self.rules]
