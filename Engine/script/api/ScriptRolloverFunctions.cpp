// The rollover module: the script functions a cursor calls when it rolls on
// or off an agent, forgetting what the cursor is over, an agent's rollover
// text, and switching an agent's text colours and mesh between their normal
// values (the agent's scene property set) and their rollover values.
#include "core/Color.h"
#include "platform/InputMapper.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/Agent.h"
#include "scene/Cursor.h"
#include "scene/Rollover.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

using ScriptSceneSupport::GetParamAgent;

// These three keys name the values an agent's text and mesh use, and Switch writes to them. The
// matching RolloverKeys entries are only ever read, as the source for the on state.
const Symbol kTextColorKey("Text Color");
const Symbol kTextBackgroundColorKey("Text Background Color");
const Symbol kMeshKey("D3D Mesh");

// Rollover state is held in two places, the input mapper's agent and the cursors' status. Both are
// cleared together so that neither still refers to an agent the other has forgotten.
int luaRolloverResetStatus(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    InputMapper::ResetRolloverAgent();
    Cursor::ResetRolloverStatus();
    return 0;
}

// (name, [cursor index]) stored by setter on that cursor.
int SetCallback(lua_State* L, void (Cursor::*setter)(const String&))
{
    const int n = ScriptArguments::Begin(L);
    // lua_tostring gives null for nil or a table, which becomes an empty name here. The text is
    // copied into a String before the stack is cleared, because Lua may free its own copy once the
    // value is popped.
    const char* text = lua_tostring(L, 1);
    const String name(text != nullptr ? text : "");
    const int32_t index = n >= 2 ? int32_t(lua_tointeger(L, 2)) : 0;
    lua_settop(L, 0);
    // An unknown index is reported on the script error stream and the calling script carries on.
    if (Cursor* cursor = Cursor::GetCursor(index))
        (cursor->*setter)(name);
    else
        ScriptManager::ScriptErrorStream(0) << "Cursor " << index << " does not exist\n";
    return 0;
}

int luaRolloverSetRolledOnCallback(lua_State* L)
{
    return SetCallback(L, &Cursor::SetRolledOnCallback);
}

int luaRolloverSetRolledOffCallback(lua_State* L)
{
    return SetCallback(L, &Cursor::SetRolledOffCallback);
}

int luaRolloverGetText(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    PropertySet* props = agent != nullptr ? agent->GetProps() : nullptr;
    String text;
    // Nil stands for no agent, no property set or no such key. A key that is present but empty
    // gives an empty string instead.
    if (props == nullptr || !props->GetKeyValue<String>(RolloverKeys::kText, &text, true)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, text.c_str());
    return 1;
}

// (agent, flag): on copies rolloverKey of the agent's set over key; off
// copies key of the agent's scene set back. Nothing when the key is found
// nowhere.
template <class T>
int Switch(lua_State* L, const Symbol& key, const Symbol& rolloverKey, T value)
{
    // Turning off does not bring back what the agent had before turning on; it copies the scene's
    // value. With a white scene colour and a red rollover colour, on writes red and off writes
    // white, even if a script had set blue in between.
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    PropertySet* props = agent != nullptr ? agent->GetProps() : nullptr;
    if (props == nullptr)
        return 0;
    bool found = false;
    if (on) {
        found = props->GetKeyValue<T>(rolloverKey, &value, true);
    } else {
        Handle<PropertySet> sceneProps = agent->GetSceneProps();
        PropertySet* normal = sceneProps.IsEmpty() ? nullptr : sceneProps.Get();
        found = normal != nullptr && normal->GetKeyValue<T>(key, &value, true);
    }
    // Without this test a missing key would write the caller's initial value, such as black or an
    // empty mesh handle, over the agent's current one.
    if (found)
        props->SetKeyValue<T>(key, &value, true);
    return 0;
}

int luaRolloverEnableTextColor(lua_State* L)
{
    // The black is only typed storage for the lookup and never reaches the agent unless the key
    // itself holds it.
    return Switch<Color>(L, kTextColorKey, RolloverKeys::kTextColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
}

int luaRolloverEnableTextBackgroundColor(lua_State* L)
{
    return Switch<Color>(L, kTextBackgroundColorKey, RolloverKeys::kTextBackgroundColor,
                         Color(0.0f, 0.0f, 0.0f, 1.0f));
}

int luaRolloverEnableRolloverMesh(lua_State* L)
{
    return Switch<Handle<D3DMesh>>(L, kMeshKey, RolloverKeys::kMesh, Handle<D3DMesh>());
}

// Each node is built during static initialisation and ties a function to the name given as text. A
// new rollover function needs both its definition above and a node here.
ScriptFunctionNode sRolloverResetStatus(gRolloverScriptFunctions, &luaRolloverResetStatus, "RolloverResetStatus");
ScriptFunctionNode sRolloverSetRolledOnCallback(gRolloverScriptFunctions, &luaRolloverSetRolledOnCallback,
                                                "RolloverSetRolledOnCallback");
ScriptFunctionNode sRolloverSetRolledOffCallback(gRolloverScriptFunctions, &luaRolloverSetRolledOffCallback,
                                                 "RolloverSetRolledOffCallback");
ScriptFunctionNode sRolloverGetText(gRolloverScriptFunctions, &luaRolloverGetText, "RolloverGetText");
ScriptFunctionNode sRolloverEnableTextColor(gRolloverScriptFunctions, &luaRolloverEnableTextColor,
                                            "RolloverEnableTextColor");
ScriptFunctionNode sRolloverEnableTextBackgroundColor(gRolloverScriptFunctions,
                                                      &luaRolloverEnableTextBackgroundColor,
                                                      "RolloverEnableTextBackgroundColor");
ScriptFunctionNode sRolloverEnableRolloverMesh(gRolloverScriptFunctions, &luaRolloverEnableRolloverMesh,
                                               "RolloverEnableRolloverMesh");

} // namespace
