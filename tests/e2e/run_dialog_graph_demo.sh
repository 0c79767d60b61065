#!/usr/bin/env bash
# The demo game's dialog-graph part, end to end: the boot script looks into
# the gate talk that the dialog tool wrote and prints its chain, where its
# choices lead and what an authoring function answers; the lines must be
# exactly these, in this order.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
enter_demo_with_short_splash
run_game_once
expected='Dialogs: gate talk dlg_id: 7003 > dlg_id: 7004 > dlg_id: 7005, mood 3
Dialogs: choice Open leads to dlg_id: 7007
Dialogs: choice Leave leads to dlg_id: 7010
Dialogs: renaming answers false'
expect_lines 'Dialogs: .*' "$expected" dialog
echo "dialog graph demo: ok"
