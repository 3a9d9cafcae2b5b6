#!/usr/bin/env bash
# Builds a real Kubernetes API server from Debian's source package, once per
# machine, and prints the path of the binary:
#
#   scripts/build-control-plane.sh        -> .../kube-apiserver
#
# 1. installs Debian's Go compiler, etcd and the packages the build needs
#    (apt-get), and a deb-src entry for the machine's own suites when there is
#    none;
# 2. looks for a binary built from the same Debian versions (the source
#    package `kubernetes`, `golang-go` and the reflect2 module) in the cache,
#    REGSECRET_CONTROL_PLANE_CACHE or else ~/.cache/registry-secret/control-plane
#    (XDG_CACHE_HOME is honoured); finding one, it prints it and stops;
# 3. otherwise fetches the source package, builds `kube-apiserver` in GOPATH
#    mode (the release's own way: its go.mod would need updates the vendor
#    tree cannot give), after generating the OpenAPI definitions that the
#    source package leaves out and putting Debian's reflect2 1.0.2 in place of
#    the vendored 1.0.1 (which crashes the server under Go 1.18 and later on
#    the first custom-resource request), and moves the result into the cache.
#
# A lock keeps two builds from running at once; the binary appears in the
# cache only when whole (built under a temporary name, then renamed). The
# source tree and Go's build cache (about 2 GB) are deleted afterwards.
# About 11 minutes on two cores. JOBS sets Go's parallelism.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/debian.sh"

cache="${REGSECRET_CONTROL_PLANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/registry-secret/control-plane}"
# Raising the recipe number (when the way it is built changes) builds again.
recipe=1

installPackages golang-go etcd-server golang-github-modern-go-reflect2-dev dpkg-dev \
  ca-certificates openssl
addSourceEntries

installedVersion() { dpkg-query -W -f='${Version}' "$1"; }
keyFor() {  # keyFor KUBERNETES_SOURCE_VERSION
  printf 'kubernetes-%s_go-%s_reflect2-%s_r%s' "${1#*:}" \
    "$(installedVersion golang-go | sed 's/^[0-9]*://')" \
    "$(installedVersion golang-github-modern-go-reflect2-dev)" "$recipe" | tr '~:' '__'
}

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

newest="$(newestSourceVersion kubernetes)"
if [ -z "$newest" ]; then
  echo "the configured Debian suites list no source package 'kubernetes'" >&2
  exit 1
fi
if [ -x "$cache/$(keyFor "$newest")/kube-apiserver" ]; then
  echo "$cache/$(keyFor "$newest")/kube-apiserver"
  exit 0
fi

work="$(mktemp -d "$cache/build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
log="$cache/build.log"
: >"$log"
logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "building kube-apiserver failed; the whole log is $log" >&2
    exit 1
  fi
}

echo "building kube-apiserver from Debian's kubernetes source package into $cache" \
  "(once per machine, about 11 minutes)" >&2
fetchSource kubernetes "$work/src"
key="$(keyFor "$fetchedVersion")"
if [ -x "$cache/$key/kube-apiserver" ]; then  # an older version, built before
  echo "$cache/$key/kube-apiserver"
  exit 0
fi

gopath="$work/gopath"
tree="$gopath/src/k8s.io/kubernetes"
mkdir -p "$gopath/src/k8s.io"
mv "$fetched" "$tree"
export GOPATH="$gopath" GO111MODULE=off GOFLAGS= CGO_ENABLED=0 GOCACHE="$work/go-build" \
  GOTOOLCHAIN=local GOPROXY=off
if [ -n "${JOBS:-}" ]; then export GOMAXPROCS="$JOBS"; fi
cd "$tree"

rm -rf vendor/github.com/modern-go/reflect2
cp -r /usr/share/gocode/src/github.com/modern-go/reflect2 vendor/github.com/modern-go/reflect2

# The OpenAPI definitions of the built-in kinds, generated from the packages
# that ask for them with a `+k8s:openapi-gen=` tag, as the release's makefile
# does (staging packages under their vendor names).
logged go build -o "$work/openapi-gen" ./vendor/k8s.io/kube-openapi/cmd/openapi-gen
inputs="$(grep -rl --include='*.go' '^// *+k8s:openapi-gen=' cmd pkg plugin staging/src test third_party \
  | grep -v -e '^staging/src/k8s.io/code-generator/' -e '^staging/src/k8s.io/sample-apiserver/' \
  | xargs -n1 dirname | sed -e 's|^staging/src/|vendor/|' -e 's|^|k8s.io/kubernetes/|' \
  | LC_ALL=C sort -u | paste -sd, -)"
logged "$work/openapi-gen" --logtostderr -i "$inputs" -p k8s.io/kubernetes/pkg/generated/openapi \
  -O zz_generated.openapi -h vendor/k8s.io/code-generator/hack/boilerplate.go.txt \
  -r "$work/openapi-violations.report"

logged go build -trimpath -ldflags "-s -w" -o "$work/out/kube-apiserver" ./cmd/kube-apiserver
"$work/out/kube-apiserver" --version >>"$log" 2>&1
printf 'kubernetes source %s\n' "$fetchedVersion" >"$work/out/versions"
dpkg-query -W golang-go golang-github-modern-go-reflect2-dev >>"$work/out/versions"
cd "$root"
rm -rf "${cache:?}/$key"
mv "$work/out" "$cache/$key"
echo "$cache/$key/kube-apiserver"
