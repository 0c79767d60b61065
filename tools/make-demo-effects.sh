#!/usr/bin/env bash
# Writes the demo game's effect binaries from their description and shader
# assembly, demo/effects/, into demo/Pack/default/Effects.
#   tools/make-demo-effects.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" fxbmake
"$root/build/$kind/tools/fxbmake" "$root/demo/effects/effects.txt" "$root/demo/Pack/default/Effects"
