-- Dialog graph demo: the gate talk of "demo_gate.dlog" (made by dlogmake from
-- demo/dialogs/graphs.txt) is looked into without running it: its chain
-- head, the nodes its chain leads through, where each choice leads and a
-- user property of its greeting.
local graph = "demo_gate"
local heads = DlgGetChainHeadNodes(graph, "Yard")
local walked = {}
local node = heads[1]
while node do
    walked[#walked + 1] = node
    local next = DlgNodeGetNextNode(graph, node)
    node = next and next["Node ID"]
end
print("Dialogs: gate talk " .. table.concat(walked, " > ") .. ", mood " ..
      tostring(DlgGetObjUserPropsValue(graph, "Greeting", "Mood")))
for _, choice in ipairs({"Open", "Leave"}) do
    DemoPrint("Dialogs: choice " .. choice .. " leads to " .. DlgNodeGetNextNode(graph, choice)["Node ID"])
end
DemoPrint("Dialogs: renaming answers " .. tostring(DlgSetNodeName(graph, "Greeting", "Hello")))
