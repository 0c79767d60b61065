-- Scene demo: a scene made at start and opened by the frame loop. Its entry
-- function adds agents made from module property sets, hangs a lamp on a
-- wheel on a cart and prints where they are in the world, renames and removes
-- agents, and closes the scene again; then the yard scene is opened from its
-- file, its cameras are pushed and popped (CameraDemo.lua), and the cursor
-- and a trigger are tried in it (CursorDemo.lua); a figure walks around an
-- obstacle to the sign and a ball bounces (WalkDemo.lua), then the figure
-- plays a chore with the chime (ChoreDemo.lua) and speaks two lines with
-- their subtitles, in English and in German (SpeechDemo.lua), idles
-- (ActingDemo.lua) and changes mood (MoodDemo.lua); the skinned
-- figure swings its arm (SkinDemo.lua) and looks at a moving agent
-- (LookDemo.lua).

dofile("CameraDemo.lua")
dofile("CursorDemo.lua")
dofile("WalkDemo.lua")
dofile("ChoreDemo.lua")
dofile("SpeechDemo.lua")
dofile("ActingDemo.lua")
dofile("MoodDemo.lua")
dofile("LightDemo.lua")
dofile("SkinDemo.lua")
dofile("LookDemo.lua")
dofile("PanelDemo.lua")

-- Two decimals, and never a negative zero.
local function Round(v)
    local r = math.floor(v * 100 + 0.5) / 100
    if r == 0 then
        r = 0
    end
    return r
end

-- Yields until done() holds, for at most ten frames.
local function WaitFor(done)
    for frame = 1, 10 do
        if done() then
            return
        end
        Yield()
    end
end

local function Where(agent)
    local p = AgentGetWorldPos(agent)
    return Round(p.x) .. " " .. Round(p.y) .. " " .. Round(p.z)
end

function SceneDemoStreet()
    DemoPrint("Scenes: open " .. table.concat(SceneGetActiveSceneNames(true), ", "))
    local cart = AgentCreate("Cart", "module_renderable.prop", {x = 1, y = 0, z = 0})
    local wheel = AgentCreate("Wheel", "module_renderable.prop", {x = 0, y = 1, z = 0})
    local lamp = AgentCreate("Lamp", "module_light.prop", {x = 0, y = 0, z = 2})
    AgentAttach(wheel, cart, false)
    AgentAttach(lamp, wheel, false)
    AgentSetRot(cart, {x = 0, y = 90, z = 0})
    DemoPrint("Scenes: cart " .. Where(cart) .. ", wheel " .. Where(wheel) .. ", lamp " .. Where(lamp))
    -- The cart cannot hang on its own lamp.
    AgentAttach(cart, lamp)
    AgentSetRot(wheel, {x = 0, y = 90, z = 0})
    DemoPrint("Scenes: wheel turned, lamp " .. Where(lamp))
    AgentSetName(cart, "Wagon")
    DemoPrint("Scenes: renamed to " .. AgentGetName(AgentFind("wagon")) .. ", Cart exists " .. tostring(AgentExists("Cart")))
    -- Agents go, and scenes close, in the next frame's scene step.
    AgentDestroy(lamp)
    WaitFor(function() return not AgentExists("Lamp") end)
    DemoPrint("Scenes: lamp exists " .. tostring(AgentExists("Lamp")) .. ", held lamp valid " .. tostring(AgentIsValid(lamp)))
    DemoPrint("Scenes: agents " .. table.concat(SceneGetAgentNames("SceneDemoStreet"), " "))
    SceneRemove("SceneDemoStreet")
    WaitFor(function() return not SceneIsActive("SceneDemoStreet") end)
    DemoPrint("Scenes: street open " .. tostring(SceneIsActive("SceneDemoStreet")) .. ", wheel exists " .. tostring(AgentExists("Wheel")))
    SceneOpen("SceneDemoYard")
end

-- The yard is read from its scene file: its agents stand where the file
-- says, the transient one is gone, and a change of the scene agent's
-- "Scene Render Priority" moves the yard behind a scene added after it.
function SceneDemoYard()
    DemoPrint("Scenes: yard well " .. Where(AgentFind("Well")) .. ", bucket " .. Where(AgentFind("Bucket")) .. ", ghost exists " .. tostring(AgentExists("Ghost")))
    SceneAdd("SceneDemoShed")
    WaitFor(function() return SceneIsActive("SceneDemoShed") end)
    DemoPrint("Scenes: order " .. table.concat(SceneGetActiveSceneNames(true), ", "))
    AgentSetProperty(SceneGetSceneAgent("SceneDemoYard"), "Scene Render Priority", 4)
    WaitFor(function() return SceneGetActiveSceneNames(true)[1] == "SceneDemoShed.scene" end)
    print("Scenes: order " .. table.concat(SceneGetActiveSceneNames(true), ", "))
    CameraDemo("SceneDemoYard")
    CursorDemo("SceneDemoYard")
    WalkDemo("SceneDemoYard")
    ChoreDemo("SceneDemoYard")
    SpeechDemo("SceneDemoYard")
    ActingDemo("SceneDemoYard")
    MoodDemo("SceneDemoYard")
    LightDemo("SceneDemoYard")
    SkinDemo("SceneDemoYard")
    LookDemo("SceneDemoYard")
    PanelDemo("SceneDemoYard")
    SceneRemoveAll()
end

-- New scenes are written to the user folder (searched like the game's data),
-- never into the game's own folder.
local userFolder = string.gsub(FileGetUserDirectory(), "\\", "/")
DemoPrint("Scenes: created " .. tostring(SceneCreate(userFolder .. "SceneDemoStreet.scene", "module_null.prop")))
SceneCreate(userFolder .. "SceneDemoShed.scene", "module_null.prop")
SceneOpen("SceneDemoStreet")
