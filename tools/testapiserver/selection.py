"""Field and label selectors of list requests."""

import re

from statuses import bad_request, go_quote


def _split_terms(text):
    """Splits at commas that are not escaped with a backslash."""
    terms, current, escaped = [], [], False
    for ch in text:
        if escaped:
            current.append("\\" + ch)
            escaped = False
        elif ch == "\\":
            escaped = True
        elif ch == ",":
            terms.append("".join(current))
            current = []
        else:
            current.append(ch)
    if escaped:
        current.append("\\")
    terms.append("".join(current))
    return terms


def _unescape(value):
    return re.sub(r"\\(.)", r"\1", value)


def parse_field_selector(text):
    """Returns [(field, op, value)] with op '=' or '!='; raises 400 on bad syntax.

    Like the real parser, a term splits at the first operator position, where
    '!=' and '==' win over '='; empty terms are skipped."""
    out = []
    for term in _split_terms(text):
        if not term:
            continue
        split = _split_term(term)
        if split is None:
            raise bad_request("invalid selector: '%s'; can't understand '%s'" % (text, term))
        field, op, value = split
        out.append((field, "!=" if op == "!=" else "=", _unescape(value)))
    return out


def _split_term(term):
    i = 0
    while i < len(term):
        if term[i] == "\\":
            i += 2
            continue
        for op in ("!=", "==", "="):
            if term.startswith(op, i):
                return term[:i], op, term[i + len(op):]
        i += 1
    return None


def check_field_labels(resource, terms):
    for field, _, _ in terms:
        if field in resource.field_labels:
            continue
        if resource.custom:
            raise bad_request("%s is not a known field selector: only %s" % (
                go_quote(field), ", ".join(go_quote(f) for f in resource.field_labels)))
        raise bad_request("field label not supported: %s" % field)


def field_value(obj, field):
    if field == "metadata.name":
        return obj.get("metadata", {}).get("name", "")
    if field == "metadata.namespace":
        return obj.get("metadata", {}).get("namespace", "")
    if field == "type":
        return obj.get("type", "")
    if field == "status.phase":
        return obj.get("status", {}).get("phase", "")
    return ""


def fields_match(obj, terms):
    for field, op, value in terms:
        equal = field_value(obj, field) == value
        if equal != (op == "="):
            return False
    return True


_LABEL_SET = re.compile(r"^\s*([^\s!=()]+)\s+(in|notin)\s+\(([^)]*)\)\s*$")


def parse_label_selector(text):
    """Returns predicates over a label map; raises 400 on bad syntax."""
    if not text.strip():
        return []
    preds = []
    # Commas inside "in (a,b)" do not separate requirements.
    parts, depth, current = [], 0, []
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append("".join(current))
            current = []
        else:
            current.append(ch)
    parts.append("".join(current))
    for part in parts:
        preds.append(_label_requirement(text, part.strip()))
    return preds


def _label_requirement(whole, part):
    m = _LABEL_SET.match(part)
    if m:
        key, op, values = m.group(1), m.group(2), {v.strip() for v in m.group(3).split(",")}
        if op == "in":
            return lambda labels: labels.get(key) in values
        return lambda labels: labels.get(key) not in values
    for op in ("!=", "==", "="):
        if op in part:
            key, value = (s.strip() for s in part.split(op, 1))
            if op == "!=":
                return lambda labels: labels.get(key) != value
            return lambda labels: key in labels and labels[key] == value
    if part.startswith("!") and part[1:].strip():
        key = part[1:].strip()
        return lambda labels: key not in labels
    if part and not any(c in part for c in " ()"):
        return lambda labels: part in labels
    raise bad_request("unable to parse requirement: found '%s', expected: identifier" % part)


def labels_match(obj, preds):
    labels = obj.get("metadata", {}).get("labels") or {}
    return all(p(labels) for p in preds)
