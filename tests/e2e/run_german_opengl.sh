#!/usr/bin/env bash
# The adventure with a German system language (LANG=de_DE.UTF-8): every text
# the yard shows comes through the localization. A script added to the copy
# plays F9 before any save, then F5, and prints what the title's and the
# notice's text agents hold (what the renderer draws): the German records of
# the game language database, never the English words. Read back from the
# real OpenGL back end, headless: the title's yellow glyphs in its row, and
# in the notice's row the light red glyphs of the refused load, then the
# light green ones of the save. The engine's own lines are German too: the
# headless run's line, and the block before the pictures are read.
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=de_DE.UTF-8
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-3000/20:$work/frame%u.ppm"
# Each state is held over a frame whose number is a multiple of 20, whose
# number is printed ("German frame <name> <n>").
copy_demo_quitting_after 3000 "$(cat "$here/thread_steps.lua" - <<'LUA'
DemoAdventure = "play"
dofile("Adventure.lua")
HoldLabel = "German frame"
local function Shows(what, agent)
    print("German: " .. what .. " " .. TextGet(AgentFind(agent)))
end
ThreadStart(function()
    Until(function() return AdventureEvents.ready end)
    Shows("title", "AdventureTitle")
    Hold("title")
    InputMapperQueueEvent(120, 0)
    Until(function() return AdventureEvents.notice ~= nil end)
    Shows("notice", "AdventureNotice")
    Hold("refused")
    Until(function() return AdventureEvents.notice == nil end)
    InputMapperQueueEvent(116, 0)
    Until(function() return AdventureEvents.notice ~= nil end)
    Shows("notice", "AdventureNotice")
    Hold("saved")
    quitting = true
    EngineQuit()
end)
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
no_window='Kein Fenster: Es gibt keine Anzeige für das Spiel, daher läuft es ohne Bild; Strg+C beendet es.'
[ "$(grep -cxF "$no_window" "$work/run.log")" -eq 1 ] || { cat "$work/run.log"; echo "headless: not the one German line"; exit 1; }
expect_lines '^German: .*' 'German: title Der Hof
German: notice Es gibt noch keinen Spielstand.
German: notice Spiel gespeichert.' "German texts"
# The engine's own lines in a German session, with LANG and with the
# desktop's list of preferred languages (LANGUAGE) alone: a second start
# while the game runs (its lock held here), a start from a folder without
# the game data (its message box, written to the console without a display)
# and a save the user folder cannot take (a folder in its place).
user="$HOME/Documents/Quillory Games/Pack"
mkdir -p "$user/Kaputt.save" "$work/elsewhere"
copy_demo_quitting_after 1 'print("German save: " .. tostring(SaveGame("Kaputt")))'
lock="$XDG_RUNTIME_DIR/$(basename "$game").lock"
for session in LANG=de_DE.UTF-8 LANGUAGE=de; do
  german=(env -u LANG -u LANGUAGE "$session")
  status=0
  second=$(hold_lock "$lock" "${german[@]}" "$game" 2>&1) || status=$?
  # A refused start did not run the game.
  [ "$status" -eq 3 ] || { echo "$session: second start: exit code $status"; exit 1; }
  [ "$second" = "Das Spiel läuft bereits: Wechsle zu seinem Fenster." ] ||
    { echo "$session: second start: $second"; exit 1; }
  status=0
  (cd "$work/elsewhere" && exec "${german[@]}" "$game") >"$work/elsewhere.log" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { cat "$work/elsewhere.log"; echo "$session: elsewhere: exit code $status"; exit 1; }
  [ "$(grep -cx 'Quillory Games: Keine Spieldaten in .*/elsewhere/: Starte das Spiel aus dem Ordner, der "Pack/" enthält\.' "$work/elsewhere.log")" -eq 1 ] ||
    { cat "$work/elsewhere.log"; echo "$session: elsewhere: not the one German line"; exit 1; }
