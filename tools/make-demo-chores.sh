#!/usr/bin/env bash
# Writes the demo game's chores, described in demo/chores/chores.txt, into
# demo/Pack/default/Chores; their lines take their lengths from the voices in
# demo/Pack/default (after tools/make-demo-voices.sh). DEMO_DIR and
# ENGINE_TOOLS: tools/common/demo-tools.sh.
#   tools/make-demo-chores.sh [release|debug|asan]
set -euo pipefail
source "$(dirname "$0")/common/demo-tools.sh"
demo_tools "${1:-release}" choremake
"$tools/choremake" "$demo/chores/chores.txt" "$demo/Pack/default/Chores" "$demo/Pack/default"
