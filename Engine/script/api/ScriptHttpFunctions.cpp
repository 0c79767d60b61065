// The HTTP module: a GET whose calling script thread sleeps while a worker
// thread does the transfer, and a JSON reader that builds nested tables.
// Neither raises a script error: a failed transfer (an answer past its size
// bound too) gives "", a failed parse nil and a line on "ScriptError".
#include "core/Console.h"
#include "meta/Handle.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "script/HttpGetSleepHandler.h"
#include "script/JsonTableBuilder.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

#include <cstring>

namespace {

// The bound of an answer from the preferences ("Http Size Limit"); the
// handler's default when they give none.
int32_t SizeLimit()
{
    int32_t limit = 0;
    const ObjCacheMgr::Hooks& hooks = ObjCacheMgr::GetHooks();
    if (HandleObjectInfo* record = hooks.mpGetPreferencesRecord != nullptr ? hooks.mpGetPreferencesRecord() : nullptr) {
        if (PropertySet* prefs = Handle<PropertySet>(record).Get())
            prefs->GetKeyValue<int32_t>(Symbol("Http Size Limit"), &limit, true);
    }
    return limit >= 1 ? limit : HttpGetSleepHandler::kDefaultSizeLimit;
}

int luaHttpGetAndWait(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String url = ScriptArguments::GetString(L, 1);
    const int32_t timeout =
        count >= 2 ? static_cast<int32_t>(lua_tointeger(L, 2)) : HttpGetSleepHandler::kDefaultTimeoutSeconds;
    lua_settop(L, 0);
    // No thread to hand the request to: nothing is fetched.
    if (!ScriptManager::MayYield() || !ScriptManager::CanSuspend(L)) {
        lua_pushnil(L);
        return 1;
    }
    auto* handler = new HttpGetSleepHandler(url, timeout, SizeLimit());
    if (!handler->Start()) {
        // Nothing would ever wake the thread: fail at once, as a failed
        // transfer does.
        handler->Destroy();
        lua_pushstring(L, "");
        return 1;
    }
    ScriptManager::WaitForSleepHandler(ScriptManager::GetRunningThread(), handler);
    return ScriptManager::YieldCurrentThread(L);
}

int luaHttpParseJson(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String text = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    JsonTableBuilder builder(L);
    // The text ends at its first zero byte.
    if (builder.Parse(text.c_str(), std::strlen(text.c_str())))
        return lua_gettop(L);
    lua_settop(L, 0);
    lua_pushnil(L);
    ScriptManager::ScriptErrorStream(0) << builder.GetErrorText().c_str();
    return 1;
}

ScriptFunctionNode sHttpGetAndWait(gHttpScriptFunctions, &luaHttpGetAndWait, "HttpGetAndWait");
ScriptFunctionNode sHttpParseJson(gHttpScriptFunctions, &luaHttpParseJson, "HttpParseJson");

} // namespace
