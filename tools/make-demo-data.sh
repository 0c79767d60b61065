#!/usr/bin/env bash
# Writes the demo game's property files from their description,
# demo/properties.txt, into demo/Pack/default.
#   tools/make-demo-data.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" datamake
"$root/build/$kind/tools/datamake" "$root/demo/properties.txt" "$root/demo/Pack/default"
