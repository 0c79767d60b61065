// Running graph dialogs from scripts: starting, waiting for, pausing,
// resuming and stopping them, whether one still runs, the script callbacks
// of dialog and node events, the exchange chore agent remap and the run-time
// state set. A dialog is named by its instance id; -1 means nothing started.
//
// Nothing raises a script error; unknown ids are ignored.
#include "core/Callback.h"
#include "core/Console.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "lang/DlgLineText.h"
#include "script/ScriptObject.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/LUAFunction.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "script/ScriptValues.h"
#include "meta/PropertySet.h"
#include "script/api/ScriptDlgSupport.h"

#include <lua.hpp>

#include <memory>

namespace {

using ScriptDlgSupport::DlgObject;

// Puts the calling thread to sleep on the instance, then yields it once the
// may-yield test passes (without it the thread runs on until its next
// yield). Without such an instance there is no wait, and only a yield when
// asked for.
int WaitForDialog(lua_State* L, int32_t instanceID, bool yieldWithoutWait)
{
    if (!ScriptManager::CanSuspend(L))
        return 0;
    const bool waiting = ScriptManager::WaitForDlgInstance(ScriptManager::GetRunningThread(), instanceID);
    if ((!waiting && !yieldWithoutWait) || !ScriptManager::MayYield())
        return 0;
    return ScriptManager::YieldCurrentThread(L);
}

// Starts the graph at the node or child the arguments name: the new
// instance id, or -1. found tells whether they named one.
int32_t StartRun(lua_State* L, bool* found = nullptr)
{
    Handle<Dlg> handle = ScriptDlgSupport::GetParamDlgHandle(L, 1);
    const DlgObject object = ScriptDlgSupport::ResolveDlgObject(L, 2, handle);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Get();
    if (found != nullptr)
        *found = manager != nullptr && (object.mpNode != nullptr || object.mpChild != nullptr);
    if (manager == nullptr || (object.mpNode == nullptr && object.mpChild == nullptr))
        return -1;
    Ptr<DlgContext> context(new DlgContext(handle, DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    if (object.mpNode != nullptr)
        return manager->StartInstance(context, object.mpNode->mDlgObjID, false);
    return manager->StartChildInstance(context, object.mpDlg->GetOwnerNodeID(object.mpChild->mDlgObjID),
                                       object.mpChild->mDlgObjID, false);
}

int luaDlgRun(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = StartRun(L);
    lua_pushinteger(L, id);
    return 1;
}

// A start that names nothing returns at once; one that names a node or
// child yields even when nothing could start (a chain head that leads
// nowhere), and then waits for nothing.
int luaDlgRunAndWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    bool found = false;
    const int32_t id = StartRun(L, &found);
    return found ? WaitForDialog(L, id, true) : 0;
}

int luaDlgWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    lua_settop(L, 0);
    return WaitForDialog(L, id, false);
}

int luaDlgIsRunning(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Get();
    lua_pushboolean(L, manager != nullptr && manager->FindInstance(id) ? 1 : 0);
    return 1;
}

// The optional flag counts only when exactly two arguments are given.
bool OptionalFlag(lua_State* L, int count)
{
    return count == 2 ? lua_toboolean(L, 2) != 0 : true;
}

int luaDlgStop(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    const bool notify = OptionalFlag(L, count);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Get())
        manager->StopInstance(id, true, notify);
    return 0;
}

int luaDlgStopAfterNodeCompletes(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    const bool flag = OptionalFlag(L, count);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Get())
        manager->StopAfterNodeCompletes(id, flag);
    return 0;
}

int luaDlgPause(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Get())
        manager->Pause(id);
    return 0;
}

int luaDlgResume(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Get())
        manager->Resume(id);
    return 0;
}

// The entry refers to what the global of that name holds now.
template <void (DlgManager::*Add)(FunctionBase*)>
int AddCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = lua_type(L, 1) == LUA_TSTRING ? ScriptArguments::GetString(L, 1) : String();
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Get())
        (manager->*Add)(new LUAFunction(name));
    return 0;
}

template <void (DlgManager::*Set)(int32_t, const String&)>
int SetNodeCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = lua_type(L, 1) == LUA_TSTRING ? ScriptArguments::GetString(L, 1) : String();
    const String type = lua_type(L, 2) == LUA_TSTRING ? ScriptArguments::GetString(L, 2) : String();
    lua_settop(L, 0);
    const int32_t typeID =
        type.EqualsNoCase(String("all")) ? DlgManager::kAllNodeTypes : DlgSystem::DlgNodeTypeFromName(type);
    DlgManager* manager = DlgManager::Get();
    if (manager != nullptr && typeID != DlgSystem::kNoNodeType)
        (manager->*Set)(typeID, name);
    return 0;
}

String TextOrEmpty(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING ? ScriptArguments::GetString(L, index) : String();
}

int luaDlgSetExchangeChoreAgentRemap(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Map<String, String> remap;
    if (count >= 2 && count % 2 == 0)
        for (int i = 1; i < count; i += 2)
            remap[TextOrEmpty(L, i)] = TextOrEmpty(L, i + 1);
    lua_settop(L, 0);
    GetExchangeChoreAgentRemap() = remap;
    return 0;
}

int luaDlgClearExchangeChoreAgentRemap(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    GetExchangeChoreAgentRemap().clear();
    return 0;
}

// Keeps its arguments: they are its results.
int luaDlgSetBehaviorAllowEndlessLangAliasChain(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    if (DlgManager* manager = DlgManager::Get())
        manager->AllowEndlessLangAliasChain();
    return count;
}

