#!/usr/bin/env bash
# Times `zelkdb backup` of 100,000 small files in nested folders against
# `cp -r` of the same tree and reports the ratio, then checks a restore of
# the version against the tree. Not part of the tests; the comparison with
# borg, restic and rsync is bench/cli_compare_bench.sh.
#   bench/cli_backup_bench.sh [ZELKDB_BINARY] [FILE_COUNT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
zelkdb="${1:-$root/build/release/cli/zelkdb}"
count="${2:-100000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"

echo "== making $count files"
python3 - "$work/src" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i % 100), "e%02d" % (i % 17))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.dat" % i), "wb") as f:
        f.write(rng.randbytes(100 + rng.randrange(1900)))
PY
sync

seconds() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

echo "== cp -r"
start=$(seconds)
cp -r "$work/src" "$work/cp-copy"
cp_time=$(elapsed "$start" "$(seconds)")

echo "== zelkdb backup"
start=$(seconds)
"$zelkdb" backup "$work/src" "$work/zelkdb-copy" --db "$work/db" -q
zelkdb_time=$(elapsed "$start" "$(seconds)")

echo "== zelkdb restore"
"$zelkdb" restore src "$work/restored" --db "$work/db" -q
diff -r -q "$work/src" "$work/restored" >/dev/null
ratio=$(awk -v a="$zelkdb_time" -v b="$cp_time" 'BEGIN { printf "%.2f", a / b }')
printf 'files: %d\ncp -r: %.2f s\nzelkdb backup: %.2f s\nratio (zelkdb / cp): %s\n' \
  "$count" "$cp_time" "$zelkdb_time" "$ratio"
