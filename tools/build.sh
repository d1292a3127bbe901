#!/usr/bin/env bash
# Configures and builds one variant into build/<variant>: everything, or only
# the targets named after the variant.
#   tools/build.sh VARIANT [TARGET...]
#   release  optimised library, tools and tests
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     ThreadSanitizer
#   bench    optimised, with the benchmarks
#   valgrind as release, in its own folder (tools/valgrind.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
variant="${1:-release}"
shift || true
targets=()
for target in "$@"; do targets+=(--target "$target"); done
jobs="$(nproc)"
args=(-S "$root" -B "$root/build/$variant" -DZELKDB_BUILD_TESTS=ON)
case "$variant" in
  release|valgrind) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args+=(-DCMAKE_BUILD_TYPE=Debug -DZELKDB_SANITIZE=address,undefined) ;;
  tsan)    args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKDB_SANITIZE=thread) ;;
  bench)   args+=(-DCMAKE_BUILD_TYPE=Release -DZELKDB_BUILD_BENCHMARKS=ON -DZELKDB_BUILD_TESTS=OFF) ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac
cmake "${args[@]}" >/dev/null
cmake --build "$root/build/$variant" -j "$jobs" "${targets[@]}"
