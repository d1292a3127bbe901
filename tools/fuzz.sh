#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-14 (AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs each for a fixed time, starting from its
# seed corpus in fuzz/corpus/<target>/ (new inputs go to a scratch corpus in
# the build folder, never into the committed seeds).
#
#   tools/fuzz.sh            20 s per target
#   tools/fuzz.sh --long     10 min per target
#   tools/fuzz.sh --time N   N seconds per target
#   tools/fuzz.sh --only a,b just these targets
#
# Prints one line per target: "fuzz <target> executions=<n> result=ok|FAILED"
# and exits non-zero when a target does not build, crashes or reports a
# sanitizer finding. Crash inputs are kept in build/fuzz/artifacts/.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=20
only=""
while (($#)); do
  case "$1" in
    --long) seconds=600 ;;
    --time) shift; seconds="$1" ;;
    --only) shift; only="$1" ;;
    *) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

build="${ZELKDB_FUZZ_BUILD:-$root/build/fuzz}"
if ! command -v clang++-14 >/dev/null; then
  "$root/tools/setup.sh" || { echo "fuzz.sh: clang-14 is missing" >&2; exit 1; }
fi
mkdir -p "$build"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; echo "fuzz.sh: configure FAILED"; exit 1; }

status=0
mapfile -t targets < "$build/targets.txt"
if [[ -n "$only" ]]; then IFS=, read -r -a targets <<< "$only"; fi
mkdir -p "$build/artifacts" "$build/logs"

for target in "${targets[@]}"; do
  [[ -z "$target" ]] && continue
  if ! cmake --build "$build" --target "${target}_fuzzer" -j "$(nproc)" >"$build/logs/$target.build.log" 2>&1; then
    echo "fuzz $target executions=0 result=FAILED (does not build: $build/logs/$target.build.log)"
    status=1
    continue
  fi
  scratch="$build/corpus/$target"
  mkdir -p "$scratch"
  seeds="$root/fuzz/corpus/$target"
  [[ -d "$seeds" ]] || seeds=""
  log="$build/logs/$target.log"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/${target}_fuzzer" "$scratch" $seeds -max_total_time="$seconds" -print_final_stats=1 \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1
  rc=$?
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
  if [[ $rc -ne 0 ]] || grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|fuzz property failed' "$log"; then
    echo "fuzz $target executions=${execs:-0} result=FAILED (see $log)"
    grep -m3 -E 'ERROR:|runtime error:|fuzz property failed' "$log" | sed 's/^/    /'
    status=1
  else
    echo "fuzz $target executions=${execs:-0} result=ok"
  fi
done
exit $status
