// The dictionary module: one word list for word games, loaded from a word
// file and asked for whole words or the longest word hidden in a text.
// Nothing here logs or raises a script error.
#include "filesys/FileSysBase.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/WordDictionary.h"

#include <lua.hpp>

namespace {

// The name is an operating-system path, taken against the process's working
// folder (the game data) or absolute, as word files have always been found.
int luaDictionaryLoad(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    WordDictionary& dictionary = WordDictionary::Get();
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory);
    dictionary.LoadFile(name.c_str());
    return 0;
}

int luaDictionaryMatch(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String word = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, WordDictionary::Get().Match(word) ? 1 : 0);
    return 1;
}

int luaDictionaryMatchSubString(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String text = ScriptArguments::GetString(L, 1);
    const int minimum = ScriptArguments::GetIntTruncated(L, 2);
    lua_settop(L, 0);
    const String found = WordDictionary::Get().FindWord(text, minimum);
    if (found.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, found.data(), found.size());
    return 1;
}

ScriptFunctionNode sDictionaryLoad(gDictionaryScriptFunctions, &luaDictionaryLoad, "DictionaryLoad");
ScriptFunctionNode sDictionaryMatch(gDictionaryScriptFunctions, &luaDictionaryMatch, "DictionaryMatch");
ScriptFunctionNode sDictionaryMatchSubString(gDictionaryScriptFunctions, &luaDictionaryMatchSubString,
                                             "DictionaryMatchSubString");

} // namespace
