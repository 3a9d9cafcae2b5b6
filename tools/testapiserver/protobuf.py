"""Reads the Kubernetes protobuf encoding of the built-in kinds this server stores.

The Go client stack (kubectl) sends Secrets and Namespaces as
application/vnd.kubernetes.protobuf. The server refuses that encoding by
default, because the plugin's own client must only ever send JSON; tests that
drive kubectl switch acceptance on and get the body turned into the JSON form.

Envelope: the bytes "k8s\\0", then a runtime.Unknown message
{1: typeMeta {1: apiVersion, 2: kind}, 2: raw, 3: contentEncoding, 4: contentType}
where raw is the object's own message.
"""

import base64
import time

MAGIC = b"k8s\x00"


class DecodeError(ValueError):
    pass


def _varint(data, pos):
    result, shift = 0, 0
    while True:
        if pos >= len(data):
            raise DecodeError("truncated varint")
        b = data[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        if not b & 0x80:
            return result, pos
        shift += 7


def fields(data):
    """Yields (field number, wire type, value) of one message; value is an int or bytes."""
    pos = 0
    while pos < len(data):
        key, pos = _varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = _varint(data, pos)
        elif wire == 2:
            length, pos = _varint(data, pos)
            value = data[pos:pos + length]
            if len(value) != length:
                raise DecodeError("truncated field %d" % number)
            pos += length
        elif wire == 1:
            value, pos = int.from_bytes(data[pos:pos + 8], "little"), pos + 8
        elif wire == 5:
            value, pos = int.from_bytes(data[pos:pos + 4], "little"), pos + 4
        else:
            raise DecodeError("unsupported wire type %d" % wire)
        yield number, wire, value


def _text(value):
    return value.decode("utf-8")


def _map_entry(value):
    key, item = "", b""
    for number, _, v in fields(value):
        if number == 1:
            key = _text(v)
        elif number == 2:
            item = v
    return key, item


def _time(value):
    seconds = 0
    for number, _, v in fields(value):
        if number == 1:
            seconds = v
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def _object_meta(data):
    meta = {}
    strings = {1: "name", 2: "generateName", 3: "namespace", 5: "uid", 6: "resourceVersion"}
    for number, _, value in fields(data):
        if number in strings:
            if value:
                meta[strings[number]] = _text(value)
        elif number == 7 and value:
            meta["generation"] = value
        elif number == 8:
            meta["creationTimestamp"] = _time(value)
        elif number in (11, 12):
            key, item = _map_entry(value)
            meta.setdefault("labels" if number == 11 else "annotations", {})[key] = _text(item)
        elif number == 14:
            meta.setdefault("finalizers", []).append(_text(value))
    return meta


def _secret(data):
    obj = {}
    for number, _, value in fields(data):
        if number == 1:
            obj["metadata"] = _object_meta(value)
        elif number == 2:
            key, item = _map_entry(value)
            obj.setdefault("data", {})[key] = base64.b64encode(item).decode("ascii")
        elif number == 3:
            if value:
                obj["type"] = _text(value)
        elif number == 4:
            key, item = _map_entry(value)
            obj.setdefault("stringData", {})[key] = _text(item)
        elif number == 5:
            obj["immutable"] = bool(value)
    return obj


def _namespace(data):
    obj = {}
    for number, _, value in fields(data):
        if number == 1:
            obj["metadata"] = _object_meta(value)
    return obj


_KINDS = {"Secret": _secret, "Namespace": _namespace}


def decode(body):
    """The JSON form (a dict) of a protobuf-encoded Secret or Namespace."""
    if not body.startswith(MAGIC):
        raise DecodeError("missing the k8s protobuf prefix")
    api_version, kind, raw = "", "", b""
    for number, _, value in fields(body[len(MAGIC):]):
        if number == 1:
            for n, _, v in fields(value):
                if n == 1:
                    api_version = _text(v)
                elif n == 2:
                    kind = _text(v)
        elif number == 2:
            raw = value
    if kind not in _KINDS:
        raise DecodeError("no protobuf reader for kind %r" % kind)
    obj = {"kind": kind, "apiVersion": api_version}
    obj.update(_KINDS[kind](raw))
    obj.setdefault("metadata", {})
    return obj
