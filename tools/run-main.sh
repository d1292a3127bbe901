#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job: the zelkdb tool's demo
# (two versions of a sample tree backed up, both restored and compared,
# the store verified) in a fresh folder under the current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
"$root/tools/build.sh" release
"$root/tools/demo.sh" "$root/build/release/cli/zelkdb" "${1:-$PWD/zelkdb-demo}"
