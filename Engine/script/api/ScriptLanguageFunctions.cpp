// The language module: the current language of the project language
// databases, the text of a game language database's line and the choice of
// the game database; and two
// functions of the system module that serve the language data: the project
// id that new databases take, and note categories.
#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDescriptions.h"
#include "lang/Note.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

const Symbol kKeyStripDirectorsComments("Strip director's comments");
const Symbol kKeyGameLanguageDatabase("Game Language Database");

// A game language database argument: a name (given the "langdb" extension)
// or the proxy of a database handle; empty when neither.
Handle<LanguageDatabase> GetParamLanguageDatabaseHandle(lua_State* L, int index)
{
    return Handle<LanguageDatabase>(
        ScriptArguments::GetParamHandleRecord(L, index, MetaClassDescriptionStore<LanguageDatabase>::Get()));
}

// (database, id, optional strip flag): the record's text, "" without one.
// Without a third argument the director's comments go unless the preference
// says to keep them.
int luaLanguageGetTextFromID(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    const Handle<LanguageDatabase> database = GetParamLanguageDatabaseHandle(L, 1);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 2);
    bool strip = true;
    if (n >= 3) {
        strip = lua_toboolean(L, 3) != 0;
    } else if (LangEngine::Get().mpGetPreferences != nullptr) {
        if (PropertySet* prefs = LangEngine::Get().mpGetPreferences())
            prefs->GetKeyValue<bool>(kKeyStripDirectorsComments, &strip, true);
    }
    String text;
    if (LanguageDatabase* db = database.Get()) {
        if (const LanguageResource* record = db->GetResource(id))
            text = record->mText;
    }
    if (strip)
        StripTextMarkup(text);
    lua_settop(L, 0);
    lua_pushstring(L, text.c_str());
    return 1;
}

// The preference's key callback makes the named database the game's.
int luaLanguageSetDatabase(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Handle<LanguageDatabase> database = GetParamLanguageDatabaseHandle(L, 1);
    lua_settop(L, 0);
    PropertySet* prefs = LangEngine::Get().mpGetPreferences != nullptr ? LangEngine::Get().mpGetPreferences() : nullptr;
    if (database.Get() == nullptr || prefs == nullptr)
        return 0;
    const String name = database.GetObjectName();
    prefs->SetKeyValue<String>(kKeyGameLanguageDatabase, &name, true);
    return 0;
}

int luaLangGetCurLanguage(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String language = LanguageDB::GetCurLanguage();
    lua_settop(L, 0);
    lua_pushstring(L, language.c_str());
    return 1;
}

int luaLangSetCurLanguage(lua_State* L)
{
    ScriptArguments::Begin(L);
    LanguageDB::SetCurLanguage(ScriptArguments::GetString(L, 1));
    lua_settop(L, 0);
    return 0;
}

int luaProjectSetID(lua_State* L)
{
    ScriptArguments::Begin(L);
    LanguageDB::sCurrentProjectID = static_cast<uint32_t>(ScriptArguments::GetIntTruncated(L, 1));
    lua_settop(L, 0);
    return 0;
}

// (name, optional colour table {r, g, b, a}); black without one.
int luaNoteAddCategory(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    if (n >= 2 && lua_istable(L, 2))
        ScriptArguments::GetParamColor(L, 2, color);
    NoteCategory::AddCategory(name, color);
    lua_settop(L, 0);
    return 0;
}

ScriptFunctionNode sNoteAddCategory(gSystemScriptFunctions, &luaNoteAddCategory, "NoteAddCategory");
ScriptFunctionNode sLanguageSetDatabase(gLanguageScriptFunctions, &luaLanguageSetDatabase, "LanguageSetDatabase");
ScriptFunctionNode sLangGetCurLanguage(gLanguageScriptFunctions, &luaLangGetCurLanguage, "LangGetCurLanguage");
ScriptFunctionNode sLangSetCurLanguage(gLanguageScriptFunctions, &luaLangSetCurLanguage, "LangSetCurLanguage");
ScriptFunctionNode sLanguageGetTextFromID(gLanguageScriptFunctions, &luaLanguageGetTextFromID,
                                          "LanguageGetTextFromID");
ScriptFunctionNode sProjectSetID(gSystemScriptFunctions, &luaProjectSetID, "ProjectSetID");

} // namespace
