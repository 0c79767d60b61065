#!/usr/bin/env bash
# Writes the demo game's meshes, described in demo/meshes/meshes.txt, into
# demo/Pack/default/Meshes.
#   tools/make-demo-meshes.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" meshmake
"$root/build/$kind/tools/meshmake" "$root/demo/meshes/meshes.txt" "$root/demo/Pack/default/Meshes"
