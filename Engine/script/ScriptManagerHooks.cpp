// The script host's entries in the shell's hook table.
#include "script/ScriptManager.h"

#include "GameApp/EngineHooks.h"
#include "dialog/DlgConditionInstance.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "script/ScriptThread.h"
#include "script/ScriptValues.h"
#include "meta/ObjCacheMgr.h"
#include "script/LUAFunction.h"

#include <lua.hpp>

namespace {

void HookRequestLoadScript(const String& name, bool loaded)
{
    ScriptManager::RequestLoadScript(name, loaded);
}

String HookGetCurrentScriptName()
{
    return ScriptManager::GetCurrentScriptName();
}

void HookUpdate(float dt)
{
    ScriptManager::Update(dt);
}

bool HookIsScriptFunctionDefined(const char* name)
{
    return name != nullptr && ScriptManager::IsFunctionDefined(String(name));
}

void HookCallFunctionByNameNoThread(const char* name)
{
    if (name != nullptr)
        ScriptManager::CallFunctionByNameNoThread(String(name));
}

// Made on first use and kept for the process: the list of live callbacks
// must not lose it to the order of static destruction.
LUAFunction& ShutdownCallback()
{
    static LUAFunction* sCallback = new LUAFunction();
    return *sCallback;
}


// Script nodes of dialog graphs hold their threads through these.
void* StartDlgScriptThread(const String& text)
{
    Ptr<ScriptThread> thread = ScriptManager::StartStringThread(text);
    return thread ? new Ptr<ScriptThread>(thread) : nullptr;
}

bool IsDlgScriptThreadDone(void* held)
{
    const Ptr<ScriptThread>& thread = *static_cast<Ptr<ScriptThread>*>(held);
    return !thread || thread->GetState() == ScriptThread::eDeadThread;
}

void ReleaseDlgScriptThread(void* held)
{
    delete static_cast<Ptr<ScriptThread>*>(held);
}

} // namespace

void ScriptManager::SetShutdownCallback(const String& functionName)
{
    ShutdownCallback().SetFunction(functionName);
}

void ScriptManager::CallShutdownCallback()
{
    lua_State* L = GetState();
    const int32_t ref = ShutdownCallback().GetReference();
    if (L == nullptr || ref == -1 || !lua_checkstack(L, 1))
        return;
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
    ExecuteFunction(L, base + 1);
    lua_settop(L, base);
}

// The launcher page's commands: values come back as text.
static DCArray<String> HookExecuteCommand(const String& text)
{
    ScriptManager::sbValuesAsText = true;
    DCArray<String> results = ScriptManager::ExecuteCommand(text);
    ScriptManager::CollectGarbage(1);
    ScriptManager::sbValuesAsText = false;
    return results;
}

// The object cache's loading call: a command run to its end, so that no
// thread of it outlives the load that gave it its turn.
static void HookRunLoadingCall(const String& text)
{
    const bool threaded = ScriptManager::IsThreadedCommandMode();
    ScriptManager::SetThreadedCommandMode(false);
    ScriptManager::RunCommand(text);
    ScriptManager::SetThreadedCommandMode(threaded);
}

void ScriptManager::InstallEngineHooks()
{
    EngineHooks& hooks = EngineHooks::Get();
    hooks.mpRequestLoadScript = &HookRequestLoadScript;
    hooks.mpGetCurrentScriptName = &HookGetCurrentScriptName;
    hooks.mpCanLoadScript = &CanOpenScriptFile;
    hooks.mpScriptManagerUpdate = &HookUpdate;
    hooks.mpTakeFailedScriptLoad = &TakeFailedLoad;
    hooks.mpRunProjectScript = &RunProjectScript;
    hooks.mpIsScriptFunctionDefined = &HookIsScriptFunctionDefined;
    hooks.mpCallFunctionByNameNoThread = &HookCallFunctionByNameNoThread;
    hooks.mpScriptManagerShutdown = &Shutdown;
    hooks.mpRestartScriptHost = &Initialize;
    hooks.mpExecuteScriptCommand = &HookExecuteCommand;
    hooks.mpClearAllLUAFunctionReferences = &LUAFunction::ClearAllReferences;
    hooks.mpSetShutdownCallback = &SetShutdownCallback;
    hooks.mpCallShutdownCallback = &CallShutdownCallback;
    // Visibility conditions run their script expressions as commands, and
    // graph dialogs their script lines.
    DlgConditionServices::Get().mpExecuteCommand = &EvaluateCommand;
    // Classic dialog elements' enter and exit scripts; results are dropped.
    DialogManager::spExecuteCommand = [](const String& text) { ScriptManager::RunCommand(text); };
    DlgNodeServices& nodes = DlgNodeServices::Get();
    nodes.mpStartScriptThread = &StartDlgScriptThread;
    nodes.mpIsScriptThreadDone = &IsDlgScriptThreadDone;
    nodes.mpReleaseScriptThread = &ReleaseDlgScriptThread;
    ObjCacheMgr::GetHooks().mpCollectGarbage = &CollectGarbage;
    ObjCacheMgr::GetHooks().mpRunLoadingCall = &HookRunLoadingCall;
}
