#!/usr/bin/env bash
# Writes the demo game's chores, described in demo/chores/chores.txt, into
# demo/Pack/default/Chores.
#   tools/make-demo-chores.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" choremake
"$root/build/$kind/tools/choremake" "$root/demo/chores/chores.txt" "$root/demo/Pack/default/Chores"
