#!/usr/bin/env bash
# Installs the release build into a temporary prefix, builds a client project
# outside the tree against it with find_package(zelkdb CONFIG), and runs the
# INSTALLED zelkdb tool from that prefix (no LD_LIBRARY_PATH): its version, a
# small backup and restore, and its log in the user's own folder when the
# folder beside the executable cannot hold it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; echo "install check: 0 passed, 1 failed"; exit 1; }
echo "== install check"
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
cmake -S "$root/tests/install" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
mkdir -p "$work/data"
XDG_DATA_HOME="$work/data" LD_LIBRARY_PATH="$work/prefix/lib" "$work/build/consumer" "$work/data/db"
pkg-config --exists --print-errors "$work/prefix/lib/pkgconfig/zelkdb.pc"

# The installed tool, from a prefix moved after the install: its run path is
# relative to itself.
mv "$work/prefix" "$work/moved"
tool="$work/moved/bin/zelkdb"
unset LD_LIBRARY_PATH
"$tool" --version | grep -q '^zelkdb ' || fail "zelkdb --version"
# A file where the log folder beside the executable would be stands for a
# folder the user may not write (permission bits do not stop the superuser).
rm -rf "$work/moved/bin/log"
touch "$work/moved/bin/log"
mkdir -p "$work/src/sub"
printf 'hello\n' >"$work/src/a.txt"
head -c 100000 /dev/urandom >"$work/src/sub/b.bin"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
printf 'install check passphrase\n' >"$work/passphrase"
"$tool" backup -q "$work/src" "$work/store" --db "$work/db" --password-file "$work/passphrase" \
  >"$work/out" 2>"$work/err" ||
  fail "backup: $(cat "$work/err")"
"$tool" restore -q src "$work/back" --db "$work/db" --password-file "$work/passphrase" \
  >>"$work/out" 2>>"$work/err" ||
  fail "restore: $(cat "$work/err")"
diff -r "$work/src" "$work/back" >/dev/null || fail "restored tree differs"
[ ! -s "$work/err" ] || fail "the tool wrote on stderr: $(cat "$work/err")"
[ -s "$work/state/zelkdb/log/ZELK_DB_CONSOLE.log" ] || fail "no log in \$XDG_STATE_HOME/zelkdb/log"
echo "install check: 2 passed, 0 failed"
