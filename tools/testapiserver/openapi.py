"""OpenAPI v3 documents, enough for kubectl to see that the server validates fields.

Before `kubectl create -f` sends an object it asks /openapi/v3 for the
document of the object's group-version and looks for a PATCH operation of
that kind that takes the `fieldValidation` query parameter. Finding it,
kubectl leaves validation to the server (which this server does, with the
same Strict/Warn/Ignore modes); otherwise it wants the OpenAPI v2 schema.
"""

import hashlib
import json


def _gv_path(resource):
    return ("api/" if not resource.group else "apis/%s/" % resource.group) + resource.version


def _parameters(names):
    return [{"name": n, "in": "query", "schema": {"type": "string", "uniqueItems": True}}
            for n in names]


def _operation(resource, action, op_id, params=()):
    return {
        "operationId": op_id,
        "parameters": _parameters(params),
        "responses": {"200": {"description": "OK"}},
        "x-kubernetes-action": action,
        "x-kubernetes-group-version-kind": {"group": resource.group, "kind": resource.kind,
                                            "version": resource.version},
    }


def group_version_document(resources, server_version):
    paths = {}
    writes = ("dryRun", "fieldManager", "fieldValidation")
    for r in resources:
        base = "/" + _gv_path(r) + ("/namespaces/{namespace}/" if r.namespaced else "/") + r.plural
        name = r.kind
        paths[base] = {
            "get": _operation(r, "list", "list" + name, ("fieldSelector", "labelSelector")),
            "post": _operation(r, "post", "create" + name, writes),
        }
        paths[base + "/{name}"] = {
            "get": _operation(r, "get", "read" + name),
            "put": _operation(r, "put", "replace" + name, writes),
            "patch": _operation(r, "patch", "patch" + name, writes + ("force",)),
            "delete": _operation(r, "delete", "delete" + name, ("dryRun",)),
        }
    return {"openapi": "3.0.0", "info": {"title": "Kubernetes", "version": server_version},
            "paths": paths, "components": {"schemas": {}}}


def documents(groups, server_version):
    """{relative path: document text} for each served group-version."""
    out = {}
    for resources in groups:
        if resources:
            text = json.dumps(group_version_document(resources, server_version),
                              separators=(",", ":"))
            out[_gv_path(resources[0])] = text
    return out


def root(docs):
    return {"paths": {path: {"serverRelativeURL": "/openapi/v3/%s?hash=%s" % (
        path, hashlib.sha512(text.encode()).hexdigest()[:128].upper())}
        for path, text in docs.items()}}
