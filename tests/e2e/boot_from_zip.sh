#!/usr/bin/env bash
# The executable finds the boot script inside a zip file in a sub-folder of
# its game data (the default pack).
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
mkdir -p "$work/Game/Pack/default/Packs"
(cd "$demo/Pack/default" && zip -q -X "$work/Game/Pack/default/Packs/Boot.zip" _boot.lua)
cd "$work/Game"
"$game"
