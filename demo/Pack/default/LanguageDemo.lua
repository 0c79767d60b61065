-- Language demo: the current language switches to German and back. Each
-- switch makes the language's game language database the game's, which
-- turns the language's localized folder on (and the other's off), and makes
-- the language current; the folder opens at a property update after the
-- script's turn, so a few frames later line 1 of that folder's language
-- database is printed, director's comments removed.
-- The classic dialog resource made by tools/make-demo-dialogs.sh: its names
-- and the exchanges of its solo item.
local dialogs = "demo_dialogs.dlg"
print("Classic dialogs: " .. table.concat(DialogGetAllNames(dialogs), ", ") .. "; Shout has "
    .. DialogGetSoloItemNumExchanges(dialogs, "Shout") .. " exchange")

ThreadStart(function()
    for _, language in ipairs({"German", "english"}) do
        LanguageSetDatabase(string.lower(language))
        LangSetCurLanguage(language)
        local current = LangGetCurLanguage()
        DemoPrint("Languages: current " .. current)
        for frame = 1, 3 do
            Yield()
        end
        print("Languages: line 1 in " .. current .. ": " .. LanguageGetTextFromID("demo_" .. current, 1))
    end
end)
