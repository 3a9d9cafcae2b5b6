"""Users of the test API server: who a request comes from, and what they may do.

A user is known by a client certificate (CN = user name, one O per group),
a bearer token, or a user name and password (basic). Authorization follows
RBAC's outcome: a user without rules may do everything (like a cluster
admin), a user with rules may do only what one of them allows, and members of
the group system:masters may always do everything. Discovery paths are open
to every authenticated user. Denials are worded like the RBAC authorizer's.
"""

import base64
import hashlib
import json
import threading

import statuses as st

SUPERUSER_GROUP = "system:masters"


class User:
    def __init__(self, spec):
        self.name = spec["name"]
        self.groups = list(spec.get("groups", []))
        self.token = spec.get("token")
        self.password = spec.get("password")
        # None: unrestricted; a list: only what the rules allow.
        self.rules = spec.get("rules")

    def describe(self):
        out = {"name": self.name, "groups": self.groups, "rules": self.rules,
               "token": self.token is not None, "password": self.password is not None}
        return out


class Identity:
    def __init__(self, name, groups, rules, method):
        self.name = name
        self.groups = groups
        self.rules = rules
        self.method = method

    def superuser(self):
        return SUPERUSER_GROUP in self.groups or self.rules is None


def _listed(values, wanted):
    if values is None or values == "*":
        return True
    return "*" in values or wanted in values


def _header_values(headers, name):
    return headers.get_all(name) or []


class Auth:
    def __init__(self):
        self.lock = threading.Lock()
        self.users = {}
        self.anonymous = False
        self.add({"name": "admin", "groups": [SUPERUSER_GROUP]})

    def reset(self):
        with self.lock:
            self.users = {}
            self.anonymous = False
        self.add({"name": "admin", "groups": [SUPERUSER_GROUP]})

    def add(self, spec):
        user = User(spec)
        with self.lock:
            self.users[user.name] = user
        return user

    def get(self, name):
        with self.lock:
            return self.users.get(name)

    def describe(self):
        with self.lock:
            return [u.describe() for u in self.users.values()]

    # -- authentication ---------------------------------------------------

    def authenticate(self, headers, peer_cert):
        """Returns (identity or None, log fields)."""
        info = {"authorization": None, "authorizationSha256": None, "credentialsValid": False,
                "clientCertificate": None}
        identity = None
        if peer_cert:
            subject = [rdn[0] for rdn in peer_cert.get("subject", ())]
            cn = [v for k, v in subject if k == "commonName"]
            groups = [v for k, v in subject if k == "organizationName"]
            if cn:
                info["clientCertificate"] = "CN=%s%s" % (cn[0], "".join(",O=" + g for g in groups))
                known = self.get(cn[0])
                rules = known.rules if known else []
                identity = Identity(cn[0], groups, rules, "certificate")
        header = headers.get("Authorization")
        if header is not None:
            scheme, _, credential = header.partition(" ")
            info["authorization"] = (scheme + " <redacted>") if credential else "<redacted>"
            info["authorizationSha256"] = hashlib.sha256(header.encode()).hexdigest()
            from_header = self._from_header(scheme, credential.strip())
            info["credentialsValid"] = from_header is not None
            if identity is None:
                identity = from_header
        if identity is None and self.anonymous and header is None:
            identity = Identity("system:anonymous", ["system:unauthenticated"], [], "anonymous")
        if identity is not None:
            info["user"] = identity.name
            info["authMethod"] = identity.method
        return identity, info

    def _from_header(self, scheme, credential):
        with self.lock:
            users = list(self.users.values())
        if scheme.lower() == "bearer":
            for user in users:
                if user.token is not None and user.token == credential:
                    return Identity(user.name, user.groups, user.rules, "token")
        elif scheme.lower() == "basic":
            try:
                name, _, password = base64.b64decode(credential, validate=True).decode().partition(":")
            except (ValueError, UnicodeDecodeError):
                return None
            for user in users:
                if user.name == name and user.password is not None and user.password == password:
                    return Identity(user.name, user.groups, user.rules, "basic")
        return None

    def impersonate(self, identity, headers):
        """Applies Impersonate-* headers; returns the identity to act as."""
        target = headers.get("Impersonate-User")
        groups = _header_values(headers, "Impersonate-Group")
        if target is None and not groups:
            return identity
        if not identity.superuser():
            if target is not None:
                raise st.forbidden("users", identity.name, "impersonate", "users", "", "", target)
            raise st.forbidden("groups", identity.name, "impersonate", "groups", "", "", groups[0])
        name = target if target is not None else identity.name
        known = self.get(name)
        rules = known.rules if known else []
        return Identity(name, list(groups), rules, "impersonation")

    # -- authorization ----------------------------------------------------

    def authorize(self, identity, verb, resource, subresource, namespace, name):
        if identity.superuser():
            return
        plural = resource.plural + ("/" + subresource if subresource else "")
        for rule in identity.rules:
            if (_listed(rule.get("verbs"), verb) and _listed(rule.get("resources"), plural) and
                    _listed(rule.get("groups"), resource.group) and
                    (_listed(rule.get("namespaces"), namespace) if namespace else
                     _listed(rule.get("namespaces"), "*"))):
                return
        raise st.forbidden(st.qualified(resource), identity.name, verb, plural, resource.group,
                           namespace, name)

    # -- kubeconfig -----------------------------------------------------------

    def credentials(self, user_name, cert_dir):
        """The kubeconfig `user` block of a known user, as (key, value) pairs."""
        user = self.get(user_name)
        if user is None:
            raise KeyError("unknown user %r" % user_name)
        if user.token is not None:
            return [("token", user.token)]
        if user.password is not None:
            return [("username", user.name), ("password", user.password)]
        crt, key = cert_dir.client_pair(user.name, user.groups)
        return [("client-certificate-data", base64.b64encode(crt.encode()).decode()),
                ("client-key-data", base64.b64encode(key.encode()).decode())]


def render_kubeconfig(server_url, ca_pem, user_name, credentials, namespace=None):
    q = json.dumps
    lines = [
        "apiVersion: v1",
        "kind: Config",
        "clusters:",
        "- name: testapiserver",
        "  cluster:",
        "    server: " + q(server_url),
        "    certificate-authority-data: " + q(base64.b64encode(ca_pem.encode()).decode()),
        "users:",
        "- name: " + q(user_name),
        "  user:",
    ]
    lines += ["    %s: %s" % (k, q(v)) for k, v in credentials]
    lines += [
        "contexts:",
        "- name: testapiserver",
        "  context:",
        "    cluster: testapiserver",
        "    user: " + q(user_name),
    ]
    if namespace:
        lines.append("    namespace: " + q(namespace))
    lines.append("current-context: testapiserver")
    return "\n".join(lines) + "\n"
