#!/usr/bin/env bash
# Makes the certificates of the transport tests in the folder given:
#   ca.crt/key          the CA the tests trust
#   other-ca.crt/key    a CA nobody trusts
#   server.crt/key      signed by ca, for kube.test and 127.0.0.1 (not localhost)
#   client-rsa.crt/key  signed by ca, CN rsa-user, RSA key
#   client-ec.crt/key   signed by ca, CN ec-user, EC P-256 key
set -euo pipefail
cd "$1"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1)
quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }

quiet openssl req -x509 "${ec[@]}" -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=test-ca
quiet openssl req -x509 "${ec[@]}" -nodes -keyout other-ca.key -out other-ca.crt -days 2 -subj /CN=other-ca

sign() {  # name, subject, key options..., then extensions in $ext
  local name="$1" subject="$2"; shift 2
  quiet openssl req -new "$@" -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject"
  printf '%s\n' "$ext" > "$name.ext"
  quiet openssl x509 -req -in "$name.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$name.ext" -out "$name.crt"
}
ext="subjectAltName=DNS:kube.test,IP:127.0.0.1" sign server /CN=kube.test "${ec[@]}"
ext="extendedKeyUsage=clientAuth" sign client-rsa /CN=rsa-user -newkey rsa:2048
ext="extendedKeyUsage=clientAuth" sign client-ec /CN=ec-user "${ec[@]}"
