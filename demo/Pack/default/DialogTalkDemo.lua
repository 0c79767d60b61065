-- Dialog talk demo: the conversation with the figure, "demo_talk.dlog" (made
-- by dlogmake from demo/dialogs/graphs.txt), runs twice. Each node it
-- reaches is printed by its id, and the answers it offers are printed; this
-- script picks one. Each exchange speaks its line (voice and subtitle) and
-- the talk waits for it: each subtitle is printed when it shows and when it
-- goes. The first run picks the kind answer, which jumps back to the
-- question, and then the rude one, which leads to the exit; the second run
-- picks the rude one at once. The keeper and the figure, who speak the
-- lines, stand in the yard (DialogTalkYard.lua). DialogTalkDone is set when
-- both runs ended.
dofile("DialogTalkYard.lua")
local talk = "demo_talk"
local picks = {}

function DialogTalkNodeBegin(dlg, node, instance, count)
    print("Talk: node " .. node)
end

function DialogTalkChoices(instance)
    local choices = DlgGetChoices(instance)
    local offered = {}
    for i, choice in ipairs(choices) do
        offered[i] = choice["Choice Object ID"]
    end
    print("Talk: offered " .. table.concat(offered, ", "))
    local pick = table.remove(picks, 1)
    if pick and choices[pick] then
        print("Talk: picked " .. choices[pick]["Choice Object ID"])
        DlgSelectChoice(instance, choices[pick]["Choice ID"])
    end
end

function DialogTalkSubtitleShows(id)
    print("Talk: subtitle shows " .. SubtitleGetPrefix(id) .. ": " .. SubtitleGetText(id))
end

function DialogTalkSubtitleGoes(id)
    print("Talk: subtitle goes")
end

SubtitleSetCreateCallback("DialogTalkSubtitleShows")
SubtitleSetDestroyCallback("DialogTalkSubtitleGoes")
DlgSetCallbackNodeBegin("DialogTalkNodeBegin", "all")
DlgAddCallbackChoicesAvailable("DialogTalkChoices")
DialogTalkInYard(function()
    ThreadStart(function()
        for run, answers in ipairs({{1, 2}, {2}}) do
            picks = answers
            DlgRunAndWait(talk, "Begin")
            print("Talk: run " .. run .. " ended")
        end
        DialogTalkDone = true
    end)
end)
