#!/usr/bin/env bash
# The executable finds the boot script inside a zip file of its game folder.
set -euo pipefail
game=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Game/Packs"
(cd "$demo" && zip -q -X "$work/Game/Packs/Boot.zip" _boot.lua)
cd "$work/Game"
"$game"
