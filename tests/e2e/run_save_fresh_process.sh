#!/usr/bin/env bash
# Saves load in a process that never made them: with the graph dialog system
# on, a first run of a demo copy saves while the figure walks across the
# yard, while it plays its chore, after a graph talk has ended and while a
# second talk waits at its choices; each save stands for a run-time set that
# only that kind of play fills. Then every save is loaded by a new run of the
# game, which has walked, played and talked nothing yet: each must come back
# whole, with its run-time sets (the talks' execution counts among them).
set -euo pipefail
game=$1
demo=$2
datamake=$3
source "$(dirname "$0")/isolated_env.sh"

copy_demo_quitting_after 100000 '
local function Save(name)
    PropertySet(SaveLoadGetRuntimeProperties("fresh.prop"), "Save", name)
    print("Fresh: saved " .. name .. " " .. tostring(SaveGame(name)))
end

local function Frames(n)
    for i = 1, n do
        Yield()
    end
end

local choicesOffered = false
function FreshChoices(instance)
    choicesOffered = true
    local choices = DlgGetChoices(instance)
    if FreshPick then
        DlgSelectChoice(instance, choices[FreshPick]["Choice ID"])
    end
end

function FreshYard(scene)
    ThreadStart(function()
        SceneSetWalkBoxes(scene, "yard.wbox")
        local figure = AgentCreate("Figure", "module_style.prop", {x = 0.5, y = 0, z = 5.5}, {x = 0, y = 0, z = 0}, scene)
        PathAgentTo(figure, {x = 0, y = 0, z = 0.5})
        Frames(2)
        Save("During Walk")
        PathAgentWait(figure)

        local chore = ChorePlay("figure_chime")
        Frames(2)
        Save("During Chore")
        ControllerWait(chore)

        FreshPick = 2
        DlgRunAndWait("demo_talk", "Begin")
        Save("After Dialog")

        FreshPick = nil
        choicesOffered = false
        local talk = DlgRun("demo_talk", "Begin")
        while not choicesOffered do
            Yield()
        end
        Save("During Dialog")
        DlgStop(talk)
        EngineQuit()
    end)
end

PropertyCreate(SaveLoadGetRuntimeProperties("fresh.prop"), "Save", "string", "")
DlgAddCallbackChoicesAvailable("FreshChoices")
SceneOpen("SceneDemoYard", "FreshYard")'
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
printf '%s\n' 'file "dialog_system_info.prop"' '"Dialog System Version" int 2' >"$work/dialogs.txt"
"$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
cd "$work/demo"
run_game_once
expect_lines '^Fresh: .*' 'Fresh: saved During Walk During Walk.save
Fresh: saved During Chore During Chore.save
Fresh: saved After Dialog After Dialog.save
Fresh: saved During Dialog During Dialog.save' "saving"
cp "$work/run.log" "$work/save.log"

boot=$work/demo/Pack/default/_boot.lua
for name in "During Walk" "During Chore" "After Dialog" "During Dialog"; do
  cat >"$boot" <<EOF
if loaded then
    local counts = PropertyGetKeyType(SaveLoadGetRuntimeProperties("all_dlg_state.prop"), "id_execution_count_map")
    print("Fresh: restored " .. tostring(PropertyGet(SaveLoadGetRuntimeProperties("fresh.prop"), "Save")) ..
          ", dialog counts " .. tostring(counts ~= nil))
    EngineQuit()
    return
end
LoadGame("$name")
ThreadStart(function()
    for i = 1, 300 do
        Yield()
    end
    print("Fresh: $name not restored")
    EngineQuit()
end)
EOF
  run_game_once
  if grep -q "Unable to restore\|Bad block size\|is not known" "$work/run.log"; then
    cat "$work/run.log"
    echo "loading \"$name\" in a new process failed"
    exit 1
  fi
  case $name in
    *Dialog) counts=true ;;
    *) counts=false ;;
  esac
  expect_lines '^Fresh: .*' "Fresh: restored $name, dialog counts $counts" "loading $name"
done
echo "fresh-process saves: ok"
