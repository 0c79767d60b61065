-- Acting demo: the figure (an agent of the style module) idles between its
-- actions: with "Style Idles On" its base idle, arm_wave.anm, loops under
-- everything else at the lowest priority; the chime chore plays over it and
-- the idle goes on; with style idles off the idle fades out.

local function Frames(count)
    for frame = 1, count do
        Yield()
    end
end

function ActingDemo(scene)
    local figure = AgentFind("Figure")
    AgentSetProperty(figure, "Style Base Idle", "arm_wave.anm")
    AgentSetProperty(figure, "Style Idles On", true)
    Frames(3)
    local idle = ControllerFind("arm_wave.anm")
    -- Asked only while it is still the newest of its name: the idle's
    -- controller goes once it has faded, and a gone one cannot be asked.
    local function Playing()
        return idle ~= nil and ControllerFind("arm_wave.anm") == idle and ControllerIsPlaying(idle)
    end
    DemoPrint("Acting: Figure idles on arm_wave.anm, playing " .. tostring(Playing()))
    ChorePlayAndWait("figure_chime", 100, "Figure", "__skip")
    DemoPrint("Acting: after its action the idle plays " .. tostring(Playing()))
    AgentSetProperty(figure, "Style Idles On", false)
    -- The base idle fades out over 1.5 s of game time, however fast the
    -- frames come.
    local start = GetTotalTime()
    while Playing() and GetTotalTime() - start < 10 do
        Yield()
    end
    DemoPrint("Acting: style idles off, the idle playing " .. tostring(Playing()))
end
