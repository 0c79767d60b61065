-- Boot script of the demo game: two script threads take turns over frames,
-- one sleeping for a time and one woken by the other; the second then works
-- on a property set read from a file. The save demo then saves, changes and
-- restores the game, which starts this script again, and quits.

-- A plain run prints a line or two per demo; each demo's detailed results
-- (what the end-to-end tests compare) only when the registry value
-- Demo\Details is true, as tests/e2e/isolated_env.sh sets it.
DemoDetails = RegistryGetValue("Demo", "Details") == true
function DemoPrint(...)
    if DemoDetails then
        print(...)
    end
end

-- Once EngineQuit is asked for, the run must end within a few frames.
local function WatchQuit()
    ThreadStart(function()
        local frames = 0
        while true do
            Yield()
            if quitting then
                frames = frames + 1
                if frames == 100 then
                    print("Demo game: quit ignored")
                end
            end
        end
    end)
end

-- The adventure is the game a player plays (with the mouse and keys); with
-- the registry value Demo\Adventure "playthrough" it plays itself through
-- and quits, and with "off" the demos below run instead (the end-to-end
-- tests set it, tests/e2e/isolated_env.sh). A restored save of the
-- adventure comes back here too.
DemoAdventure = RegistryGetValue("Demo", "Adventure")
if DemoAdventure ~= "off" then
    WatchQuit()
    dofile("Adventure.lua")
    return
end

-- A restored save starts this script again: only the save demo goes on.
if loaded then
    WatchQuit()
    dofile("EngineApiDemo.lua")
    dofile("SoundDemo.lua")
    dofile("SaveDemo.lua")
    return
end

print("Demo game: boot script running")
-- The demo's talks run on the graph dialog system (its
-- "dialog_system_info.prop"), with which nothing chooses a game language
-- database at start-up: the demos' classic dialog lines and spoken chores
-- are records of the current language's, as in the adventure.
if LanguageGetCurLanguage() == "" then
    LanguageSetDatabase(LangGetCurLanguage())
end
dofile("demo_input.lua")

local waiter

local function Sleeper()
    DemoPrint("Demo thread A: start")
    Sleep(0.2)
    DemoPrint("Demo thread A: slept")
    ThreadWake(waiter)
    Sleep(0.2)
    DemoPrint("Demo thread A: done")
end

-- A property set read from "demo_values.prop": keys read and written with
-- conversion to the key's type, a key callback that a later property-set
-- update runs, and a walk over a container key.
local function PropertyDemo()
    local props = "demo_values"
    DemoPrint("Demo props: hero " .. PropertyGet(props, "Hero Name"))
    PropertySet(props, "Coins", 2.9)
    DemoPrint("Demo props: coins " .. PropertyGet(props, "Coins"))
    PropertySet(props, "Awake", true)
    DemoPrint("Demo props: awake " .. tostring(PropertyGet(props, "Awake")))
    PropertySet(props, "Spawn", {x = 4, y = 5, z = 6})
    local spawn = PropertyGet(props, "Spawn")
    DemoPrint("Demo props: spawn " .. spawn.x .. " " .. spawn.y .. " " .. spawn.z)
    local items = PropertyGet(props, "Inventory")
    for i = 0, ContainerGetNumElements(items) - 1 do
        DemoPrint("Demo props: item " .. ContainerGetElementName(items, i) .. " " .. ContainerGetElement(items, i))
    end
    local changed = false
    PropertyAddKeyCallback(props, "Coins", function(key, value)
        DemoPrint("Demo props: coins changed to " .. value)
        changed = true
    end)
    PropertySet(props, "Coins", "7")
    -- The callback runs in a later frame's property-set update.
    for frame = 1, 100 do
        if changed then
            return
        end
        Yield()
    end
    print("Demo props: callback missing")
end

local function Waiter()
    DemoPrint("Demo thread B: start")
    ThreadSleep(GetCurrentThread())
    Yield()
    DemoPrint("Demo thread B: woken")
    Sleep(0.5)
    DemoPrint("Demo thread B: done")
    PropertyDemo()
    local level = HttpParseJson('{"title": "Harbour", "doors": 3, "lit": true}')
    DemoPrint("Demo json: " .. level.title .. " " .. level.doors .. " " .. tostring(level.lit))
    -- The save demo takes over and its restored run quits; without it (a
    -- pack that lacks it) the game quits here.
    bootThreadsDone = true
    if not SaveDemoYard then
        quitting = true
        EngineQuit()
    end
end

waiter = ThreadStart(Waiter)
ThreadStart(Sleeper)
DemoPrint("Demo game: threads started")

WatchQuit()
dofile("SceneDemo.lua")
dofile("LanguageDemo.lua")
dofile("PictureDemo.lua")
dofile("RenderDemo.lua")
dofile("ControllerDemo.lua")
dofile("LibraryApiDemo.lua")
dofile("DialogGraphDemo.lua")
dofile("EngineApiDemo.lua")
dofile("SaveDemo.lua")
