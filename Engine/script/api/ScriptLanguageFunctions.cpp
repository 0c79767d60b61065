// The language module: the current language of the project language
// databases and the project id that new databases take.
#include "lang/LanguageDB.h"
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

ScriptFunctionNode sLangGetCurLanguage(gLanguageScriptFunctions, &luaLangGetCurLanguage, "LangGetCurLanguage");
ScriptFunctionNode sLangSetCurLanguage(gLanguageScriptFunctions, &luaLangSetCurLanguage, "LangSetCurLanguage");
ScriptFunctionNode sProjectSetID(gLanguageScriptFunctions, &luaProjectSetID, "ProjectSetID");

} // namespace
