#!/usr/bin/env bash
# Writes the demo game's walk boxes, described in demo/walkboxes/walkboxes.txt,
# into demo/Pack/default/WalkBoxes, and the places of their things and spots,
# which the adventure's script reads, into demo/Pack/default/WalkBoxThings.lua
# (DEMO_DIR and ENGINE_TOOLS: tools/common/demo-tools.sh).
#   tools/make-demo-walkboxes.sh [release|debug|asan]
set -euo pipefail
source "$(dirname "$0")/common/demo-tools.sh"
demo_tools "${1:-release}" wboxmake
"$tools/wboxmake" "$demo/walkboxes/walkboxes.txt" "$demo/Pack/default/WalkBoxes" "$demo/Pack/default/WalkBoxThings.lua"
