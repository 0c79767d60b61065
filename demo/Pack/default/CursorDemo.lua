-- Cursor demo: the sign stands straight ahead of the yard's camera, so the
-- cursor in the middle of the picture is over it and rolls on; moved to a
-- corner it rolls off. A walker stepped through the gate trigger enters and
-- leaves it once each, however many frames it spends inside.

-- The figure reaching the sign is told to the game logic, whose rule set
-- notes it once.
function DemoRolledOn(agent)
    print("Cursor: rolled on " .. AgentGetName(agent))
    local logic = GameLogicGet()
    PropertySet(logic, "Figure At", AgentGetName(agent))
    RulesExecute("sign_logic.rules")
    RulesExecute("sign_logic.rules")
    print("Rules: Sign Reached " .. tostring(PropertyGet(logic, "Sign Reached")) ..
          ", visits " .. PropertyGet(logic, "Sign Visits"))
end

function DemoRolledOff(agent)
    DemoPrint("Cursor: rolled off " .. AgentGetName(agent))
end

-- The trigger's default callback names: visitor, Entered or Exited, trigger.
function WalkerEnteredGate()
    print("Triggers: walker entered the gate at x " .. AgentGetPos("Walker").x)
end

function WalkerExitedGate()
    print("Triggers: walker left the gate at x " .. AgentGetPos("Walker").x)
end

local function Frames(count)
    for i = 1, count do
        Yield()
    end
end

function CursorDemo(scene)
    GameLogicSet("sign_logic.prop")
    AgentCreate("Sign", "cursor_sign.prop", {x = 0, y = 2, z = 0}, {x = 0, y = 0, z = 0}, scene)
    RolloverSetRolledOnCallback("DemoRolledOn")
    RolloverSetRolledOffCallback("DemoRolledOff")
    CursorHide(false)
    CursorSetPos({x = 0.5, y = 0.5})
    local over = AgentAtScreenPos({x = 0.5, y = 0.5})
    DemoPrint("Cursor: over " .. (over and AgentGetName(over) or "nothing") .. " in the middle")
    Frames(3)
    CursorSetPos({x = 1.5, y = -0.2})
    local p = CursorGetDevicePos()
    DemoPrint("Cursor: moved to " .. p.x .. " " .. p.y)
    Frames(3)
    CursorHide(true)

    AgentCreate("Gate", "module_trigger.prop", {x = 10, y = 0, z = 0}, {x = 0, y = 0, z = 0}, scene)
    AgentCreate("Walker", "module_selectable.prop", {x = 7, y = 0, z = 0}, {x = 0, y = 0, z = 0}, scene)
    for x = 7, 13, 0.5 do
        AgentSetPos("Walker", {x = x, y = 0, z = 0})
        Yield()
    end
end
