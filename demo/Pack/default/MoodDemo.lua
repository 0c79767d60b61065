-- Mood demo: the skinned figure with the style module (mood_figure.prop)
-- gets the style guide figure.style
-- (written by our style tool) and changes its mood from a script. Its mood
-- statuses stack: calm's idle, the arm's swing, plays in full; happy's wave
-- fades in over it for its group's second while calm goes on; once happy is
-- fully in, calm's status ends; with style idles off happy fades out too.
-- Each status plays its idle under a controller named after it, so the
-- stack is printed from those controllers, oldest first.

local kIdles = {calm = "arm_swing.anm", happy = "arm_wave.anm"}

-- A status still stands while its controller is the newest of its name and
-- plays (a controller that has gone cannot be asked).
local function Stands(entry)
    return ControllerFind(kIdles[entry.mood]) == entry.controller and ControllerIsPlaying(entry.controller)
end

local function PrintStack(stack)
    local shown = {}
    for _, entry in ipairs(stack) do
        if Stands(entry) then
            local full = ControllerGetContribution(entry.controller) >= 0.999999
            table.insert(shown, entry.mood .. " (" .. kIdles[entry.mood] .. ", " .. (full and "in full" or "fading in") .. ")")
        end
    end
    DemoPrint("Moods: stack " .. (#shown > 0 and table.concat(shown, ", ") or "empty"))
end

-- Yields until done() holds, for at most ten seconds of game time.
local function WaitFor(done)
    local start = GetTotalTime()
    while not done() and GetTotalTime() - start < 10 do
        Yield()
    end
end

-- Sets the mood and waits for its status's controller, a new one of the
-- mood's idle; returns the stack entry.
function MoodDemoStart(figure, mood)
    local before = ControllerFind(kIdles[mood])
    AgentSetProperty(figure, "Style Idle", mood)
    local entry = {mood = mood}
    WaitFor(function()
        local found = ControllerFind(kIdles[mood])
        if found ~= nil and found ~= before then
            entry.controller = found
        end
        return entry.controller ~= nil
    end)
    return entry
end

-- The figure at its place, following the style guide, with style idles on
-- and no mood yet.
function MoodDemoFigure(scene, place)
    -- The style keys are listened to all the time, not only while a chore
    -- animates them: agents made from now on hear "Style Guide" and "Style
    -- Idle" change.
    StyleIdleUsePersistentBehavior()
    local figure = AgentCreate("MoodFigure", "mood_figure.prop", place, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(figure, "D3D Mesh", "demo_figure.d3dmesh")
    AgentSetProperty(figure, "Style Guide", "figure")
    AgentSetProperty(figure, "Style Idles On", true)
    return figure
end

function MoodDemo(scene)
    local figure = MoodDemoFigure(scene, {x = -1, y = 0, z = 4})
    local calm = MoodDemoStart(figure, "calm")
    DemoPrint("Moods: " .. AgentGetName(figure) .. " follows the style guide figure, its mood calm")
    WaitFor(function() return ControllerGetContribution(calm.controller) >= 0.999999 end)
    PrintStack({calm})
    local happy = MoodDemoStart(figure, "happy")
    DemoPrint("Moods: mood happy")
    PrintStack({calm, happy})
    WaitFor(function() return not Stands(calm) end)
    PrintStack({calm, happy})
    AgentSetProperty(figure, "Style Idles On", false)
    WaitFor(function() return not Stands(happy) end)
    DemoPrint("Moods: style idles off")
    PrintStack({calm, happy})
    AgentDestroy(figure)
end
