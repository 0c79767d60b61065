-- The demo's own words (the yard's title, the save and load notices, the
-- launcher page's) are records of the game language database, as the
-- figure's spoken lines are, so that a player meets one language: each
-- language's database holds them beside those lines. The adventure and the
-- launcher page (through its script commands) ask for them here by name.

DemoTextIDs = {
    title = 3,
    saved = 4,
    notSaved = 5,
    noSave = 6,
    notLoaded = 7,
    launcherTitle = 8,
    game = 9,
    ready = 10,
    online = 11,
    offline = 12,
    play = 13,
    quit = 14,
    waitQuestion = 15,
    pickAnswer = 16,
}

-- The game language database; before anything chooses one (the graph
-- dialog system chooses none at start-up), the current language's.
function DemoTextDatabase()
    local name = LanguageGetCurLanguage()
    if name == "" then
        name = LangGetCurLanguage()
    end
    return name
end

-- A language without a database of its own, or without the record, shows
-- the English words rather than none.
function DemoText(name)
    local id = DemoTextIDs[name]
    if id == nil then
        return ""
    end
    local database = DemoTextDatabase()
    local text = database ~= "" and LanguageGetTextFromID(database, id) or ""
    if text == "" then
        text = LanguageGetTextFromID("english", id)
    end
    return text
end
