-- Speech demo: in the yard the figure speaks two lines of the game language
-- database (Chores/figure_speaks.chore), each voice its language's, each
-- with its subtitle: the subtitle callbacks print the subtitle's id and text
-- and put the text on a text agent, which follows the line while it plays.
-- The two lines form one subtitle sequence. Then the game language database
-- switches to German, and the figure says the same two lines again.

local speechText
local shown

-- When one line hands over to the next, the next may show in the same frame
-- before the first goes: only the subtitle shown clears the text.
function OnSubtitleCreate(id)
    DemoPrint("Speech: subtitle " .. id .. " shows " .. SubtitleGetPrefix(id) .. ": " .. SubtitleGetText(id))
    TextSet(speechText, SubtitleGetText(id))
    SubtitleBindDisplayAgent(id, speechText)
    shown = id
end

function OnSubtitleDestroy(id)
    DemoPrint("Speech: subtitle " .. id .. " goes")
    if shown == id then
        TextSet(speechText, "")
        shown = nil
    end
end

function OnSubtitleSequenceBegin(id)
    DemoPrint("Speech: sequence begins with subtitle " .. id)
end

function OnSubtitleSequenceEnd(id)
    DemoPrint("Speech: sequence ends with subtitle " .. id)
end

-- languages: the game language databases to speak in (both when nil).
function SpeechDemo(scene, languages)
    speechText = AgentCreate("SpeechText", "module_text.prop", {x = 0, y = -1, z = 0}, {x = 0, y = 0, z = 0}, scene)
    TextSetFont(speechText, "demo_sans.font")
    TextSet(speechText, "")
    SubtitleSetCreateCallback("OnSubtitleCreate")
    SubtitleSetDestroyCallback("OnSubtitleDestroy")
    SubtitleSetBeginSequenceCallback("OnSubtitleSequenceBegin")
    SubtitleSetEndSequenceCallback("OnSubtitleSequenceEnd")
    for _, database in ipairs(languages or {"english", "german"}) do
        if database ~= LanguageGetCurLanguage() then
            LanguageSetDatabase(database)
            -- The language's localized folder, with its voices, opens at a
            -- property update after this turn.
            for frame = 1, 3 do
                Yield()
            end
        end
        DemoPrint("Speech: language " .. LanguageGetCurLanguage())
        ChorePlayAndWait("figure_speaks")
    end
    LanguageSetDatabase("english")
    DemoPrint("Speech: done")
end
