#!/usr/bin/env bash
# The whole test suite: sets up what is missing, then runs every test plainly,
# again under AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency
# tests under ThreadSanitizer, the fuzzers briefly, and the Windows build with
# its tests under wine (tools/windows.sh; ZELKDB_SKIP_WINDOWS=1 leaves it out
# for a quick local run, CI never sets it). Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"

jobs="$(nproc)"
status=0

run_ctest() {
  local variant="$1"; shift
  echo "== tests: $variant"
  if ! ctest --test-dir "$root/build/$variant" --output-on-failure -j "$jobs" "$@"; then
    status=1
  fi
}

"$root/tools/build.sh" release
run_ctest release
echo "== every declared export is defined"
python3 "$root/tools/check_exports.py" "$root/build/release" || status=1
echo "== exported signatures and records keep their widths on every target"
python3 "$root/tools/check_fixed_widths.py" || status=1

"$root/tools/build.sh" asan
# The plain run arms a fault at every file call; under the sanitizers every
# second call is enough to cover each code path, at half the time.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ZELKDB_FAULT_STRIDE=2 run_ctest asan

# Only the test programs that hold concurrency tests are built for it: the
# library's, and the tool's (its store written from many threads, the
# progress line the readers report to, the folders listed ahead of a scan).
"$root/tools/build.sh" tsan zelkdb_common_tests zelkdb_sqlite_tests zelkdb_TaskDB_tests \
  zelkdb_reliability_tests zelkdb_cli_tests zelkdb_cli
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan -R 'Concurren|Thread|Workers|ScanAhead'

"$root/tools/install_check.sh" || status=1

# Short fuzzing runs of every target; a crash or sanitizer report fails.
echo "== fuzzers"
ZELKDB_FUZZ_BUILD="$root/build/fuzz" "$root/tools/fuzz.sh" --time "${ZELKDB_FUZZ_SECONDS:-10}" || status=1

if [[ "${ZELKDB_SKIP_WINDOWS:-}" == "1" ]]; then
  echo "== windows: skipped (ZELKDB_SKIP_WINDOWS=1)"
else
  "$root/tools/windows.sh" -j "$jobs" || status=1
fi

if [[ $status -ne 0 ]]; then
  echo "test.sh: FAILED"
fi
exit $status