// Keeps its arguments: they are its results.
int luaDlgClearRuntimeState(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    DlgManager::ClearRuntimeState();
    return count;
}

int luaDlgSetTrace(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

// One table per offered choice that waits for a selection.
int luaDlgGetChoices(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    DlgManager* manager = DlgManager::Get();
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    if (!instance)
        return 1;
    DCArray<Ptr<DlgChoiceInstance>> choices;
    DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(instance.Get()), choices);
    int index = 0;
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t input = 0;
        if (!choice->GetInputID(input))
            continue;
        lua_newtable(L);
        lua_pushstring(L, "Choice ID");
        lua_pushinteger(L, input);
        lua_settable(L, -3);
        lua_pushstring(L, "Choice Object ID");
        lua_pushstring(L, choice->mChoiceID.ToText().c_str());
        lua_settable(L, -3);
        String line = choice->GetFirstLineText();
        DlgStripTextMarkup(line);
        lua_pushstring(L, "First Line");
        lua_pushstring(L, line.c_str());
        lua_settable(L, -3);
        lua_pushstring(L, "Dlog");
        ScriptObject::PushHandleProxy(L, choice->GetDlg(), ScriptObject::eStateDlg);
        lua_settable(L, -3);
        for (const String* key : {&kChoiceDisplayTextKey, &kChoiceIconKey}) {
            PropertySet::KeyInfo* info = choice->mPresentationProps.GetKeyInfo(Symbol(key->c_str()), false, false);
            if (info == nullptr)
                continue;
            lua_pushstring(L, key->c_str());
            ScriptValues::PushValue(L, info->mValue.GetValueAddress(), info->mValue.GetType());
            lua_settable(L, -3);
        }
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int luaDlgSelectChoice(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    const int32_t choiceID = ScriptArguments::GetIntTruncated(L, 2);
    lua_settop(L, 0);
    if (ScriptDlgSupport::FindOfferedChoice(id, choiceID)) {
        DlgConditionInstanceInput::SetValue(choiceID, true);
        return 0;
    }
    ConsoleLog(0) << "Warning, DlgSelectChoice( instance id: " << id << ", choice id: " << choiceID
                  << " ) called, and instance and/or choice not found\n";
    return 0;
}

int luaDlgGetCurPlaybackController(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Get();
    PlaybackController* controller =
        manager != nullptr ? DlgGetCurrentPlaybackController(manager->FindInstance(id)) : nullptr;
    if (controller == nullptr)
        lua_pushnil(L);
    else
        ScriptControllerSupport::PushPlaybackController(L, controller);
    return 1;
}


} // namespace

// The module list is built where the rest of the module is (ScriptDlgGraphFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(DlgAddCallbackChoicesAvailable, &AddCallback<&DlgManager::AddChoicesAvailableCallback>);
SCRIPT_FUNCTION_EXPORT(DlgClearRuntimeState, &luaDlgClearRuntimeState);
SCRIPT_FUNCTION_EXPORT(DlgAddCallbackChoicesChanged, &AddCallback<&DlgManager::AddChoicesChangedCallback>);
SCRIPT_FUNCTION_EXPORT(DlgSetTrace, &luaDlgSetTrace);
SCRIPT_FUNCTION_EXPORT(DlgAddCallbackDialogBegin, &AddCallback<&DlgManager::AddDialogBeginCallback>);
SCRIPT_FUNCTION_EXPORT(DlgAddCallbackDialogEnd, &AddCallback<&DlgManager::AddDialogEndCallback>);
SCRIPT_FUNCTION_EXPORT(DlgSetCallbackNodeBegin, &SetNodeCallback<&DlgManager::SetNodeBeginCallback>);
SCRIPT_FUNCTION_EXPORT(DlgSetCallbackNodeEnd, &SetNodeCallback<&DlgManager::SetNodeEndCallback>);
SCRIPT_FUNCTION_EXPORT(DlgGetChoices, &luaDlgGetChoices);
SCRIPT_FUNCTION_EXPORT(DlgSelectChoice, &luaDlgSelectChoice);
SCRIPT_FUNCTION_EXPORT(DlgRun, &luaDlgRun);
SCRIPT_FUNCTION_EXPORT(DlgGetCurPlaybackController, &luaDlgGetCurPlaybackController);
SCRIPT_FUNCTION_EXPORT(DlgRunAndWait, &luaDlgRunAndWait);
SCRIPT_FUNCTION_EXPORT(DlgWait, &luaDlgWait);
SCRIPT_FUNCTION_EXPORT(DlgIsRunning, &luaDlgIsRunning);
SCRIPT_FUNCTION_EXPORT(DlgStop, &luaDlgStop);
SCRIPT_FUNCTION_EXPORT(DlgPause, &luaDlgPause);
SCRIPT_FUNCTION_EXPORT(DlgResume, &luaDlgResume);
SCRIPT_FUNCTION_EXPORT(DlgStopAfterNodeCompletes, &luaDlgStopAfterNodeCompletes);
SCRIPT_FUNCTION_EXPORT(DlgSetExchangeChoreAgentRemap, &luaDlgSetExchangeChoreAgentRemap);
SCRIPT_FUNCTION_EXPORT(DlgClearExchangeChoreAgentRemap, &luaDlgClearExchangeChoreAgentRemap);
SCRIPT_FUNCTION_EXPORT(DlgSetBehaviorAllowEndlessLangAliasChain, &luaDlgSetBehaviorAllowEndlessLangAliasChain);
