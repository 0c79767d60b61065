#!/usr/bin/env bash
# Writes the demo game's skeleton and animations, described in
# demo/animations/animations.txt, into demo/Pack/default/Animations
# (DEMO_DIR and ENGINE_TOOLS: tools/common/demo-tools.sh).
#   tools/make-demo-animations.sh [release|debug|asan]
set -euo pipefail
source "$(dirname "$0")/common/demo-tools.sh"
demo_tools "${1:-release}" animmake
"$tools/animmake" "$demo/animations/animations.txt" "$demo/Pack/default/Animations"
