-- Walk demo: the yard's walk boxes (WalkBoxes/yard.wbox, written by our
-- walk-box tool) have a hole where a crate stands; a figure walks from the
-- back of the yard to the sign, around the hole, and the script waits until
-- it arrives. Then a ball is thrown with a physics mover and bounces on the
-- ground until its time is up, when the done-moving callback hears of it.

local function Round2(v)
    local r = math.floor(v * 100 + 0.5) / 100
    if r == 0 then
        r = 0
    end
    return r
end

local ballDone = false

function WalkDemoBallDone(name)
    DemoPrint("Physics: move done for " .. name)
    ballDone = true
end

function WalkDemo(scene)
    SceneSetWalkBoxes(scene, "yard.wbox")
    local figure = AgentCreate("Figure", "module_style.prop", {x = 0.5, y = 0, z = 5.5}, {x = 0, y = 0, z = 0}, scene)
    PathAgentSetSpeedScale(figure, 30)
    local walk = PathAgentTo(figure, {x = 0, y = 0, z = 0.5})
    if walk then
        local length = PathAgentGetPathDistanceRemaining(figure)
        PathAgentWait(figure)
        local p = AgentGetWorldPos(figure)
        DemoPrint("Walking: Figure arrived at the sign at " .. Round2(p.x) .. " " .. Round2(p.z) ..
                  " after " .. string.format("%.2f", length) .. " units")
    else
        DemoPrint("Walking: no path to the sign")
    end

    PhysicsSetDoneMovingCallback("WalkDemoBallDone")
    local ball = AgentCreate("Ball", "module_null.prop", {x = -3, y = 0.3, z = 1}, {x = 0, y = 0, z = 0}, scene)
    PhysicsMoveAgent(ball, {x = 1.5, y = 1, z = 0}, {x = 0, y = -9.8, z = 0}, true, "time", 0.5, true, 0.6)
    while not ballDone do
        Yield()
    end
end
