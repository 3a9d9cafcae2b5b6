"""Kubernetes `Status` answers worded like a real API server's.

Keys are emitted in the order the real server writes them: kind, apiVersion,
metadata, status, message, reason, details, code; inside details: name,
group, kind, uid, causes, retryAfterSeconds.
"""

import json


class ApiError(Exception):
    """An answer other than success: an HTTP code and a Status body."""

    def __init__(self, code, body, headers=None):
        super().__init__(body.get("message", ""))
        self.code = code
        self.body = body
        self.headers = headers or {}


def go_quote(text):
    """Go's %q for the names and values that appear in messages."""
    return json.dumps(text, ensure_ascii=False)


def qualified(resource):
    return resource.plural + ("." + resource.group if resource.group else "")


def details(name=None, group=None, kind=None, uid=None, causes=None, retry_after=None):
    out = {}
    if name:
        out["name"] = name
    if group:
        out["group"] = group
    if kind:
        out["kind"] = kind
    if uid:
        out["uid"] = uid
    if causes:
        out["causes"] = causes
    if retry_after is not None:
        out["retryAfterSeconds"] = retry_after
    return out


def failure(code, reason, message, detail=None):
    body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
            "message": message}
    if reason:
        body["reason"] = reason
    if detail is not None:
        body["details"] = detail
    body["code"] = code
    return body


def error(code, reason, message, detail=None, headers=None):
    return ApiError(code, failure(code, reason, message, detail), headers)


def success(detail):
    return {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Success",
            "details": detail}


def resource_details(resource, name):
    return details(name=name, group=resource.group, kind=resource.plural)


def not_found(resource, name):
    return error(404, "NotFound", "%s %s not found" % (qualified(resource), go_quote(name)),
                 resource_details(resource, name))


def namespace_not_found(namespace):
    return error(404, "NotFound", "namespaces %s not found" % go_quote(namespace),
                 details(name=namespace, kind="namespaces"))


def resource_unknown():
    return error(404, "NotFound", "the server could not find the requested resource", {})


def already_exists(resource, name):
    return error(409, "AlreadyExists", "%s %s already exists" % (qualified(resource), go_quote(name)),
                 resource_details(resource, name))


def conflict(resource, name, why):
    return error(409, "Conflict", "Operation cannot be fulfilled on %s %s: %s" % (
        qualified(resource), go_quote(name), why), resource_details(resource, name))


def stale(resource, name):
    return conflict(resource, name, "the object has been modified; please apply your changes "
                    "to the latest version and try again")


def bad_request(message):
    return error(400, "BadRequest", message)


def unauthorized():
    return error(401, "Unauthorized", "Unauthorized")


def forbidden(resource_text, user, verb, plural, group, namespace, name=""):
    """The RBAC denial sentence. resource_text is the qualified resource."""
    subject = resource_text + (" " + go_quote(name) if name else "")
    where = ("in the namespace %s" % go_quote(namespace)) if namespace else "at the cluster scope"
    message = "%s is forbidden: User %s cannot %s resource %s in API group %s %s" % (
        subject, go_quote(user), verb, go_quote(plural), go_quote(group), where)
    return error(403, "Forbidden", message, details(name=name, group=group, kind=plural))


def forbidden_text(resource, name, why):
    subject = qualified(resource) + (" " + go_quote(name) if name else "")
    return error(403, "Forbidden", "%s is forbidden: %s" % (subject, why),
                 resource_details(resource, name))


def method_not_allowed(verb, resource):
    return error(405, "MethodNotAllowed", "%s is not supported on resources of kind %s" % (
        verb, go_quote(qualified(resource))), details(group=resource.group, kind=resource.plural))


def unsupported_media_type(content_type):
    return error(415, "UnsupportedMediaType",
                 "the body of the request was in an unknown format - accepted media types "
                 "include: application/json, application/merge-patch+json, "
                 "application/strategic-merge-patch+json", {})


def not_acceptable():
    return error(406, "NotAcceptable", "only the following media types are accepted: "
                 "application/json", {})


def internal(cause):
    return error(500, "InternalError", "Internal error occurred: %s" % cause,
                 details(causes=[{"message": cause}]))


class FieldError:
    """One problem of an object, rendered like Go's field.Error."""

    def __init__(self, field, reason, body):
        self.field = field
        self.reason = reason
        self.body = body

    def text(self):
        return "%s: %s" % (self.field, self.body)

    def cause(self):
        return {"reason": self.reason, "message": self.body, "field": self.field}


def required(field, detail=""):
    return FieldError(field, "FieldValueRequired", "Required value" + (": " + detail if detail else ""))


def invalid_value(field, value_text, detail):
    return FieldError(field, "FieldValueInvalid", "Invalid value: %s: %s" % (value_text, detail))


def too_long(field, limit):
    return FieldError(field, "FieldValueTooLong", "Too long: must have at most %d bytes" % limit)


def invalid(resource, name, field_errors):
    """422 Invalid: '<Kind>[.<group>] "<name>" is invalid: <errors>'."""
    qualified_kind = resource.kind + ("." + resource.group if resource.group else "")
    texts = [e.text() for e in field_errors]
    aggregate = texts[0] if len(texts) == 1 else "[" + ", ".join(texts) + "]"
    return error(422, "Invalid", "%s %s is invalid: %s" % (qualified_kind, go_quote(name), aggregate),
                 details(name=name, group=resource.group, kind=resource.kind,
                         causes=[e.cause() for e in field_errors]))


def invalid_qualified_resource(resource, name, field_errors):
    """422 Invalid whose subject is the qualified resource, as custom resources answer
    an update that lacks metadata.resourceVersion."""
    texts = [e.text() for e in field_errors]
    aggregate = texts[0] if len(texts) == 1 else "[" + ", ".join(texts) + "]"
    return error(422, "Invalid", "%s %s is invalid: %s" % (qualified(resource), go_quote(name), aggregate),
                 details(name=name, group=resource.group, kind=resource.plural,
                         causes=[e.cause() for e in field_errors]))


REASONS = {
    400: "BadRequest", 401: "Unauthorized", 403: "Forbidden", 404: "NotFound",
    405: "MethodNotAllowed", 406: "NotAcceptable", 409: "Conflict", 410: "Expired",
    413: "RequestEntityTooLarge", 415: "UnsupportedMediaType", 422: "Invalid",
    429: "TooManyRequests", 500: "InternalError", 503: "ServiceUnavailable", 504: "Timeout",
}

DEFAULT_MESSAGES = {
    400: "the server rejected our request for an unknown reason",
    401: "Unauthorized",
    403: "forbidden: the request is not allowed",
    404: "the server could not find the requested resource",
    409: "the server reported a conflict",
    422: "the server rejected our request due to an error in our request",
    429: "Too many requests, please try again later.",
    500: "Internal error occurred: injected failure",
    503: "the server is currently unable to handle the request",
    504: "Timeout: request did not complete within the allowed duration",
}
