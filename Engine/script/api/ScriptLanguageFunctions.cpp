// The language module: the current language of the project language
// databases; and two functions of the system module that serve the language
// data: the project id that new databases take, and note categories.
#include "lang/LanguageDB.h"
#include "lang/Note.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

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
ScriptFunctionNode sLangGetCurLanguage(gLanguageScriptFunctions, &luaLangGetCurLanguage, "LangGetCurLanguage");
ScriptFunctionNode sLangSetCurLanguage(gLanguageScriptFunctions, &luaLangSetCurLanguage, "LangSetCurLanguage");
ScriptFunctionNode sProjectSetID(gSystemScriptFunctions, &luaProjectSetID, "ProjectSetID");

} // namespace
