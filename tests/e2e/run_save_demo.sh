#!/usr/bin/env bash
# The demo game's save part, end to end: once the other demos are done, the
# yard's well is moved and a run-time property set filled; the game is saved
# into the user folder, both are changed, and the save is loaded back. The
# restored run prints the saved state (the well placed again when the yard
# brings it back, the set refilled) and quits. The save file is in the user
# folder: one scrambled meta stream, without a picture (no renderer here).
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
enter_demo_with_short_splash
run_game_once
expected='Save: saved well 5 0 5, coins 12
Save: wrote Save Demo.save
Save: changed well 9 9 9, coins 1
Save: restored well 5 0 5, coins 12'
expect_lines '^Save: .*' "$expected" save
save="$XDG_DOCUMENTS_DIR/Quillory Games/Pack/Save Demo.save"
[ -f "$save" ] || { echo "no save file at $save"; exit 1; }
[ "$(head -c 4 "$save" | od -An -tx1 | tr -d ' ')" = "aadeaf64" ] || { echo "the save is not a scrambled stream"; exit 1; }
[ "$(tail -c 4 "$save")" != "EVAS" ] || { echo "the save has a picture"; exit 1; }
echo "save demo: ok"
