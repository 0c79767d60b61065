#!/usr/bin/env bash
# Writes the demo game's style guides, described in demo/styles/styles.txt,
# into demo/Pack/default.
#   tools/make-demo-styles.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" stylemake
"$root/build/$kind/tools/stylemake" "$root/demo/styles/styles.txt" "$root/demo/Pack/default"
