#!/usr/bin/env bash
# The adventure after a script mistake and while a talk waits, driven through
# the input mapper's queue as the playthrough is: a run-time error while the
# figure reads the sign is said once, and the figure walks again at the next
# click; during the talk with the keeper a key pressed while he speaks, and a
# click on the ground while the answers are offered, each put on screen what
# the talk waits for; the talk ends with key 2 and the figure walks again.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
set_demo_adventure playthrough
cp -r "$demo" "$work/demo"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cat >"$work/demo/Pack/default/AdventurePlaythrough.lua" <<'LUA'
local kClick, kOne, kTwo = 768, 49, 50
local events = AdventureEvents

local function Quit(why)
    print("Waits: " .. why)
    quitting = true
    EngineQuit()
    while true do
        Yield()
    end
end

local function Until(done, what)
    local start = GetTotalTime()
    while not done() do
        if GetTotalTime() - start > 30 then
            Quit("gave up waiting for " .. what)
        end
        Yield()
    end
end

local mark
local function Click(p)
    if mark == nil then
        mark = AgentCreate("WaitsMark", "module_null.prop", p, {x = 0, y = 0, z = 0}, AdventureScene)
    else
        AgentSetWorldPos(mark, p)
    end
    Yield()
    CursorSetPos(AgentGetScreenPos(mark))
    Yield()
    Yield()
    InputMapperQueueEvent(kClick, 0)
end

-- The mistake: the sign's reading calls a function that is not there.
ChorePlay = nil

local function Arrivals(count)
    return function() return events.arrived >= count end
end

ThreadStart(function()
    Until(function() return events.ready end, "the yard")
    Click({x = AdventureSignPos.x, y = 2, z = AdventureSignPos.z})
    Until(Arrivals(1), "the walk to the sign")
    for frame = 1, 10 do
        Yield()
    end
    Click({x = 1.5, y = 0, z = -0.6})
    Until(Arrivals(2), "a walk after the mistake")
    print("Waits: walked after the mistake")

    Click({x = AdventureKeeperPos.x, y = 1.5, z = AdventureKeeperPos.z})
    Until(function() return events.subtitles >= 1 end, "the keeper's greeting")
    InputMapperQueueEvent(kOne, 0)
    Until(function() return events.notice ~= nil end, "a notice for the key")
    print("Waits: key while he speaks: " .. events.notice)
    Until(function() return events.offered >= 1 end, "the answers")
    Click({x = 1.5, y = 0, z = -0.6})
    Until(function() return events.notice == DemoText("pickAnswer") end, "a notice for the click")
    print("Waits: click while answers wait: " .. events.notice)
    InputMapperQueueEvent(kTwo, 0)
    Until(function() return events.talks >= 1 end, "the talk's end")
    local arrived = events.arrived
    Click({x = 1.5, y = 0, z = -0.6})
    Until(Arrivals(arrived + 1), "a walk after the talk")
    Quit("done")
end)
LUA
cd "$work/demo"
run_game_once
expect_lines '^Waits: .*' "Waits: walked after the mistake
Waits: key while he speaks: Wait for the keeper's question.
Waits: click while answers wait: Pick an answer first: key 1 or 2.
Waits: done" "driver"
[ "$(grep -c "attempt to call global 'ChorePlay'" "$work/run.log")" -eq 1 ] ||
  { cat "$work/run.log"; echo "the mistake is not said once"; exit 1; }
echo "adventure waits: ok"
