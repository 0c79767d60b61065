-- The speakers of the demo's talk, "demo_talk.dlog": each line's prefix
-- names the agent that speaks it, and a line whose speaker is not in the
-- scene shows its subtitle but is not heard. DialogTalkInYard opens the
-- yard, puts the keeper and the figure in it, then calls run.
local talkRun

function DialogTalkYardOpened()
    local scene = "SceneDemoYard"
    local keeper = AgentCreate("Keeper", "keeper.prop", {x = -3, y = 0, z = 4}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(keeper, "D3D Mesh", "demo_figure.d3dmesh")
    local figure = AgentCreate("Figure", "figure.prop", {x = -1, y = 0, z = 3}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(figure, "D3D Mesh", "demo_figure.d3dmesh")
    talkRun()
end

function DialogTalkInYard(run)
    talkRun = run
    SceneOpen("SceneDemoYard", "DialogTalkYardOpened")
end