done
status=0
(cd "$work/demo" && exec env -u LANG LANGUAGE=de "$game") >"$work/save.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/save.log"; echo "save: exit code $status"; exit 1; }
grep -qx 'German save: nil' "$work/save.log" || { cat "$work/save.log"; echo "save: it did not fail"; exit 1; }
grep -qxF "\"$user/Kaputt.save\" kann nicht geschrieben werden: Ist ein Verzeichnis" "$work/save.log" ||
  { cat "$work/save.log"; echo "save: the failure line is not German"; exit 1; }
! grep -E 'Unable to|already running|No game data|User (directory|files?) ' "$work/save.log" ||
  { echo "save: English lines"; exit 1; }
# A second start while a German game runs headless: the running game says on
# its console that it was started again. It runs until it is stopped.
copy_demo_quitting_after 1000000000
(cd "$work/demo" && exec env -u LANG -u ENGINE_GFX_SAVE_FRAME LANGUAGE=de ENGINE_GFX=none \
  "${with_plain_signals[@]}" "$game") >"$work/first.log" 2>&1 &
pid=$!
first_fails() {
  kill -KILL "$pid" 2>/dev/null || true
  cat "$work/first.log"
  echo "first: $1"
  exit 1
}
# Each wait ends with the game, or after two minutes.
waits_for() {
  local deadline=$((SECONDS + 120))
  until grep -qxF "$1" "$work/first.log"; do
    kill -0 "$pid" 2>/dev/null || first_fails "ended before: $1"
    [ "$SECONDS" -lt "$deadline" ] || first_fails "not in two minutes: $1"
    sleep 0.05
  done
}
waits_for "$no_window"
status=0
second=$(cd "$work/demo" && env -u LANG LANGUAGE=de "$game" 2>&1) || status=$?
[ "$status" -eq 3 ] || first_fails "the second start: exit code $status: $second"
[ "$second" = "Das Spiel läuft bereits: Wechsle zu seinem Fenster." ] || first_fails "second start: $second"
waits_for 'Das Spiel wurde erneut gestartet: Es läuft bereits, ohne ein Fenster zu zeigen.'
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 143 ] || { cat "$work/first.log"; echo "first: exit code $status"; exit 1; }
! grep -E 'No window|started again|User directory' "$work/first.log" || { echo "first: English lines"; exit 1; }
echo "German engine lines: ok"

python3 - "$work" "$here" <<'PY'
import os, re, sys
work, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from mesh_demo_view import project
import frames

log = open(os.path.join(work, "run.log")).read()
held = {name: int(n) for name, n in re.findall(r"^German frame (\w+) (\d+)$", log, re.M)}
assert sorted(held) == ["refused", "saved", "title"], held

# Text rows 2 units in front of the camera, centred on their anchors
# (Adventure.lua's AdventureTitlePos and AdventureNoticePos), a unit either
# side.
W, H = 1024, 768
def row(y):
    (x0, y0), (x1, y1) = project((1.0, y + 0.06, -3)), project((-1.0, y - 0.06, -3))
    return x0, y0, x1, y1
yellow = lambda p: p[0] > 128 and p[1] > 128 and p[2] < 64
red = lambda p: p[0] > 180 and 0.45 * p[0] < p[1] < 0.8 * p[0] and abs(p[1] - p[2]) < 30
green = lambda p: p[1] > 180 and 0.45 * p[1] < p[0] < 0.8 * p[1] and abs(p[0] - p[2]) < 30

def glyphs(name, box, colour):
    pixel = frames.read(os.path.join(work, f"frame{held[name]}.ppm"), W, H)
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if colour(pixel(x, y)))

title, notice = row(1.677), row(1.59)
seen = {
    "title": glyphs("title", title, yellow),
    "refused": glyphs("refused", notice, red),
    "saved": glyphs("saved", notice, green),
    "saved, red": glyphs("saved", notice, red),
}
assert seen["title"] > 50 and seen["refused"] > 50 and seen["saved"] > 50, seen
assert seen["saved, red"] == 0, seen
print("German texts: ok", seen)
PY
