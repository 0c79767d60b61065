-- Save demo: once the scene demo has closed its scenes, the yard is opened
-- again, its well moved and a run-time property set filled; the game is
-- saved, both are changed, and the save is loaded back. Loading tears the
-- game down and starts the boot script again with the global "loaded" set:
-- it then comes straight here, opens the yard and prints what came back.

local props = "save_demo.prop"

-- Whole units are enough here: the well only ever stands on them.
local function Where(name)
    local p = AgentGetWorldPos(AgentFind(name))
    return math.floor(p.x + 0.5) .. " " .. math.floor(p.y + 0.5) .. " " .. math.floor(p.z + 0.5)
end

local function Show(when)
    DemoPrint("Save: " .. when .. " well " .. Where("Well") .. ", coins " ..
          tostring(PropertyGet(SaveLoadGetRuntimeProperties(props), "Coins")))
end

-- The yard's entry when the save demo opens it.
function SaveDemoYard()
    if loaded then
        Show("restored")
        -- The sound demo plays in this run; the game ends after it.
        ThreadStart(function()
            while soundsDone == false do
                Yield()
            end
            quitting = true
            EngineQuit()
        end)
        return
    end
    AgentSetWorldPos(AgentFind("Well"), {x = 5, y = 0, z = 5})
    PropertyCreate(SaveLoadGetRuntimeProperties(props), "Coins", "int", 12)
    Show("saved")
    print("Save: wrote " .. tostring(SaveGame("Save Demo")))
    AgentSetWorldPos(AgentFind("Well"), {x = 9, y = 9, z = 9})
    PropertySet(SaveLoadGetRuntimeProperties(props), "Coins", 1)
    Show("changed")
    LoadGame("Save Demo")
end

if loaded then
    SceneOpen("SceneDemoYard", "SaveDemoYard")
else
    -- Waits for the boot script's threads and the picture and controller demos
    -- to finish and for the scene demo to open and close its shed and yard.
    -- Bounded by time, not frames: its spoken lines take seconds however
    -- fast the frames come.
    ThreadStart(function()
        local sawShed = false
        local start = GetTotalTime()
        while GetTotalTime() - start < 120 do
            if SceneIsActive("SceneDemoShed") then
                sawShed = true
            elseif sawShed and bootThreadsDone and pictureDemoDone ~= false
                    and controllerDemoDone ~= false
                    and not SceneIsActive("SceneDemoYard") then
                SceneOpen("SceneDemoYard", "SaveDemoYard")
                return
            end
            Yield()
        end
        print("Save: scene demo never finished")
        quitting = true
        EngineQuit()
    end)
end
