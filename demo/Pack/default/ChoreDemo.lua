-- Chore demo: in the yard the figure that walked to the sign plays the chore
-- Chores/figure_chime.chore (written by our chore tool): its step animation
-- places it a pace forward and a pace aside, carried by the chore's
-- blocking, and the chime sounds half a second in. The script reads the
-- chore's role and length, asks the chore's controller which chore it
-- plays, waits for it and prints where the figure stands; then it plays the
-- chore again with its role skipped (nothing moves or sounds) and waits with
-- ChorePlayAndWait.

local function Round2(v)
    local r = math.floor(v * 100 + 0.5) / 100
    if r == 0 then
        r = 0
    end
    return r
end

function ChoreDemo(scene)
    local agents = ChoreGetAgents("figure_chime")
    DemoPrint("Chores: figure_chime.chore, role " .. tostring(agents[0]) .. ", length " ..
              ChoreGetLength("figure_chime"))
    local controller = ChorePlay("figure_chime")
    DemoPrint("Chores: playing " .. tostring(ResourceGetName(ControllerGetChore(controller))))
    ControllerWait(controller)
    local p = AgentGetWorldPos(AgentFind("Figure"))
    DemoPrint("Chores: Figure stepped to " .. Round2(p.x) .. " " .. Round2(p.z))
    ChorePlayAndWait("figure_chime", 100, "Figure", "__skip")
    DemoPrint("Chores: done")
end
