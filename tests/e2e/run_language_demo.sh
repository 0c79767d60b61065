#!/usr/bin/env bash
# The demo game's language part, end to end: the boot script makes German and
# then English the current language; each has its databases in its localized
# folder, which the switch turns on, and a line of each is printed.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
enter_demo_with_short_splash
ENGINE_CONSOLE_LEVEL=2 run_game_once
expected="Languages: current german
Languages: line 1 in german: Guten Morgen, Ada.
Languages: current english
Languages: line 1 in english: Good morning, Ada."
expect_lines 'Languages: .*' "$expected" language
expect_lines 'Classic dialogs: .*' "Classic dialogs: Greeter, Shout, Title; Shout has 1 exchange" dialogs
# Each switch turned its folder on (the preference callback that follows a
# switch may do so again), said among the console's details.
for language in german english; do
  grep -qE "^\[2\] Enabled Localized directory .*/Localized/$language/\$" "$work/run.log" ||
    { cat "$work/run.log"; echo "no $language folder switched on"; exit 1; }
done
echo "language demo: ok"
