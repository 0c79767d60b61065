#!/usr/bin/env bash
# The executable finds the boot script inside a zip file in a sub-folder of
# its game data (the default pack), with the property and input-mapper files
# and the input script that the boot script reads, and runs the demo through
# to its quit.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
mkdir -p "$work/Game/Pack/default/Packs"
(cd "$demo/Pack/default" && zip -q -X "$work/Game/Pack/default/Packs/Boot.zip" _boot.lua demo_values.prop demo_input.lua demo_input.imap)
cd "$work/Game"
"$game" 2>&1 | tee "$work/run.log"
grep -q "Demo json: Harbour 3 true" "$work/run.log" || { echo "the boot script did not run to its end"; exit 1; }
