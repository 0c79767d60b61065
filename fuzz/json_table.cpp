// JSON text to script tables.
#include "FuzzSupport.h"

#include "script/JsonTableBuilder.h"

#include <lua.hpp>

// Parses the input as JSON on one Lua state kept across inputs, emptying its stack and stepping
// the collector afterwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = luaL_newstate();
    JsonTableBuilder builder(L);
    builder.Parse(reinterpret_cast<const char*>(data), size);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
