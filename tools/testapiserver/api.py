"""The Kubernetes API paths: discovery, resources and their verbs."""

import json
import time
from urllib.parse import unquote

import openapi
import protobuf
import resources as rs
import selection
import statuses as st
import tables
from statuses import ApiError
from store import render

JSON = "application/json"
PROTOBUF = "application/vnd.kubernetes.protobuf"
NOT_FOUND_TEXT = b"404 page not found\n"


class Request:
    def __init__(self, method, path, query, params, headers, body, identity=None):
        self.method = method
        self.path = path
        self.query = query
        self.params = params  # name -> [values]
        self.headers = headers
        self.body = body
        self.identity = identity

    def param(self, name, default=""):
        values = self.params.get(name)
        return values[0] if values else default

    def manager(self):
        manager = self.param("fieldManager")
        if manager:
            return manager
        agent = self.headers.get("User-Agent") or "unknown"
        return agent.split("/", 1)[0]


class Response:
    def __init__(self, code, body=b"", content_type=JSON, headers=None):
        self.code = code
        self.body = body
        self.headers = dict(headers or {})
        if content_type:
            self.headers["Content-Type"] = content_type


def encode(doc):
    return (json.dumps(doc, separators=(",", ":"), ensure_ascii=False) + "\n").encode("utf-8")


def json_response(code, doc, content_type=JSON, headers=None):
    return Response(code, encode(doc), content_type, headers)


def error_response(err):
    return json_response(err.code, err.body, headers=err.headers)


def page_not_found():
    return Response(404, NOT_FOUND_TEXT, "text/plain; charset=utf-8",
                    {"X-Content-Type-Options": "nosniff"})


def parse_media_types(header):
    out = []
    for part in (header or "").split(","):
        items = [s.strip() for s in part.split(";")]
        if not items[0]:
            continue
        params = {}
        for item in items[1:]:
            key, _, value = item.partition("=")
            params[key.strip().lower()] = value.strip()
        out.append((items[0].lower(), params))
    return out


def _jsonish(media_type):
    return media_type in (JSON, "application/*", "*/*")


