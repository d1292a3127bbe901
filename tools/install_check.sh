#!/usr/bin/env bash
# Installs the release build into a temporary prefix and builds a client
# project outside the tree against it with find_package(zelkdb CONFIG).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== install check"
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
cmake -S "$root/tests/install" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
mkdir -p "$work/data"
XDG_DATA_HOME="$work/data" LD_LIBRARY_PATH="$work/prefix/lib" "$work/build/consumer" "$work/data/db"
pkg-config --exists --print-errors "$work/prefix/lib/pkgconfig/zelkdb.pc"
echo "install check: 1 passed, 0 failed"
