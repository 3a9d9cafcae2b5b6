#!/usr/bin/env bash
# Builds the plugin and runs it with the given words (default: --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
[ $# -gt 0 ] || set -- --help
exec "$root/build/registry-secret" "$@"
