#!/usr/bin/env bash
# Writes the demo game's language databases, described in
# demo/languages/languages.txt, into demo/Pack/default. After a change of a
# voiced line's text, tools/make-demo-voices.sh speaks it anew and
# tools/make-demo-lipsync.sh makes its lip sync. DEMO_DIR and ENGINE_TOOLS:
# tools/common/demo-tools.sh.
#   tools/make-demo-languages.sh [release|debug|asan]
set -euo pipefail
source "$(dirname "$0")/common/demo-tools.sh"
demo_tools "${1:-release}" langmake
"$tools/langmake" "$demo/languages/languages.txt" "$demo/Pack/default"
