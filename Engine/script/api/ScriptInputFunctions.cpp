// The input module: scripts activate and deactivate input mappers, edit their
// mappings, attach handler tables, queue events of their own and read a few
// raw input facts; and the script host's side of the mapper's dispatch (the
// event table a mapped function receives). An index outside a mapper's
// mappings is reported and changes nothing.
#include "core/Console.h"
#include "meta/HandleObjectInfo.h"
#include "platform/GameWindow.h"
#include "platform/InputMapper.h"
#include "platform/InputMapperDescription.h"
#include "platform/InputPC.h"
#include "platform/Platform.h"
#include "platform/PlatformInputMapper.h"
#include "scene/Agent.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptInput.h"
#include "script/ScriptManager.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

// Control runs both ways here. Scripts call the bindings, which resolve argument 1 to a mapper and
// edit it; the mapper calls back through the hooks set by ScriptInput::InstallHooks, which must be
// in place before it can dispatch to scripts. Script functions and handler tables are known to the
// mapper as integer references into the Lua globals table, so storing, calling and releasing them
// must all use LUA_GLOBALSINDEX. A dispatch fetches the reference, builds an event table, runs the
// function and restores the stack.
void PushEventTable(lua_State* L, const InputMapper::EventTable& event)
{
    // The table and the value being set take two slots; the others leave room for pushing the
    // agent.
    lua_checkstack(L, 4);
    lua_createtable(L, 0, 7);
    lua_pushnumber(L, event.mCode);
    // lua_setfield pops the value, so the table is back on top after each pair and is the single
    // value left at the end.
    lua_setfield(L, -2, "code");
    lua_pushnumber(L, event.mType);
    lua_setfield(L, -2, "type");
    lua_pushnumber(L, event.mX);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, event.mY);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, event.mController);
    lua_setfield(L, -2, "controller");
    ScriptSceneSupport::PushAgent(L, event.mpAgent);
    lua_setfield(L, -2, "agent");
    // An event without an agent gives "" here, so scripts can compare agentName without testing
    // for nil.
    lua_pushstring(L, event.mpAgent != nullptr ? event.mpAgent->GetName().c_str() : "");
    lua_setfield(L, -2, "agentName");
}

void CallInputHandlerFunction(int32_t ref, const InputMapper::EventTable& event)
{
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr)
        return;
    // Events can arrive while other values are on this stack, so the height is saved and restored
    // rather than cleared to 0.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
    // ExecuteFunction is given the function's position; its arguments are the values above it,
    // here the event table alone.
    const int index = lua_gettop(L);
    PushEventTable(L, event);
    ScriptManager::ExecuteFunction(L, index);
    lua_settop(L, top);
}

void CallInputHandlerTable(int32_t tableRef, const String& method, const InputMapper::EventTable& event)
{
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr)
        return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_GLOBALSINDEX, tableRef);
    lua_pushstring(L, method.c_str());
    // The key is replaced by the method found, which leaves the handler table just below it. An
    // ordinary lookup is used, so a method supplied through a metatable is found too.
    lua_gettable(L, -2);
    const int index = lua_gettop(L);
    // The handler table is passed as the first argument, as a Lua method expects. From an empty
    // stack: table at 1, function at 2, table again at 3, event at 4, with index 2.
    lua_pushvalue(L, index - 1);
    PushEventTable(L, event);
    ScriptManager::ExecuteFunction(L, index);
    lua_settop(L, top);
}

// The mapper of argument 1, loaded on demand; null when it cannot be.
InputMapper* GetMapper(lua_State* L)
{
    Ptr<HandleObjectInfo> record =
        ScriptArguments::GetParamHandleRecord(L, 1, MetaClassDescriptionStore<InputMapper>::Get());
    // An argument without a usable record is reported as null, just like a mapper that fails to
    // load, so callers need one test.
    if (!record)
        return nullptr;
    Handle<InputMapper> handle(record.Get());
    return handle.Get();
}

int32_t ArgInt(lua_State* L, int index)
{
    return ScriptArguments::GetIntTruncated(L, index);
}

