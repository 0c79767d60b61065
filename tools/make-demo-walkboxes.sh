#!/usr/bin/env bash
# Writes the demo game's walk boxes, described in demo/walkboxes/walkboxes.txt,
# into demo/Pack/default/WalkBoxes, and the places of their things and spots,
# which the adventure's script reads, into demo/Pack/default/WalkBoxThings.lua.
#   tools/make-demo-walkboxes.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" wboxmake
"$root/build/$kind/tools/wboxmake" "$root/demo/walkboxes/walkboxes.txt" "$root/demo/Pack/default/WalkBoxes" \
  "$root/demo/Pack/default/WalkBoxThings.lua"
