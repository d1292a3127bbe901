#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job: the example program on a
# fresh folder under the current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
"$root/tools/build.sh" release
folder="${1:-$PWD/zelkdb-demo}"
"$root/build/release/examples/zelkdb_example" "$folder"
