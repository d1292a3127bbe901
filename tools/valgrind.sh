#!/usr/bin/env bash
# Runs every test binary under valgrind memcheck to find values that are read
# before they are written (and invalid reads and writes that the sanitizer
# build may miss because its code differs). Each binary is split into
# GoogleTest shards that run in parallel; a memcheck error in any shard fails
# the run, and the logs of the failing shards are printed.
#
#   tools/valgrind.sh [GTEST_FILTER]
#
# Not part of tools/test.sh: the whole suite takes about 45 CPU-minutes under
# memcheck (8 minutes on 15 cores), far too long for 2 cores. Leaks are left
# to the AddressSanitizer build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
filter="${1:-*}"

if ! command -v valgrind >/dev/null; then
  echo "valgrind.sh: valgrind is not installed (Debian package valgrind)" >&2
  exit 2
fi

"$root/tools/build.sh" valgrind
build="$root/build/valgrind"
logs="$build/memcheck"
rm -rf "$logs"
mkdir -p "$logs"

jobs="$(nproc)"
shards="${ZELKDB_VALGRIND_SHARDS:-$jobs}"

# One line per shard: binary, shard index.
list="$logs/shards.txt"
: >"$list"
while IFS= read -r bin; do
  for ((i = 0; i < shards; i++)); do echo "$bin $i" >>"$list"; done
done < <(find "$build" -name 'zelkdb_*_tests' -type f -perm -u+x | sort)

run_shard() {
  local bin="$1" index="$2"
  local log="$ZELKDB_VG_LOGS/$(basename "$bin").$index.log"
  # Forked test children run under memcheck too; the zelkdb tool that the
  # tool's end-to-end tests start runs outside it.
  if GTEST_TOTAL_SHARDS="$ZELKDB_VG_SHARDS" GTEST_SHARD_INDEX="$index" \
     valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes \
       --leak-check=no --num-callers=40 --child-silent-after-fork=no \
       --suppressions="$ZELKDB_VG_SUPP" \
       "$bin" --gtest_filter="$ZELKDB_VG_FILTER" >"$log" 2>&1; then
    echo "ok    $(basename "$bin") shard $index"
  else
    echo "FAIL  $(basename "$bin") shard $index (see $log)"
    return 1
  fi
}
export -f run_shard
export ZELKDB_VG_SUPP="$root/tools/valgrind.supp" ZELKDB_VG_LOGS="$logs"
export ZELKDB_VG_SHARDS="$shards" ZELKDB_VG_FILTER="$filter"

status=0
xargs -P "$jobs" -L 1 bash -c 'run_shard "$@"' _ <"$list" >"$logs/summary.txt" || status=1
sort "$logs/summary.txt"
if [[ $status -ne 0 ]]; then
  errors='^==[0-9]*== \(Invalid\|Conditional\|Use of\|Syscall\|Mismatched\|Source and\)'
  { grep -l 'ERROR SUMMARY: [1-9]\|FAILED' "$logs"/*.log || true; } | while read -r f; do
    echo "== $f"
    grep -A30 "$errors" "$f" | head -120 || true
    grep '^\[  FAILED  \]' "$f" || true
  done
  echo "valgrind.sh: FAILED"
fi
exit $status
