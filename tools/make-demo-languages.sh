#!/usr/bin/env bash
# Writes the demo game's language databases, described in
# demo/languages/languages.txt, into demo/Pack/default. After a change of a
# voiced line's text, tools/make-demo-voices.sh speaks it anew and
# tools/make-demo-lipsync.sh makes its lip sync.
#   tools/make-demo-languages.sh [release|debug|asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
"$root/tools/build.sh" "$kind" langmake
"$root/build/$kind/tools/langmake" "$root/demo/languages/languages.txt" "$root/demo/Pack/default"
