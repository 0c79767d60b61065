#!/usr/bin/env bash
# The demo game's language part, end to end: the boot script makes German and
# then English the current language; each has its database in its localized
# folder, which the switch turns on.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
cd "$demo"
status=0
"$game" >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
printed=$(grep -oE 'Languages: .*' "$work/run.log" || true)
expected="Languages: current german
Languages: current english"
[ "$printed" = "$expected" ] || { echo "language lines differ:"; echo "$printed"; exit 1; }
# Each switch turned its folder on (the preference callback that follows a
# switch may do so again).
for language in german english; do
  grep -qE "^Enabled Localized directory .*\\\\Localized\\\\$language\\\\\$" "$work/run.log" ||
    { cat "$work/run.log"; echo "no $language folder switched on"; exit 1; }
done
echo "language demo: ok"
