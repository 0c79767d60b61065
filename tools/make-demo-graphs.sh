#!/usr/bin/env bash
# Writes the demo game's dialog graphs, described in demo/dialogs/graphs.txt,
# into demo/Pack/default.
#   tools/make-demo-graphs.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" dlogmake
"$root/build/$kind/tools/dlogmake" "$root/demo/dialogs/graphs.txt" "$root/demo/Pack/default"
