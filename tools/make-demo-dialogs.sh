#!/usr/bin/env bash
# Writes the demo game's dialog graphs, described in demo/dialogs/dialogs.txt,
# into demo/Pack/default.
#   tools/make-demo-dialogs.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" dlgmake
"$root/build/$kind/tools/dlgmake" "$root/demo/dialogs/dialogs.txt" "$root/demo/Pack/default"
