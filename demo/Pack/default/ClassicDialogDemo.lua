-- Classic dialog demo: the dialog "Greeter" of "demo_dialogs.dlg" (made by
-- dlgmake from demo/dialogs/dialogs.txt) and then its solo item "Shout" run
-- on the classic dialog system. Every event of the dialog user interface is
-- printed with its instance id; the first time choices are offered this
-- script picks the first one (its exchange jumps to the branch Farewell,
-- whose enter item waves, Chores/wave.chore, and ends the dialog); should
-- choices come back, it stops the dialog. Exchanges without a chore show
-- their lines as timed text.
local choicesSeen = 0

local function Event(name)
    return function(id)
        print("Classic: " .. name .. " " .. id)
    end
end

ClassicDlgBegin = Event("dialog begin")
ClassicDlgEnd = Event("dialog end")
ClassicBranchBegin = Event("branch begin")
ClassicBranchEnd = Event("branch end")
ClassicItemBegin = Event("item begin")
ClassicItemEnd = Event("item end")
ClassicExchangeBegin = Event("exchange begin")
ClassicExchangeEnd = Event("exchange end")

function ClassicNewChoices(id)
    local names = {}
    for i = 1, DialogGetNumChoices(id) do
        names[i] = DialogGetChoiceName(id, i)
    end
    print("Classic: choices " .. table.concat(names, ", "))
    choicesSeen = choicesSeen + 1
    if choicesSeen == 1 then
        print("Classic: picked " .. DialogGetChoiceName(id, 1))
        DialogSelectChoice(id, 1)
    else
        print("Classic: stopped " .. tostring(DialogStop(id)))
    end
end

DialogUISetNewChoiceCallback("ClassicNewChoices")
DialogUISetDlgBeginCallback("ClassicDlgBegin")
DialogUISetDlgEndCallback("ClassicDlgEnd")
DialogUISetBranchBeginCallback("ClassicBranchBegin")
DialogUISetBranchEndCallback("ClassicBranchEnd")
DialogUISetItemBeginCallback("ClassicItemBegin")
DialogUISetItemEndCallback("ClassicItemEnd")
DialogUISetExchangeBeginCallback("ClassicExchangeBegin")
DialogUISetExchangeEndCallback("ClassicExchangeEnd")

ThreadStart(function()
    local id = DialogRun("demo_dialogs", "Greeter")
    print("Classic: run " .. id .. " running " .. tostring(DialogIsRunning(id)))
    DialogWait(id)
    print("Classic: dialog over, running " .. tostring(DialogIsRunning(id)))
    local solo = DialogRun("demo_dialogs", "Shout")
    print("Classic: solo " .. solo .. " is a solo item " .. tostring(DialogIsSoloItemRunning(solo)))
    DialogWait(solo)
    print("Classic: solo over")
    EngineQuit()
end)
