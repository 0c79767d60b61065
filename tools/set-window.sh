#!/usr/bin/env bash
# Chooses how the demo's game shows itself, for the next runs of
# tools/run-demo.sh: in a window of a given size, or on the whole screen.
#   tools/set-window.sh WIDTH HEIGHT    a window of WIDTH x HEIGHT pixels
#                                       (320x180 at least; the game fits a
#                                       size its screen cannot show)
#   tools/set-window.sh full            full screen
# The engine reads both from the player's preference file, prefs.prop, in the
# user folder (~/Documents/Quillory Games/Pack/, docs/user-files.md): the keys
# "Windowed" and "Window Size". The file is binary; the data tool
# (tools/datamake, built here when missing) sets those two keys in it and
# keeps the others. In the game, Alt+Enter switches between the two (and
# remembers the choice).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: tools/set-window.sh WIDTH HEIGHT | full" >&2
  exit 2
}
if [ $# -eq 1 ] && [ "$1" = full ]; then
  keys='"Windowed" bool false'
elif [ $# -eq 2 ] && [[ $1 =~ ^[1-9][0-9]{0,5}$ ]] && [[ $2 =~ ^[1-9][0-9]{0,5}$ ]]; then
  # The game's own bounds: it is played in no less, and no screen has more.
  # A size between them that the screen cannot show is fitted by the game,
  # which says so.
  if [ "$1" -lt 320 ] || [ "$2" -lt 180 ] || [ "$1" -gt 16384 ] || [ "$2" -gt 16384 ]; then
    echo "set-window: $1x$2 is not a window size the game can show (from 320x180 up to the screen's size); nothing was changed" >&2
    exit 2
  fi
  keys=$(printf '"Windowed" bool true\n"Window Size" Vector2 %s %s' "$1" "$2")
else
  usage
fi

# The user folder, found as the engine finds it: the documents folder
# (XDG_DOCUMENTS_DIR, else the DOCUMENTS entry of user-dirs.dirs, else
# ~/Documents), then "Quillory Games" and the demo's project folder, "Pack".
documents=${XDG_DOCUMENTS_DIR:-}
if [ -z "$documents" ]; then
  dirs=${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs
  if [ -f "$dirs" ]; then
    documents=$(sed -n 's/^[[:space:]]*XDG_DOCUMENTS_DIR="\(.*\)"[[:space:]]*$/\1/p' "$dirs" | head -1)
    documents=${documents/#\$HOME/$HOME}
  fi
fi
documents=${documents:-$HOME/Documents}
folder="$documents/Quillory Games/Pack"

datamake=${ENGINE_DATAMAKE:-$root/build/release/tools/datamake}
if [ ! -x "$datamake" ]; then
  "$root/tools/build.sh" release datamake >/dev/null
fi
description=$(mktemp)
trap 'rm -f "$description"' EXIT
printf 'update "prefs.prop"\n%s\n' "$keys" >"$description"
mkdir -p "$folder"
"$datamake" "$description" "$folder" >/dev/null
echo "set-window: $folder/prefs.prop: $(tr '\n' ' ' <<<"$keys" | sed 's/ $//')"