class Api:
    """Answers API requests from the shared server state (settings, store, auth)."""

    def __init__(self, state):
        self.state = state

    # -- entry -----------------------------------------------------------------

    def handle(self, req):
        try:
            return self._route(req)
        except ApiError as err:
            return error_response(err)

    def _route(self, req):
        parts = [unquote(p) for p in req.path.split("/")[1:]]
        if parts and parts[-1] == "" and len(parts) > 1:
            parts = parts[:-1]
        settings = self.state.settings
        if req.path in ("/version", "/version/"):
            self.state.count_discovery(req.path)
            return json_response(200, rs.version_info(settings.server_version))
        if req.path in ("/healthz", "/livez", "/readyz"):
            return Response(200, b"ok", "text/plain; charset=utf-8")
        if parts and parts[0] == "openapi":
            self.state.count_discovery(req.path)
            return self._openapi(parts[1:])
        if not parts or parts[0] not in ("api", "apis"):
            return page_not_found()
        if parts[0] == "api":
            if len(parts) == 1:
                self.state.count_discovery(req.path)
                return self._discovery_root(req, core=True)
            if parts[1] != "v1":
                return page_not_found()
            if len(parts) == 2:
                self.state.count_discovery(req.path)
                return json_response(200, rs.api_resource_list("v1", self.state.core, core=True))
            return self._resource_request(req, self.state.core, parts[2:])
        if len(parts) == 1:
            self.state.count_discovery(req.path)
            return self._discovery_root(req, core=False)
        group = parts[1]
        if group != settings.export_group:
            return page_not_found()
        if not settings.export_served:
            if settings.missing_group_style == "status":
                return error_response(st.resource_unknown())
            return page_not_found()
        if len(parts) == 2:
            self.state.count_discovery(req.path)
            return json_response(200, rs.api_group_document(group, settings.export_version))
        if parts[2] != settings.export_version:
            return page_not_found()
        if len(parts) == 3:
            self.state.count_discovery(req.path)
            return json_response(200, rs.api_resource_list(
                group + "/" + settings.export_version, self.state.export, core=False))
        return self._resource_request(req, self.state.export, parts[3:])

    # -- discovery -------------------------------------------------------------

    def _discovery_root(self, req, core):
        settings = self.state.settings
        choice = None
        accept = req.headers.get("Accept") or ""
        for media_type, params in parse_media_types(accept) or [(JSON, {})]:
            if not _jsonish(media_type):
                continue
            if not params or set(params) <= {"q", "charset"}:
                choice = "legacy"
                break
            if (params.get("g") == "apidiscovery.k8s.io" and
                    params.get("as") == "APIGroupDiscoveryList" and
                    params.get("v") in settings.aggregated):
                choice = params["v"]
                break
        if choice is None:
            return error_response(st.not_acceptable())
        if choice == "legacy":
            if core:
                return json_response(200, rs.api_versions(self.state.address()))
            groups = [(settings.export_group, settings.export_version)] if settings.export_served else []
            return json_response(200, rs.api_group_list(groups))
        if core:
            groups = [("", "v1", self.state.core)]
        else:
            groups = ([(settings.export_group, settings.export_version, self.state.export)]
                      if settings.export_served else [])
        return json_response(200, rs.aggregated_list(choice, groups),
                             content_type=rs.aggregated_content_type(choice))

    def _openapi(self, parts):
        settings = self.state.settings
        groups = [self.state.core]
        if settings.export_served:
            groups.append(self.state.export)
        docs = openapi.documents(groups, settings.server_version)
        if parts == ["v3"]:
            return json_response(200, openapi.root(docs))
        text = docs.get("/".join(parts[1:])) if parts and parts[0] == "v3" else None
        if text is None:
            return page_not_found()
        return Response(200, text.encode() + b"\n", JSON)

    # -- resources ---------------------------------------------------------------

    def _resource_request(self, req, served, rest):
        by_name = {r.plural: r for r in served}
        namespace, subresource, name = None, "", ""
        if (rest[0] == "namespaces" and len(rest) >= 3 and rest[2] in by_name and
                by_name[rest[2]].namespaced):
            namespace, resource = rest[1], by_name[rest[2]]
            tail = rest[3:]
        elif rest[0] in by_name:
            resource = by_name[rest[0]]
            tail = rest[1:]
            if resource.namespaced and tail:
                raise st.resource_unknown()
        else:
            raise st.resource_unknown()
        if len(tail) > 2:
            raise st.resource_unknown()
        if tail:
            name = tail[0]
        if len(tail) == 2:
            subresource = tail[1]
            if subresource not in [s for s, _ in resource.subresources]:
                raise st.resource_unknown()
        verb = self._verb(req, resource, name)
        authz_namespace = namespace or (name if resource.plural == "namespaces" and name else "")
        self.state.auth.authorize(req.identity, verb, resource, subresource, authz_namespace,
                                  name if verb not in ("list", "create", "watch") else "")
        return self._serve(req, verb, resource, namespace, name, subresource)

    def _verb(self, req, resource, name):
        watch = req.param("watch") in ("true", "1")
        method = req.method
        if method == "GET":
            return "watch" if watch else ("get" if name else "list")
        if method == "POST" and not name:
            return "create"
        if method == "PUT" and name:
            return "update"
        if method == "PATCH" and name:
            return "patch"
        if method == "DELETE":
            return "delete" if name else "deletecollection"
        raise st.method_not_allowed(method, resource)

    def _body(self, req, resource):
        """The request body to store: JSON text, or a decoded protobuf object when
        the server accepts that encoding (only for built-in kinds)."""
        content_type = (req.headers.get("Content-Type") or JSON).split(";")[0].strip().lower()
        if (content_type == PROTOBUF and self.state.settings.accept_protobuf and
                not resource.custom and req.method in ("POST", "PUT", "DELETE")):
            if req.method == "DELETE":
                return b""
            try:
                return protobuf.decode(req.body)
            except (protobuf.DecodeError, UnicodeDecodeError) as exc:
                raise st.bad_request("%s in version %s cannot be handled as a %s: %s" % (
                    resource.kind, st.go_quote(resource.version), resource.kind, exc))
        allowed = {JSON}
        if req.method == "PATCH":
            allowed = {"application/merge-patch+json", "application/strategic-merge-patch+json"}
        if content_type not in allowed:
            raise st.unsupported_media_type(content_type)
        return req.body

    def _output(self, req, verb):
        """'json' or a Table version for this request's Accept header."""
        for media_type, params in parse_media_types(req.headers.get("Accept") or "") or [(JSON, {})]:
            if not _jsonish(media_type):
                continue
            wanted = params.get("as")
            if wanted is None:
                return "json"
            if (wanted == "PartialObjectMetadataList" and params.get("g") == "meta.k8s.io" and
                    params.get("v") == "v1" and verb == "list"):
                return "metadata"
            if (wanted == "Table" and params.get("g") == "meta.k8s.io" and
                    params.get("v") in ("v1", "v1beta1") and verb in ("get", "list")):
                return params["v"]
        raise st.not_acceptable()

    def _serve(self, req, verb, resource, namespace, name, subresource):
        store = self.state.store
        dry_run = req.param("dryRun") == "All"
        output = self._output(req, verb)
        validation = req.param("fieldValidation") or "Warn"
        warnings = []
        if verb in ("watch", "deletecollection"):
            raise st.method_not_allowed(verb, resource)
        if verb == "get":
            obj = store.get(resource, namespace, name)
            return self._object_response(resource, obj, output)
        if verb == "list":
            terms = selection.parse_field_selector(req.param("fieldSelector"))
            selection.check_field_labels(resource, terms)
            labels = selection.parse_label_selector(req.param("labelSelector"))
            items, rv = store.list(resource, namespace, terms, labels)
            if output == "metadata":
                return json_response(200, self._metadata_list_doc(resource, items, rv),
                                     content_type="application/json;as=PartialObjectMetadataList;v=v1;g=meta.k8s.io")
            if output != "json":
                return json_response(200, tables.table(resource, items, rv, output, time.time()),
                                     content_type="application/json;as=Table;v=%s;g=meta.k8s.io" % output)
            return json_response(200, self._list_doc(resource, items, rv))
        if verb == "delete":
            options = None
            body = self._body(req, resource) if req.body.strip() else b""
            if body.strip():
                try:
                    options = json.loads(body)
                except ValueError as exc:
                    raise st.bad_request("couldn't get version/kind; json parse error: %s" % exc)
            code, body = store.delete(resource, namespace, name, options, dry_run)
            if body.get("kind") == "Status":
                return json_response(code, body)
            return self._object_response(resource, body, "json", code)
        body = self._body(req, resource)
        if verb == "create":
            obj = store.create(resource, namespace, body, req.manager(), dry_run, warnings, validation)
            return self._object_response(resource, obj, "json", 201, warnings)
        if verb == "update":
            obj = store.update(resource, namespace, name, body, req.manager(), dry_run,
                               subresource, warnings, validation)
            return self._object_response(resource, obj, "json", 200, warnings)
        try:
            patch = json.loads(body or b"{}")
        except ValueError as exc:
            raise st.bad_request("error decoding patch: %s" % exc)
        obj = store.patch(resource, namespace, name, patch, req.manager(), dry_run, subresource)
        return self._object_response(resource, obj, "json", 200)

    def _object_response(self, resource, obj, output, code=200, warnings=()):
        headers = {}
        if warnings:
            headers["Warning"] = ["299 - " + st.go_quote(w) for w in warnings]
        if output != "json":
            return json_response(code, tables.table(resource, [obj], obj["metadata"]["resourceVersion"],
                                                    output, time.time()),
                                 content_type="application/json;as=Table;v=%s;g=meta.k8s.io" % output)
        return json_response(code, render(resource, obj), headers=headers)

    @staticmethod
    def _metadata_list_doc(resource, items, rv):
        """Only the metadata of each item, as a PartialObjectMetadataList."""
        rendered = [{"kind": "PartialObjectMetadata", "apiVersion": "meta.k8s.io/v1",
                     "metadata": render(resource, i)["metadata"]} for i in items]
        return {"kind": "PartialObjectMetadataList", "apiVersion": "meta.k8s.io/v1",
                "metadata": {"resourceVersion": rv}, "items": rendered}

    def _list_doc(self, resource, items, rv):
        if resource.custom:
            return {"apiVersion": resource.api_version, "items": [render(resource, i) for i in items],
                    "kind": resource.list_kind, "metadata": {"continue": "", "resourceVersion": rv}}
        rendered = []
        for item in items:
            out = render(resource, item)
            out.pop("kind", None)
            out.pop("apiVersion", None)
            rendered.append(out)
        return {"kind": resource.list_kind, "apiVersion": resource.api_version,
                "metadata": {"resourceVersion": rv}, "items": rendered}
