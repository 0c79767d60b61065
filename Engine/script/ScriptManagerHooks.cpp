// The script host's entries in the shell's hook table.
#include "script/ScriptManager.h"

#include "GameApp/EngineHooks.h"
#include "meta/ObjCacheMgr.h"
#include "script/LUAFunction.h"

namespace {

void HookRequestLoadScript(const String& name, bool loaded)
{
    ScriptManager::RequestLoadScript(name, loaded);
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

} // namespace

void ScriptManager::InstallEngineHooks()
{
    EngineHooks& hooks = EngineHooks::Get();
    hooks.mpRequestLoadScript = &HookRequestLoadScript;
    hooks.mpScriptManagerUpdate = &HookUpdate;
    hooks.mpRunProjectScript = &RunProjectScript;
    hooks.mpIsScriptFunctionDefined = &HookIsScriptFunctionDefined;
    hooks.mpCallFunctionByNameNoThread = &HookCallFunctionByNameNoThread;
    hooks.mpScriptManagerShutdown = &Shutdown;
    hooks.mpClearAllLUAFunctionReferences = &LUAFunction::ClearAllReferences;
    ObjCacheMgr::GetHooks().mpCollectGarbage = &CollectGarbage;
}
