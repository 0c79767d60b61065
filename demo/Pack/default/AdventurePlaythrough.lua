-- The adventure's scripted playthrough (the registry value Demo\Adventure
-- is "playthrough"): it plays the game through the input mapper's queue, as
-- a player's clicks and keys arrive, and quits. It walks the figure to a
-- clicked point of the ground, rolls the cursor over the sign and clicks it
-- (the figure walks there and reads it), clicks the keeper and answers kindly
-- with key 1, saves with F5 while the answers are offered again, answers
-- kindly once more and loads the save with F9; the restored game offers the
-- answers again, and key 2 ends the talk rudely; a click on the ground walks
-- the figure again once the talk has ended; Esc quits.
--
-- With the graph dialog system switched off it clicks the keeper, picks the
-- classic dialog's choice with key 1, waits for the talk's end (the keeper
-- waves goodbye), clicks the ground, where the figure walks, and quits with
-- Esc.
--
-- Before each state that tests/e2e/run_playthrough.sh reads back from the
-- saved frames the playthrough holds still over a frame whose number is a
-- multiple of 20 and prints that number ("Playthrough frame <name> <n>").

local kStride = 20
-- The ground point clicked: on the walk boxes, in front of the well.
local kGround = {x = 1.5, y = 0, z = -0.6}
local kClick, kOne, kTwo, kSave, kLoad, kQuit = 768, 49, 50, 116, 120, 27

local function Frames(count)
    for i = 1, count do
        Yield()
    end
end

local function Quit(why)
    print("Playthrough: " .. why)
    quitting = true
    EngineQuit()
    while true do
        Yield()
    end
end

-- Waits until done() holds, a minute at most.
local function Until(done, what)
    local start = GetTotalTime()
    while not done() do
        if GetTotalTime() - start > 60 then
            Quit("gave up waiting for " .. what)
        end
        Yield()
    end
end

-- Nothing moves from here until 10 frames after the first multiple of the
-- stride that lies 10 frames or more ahead.
local function Hold(name)
    local frame = GetFrameNumber()
    local held = math.ceil((frame + 10) / kStride) * kStride
    print("Playthrough: hold " .. name)
    print("Playthrough frame " .. name .. " " .. held)
    while GetFrameNumber() < held + 10 do
        Yield()
    end
end

-- The normalized screen position of a world point, as the camera shows it
-- (whatever the picture's size): a mark of no module is put there.
local mark
local function ScreenPos(p)
    if mark == nil then
        mark = AgentCreate("PlaythroughMark", "module_null.prop", p, {x = 0, y = 0, z = 0}, AdventureScene)
    else
        AgentSetWorldPos(mark, p)
    end
    Yield()
    local screen = AgentGetScreenPos(mark)
    return {x = screen.x, y = screen.y}
end

-- The cursor moves in one frame, the button goes down in the next.
local function Click(p)
    CursorSetPos(ScreenPos(p))
    Frames(2)
    InputMapperQueueEvent(kClick, 0)
end

local function Press(code)
    InputMapperQueueEvent(code, 0)
    Yield()
end

local events = AdventureEvents

-- The frames at which each subtitle shows and goes, for the test to look
-- for its glyphs in the frames between ("Playthrough frame subtitle shows
-- <id> <n>", "... goes <id> <n>").
local shows, goes = AdventureSubtitleShows, AdventureSubtitleGoes
-- With the game's times ("Playthrough time ..."), for the test to find the
-- sounds in the sound output at theirs.
function AdventureSubtitleShows(id)
    shows(id)
    print("Playthrough frame subtitle shows " .. id .. " " .. GetFrameNumber())
    print(string.format("Playthrough time line shows %d %.3f", id, GetTotalTime()))
    print("Playthrough speaker " .. id .. " " .. SubtitleGetPrefix(id))
end
function AdventureSubtitleGoes(id)
    goes(id)
    print("Playthrough frame subtitle goes " .. id .. " " .. GetFrameNumber())
    print(string.format("Playthrough time line goes %d %.3f", id, GetTotalTime()))
end

-- Once a talk has ended the figure takes clicks on the ground again: it
-- walks to the clicked point.
local function WalkAfterTalk()
    local arrived = events.arrived
    Click(kGround)
    Until(function() return events.arrived == arrived + 1 end, "the walk after the talk")
end

local function FirstRun()
    Until(function() return events.ready end, "the yard")
    -- For bench/PlaythroughBench.cpp: the play's frames are counted from the
    -- frame after the yard's first picture (this frame's), as a player sees
    -- them; what that picture waits for is the scene's load.
    local pictured = GetFrameNumber()
    ThreadStart(function()
        while GetFrameNumber() == pictured do
            Yield()
        end
        print("Playthrough play starts " .. GetFrameNumber())
    end)
    local start = GetTotalTime()
    Hold("title")
    -- The music's chime is over before the first footstep sounds.
    Until(function() return GetTotalTime() - start > 1.5 end, "the music's end")
    Click(kGround)
    Until(function() return events.arrived == 1 end, "the walk to the clicked point")
    Hold("walked")

    -- Over the sign for a few frames (it rolls on), then the click.
    CursorSetPos(ScreenPos(AdventureSignPos))
    Frames(3)
    Click(AdventureSignPos)
    -- Held at the sign while the reading chore plays (paused), its first
    -- line's subtitle shown whole (its letters come as the line goes on).
    Until(function() return events.reading ~= nil end, "the reading")
    local reading = events.reading
    Until(function() return ControllerGetTime(reading) >= 1.9 end, "the first line's words")
    ControllerPause(reading)
    Hold("reading")
    ControllerPlay(reading)
    Until(function() return events.read == 1 end, "the end of the reading")

    Click({x = AdventureKeeperPos.x, y = 2, z = AdventureKeeperPos.z})
    Until(function() return events.offered == 1 end, "the answers")
    Hold("choices")
    Press(kOne)
    Until(function() return events.offered == 2 end, "the answers asked again")
    Hold("saved")
    Press(kSave)
    Press(kOne)
    Until(function() return events.offered == 3 end, "the answers asked once more")
    print(string.format("Playthrough time music %.3f", events.musicAt))
    for _, walk in ipairs(events.walks) do
        print(string.format("Playthrough time walk %.3f %.3f", walk[1], walk[2]))
    end
    print(string.format("Playthrough time load %.3f", GetTotalTime()))
    Press(kLoad)
end

local function RestoredRun()
    Until(function() return events.ready and events.offered == 1 end, "the restored talk")
    Hold("restored")
    Press(kTwo)
    Until(function() return events.talks == 1 end, "the end of the talk")
    WalkAfterTalk()
    -- For bench/PlaythroughBench.cpp.
    print("Playthrough frames " .. GetFrameNumber())
    Press(kQuit)
end

local function ClassicRun()
    Until(function() return events.ready end, "the yard")
    Hold("title")
    Click({x = AdventureKeeperPos.x, y = 2, z = AdventureKeeperPos.z})
    Until(function() return events.offered == 1 end, "the classic choice")
    Hold("classic")
    Press(kOne)
    Until(function() return events.talks == 1 end, "the end of the classic talk")
    WalkAfterTalk()
    print("Playthrough frames " .. GetFrameNumber())
    Press(kQuit)
end

ThreadStart(function()
    if not DlgIs20SystemEnabled() then
        ClassicRun()
    elseif loaded then
        RestoredRun()
    else
        FirstRun()
    end
end)
