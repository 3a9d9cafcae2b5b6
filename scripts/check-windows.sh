#!/usr/bin/env bash
# Compiles every Windows platform file with the MinGW-w64 cross-compiler
# (syntax and types only), so the Windows port stays buildable. The files are
# checked side by side, one compiler per core.
set -euo pipefail
src="${1:-$(dirname "$0")/..}/src"
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
mapfile -t files < <(find "$src" -name '*_win32.cc' | sort)
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$src"
echo "${#files[@]} Windows files compile"
