"""Server-side Table answers, the form kubectl asks for when it prints a list."""

import calendar
import time


def human_duration(seconds):
    """Ages as the API server prints them ("45s", "3m10s", "5h", "12d", "2y3d")."""
    s = int(seconds)
    if s < -1:
        return "<invalid>"
    if s < 0:
        return "0s"
    if s < 120:
        return "%ds" % s
    minutes = s // 60
    if minutes < 10:
        rest = s % 60
        return "%dm" % minutes if rest == 0 else "%dm%ds" % (minutes, rest)
    if minutes < 180:
        return "%dm" % minutes
    hours = s // 3600
    if hours < 8:
        rest = minutes % 60
        return "%dh" % hours if rest == 0 else "%dh%dm" % (hours, rest)
    if hours < 48:
        return "%dh" % hours
    if hours < 24 * 8:
        rest = hours % 24
        return "%dd" % (hours // 24) if rest == 0 else "%dd%dh" % (hours // 24, rest)
    if hours < 24 * 365 * 2:
        return "%dd" % (hours // 24)
    if hours < 24 * 365 * 8:
        days = (hours // 24) % 365
        years = hours // 24 // 365
        return "%dy" % years if days == 0 else "%dy%dd" % (years, days)
    return "%dy" % (hours // 24 // 365)


def _age(obj, now):
    stamp = obj.get("metadata", {}).get("creationTimestamp")
    if not stamp:
        return "<unknown>"
    created = calendar.timegm(time.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ"))
    return human_duration(now - created)


def _column(name, kind, fmt, description):
    return {"name": name, "type": kind, "format": fmt, "description": description, "priority": 0}


_NAME = _column("Name", "string", "name",
                "Name must be unique within a namespace. Is required when creating resources, "
                "although some resources may allow a client to request the generation of an "
                "appropriate name automatically. Name is primarily intended for creation "
                "idempotence and configuration definition. Cannot be updated. More info: "
                "https://kubernetes.io/docs/concepts/overview/working-with-objects/names#names")
_AGE = _column("Age", "string", "",
               "CreationTimestamp is a timestamp representing the server time when this object "
               "was created. It is not guaranteed to be set in happens-before order across "
               "separate operations. Clients may not set this value. It is represented in "
               "RFC3339 form and is in UTC.\n\nPopulated by the system. Read-only. Null for "
               "lists. More info: https://git.k8s.io/community/contributors/devel/sig-architecture/"
               "api-conventions.md#metadata")


def _columns(resource):
    if resource.kind == "Secret":
        return [_NAME, _column("Type", "string", "", "The type of the secret"),
                _column("Data", "integer", "", "The number of entries in the data field"), _AGE]
    if resource.kind == "Namespace":
        return [_NAME, _column("Status", "string", "", "The status of the namespace"), _AGE]
    return [_NAME, dict(_AGE, type="date")]


def _cells(resource, obj, now):
    name = obj["metadata"]["name"]
    if resource.kind == "Secret":
        return [name, obj.get("type", ""), len(obj.get("data") or {}), _age(obj, now)]
    if resource.kind == "Namespace":
        return [name, obj.get("status", {}).get("phase", ""), _age(obj, now)]
    return [name, _age(obj, now)]


def table(resource, items, resource_version, version, now):
    rows = []
    for obj in items:
        meta = {k: v for k, v in obj["metadata"].items()}
        rows.append({"cells": _cells(resource, obj, now),
                     "object": {"kind": "PartialObjectMetadata",
                                "apiVersion": "meta.k8s.io/" + version, "metadata": meta}})
    return {"kind": "Table", "apiVersion": "meta.k8s.io/" + version,
            "metadata": {"resourceVersion": resource_version},
            "columnDefinitions": _columns(resource), "rows": rows}
