-- Language demo: the current language switches to German and back. Each
-- switch finds the language's database under its localized folder, switches
-- that folder on and makes the language current.
for _, language in ipairs({"German", "english"}) do
    LangSetCurLanguage(language)
    print("Languages: current " .. LangGetCurLanguage())
end
