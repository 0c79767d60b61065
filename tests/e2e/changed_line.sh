#!/usr/bin/env bash
# A maker lengthens the figure's first line at the sign in a copy of the
# demo and runs the scripts that docs/game-data.md names, with nothing but
# our data tools (a folder holding only them: no test executable): the new
# voice is spoken, its lip sync made, and the chore times the line by it.
# Played, the line is whole: its subtitle shows as long as its voice, and
# the second line starts only after it.
#   changed_line.sh GAME DEMO TOOLS-FOLDER
set -euo pipefail
game=$1
demo=$2
built=$3
source "$(dirname "$0")/isolated_env.sh"
scripts=$(cd "$(dirname "$0")/../../tools" && pwd)
for tool in sox espeak-ng speexenc; do
  command -v "$tool" >/dev/null || { echo "$tool missing (tools/install-deps.sh)"; exit 1; }
done
mkdir "$work/tools"
for tool in langmake voxmake animmake choremake; do
  ln -s "$built/$tool" "$work/tools/$tool"
done
cp -r "$demo" "$work/demo"
longer='Hello there, traveller. The road behind you was long, and the night was cold.'
sed -i "s/^text {look at Well} Hello there, traveller\.$/text {look at Well} $longer/" "$work/demo/languages/languages.txt"
grep -qF "$longer" "$work/demo/languages/languages.txt" || { echo "no first line to change"; exit 1; }
for script in languages voices lipsync animations chores; do
  DEMO_DIR=$work/demo ENGINE_TOOLS=$work/tools bash "$scripts/make-demo-$script.sh" >"$work/$script.log" 2>&1 ||
    { cat "$work/$script.log"; echo "make-demo-$script.sh failed"; exit 1; }
done
voice=$("$built/voxmake" --length "$work/demo/Pack/default/Localized/english/figure_english_1.vox")
python3 -c "import sys; sys.exit(0 if float('$voice') > 3.0 else 1)" || { echo "the longer line's voice lasts $voice s"; exit 1; }
grep -q "^animation figure_english_1.anm $(printf '%.2f' "$voice")$" "$work/demo/animations/animations.txt" ||
  { echo "the lip sync is not as long as the voice ($voice s)"; exit 1; }

# The sign's two lines spoken in English, each subtitle's show and end on
# the game's clock.
copy_demo_quitting_after 1000000 "$(cat <<'LUA'
DemoPrint = print
dofile("SpeechDemo.lua")
local shows, goes = OnSubtitleCreate, OnSubtitleDestroy
function OnSubtitleCreate(id)
    shows(id)
    print(string.format("Line shows %d %.3f", id, GetTotalTime()))
end
function OnSubtitleDestroy(id)
    goes(id)
    print(string.format("Line goes %d %.3f", id, GetTotalTime()))
end
function ChangedLineYard()
    AgentCreate("Figure", "module_null.prop", {x = 0.5, y = 0, z = 5.5}, {x = 0, y = 0, z = 0}, "SceneDemoYard")
    ThreadStart(function()
        SpeechDemo("SceneDemoYard", {"english"})
        EngineQuit()
    end)
end
SceneOpen("SceneDemoYard", "ChangedLineYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
python3 - "$work/run.log" "$voice" "$longer" <<'PY'
import re, sys
log, voice, longer = open(sys.argv[1]).read(), float(sys.argv[2]), sys.argv[3]
if f"FIGURE: {longer}" not in log:
    sys.exit("the changed line's subtitle is not its new text")
events = [(kind, ident, float(t)) for kind, ident, t in re.findall(r"^Line (shows|goes) (\d+) ([\d.]+)$", log, re.M)]
times = {}
for kind, ident, t in events:
    times.setdefault(ident, {})[kind] = t
spans = sorted((t["shows"], t["goes"]) for t in times.values() if len(t) == 2)
if len(spans) != 2:
    sys.exit(f"the two lines did not show and go: {events}")
(first_shows, first_goes), (second_shows, _) = spans
shown = first_goes - first_shows
# A frame of the game's clock either way.
if abs(shown - voice) > 0.1:
    sys.exit(f"the changed line's subtitle showed {shown:.3f} s, its voice lasts {voice:.3f} s")
if second_shows < first_goes - 0.1:
    sys.exit(f"the second line started at {second_shows:.3f} s, over the first (until {first_goes:.3f} s)")
print(f"the changed line: {voice:.3f} s of voice, its subtitle {shown:.3f} s")
PY
echo "changed line: ok"
