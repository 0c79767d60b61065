-- Look demo: the skinned figure of SkinDemo.lua looks at an agent that moves
-- about, then reaches for another. The chore Chores/figure_looks.chore
-- (written by our chore tool) holds a procedural look-at that turns the
-- figure's shoulder, and with it the whole arm, toward the agent LookTarget,
-- within the look-at module's default constraint; played looping, it
-- follows the agent wherever it goes. Chores/figure_reaches.chore holds an
-- inverse-kinematics attach that bends the arm (shoulder and elbow) so that
-- the hand lands on the agent ReachTarget, or points the stretched arm at it
-- when it is out of reach (tests/e2e/run_look_opengl.sh reads the arm's
-- place back).

-- The target at its first place and the look started on the figure; returns
-- the target and the chore's controller.
function LookDemoStart(scene, at)
    local target = AgentCreate("LookTarget", "module_null.prop", at, {x = 0, y = 0, z = 0}, scene)
    local controller = ChorePlay("figure_looks")
    ControllerSetLooping(controller, true)
    return target, controller
end

-- The look (its controller) let go, the reach target at its first place and
-- the reach started on the figure; returns the target and the chore's
-- controller.
function LookDemoReach(scene, look, at)
    ControllerKill(look)
    local target = AgentCreate("ReachTarget", "module_null.prop", at, {x = 0, y = 0, z = 0}, scene)
    local controller = ChorePlay("figure_reaches")
    ControllerSetLooping(controller, true)
    return target, controller
end

function LookDemo(scene)
    local target, look = LookDemoStart(scene, {x = 7, y = 1, z = 3})
    DemoPrint("Look: " .. tostring(ResourceGetName(ControllerGetChore(look))) .. " on SkinFigure, looking at " ..
              AgentGetName(target) .. ", playing " .. tostring(ControllerIsPlaying(look)))
    -- The target circles the figure, rising, a step a frame; the look follows.
    for step = 1, 12 do
        local angle = step * math.pi / 6
        AgentSetPos(target, {x = 3 + 4 * math.cos(angle), y = 1 + step / 3, z = 3 + 4 * math.sin(angle)})
        Yield()
    end
    local reach, reaching = LookDemoReach(scene, look, {x = 4, y = 1.8, z = 3})
    DemoPrint("Look: " .. tostring(ResourceGetName(ControllerGetChore(reaching))) .. " on SkinFigure, reaching for " ..
              AgentGetName(reach) .. ", playing " .. tostring(ControllerIsPlaying(reaching)) .. ", looking " ..
              tostring(ControllerIsPlaying(look)))
end
