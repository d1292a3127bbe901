#!/usr/bin/env bash
# Measures how long `zelkdb backup` and `zelkdb restore` take to exit after
# SIGINT, on a tree of large files (several chunks each) and many small ones,
# at full speed and rate-limited, then checks that the stopped versions
# resume and restore byte for byte. Not part of the tests (those bound the
# time generously: tests/cli/CliStop_posix_test.cpp).
#   bench/cli_stop_bench.sh [ZELKDB_BINARY] [LARGE_FILES] [SMALL_FILES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
zelkdb="${1:-$root/build/release/cli/zelkdb}"
large="${2:-12}"
small="${3:-5000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"

echo "== making $large files of 64 MiB and $small small files"
python3 - "$work/src" "$large" "$small" <<'PY'
import os, random, sys
root, large, small = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(11)
os.makedirs(os.path.join(root, "large"), exist_ok=True)
for i in range(large):
    with open(os.path.join(root, "large", "l%02d.bin" % i), "wb") as f:
        for _ in range(16):
            f.write(rng.randbytes(4 * 1024 * 1024))
for i in range(small):
    folder = os.path.join(root, "small", "d%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d" % i), "wb") as f:
        f.write(rng.randbytes(200 + rng.randrange(8000)))
PY
sync

# Runs a command in the background, sends SIGINT after delay seconds and
# prints the time from the signal to the exit with the exit code.
stop_after() {
  local delay="$1" label="$2"
  shift 2
  "$@" -q 2>"$work/stop.err" &
  local pid=$!
  sleep "$delay"
  local sent="$EPOCHREALTIME"
  kill -INT "$pid" || { echo "$label: the run ended before the signal" >&2; exit 1; }
  local code=0
  wait "$pid" || code=$?
  local ended="$EPOCHREALTIME"
  awk -v a="$sent" -v b="$ended" -v l="$label" -v c="$code" \
    'BEGIN { printf "%-44s exit %d after %.3f s\n", l ":", c, b - a }'
  [ "$code" -eq 130 ] || { cat "$work/stop.err" >&2; exit 1; }
}

db=(--db "$work/db")
echo "== SIGINT to exit"
stop_after 0.5 "backup, full speed, SIGINT at 0.5 s" \
  "$zelkdb" backup "$work/src" "$work/store" "${db[@]}"
stop_after 2 "backup, 20 MB/s, SIGINT at 2 s" \
  "$zelkdb" backup "$work/src" "$work/store" "${db[@]}" --max-rate 20000000
stop_after 2 "backup, 2 MB/s, SIGINT at 2 s" \
  "$zelkdb" backup "$work/src" "$work/store" "${db[@]}" --max-rate 2000000
"$zelkdb" backup "$work/src" "$work/store" "${db[@]}" -q >/dev/null

stop_after 0.5 "restore, full speed, SIGINT at 0.5 s" \
  "$zelkdb" restore src "$work/restored" "${db[@]}"
stop_after 2 "restore, 20 MB/s, SIGINT at 2 s" \
  "$zelkdb" restore src "$work/restored" "${db[@]}" --max-rate 20000000
"$zelkdb" restore src "$work/restored" "${db[@]}" -q >/dev/null
diff -r -q "$work/src" "$work/restored" >/dev/null
echo "== the stopped runs resumed; the restore matches the tree"
