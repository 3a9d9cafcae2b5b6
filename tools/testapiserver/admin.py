"""The control API for tests, under /__test/ (a path no real API server uses).

Every request must carry the header X-Test-Admin-Token with the token printed
at start. Admin requests are not logged and not counted. Bodies and answers
are JSON (the kubeconfig answer is YAML text).

  POST   /__test/reset          {"namespaces": [...]}?  back to the start state
  GET    /__test/settings       the switches
  POST   /__test/settings       {"exportServed", "exportVersion", "missingGroupStyle",
                                 "aggregated", "serverVersion", "gzipThreshold"}
  POST   /__test/objects        {"namespaces": [...], "objects": [...]} or [objects]
  GET    /__test/objects        ?resource=&namespace=&name=  stored objects
  POST   /__test/users          {"name", "groups", "token"?, "password"?, "rules"?}
  GET    /__test/users
  POST   /__test/anonymous      {"enabled": bool}
  POST   /__test/kubeconfig     {"user", "namespace"?}  kubeconfig text for that user
  POST   /__test/faults         a fault rule (see faults.py); answers {"id": n}
  GET    /__test/faults
  DELETE /__test/faults[/<id>]
  GET    /__test/requests       {"items": [...]}; DELETE clears it and the discovery
                                counts, and restarts request numbering
  GET    /__test/discovery      {"counts": {path: n}}
"""

import hmac
import json
from urllib.parse import parse_qs

import api
import statuses as st


def _ok(doc, code=200):
    return api.json_response(code, doc)


def _fail(code, message):
    return api.json_response(code, st.failure(code, st.REASONS.get(code, ""), message))


def preload(state, doc):
    """Stores fixture objects; doc is a list of objects or {"namespaces", "objects"}."""
    if isinstance(doc, list):
        doc = {"objects": doc}
    stored = []
    for ns in doc.get("namespaces", []):
        stored.append(state.store.preload({"apiVersion": "v1", "kind": "Namespace",
                                           "metadata": {"name": ns}}))
    for obj in doc.get("objects", []):
        stored.append(state.store.preload(obj))
    return stored


def handle(state, method, path, query, headers, body):
    token = headers.get("X-Test-Admin-Token") or ""
    if not hmac.compare_digest(token.encode(), state.admin_token.encode()):
        return _fail(401, "missing or wrong X-Test-Admin-Token")
    try:
        doc = json.loads(body) if body.strip() else None
    except ValueError as exc:
        return _fail(400, "admin request body is not JSON: %s" % exc)
    params = {k: v[0] for k, v in parse_qs(query).items()}
    route = path[len("/__test/"):].rstrip("/")
    try:
        return _route(state, method, route, params, doc)
    except (ValueError, KeyError, TypeError) as exc:
        return _fail(400, str(exc))
    except st.ApiError as err:  # e.g. a change the state folder could not save
        return api.error_response(err)


def _route(state, method, route, params, doc):
    if route == "reset" and method == "POST":
        state.reset((doc or {}).get("namespaces"))
        return _ok({})
    if route == "settings":
        if method == "POST":
            state.settings.apply(doc or {})
        return _ok(state.settings.describe())
    if route == "objects":
        if method == "POST":
            return _ok({"items": preload(state, doc or {})})
        items = state.store.dump()
        for key, field in (("namespace", "namespace"), ("name", "name")):
            if key in params:
                items = [o for o in items if o["metadata"].get(field, "") == params[key]]
        if "resource" in params:
            kinds = {r.kind for r in state.core + state.export if r.plural == params["resource"]}
            items = [o for o in items if o.get("kind") in kinds]
        return _ok({"items": items})
    if route == "users":
        if method == "POST":
            state.auth.add(doc)
        return _ok({"items": state.auth.describe()})
    if route == "anonymous" and method == "POST":
        state.auth.anonymous = bool((doc or {}).get("enabled"))
        return _ok({})
    if route == "kubeconfig" and method == "POST":
        text = state.kubeconfig(doc["user"], doc.get("namespace"))
        return api.Response(200, text.encode(), "application/yaml")
    if route == "faults":
        if method == "POST":
            return _ok({"id": state.faults.add(doc, state.store)})
        if method == "DELETE":
            state.faults.clear()
        return _ok({"items": state.faults.describe()})
    if route.startswith("faults/") and method == "DELETE":
        state.faults.remove(int(route.split("/", 1)[1]))
        return _ok({})
    if route == "requests":
        with state.lock:
            if method == "DELETE":
                state.log = []
                state.number = 0
                state.discovery.clear()
            return _ok({"items": list(state.log)})
    if route == "discovery":
        with state.lock:
            counts = dict(state.discovery)
            if method == "DELETE":
                state.discovery.clear()
        return _ok({"counts": counts})
    return _fail(404, "no admin endpoint %s %s" % (method, route))
