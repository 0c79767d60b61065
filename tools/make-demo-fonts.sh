#!/usr/bin/env bash
# Writes the demo game's font, drawn by demo/fonts/fonts.sh, into
# demo/Pack/default/Fonts.
#   tools/make-demo-fonts.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" fontmake
"$root/demo/fonts/fonts.sh" "$root/build/$kind/tools/fontmake" "$root/demo/Pack/default/Fonts"
