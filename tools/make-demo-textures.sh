#!/usr/bin/env bash
# Writes the demo game's textures, drawn by demo/textures/splash.sh, into
# demo/Pack/default/Textures.
#   tools/make-demo-textures.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" texmake
"$root/demo/textures/splash.sh" "$root/build/$kind/tools/texmake" "$root/demo/Pack/default/Textures"
