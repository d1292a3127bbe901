#!/usr/bin/env bash
# The reliability suite: the injected-fault and damaged-file tests
# (zelkdb_reliability_tests) and the fuzzers (tools/fuzz.sh), then
# docs/RELIABILITY.md written from their output.
#
#   tools/reliability.sh          short: 15 s per fuzz target (under 5 minutes)
#   tools/reliability.sh --long   10 min per fuzz target, and the randomised
#                                 tests at their long counts
#                                 (ZELKDB_RELIABILITY_LONG=1: among them 1000
#                                 killed writers and 1000 kill points per kind
#                                 of run for the crash corrections)
#
# Exits non-zero when a test or a fuzz target fails; the report lists it.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="short"
fuzz_args=(--time 15)
if [[ "${1:-}" == "--long" ]]; then
  mode="long"
  fuzz_args=(--long)
  export ZELKDB_RELIABILITY_LONG=1
fi

build="$root/build/reliability"
out="$root/build/reliability-out"
mkdir -p "$out"
start=$(date +%s)

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZELKDB_BUILD_CLI=OFF >"$out/configure.log" 2>&1
tests_built=0
if cmake --build "$build" -j "$(nproc)" --target zelkdb_reliability_tests >"$out/build.log" 2>&1; then
  tests_built=1
  # The tests run beside the fuzzers; both are CPU bound but independent.
  "$build/tests/zelkdb_reliability_tests" >"$out/tests.log" 2>&1 &
  tests_pid=$!
else
  echo "reliability.sh: the test binary does not build (see $out/build.log)"
fi

ZELKDB_FUZZ_BUILD="$root/build/fuzz" "$root/tools/fuzz.sh" "${fuzz_args[@]}" | tee "$out/fuzz.log"
fuzz_rc=${PIPESTATUS[0]}

tests_rc=1
if ((tests_built)); then
  wait "$tests_pid"
  tests_rc=$?
fi
elapsed=$(( $(date +%s) - start ))

# ---- docs/RELIABILITY.md ---------------------------------------------------------
doc="$root/docs/RELIABILITY.md"
{
  echo "# Reliability"
  echo
  echo "Written by \`tools/reliability.sh\` ($mode mode) on $(date -u +%Y-%m-%dT%H:%M:%SZ), in ${elapsed} s."
  echo "Do not edit by hand: run the script again."
  echo
  echo "## Fuzzing (libFuzzer, clang-14, AddressSanitizer + UndefinedBehaviorSanitizer)"
  echo
  echo "| Target | Executions | Result |"
  echo "|---|---:|---|"
  sed -n 's/^fuzz \([^ ]*\) executions=\([0-9]*\) result=\(.*\)$/| \1 | \2 | \3 |/p' "$out/fuzz.log"
  echo
  echo "Targets and their properties: \`fuzz/README.md\`. Seeds: \`fuzz/corpus/<target>/\`."
  echo
  echo "## Injected I/O faults (\`tests/reliability/FaultVfs_test.cpp\`)"
  echo
  echo "Each row: the N-th call of that kind fails, for N = 1, 2, ... until a run of the"
  echo "step table sees no fault (runs = faults tried + the clean run). Transient = only"
  echo "the N-th call fails; persistent = every call from the N-th on fails."
  echo
  echo "| Kind | Mode | Runs | Faults injected |"
  echo "|---|---|---:|---:|"
  if ((tests_built)); then
    sed -n 's/^RELIABILITY fault kind=\([^ ]*\) mode=\([^ ]*\) runs=\([0-9]*\) injected=\([0-9]*\)$/| \1 | \2 | \3 | \4 |/p' "$out/tests.log"
  fi
  echo
  echo "A kind with a single run saw no call of its kind at all: the connections run with"
  echo "\"PRAGMA synchronous = OFF\" (no flushes, by design) and write-ahead logging."
  echo
  echo "## Damaged files (\`tests/reliability/DamagedFiles_test.cpp\`)"
  echo
  echo "| Case | Result |"
  echo "|---|---|"
  if ((tests_built)); then
    grep -E '^\[ +(OK|FAILED|SKIPPED) +\] DamagedFilesTest\.' "$out/tests.log" |
      sed -E 's/^\[ +([A-Z]+) +\] DamagedFilesTest\.([A-Za-z]+).*$/| \2 | \1 |/' | awk '!seen[$0]++'
    echo
    grep -A1 -E 'Skipped$' "$out/tests.log" | grep -vE 'Skipped$|^--$' | sed 's/^/Skipped because: /'
  fi
  echo
  echo "## Killed writers, crash corrections, threads and two processes"
  echo
  echo "\`KilledWriter_test.cpp\`: a child running the transfer engine's loop is killed with SIGKILL"
  echo "at seeded random moments and checked by a fresh process after each kill."
  echo "\`CrashCorrection_test.cpp\`: for a backup, a sync and a restore, a child drives the batches"
  echo "(take a batch, mark it under way in one task transaction, send the chunks, record the"
  echo "outcomes in a second one) and logs what it really sends to a side file; it is killed with"
  echo "SIGKILL at a seeded random step of a batch. A fresh process runs setErrorStateWhenZELKCrashed"
  echo "and the correction of the kind, then the next batches until none is left, and checks that"
  echo "done items and finished chunks stay as they were, that only what was sent counts as done or"
  echo "finished, that every file not done is handed out exactly once (every unfinished chunk sent"
  echo "exactly once) and no done one again, and that the count and size reports of done files match"
  echo "the files sent. A whole run per batch count (1, 4, 9 and -1) gives its number of steps."
  echo "\`Threads_test.cpp\`: 8 threads over 4 backup and 2 sync task databases and the main database."
  echo "\`DropWhileReading_test.cpp\`: two threads delete versions, their files and the restore table"
  echo "of one backup (then one sync) task while four others read those versions; figures: true/false"
  echo "answers per call."
  echo "\`TwoProcesses_test.cpp\`: one process writes batches while two others read reports."
  echo
  echo "| Test | Figures |"
  echo "|---|---|"
  if ((tests_built)); then
    sed -n 's/^RELIABILITY \([a-z_]*\): \(.*\)$/| \1 | \2 |/p' "$out/tests.log"
  fi
  echo
  echo "## Failures"
  echo
  failures=0
  if ((!tests_built)); then echo "- the reliability test binary does not build"; failures=1; fi
  if ((tests_built)) && ((tests_rc != 0)); then
    grep -E '^\[  FAILED  \] ' "$out/tests.log" | sort -u | sed 's/^\[  FAILED  \] /- test: /'
    grep -E 'fault at call|lost "' "$out/tests.log" | head -20 | sed 's/^/  - /'
    failures=1
  fi
  if ((fuzz_rc != 0)); then
    grep -E 'result=FAILED' "$out/fuzz.log" | sed 's/^/- /'
    failures=1
  fi
  if ((!failures)); then echo "None."; fi
} >"$doc"

echo "reliability.sh: report written to $doc (${elapsed} s)"
if ((fuzz_rc != 0 || tests_rc != 0)); then
  echo "reliability.sh: FAILED"
  exit 1
fi
