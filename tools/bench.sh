#!/usr/bin/env bash
# Builds the optimised benchmark variant and runs the transfer engine's
# workloads, each through the library and as a plain-SQLite baseline in the
# same process (see bench/engine_bench.cpp). Peak memory runs in processes of
# their own so that the peaks are separate. Writes the RESULT lines, the
# machine and a table of ratios to build/bench/results.txt (or $1).
#   ZELKDB_BENCH_QUICK=1   only the 100,000-file sizes (about a minute)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The same configuration as `tools/build.sh bench`, building only the
# benchmark (and the library it links), so that a tool elsewhere in the tree
# that fails to build does not stop the measurement.
cmake -S "$root" -B "$root/build/bench" -DZELKDB_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
  -DZELKDB_BUILD_BENCHMARKS=ON -DZELKDB_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j "$(nproc)" --target engine_bench >/dev/null
bin="$root/build/bench/bench/engine_bench"
out="${1:-$root/build/bench/results.txt}"
mkdir -p "$(dirname "$out")"

sizes=(100000 1000000)
[[ "${ZELKDB_BENCH_QUICK:-0}" == 1 ]] && sizes=(100000)
big="${sizes[-1]}"

raw="$(mktemp)"
trap 'rm -f "$raw"' EXIT
run() {
  echo "== engine_bench $*" >&2
  "$bin" "$@" | tee -a "$raw"
}

for n in "${sizes[@]}"; do run scan "$n"; done
for n in "${sizes[@]}"; do run transfer "$n"; done
run report 100000
run paths
run percall
run shutdown "$big"
for n in "${sizes[@]}"; do run memory "$n"; done
run journal 100000

{
  echo "# engine_bench $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "machine: nproc=$(nproc), cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), memory=$(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo)"
  echo "sqlite: $(sqlite3 --version 2>/dev/null | cut -d' ' -f1 || echo unknown)"
  echo
  echo "| workload | rows | library s | baseline s | ratio | library rows/s | baseline rows/s |"
  echo "|---|---|---|---|---|---|---|"
  grep '^RESULT ' "$raw" | grep -v -e ' memory ' -e ' journal ' |
    sed -E 's/^RESULT ([^ ]+) n=([0-9]+) lib_s=([^ ]+) base_s=([^ ]+) ratio=([^ ]+) lib_rps=([^ ]+) base_rps=([^ ]+)/| \1 | \2 | \3 | \4 | \5 | \6 | \7 |/'
  echo
  echo "| peak memory | VmHWM kB |"
  echo "|---|---|"
  grep '^RESULT memory' "$raw" | sed -E 's/^RESULT memory n=([0-9]+) vmhwm_kb=([0-9-]+)/| \1 files | \2 |/'
  echo
  echo "| journal mode (plain SQLite) | scan rows/s | transfer rows/s | write outside a transaction, us | point select, us |"
  echo "|---|---|---|---|---|"
  grep '^RESULT journal' "$raw" |
    sed -E 's/^RESULT journal mode=([A-Z]+) scan_rps=([0-9]+) transfer_rps=([0-9]+) percall_us=([0-9.]+) read_us=([0-9.]+)/| \1 | \2 | \3 | \4 | \5 |/'
  echo
  echo "## raw"
  cat "$raw"
} >"$out"
echo "results: $out"
