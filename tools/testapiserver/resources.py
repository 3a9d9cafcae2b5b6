"""The resources the test API server serves, and its discovery documents."""

CORE_VERBS_NAMESPACES = ["create", "delete", "get", "list", "patch", "update", "watch"]
CORE_VERBS_SECRETS = ["create", "delete", "deletecollection", "get", "list", "patch", "update",
                      "watch"]
CRD_VERBS = ["delete", "deletecollection", "get", "list", "patch", "create", "update", "watch"]


class Resource:
    def __init__(self, group, version, plural, singular, kind, namespaced, verbs,
                 short_names=(), subresources=(), custom=False, field_labels=()):
        self.group = group
        self.version = version
        self.plural = plural
        self.singular = singular
        self.kind = kind
        self.namespaced = namespaced
        self.verbs = list(verbs)
        self.short_names = list(short_names)
        self.subresources = list(subresources)  # (name, verbs)
        self.custom = custom
        self.field_labels = list(field_labels)

    @property
    def api_version(self):
        return self.group + "/" + self.version if self.group else self.version

    @property
    def list_kind(self):
        return self.kind + "List"

    def has_status(self):
        return any(name == "status" for name, _ in self.subresources)


def core_resources():
    return [
        Resource("", "v1", "namespaces", "namespace", "Namespace", False, CORE_VERBS_NAMESPACES,
                 short_names=["ns"],
                 subresources=[("finalize", ["update"]), ("status", ["get", "patch", "update"])],
                 field_labels=["metadata.name", "status.phase"]),
        Resource("", "v1", "secrets", "secret", "Secret", True, CORE_VERBS_SECRETS,
                 field_labels=["metadata.name", "metadata.namespace", "type"]),
    ]


def export_resources(group, version):
    return [
        Resource(group, version, "secretexports", "secretexport", "SecretExport", True, CRD_VERBS,
                 subresources=[("status", ["get", "patch", "update"])], custom=True,
                 field_labels=["metadata.name", "metadata.namespace"]),
    ]


def version_info(git_version):
    core = git_version.lstrip("v").split(".")
    return {
        "major": core[0], "minor": core[1] if len(core) > 1 else "0", "gitVersion": git_version,
        "gitCommit": "0000000000000000000000000000000000000000", "gitTreeState": "clean",
        "buildDate": "2025-01-01T00:00:00Z", "goVersion": "go1.23.0", "compiler": "gc",
        "platform": "linux/amd64",
    }


def api_versions(server_address):
    return {"kind": "APIVersions", "versions": ["v1"],
            "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0",
                                            "serverAddress": server_address}]}


def _group_version(group, version):
    return {"groupVersion": group + "/" + version, "version": version}


def api_group(group, version):
    gv = _group_version(group, version)
    return {"name": group, "versions": [gv], "preferredVersion": gv}


def api_group_document(group, version):
    doc = {"kind": "APIGroup", "apiVersion": "v1"}
    doc.update(api_group(group, version))
    return doc


def api_group_list(groups):
    """groups: [(group, version)] in preference order."""
    return {"kind": "APIGroupList", "apiVersion": "v1",
            "groups": [api_group(g, v) for g, v in groups]}


def api_resource_list(group_version, resources, core):
    items = []
    for r in resources:
        entry = {"name": r.plural, "singularName": r.singular, "namespaced": r.namespaced,
                 "kind": r.kind, "verbs": r.verbs}
        if r.short_names:
            entry["shortNames"] = r.short_names
        items.append(entry)
        for sub, verbs in r.subresources:
            items.append({"name": r.plural + "/" + sub, "singularName": "",
                          "namespaced": r.namespaced, "kind": r.kind, "verbs": verbs})
    doc = {"kind": "APIResourceList"}
    if not core:
        doc["apiVersion"] = "v1"
    doc["groupVersion"] = group_version
    doc["resources"] = items
    return doc


def _discovery_resource(r):
    entry = {"resource": r.plural,
             "responseKind": {"group": r.group, "version": r.version, "kind": r.kind},
             "scope": "Namespaced" if r.namespaced else "Cluster",
             "singularResource": r.singular, "verbs": sorted(r.verbs)}
    if r.short_names:
        entry["shortNames"] = r.short_names
    if r.subresources:
        entry["subresources"] = [
            {"subresource": sub,
             "responseKind": {"group": r.group, "version": r.version, "kind": r.kind},
             "verbs": verbs} for sub, verbs in r.subresources]
    return entry


def aggregated_list(discovery_version, groups):
    """groups: [(name, version, [Resource])]; the core group has the name ''."""
    items = []
    for name, version, resources in groups:
        metadata = {"name": name} if name else {"creationTimestamp": None}
        items.append({"metadata": metadata,
                      "versions": [{"version": version,
                                    "resources": [_discovery_resource(r) for r in resources],
                                    "freshness": "Current"}]})
    return {"kind": "APIGroupDiscoveryList", "apiVersion": "apidiscovery.k8s.io/" + discovery_version,
            "metadata": {}, "items": items}


def aggregated_content_type(discovery_version):
    return "application/json;g=apidiscovery.k8s.io;v=%s;as=APIGroupDiscoveryList" % discovery_version
