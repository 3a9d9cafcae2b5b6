#!/usr/bin/env bash
# Compiles every Windows platform file with the MinGW-w64 cross-compiler
# (syntax and types only), so the Windows port stays buildable.
set -euo pipefail
src="${1:-$(dirname "$0")/..}/src"
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
mapfile -t files < <(find "$src" -name '*_win32.cc' | sort)
for f in "${files[@]}"; do
  "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$src" "$f"
done
echo "${#files[@]} Windows files compile"
