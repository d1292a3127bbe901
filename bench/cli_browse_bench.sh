#!/usr/bin/env bash
# Times the browsing commands on a large version: `zelkdb ls` of the root
# and of the whole tree, `diff` of two versions (a hundred files changed,
# added and removed) and `find` of a name and of a path glob, each with its
# peak memory. Not part of the tests.
#   bench/cli_browse_bench.sh [ZELKDB_BINARY] [FILE_COUNT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
zelkdb="${1:-$root/build/release/cli/zelkdb}"
count="${2:-1000000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"

echo "== making $count files"
python3 - "$work/src" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i % 100), "e%02d" % (i % 17))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%07d.dat" % i), "w") as f:
        f.write(str(i))
PY

echo "== two versions"
"$zelkdb" backup "$work/src" "$work/store" --db "$work/db" -q >/dev/null
python3 - "$work/src" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(0, min(count, 100)):
    path = os.path.join(root, "d%03d" % (i % 100), "e%02d" % (i % 17), "f%07d.dat" % i)
    if i % 2:
        os.remove(path)
    else:
        with open(path, "a") as f:
            f.write(" changed")
    with open(os.path.join(root, "d%03d" % (i % 100), "added-%d.dat" % i), "w") as f:
        f.write("added")
PY
"$zelkdb" backup "$work/src" "$work/store" --db "$work/db" -q >/dev/null

measure() {
  local name="$1"
  shift
  /usr/bin/time -f "$name: %e s, %M KiB peak" "$zelkdb" "$@" --db "$work/db" >"$work/out" 2>"$work/time" ||
    { cat "$work/time"; exit 1; }
  tail -n 1 "$work/time"
}
echo "== browsing $count files"
measure "ls of the root" ls src
measure "ls --recursive" ls src --recursive
measure "ls --recursive --json" ls src --recursive --json
measure "diff 1 2" diff src 1 2
measure "find of a name" find src f0000007.dat
measure "find of a path glob" find src "d00*/**/f00000*.dat"
