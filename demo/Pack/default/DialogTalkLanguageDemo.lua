-- Dialog talk across a language switch: the conversation with the figure,
-- "demo_talk.dlog", whose lines are in the language's own database, runs
-- in English; then the game language becomes German while the graph stays
-- loaded, and the same talk runs again in German, voices included. Both
-- runs take the rude answer at once; each subtitle is printed when it
-- shows. The keeper and the figure, who speak the lines, stand in the yard
-- (DialogTalkYard.lua). DialogTalkLanguageDone is set when both runs ended.
dofile("DialogTalkYard.lua")
local talk = "demo_talk"

function DialogTalkLanguageChoices(instance)
    local choices = DlgGetChoices(instance)
    if choices[2] then
        DlgSelectChoice(instance, choices[2]["Choice ID"])
    end
end

function DialogTalkLanguageSubtitle(id)
    print("Talk language: " .. SubtitleGetPrefix(id) .. ": " .. SubtitleGetText(id))
end

SubtitleSetCreateCallback("DialogTalkLanguageSubtitle")
DlgAddCallbackChoicesAvailable("DialogTalkLanguageChoices")
DialogTalkInYard(function()
    ThreadStart(function()
        DlgRunAndWait(talk, "Begin")
        print("Talk language: run ended in " .. LangGetCurLanguage())
        LanguageSetDatabase("german")
        LangSetCurLanguage("German")
        -- The switch reaches the preferences' listeners at the next update.
        for frame = 1, 3 do
            Yield()
        end
        DlgRunAndWait(talk, "Begin")
        print("Talk language: run ended in " .. LangGetCurLanguage())
        DialogTalkLanguageDone = true
    end)
end)