void ReportBadIndex(lua_State* L, const char* function, int32_t index)
{
    // The script's location goes in front, so the line shows which call passed the bad index and
    // not just which function rejected it.
    ScriptManager::ScriptErrorStream(0) << ScriptManager::GetCallerLocation(L).c_str() << function
                                        << ": no mapping " << index << "\n";
}

int luaInputMapperIsActive(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    lua_settop(L, 0);
    // A mapper that cannot be loaded reads as inactive.
    lua_pushboolean(L, mapper != nullptr && mapper->IsActive());
    return 1;
}

int luaInputMapperActivate(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    // Only a missing second argument defaults to true. An explicit nil counts as an argument and
    // deactivates the mapper.
    const bool active = count > 1 ? lua_toboolean(L, 2) != 0 : true;
    lua_settop(L, 0);
    if (mapper != nullptr)
        mapper->SetActive(active);
    return 0;
}

int luaInputMapperDeactivate(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    lua_settop(L, 0);
    if (mapper != nullptr)
        mapper->SetActive(false);
    return 0;
}

int luaInputMapperDeactivateAll(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper::DeactivateAllActive();
    // The stack is not cleared, so the script gets its own arguments back.
    return lua_gettop(L);
}

int luaInputMapperGetActiveMapperNames(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    const DCArray<InputMapper*> mappers = InputMapper::GetActiveMappers();
    lua_createtable(L, mappers.GetSize(), 0);
    for (int i = 0; i < mappers.GetSize(); ++i) {
        lua_pushstring(L, mappers[i]->mName.c_str());
        // Lua arrays start at 1 and the C++ array at 0: mappers[0] becomes entry 1. The call also
        // pops the name, leaving the table on top for the next round.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int luaInputMapperAddHandler(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    // -1 stands for no reference; it is also what luaL_ref returns for nil, so it cannot be a real
    // one.
    int32_t ref = -1;
    // Both tests are needed: lua_isnil is false for an argument that is absent altogether, and
    // pushing a copy of that slot would not be valid.
    if (!lua_isnil(L, 2) && lua_gettop(L) >= 2) {
        // luaL_ref pops the value it stores, so it is given a copy.
        lua_pushvalue(L, 2);
        ref = luaL_ref(L, LUA_GLOBALSINDEX);
    }
    lua_settop(L, 0);
    if (ref == -1 || mapper == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Invalid table or input mapper\n";
        // The reference was taken before the mapper was checked. If the mapper is the missing
        // part, it must be released here or the table would never be collected.
        if (ref != -1)
            luaL_unref(L, LUA_GLOBALSINDEX, ref);
        return 0;
    }
    // From here on the mapper carries the reference, and luaInputMapperRemoveHandler releases it
    // again.
    mapper->AddHandler(ref);
    return 0;
}

int luaInputMapperRemoveHandler(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    if (mapper != nullptr) {
        for (int32_t ref : mapper->GetHandlers()) {
            lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
            // Raw equality compares identity: the script must pass the very table it attached,
            // since one with equal contents does not match and no metamethod is consulted.
            const bool same = lua_rawequal(L, -1, 2) != 0;
            lua_pop(L, 1);
            if (same) {
                // The mapper forgets the reference before Lua frees it, because luaL_unref makes
                // the number available for another value. Leaving the loop at once avoids walking
                // on after the removal, and means that one call drops at most one reference.
                mapper->RemoveHandler(ref);
                luaL_unref(L, LUA_GLOBALSINDEX, ref);
                break;
            }
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaInputMapperClear(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    lua_settop(L, 0);
    if (mapper != nullptr)
        mapper->Clear();
    return 0;
}

int luaInputMapperAddEvent(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    int32_t code = 0;
    int32_t event = 0;
    String function;
    int32_t controller = -1;
    // Arguments are read only for counts from 2 to 5. Otherwise the defaults stand: code 0, event
    // 0, no function name and controller -1.
    if (count >= 2 && count <= 5) {
        code = ArgInt(L, 2);
        if (count >= 3)
            event = ArgInt(L, 3);
        if (count >= 4)
            function = ScriptArguments::GetString(L, 4);
        if (count >= 5)
            controller = ArgInt(L, 5);
    }
    lua_settop(L, 0);
    if (mapper != nullptr)
        mapper->AddEvent(code, event, function, controller);
    return 0;
}

int luaInputMapperDeleteEvent(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    const int32_t index = ScriptArguments::GetIndex(L, 2);
    // A mapper with no mappings is passed over in silence; a report is made only if there are
    // mappings and the index is not one of them.
    if (mapper != nullptr && mapper->mMappedEvents.GetSize() > 0 && !mapper->DeleteEvent(index))
        ReportBadIndex(L, "InputMapperDeleteEvent", index);
    lua_settop(L, 0);
    return 0;
}

// The setters that take a mapping index and one integer or text.
template <bool (InputMapper::*Setter)(int32_t, int32_t)>
int SetMappingField(lua_State* L, const char* name)
{
    // The setter is a template argument, so the three bindings below share this body and differ
    // just in the member function and the name used in reports.
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    const int32_t index = ScriptArguments::GetIndex(L, 2);
    int32_t value = ArgInt(L, 3);
    // Controller overrides below -1 mean "none" as well.
    if (Setter == &InputMapper::SetControllerOverride && value < -1)
        value = -1;
    // The setter returns false for an index outside the mappings, which is the one case reported;
    // a missing mapper is ignored.
    if (mapper != nullptr && !(mapper->*Setter)(index, value))
        ReportBadIndex(L, name, index);
    lua_settop(L, 0);
    return 0;
}

int luaInputMapperSetInput(lua_State* L)
{
    return SetMappingField<&InputMapper::SetInput>(L, "InputMapperSetInput");
}

int luaInputMapperSetEvent(lua_State* L)
{
    return SetMappingField<&InputMapper::SetEvent>(L, "InputMapperSetEvent");
}

int luaInputMapperSetControllerOverride(lua_State* L)
{
    return SetMappingField<&InputMapper::SetControllerOverride>(L, "InputMapperSetControllerOverride");
}

int luaInputMapperSetCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    InputMapper* mapper = GetMapper(L);
    const int32_t index = ScriptArguments::GetIndex(L, 2);
    const String name = ScriptArguments::GetString(L, 3);
    // Follows the same pattern as SetMappingField but stands apart because this setter takes a
    // text instead of an integer.
    if (mapper != nullptr && !mapper->SetCallback(index, name))
        ReportBadIndex(L, "InputMapperSetCallback", index);
    lua_settop(L, 0);
    return 0;
}

// The fourth argument is read and not used.
int luaInputMapperQueueEvent(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const int32_t code = ArgInt(L, 1);
    const int32_t event = ArgInt(L, 2);
    Agent* agent = count >= 3 ? ScriptSceneSupport::GetParamAgent(L, 3) : nullptr;
    if (count >= 4)
        ArgInt(L, 4);
    lua_settop(L, 0);
    // Codes 1 to 1026 are accepted. 0 and 1027, for example, are dropped without a message and
    // nothing is queued.
    if (code < 1 || code > 1026)
        return 0;
    float x = 0.0f;
    float y = 0.0f;
    // The script gives no position, so the event carries the cursor's position at the time of the
    // call.
    GameWindow::GetCursorPosNormalized(0, x, y);
    InputMapper::QueueRawEvent(code, event, x, y, agent, 4, nullptr);
    return 0;
}

int luaInputGetInputCodeName(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t code = ArgInt(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, PlatformInputMapper::GetKeyName(code).c_str());
    return 1;
}

int luaInputPCIsVKeyPressed(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Scripts pass a virtual key code, while the platform is asked by input code. A result of 0
    // means the key has no counterpart, and the answer is then false.
    const int32_t code = PlatformInputMapper::VirtualKeyToInputCode(ArgInt(L, 1));
    lua_settop(L, 0);
    Platform* platform = Platform::Get();
    lua_pushboolean(L, code != 0 && platform != nullptr && platform->IsVirtualKeyPressed(code));
    return 1;
}

int luaInputPCMouseButtonsAreSwapped(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    // The system swaps the buttons before they reach the window.
    lua_pushboolean(L, 0);
    return 1;
}

int luaIsJoystickXbox(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushboolean(L, InputPC::IsJoystickXbox());
    return 1;
}

// Serves both InputEnableNunchuk and InputSetVibration, so scripts that call them still run but
// get no effect and no result.
int luaReadAndIgnore(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

// In the module's registration order.
ScriptFunctionNode sCodeName(gInputScriptFunctions, &luaInputGetInputCodeName, "InputGetInputCodeName");
ScriptFunctionNode sXbox(gInputScriptFunctions, &luaIsJoystickXbox, "IsJoystickXbox");
ScriptFunctionNode sIsActive(gInputScriptFunctions, &luaInputMapperIsActive, "InputMapperIsActive");
ScriptFunctionNode sActiveNames(gInputScriptFunctions, &luaInputMapperGetActiveMapperNames,
                                "InputMapperGetActiveMapperNames");
ScriptFunctionNode sActivate(gInputScriptFunctions, &luaInputMapperActivate, "InputMapperActivate");
ScriptFunctionNode sDeactivate(gInputScriptFunctions, &luaInputMapperDeactivate, "InputMapperDeactivate");
ScriptFunctionNode sDeactivateAll(gInputScriptFunctions, &luaInputMapperDeactivateAll, "InputMapperDeactivateAll");
ScriptFunctionNode sAddHandler(gInputScriptFunctions, &luaInputMapperAddHandler, "InputMapperAddHandler");
ScriptFunctionNode sRemoveHandler(gInputScriptFunctions, &luaInputMapperRemoveHandler, "InputMapperRemoveHandler");
ScriptFunctionNode sClear(gInputScriptFunctions, &luaInputMapperClear, "InputMapperClear");
ScriptFunctionNode sAddEvent(gInputScriptFunctions, &luaInputMapperAddEvent, "InputMapperAddEvent");
ScriptFunctionNode sDeleteEvent(gInputScriptFunctions, &luaInputMapperDeleteEvent, "InputMapperDeleteEvent");
ScriptFunctionNode sSetInput(gInputScriptFunctions, &luaInputMapperSetInput, "InputMapperSetInput");
ScriptFunctionNode sSetEvent(gInputScriptFunctions, &luaInputMapperSetEvent, "InputMapperSetEvent");
ScriptFunctionNode sSetCallback(gInputScriptFunctions, &luaInputMapperSetCallback, "InputMapperSetCallback");
ScriptFunctionNode sSetOverride(gInputScriptFunctions, &luaInputMapperSetControllerOverride,
                                "InputMapperSetControllerOverride");
ScriptFunctionNode sQueueEvent(gInputScriptFunctions, &luaInputMapperQueueEvent, "InputMapperQueueEvent");
ScriptFunctionNode sVKey(gInputScriptFunctions, &luaInputPCIsVKeyPressed, "InputPCIsVKeyPressed");
ScriptFunctionNode sSwapped(gInputScriptFunctions, &luaInputPCMouseButtonsAreSwapped, "InputPCMouseButtonsAreSwapped");
ScriptFunctionNode sNunchuk(gInputScriptFunctions, &luaReadAndIgnore, "InputEnableNunchuk");
ScriptFunctionNode sVibration(gInputScriptFunctions, &luaReadAndIgnore, "InputSetVibration");

} // namespace

// The mapper reaches the script side through these four pointers alone. References obtained
// through mpRefFunctionByName are later handed to CallInputHandlerFunction, which reads them from
// the globals table, so these hooks must be changed together.
void ScriptInput::InstallHooks()
{
    InputMapper::ScriptHooks& hooks = InputMapper::GetScriptHooks();
    hooks.mpRefFunctionByName = &ScriptManager::RefFunctionByName;
    hooks.mpReleaseRef = &ScriptManager::ReleaseRef;
    hooks.mpCallFunction = &CallInputHandlerFunction;
    hooks.mpCallHandlerTable = &CallInputHandlerTable;
}

// Releases the handlers but leaves the hooks installed; the two dispatch functions return early
// when there is no Lua state.
void ScriptInput::Shutdown()
{
    InputMapper::ReleaseAllHandlers();
}
