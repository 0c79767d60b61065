#!/usr/bin/env bash
# Writes the demo game's skeleton and animations, described in
# demo/animations/animations.txt, into demo/Pack/default/Animations.
#   tools/make-demo-animations.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" animmake
"$root/build/$kind/tools/animmake" "$root/demo/animations/animations.txt" "$root/demo/Pack/default/Animations"
