// The system module's engine state: game names and build constants, engine
// quit, the frame counter and clocks (the frame timer's values, published once
// per frame), the cycle timer, random numbers, reset codes and user bits, the
// hardware exits, the network error state, and the functions that do nothing
// on this platform.
#include "GameApp/Application.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "core/CycleTimer.h"
#include "core/GlobalHeap.h"
#include "platform/GameWindow.h"
#include "platform/os/OsLanguage.h"
#include "platform/os/OsTime.h"
#include "render/Z4Texture.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Engine globals that only scripts read or write.
bool sbPermitsManualSaves = true;
bool sbSystemInterruption = true;
bool sbNetworkError = false;
String sNetworkErrorText;
uint64_t sPerfStart = 0;

// The runtime library's generator, one state per thread.
thread_local uint32_t tRandomState = 1;

int32_t NextRandom()
{
    tRandomState = tRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((tRandomState >> 16) & 0x7FFF);
}

float ArgFloat(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

int PushNothing(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

int PushText(lua_State* L, const char* text)
{
    lua_settop(L, 0);
    lua_pushstring(L, text);
    return 1;
}

int PushBool(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int PushNumber(lua_State* L, double value)
{
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

// ---- Game names, build and platform constants ------------------------------

int luaGameGetName(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, GameEngine::GetGameName());
}

int luaGameSetName(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::SetGameName(ScriptArguments::GetString(L, 1).c_str());
    return PushNothing(L);
}

int luaGameGetFriendlyName(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, GameEngine::GetFriendlyName());
}

int luaGameSetFriendlyName(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::SetFriendlyName(ScriptArguments::GetString(L, 1).c_str());
    return PushNothing(L);
}

int luaGameSetSaveDataGameName(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::SetSaveDataGameName(ScriptArguments::GetString(L, 1).c_str());
    return PushNothing(L);
}

int luaGameSetSaveDataComment(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::SetSaveDataComment(ScriptArguments::GetString(L, 1).c_str());
    return PushNothing(L);
}

int luaGameSetPermitsManualSaves(lua_State* L)
{
    ScriptArguments::Begin(L);
    sbPermitsManualSaves = lua_toboolean(L, 1) != 0;
    return PushNothing(L);
}

int luaGetProjectName(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, "");
}

int luaFalse(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, false);
}

// This build has no tool mode: setting it takes the argument and changes
// nothing, and the mode reads as off.
int luaToolModeSet(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

int luaTrue(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, true);
}

int luaIsRunningFromCommandLine(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, GameEngine::IsRunningFromCommandLine());
}

int luaGetHeapSizeMB(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushNumber(L, static_cast<double>(GlobalHeap::GetMaxSize() / 1024u / 1024u));
}

// The English name of the locale's language; nil when the system names none
// or one this table does not know.
int luaGetUserSystemLanguage(lua_State* L)
{
    ScriptArguments::Begin(L);
    static const char* const kNames[][2] = {
        {"en", "English"},  {"fr", "French"},    {"it", "Italian"},   {"de", "German"},    {"es", "Spanish"},
        {"ja", "Japanese"}, {"nl", "Dutch"},     {"zh", "Chinese"},   {"ko", "Korean"},    {"pt", "Portuguese"},
        {"ru", "Russian"},  {"pl", "Polish"},    {"cs", "Czech"},     {"sv", "Swedish"},   {"da", "Danish"},
        {"fi", "Finnish"},  {"no", "Norwegian"}, {"nb", "Norwegian"}, {"hu", "Hungarian"}, {"tr", "Turkish"},
    };
    const std::string code = OS::GetSystemLanguageCode();
    lua_settop(L, 0);
    for (const auto& entry : kNames) {
        if (code == entry[0]) {
            lua_pushstring(L, entry[1]);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int luaSetDoPostUpdateScriptCall(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameWindow::SetPostUpdateScriptCall(lua_toboolean(L, 1) != 0);
    return PushNothing(L);
}

int luaSystemInterruptionEnable(lua_State* L)
{
    ScriptArguments::Begin(L);
    sbSystemInterruption = lua_toboolean(L, 1) != 0;
    return PushNothing(L);
}

int luaGarbageCollect(lua_State* L)
{
    int count = ScriptArguments::Begin(L);
    ScriptManager::CollectGarbage(1);
    return count;
}

// Ends the main loop through its quit message (exit code 1); keeps its
// arguments.
int luaEngineQuit(lua_State* L)
{
    int count = ScriptArguments::Begin(L);
    Application::PostQuitMessage(1);
    return count;
}

int luaGetFrameNumber(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushinteger(L, FrameTimer::Get().GetFrameNumber());
    return lua_gettop(L);
}

int luaGetFrameTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::Get().GetFrameTime());
    return lua_gettop(L);
}

int luaGetAverageFrameTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::Get().GetAverageFrameTime());
    return lua_gettop(L);
}

int luaGetTotalTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::Get().GetTotalTime());
    return lua_gettop(L);
}

int luaSetTimeScale(lua_State* L)
{
    ScriptArguments::Begin(L);
    float scale = static_cast<float>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    FrameTimer::Get().SetTimeScale(scale);
    return 0;
}

// ---- Performance timer -----------------------------------------------------

float PerfSeconds(uint64_t now)
{
    return static_cast<float>(static_cast<double>(now - sPerfStart) * CycleTimer::GetSecondsPerCycle());
}

// The timer functions leave their arguments on the stack: they come back
// ahead of the result.
int luaPerfReset(lua_State* L)
{
    int count = ScriptArguments::Begin(L);
    sPerfStart = OS::GetTicks();
    return count;
}

int luaPerfElapsed(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_pushnumber(L, PerfSeconds(OS::GetTicks()));
    return lua_gettop(L);
}

int luaPerfElapsedAndReset(lua_State* L)
{
    ScriptArguments::Begin(L);
    const uint64_t now = OS::GetTicks();
    lua_pushnumber(L, PerfSeconds(now));
    sPerfStart = now;
    return lua_gettop(L);
}

// ---- Random numbers ---------------------------------------------------------

int luaRandomSeed(lua_State* L)
{
    ScriptArguments::Begin(L);
    const double value = lua_tonumber(L, 1);
    // Out of the 64-bit range (or NaN) the conversion would be undefined.
    const int64_t seed = value > -9.2e18 && value < 9.2e18 ? static_cast<int64_t>(value) : 0;
    uint32_t state = static_cast<uint32_t>(seed);
    if (state == 0)
        state = static_cast<uint32_t>(std::time(nullptr));
    tRandomState = state;
    return PushNothing(L);
}

int luaRandomFloat(lua_State* L)
{
    ScriptArguments::Begin(L);
    const float low = ArgFloat(L, 1);
    const float high = ArgFloat(L, 2);
    const float r = static_cast<float>(NextRandom()) / 32767.0f;
    return PushNumber(L, low + (high - low) * r);
}

int luaRandomInt(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t a = ScriptArguments::GetIntTruncated(L, 1);
    const int32_t b = ScriptArguments::GetIntTruncated(L, 2);
    const int32_t lo = std::min(a, b);
    const int32_t hi = std::max(a, b);
    const float r = static_cast<float>(NextRandom()) / 32767.0f;
    const float span = static_cast<float>(static_cast<int64_t>(hi) + 1 - lo);
    const float x = static_cast<float>(lo) + span * r;
    // Rounded down, not toward zero: below zero truncation would all but
    // never give lo. Only r = 1 reaches hi + 1.
    const int64_t value = std::min<int64_t>(static_cast<int64_t>(std::floor(x)), hi);
    return PushNumber(L, static_cast<double>(value));
}

// ---- Reset codes, user bits and hardware exits ------------------------------

int luaGetResetCode(lua_State* L)
{
    ScriptArguments::Begin(L);
    const uint32_t flags = GameEngine::GetFlags();
    return PushNumber(L, (flags & 0x20u) != 0 ? 2 : (flags & 0x40u) != 0 ? 3 : 1);
}

int luaSetResetUserBit(lua_State* L)
{
    ScriptArguments::Begin(L);
    const uint32_t bit = static_cast<uint32_t>(ScriptArguments::GetIntTruncated(L, 1));
    const bool on = lua_toboolean(L, 2) != 0;
    if (bit <= 7)
        GameEngine::SetUserBit(static_cast<int32_t>(bit), on);
    return PushNothing(L);
}

int luaGetResetUserBit(lua_State* L)
{
    ScriptArguments::Begin(L);
    const uint32_t bit = static_cast<uint32_t>(ScriptArguments::GetIntTruncated(L, 1));
    return PushBool(L, bit <= 7 && GameEngine::GetUserBit(static_cast<int32_t>(bit)));
}

int luaSuspendSystemExits(lua_State* L)
{
    ScriptArguments::Begin(L);
    const bool allowed = lua_toboolean(L, 1) == 0;
    GameEngine::GetHardwareExitReset().SetExitAllowed(allowed);
    GameEngine::GetHardwareExitPower().SetExitAllowed(allowed);
    GameEngine::GetHardwareExitChannel().SetExitAllowed(allowed);
    GameEngine::GetHardwareExitDataScreen().SetExitAllowed(allowed);
    GameEngine::GetHardwareExitManual().SetExitAllowed(allowed);
    return PushNothing(L);
}

int luaResetSystemHardware(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::SetFlags(GameEngine::eResetFromScript, true);
    GameEngine::GetHardwareExitReset().RequestExit();
    return PushNothing(L);
}

// ---- Network error state ----------------------------------------------------

int luaNetworkErrorOccurred(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, sbNetworkError);
}

int luaNetworkGetLastErrorText(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, sNetworkErrorText.c_str());
}

int luaNetworkResetErrorStatus(lua_State* L)
{
    ScriptArguments::Begin(L);
    sbNetworkError = false;
    sNetworkErrorText.clear();
    return PushNothing(L);
}

// ---- Functions that do nothing on this platform -----------------------------

int luaNothing(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushNothing(L);
}

// Leaves the stack as it is, as EngineQuit does.
int luaNothingKeepArguments(lua_State* L)
{
    return ScriptArguments::Begin(L);
}

int luaEmptyText(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, "");
}

// The overlay takes a texture that is loaded or can be loaded.
int luaSystemHUDSetBGTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 1);
    lua_settop(L, 0);
    if (Z4Texture* object = texture.Get())
        SystemHUD::SetBackgroundTexture(object);
    return 0;
}

int luaSymbolToString(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptArguments::GetParamSymbol(L, 1);
    return PushText(L, "");
}

ScriptFunctionNode sEngineQuit(gSystemScriptFunctions, &luaEngineQuit, "EngineQuit");
ScriptFunctionNode sGetFrameNumber(gSystemScriptFunctions, &luaGetFrameNumber, "GetFrameNumber");
ScriptFunctionNode sGetFrameTime(gSystemScriptFunctions, &luaGetFrameTime, "GetFrameTime");
ScriptFunctionNode sGetAverageFrameTime(gSystemScriptFunctions, &luaGetAverageFrameTime, "GetAverageFrameTime");
ScriptFunctionNode sGetTotalTime(gSystemScriptFunctions, &luaGetTotalTime, "GetTotalTime");
ScriptFunctionNode sSetTimeScale(gSystemScriptFunctions, &luaSetTimeScale, "SetTimeScale");

ScriptFunctionNode sGameGetName(gSystemScriptFunctions, &luaGameGetName, "GameGetName");
ScriptFunctionNode sGameSetName(gSystemScriptFunctions, &luaGameSetName, "GameSetName");
ScriptFunctionNode sGameGetFriendlyName(gSystemScriptFunctions, &luaGameGetFriendlyName, "GameGetFriendlyName");
ScriptFunctionNode sGameSetFriendlyName(gSystemScriptFunctions, &luaGameSetFriendlyName, "GameSetFriendlyName");
ScriptFunctionNode sGameSetSaveDataGameName(gSystemScriptFunctions, &luaGameSetSaveDataGameName,
                                            "GameSetSaveDataGameName");
ScriptFunctionNode sGameSetSaveDataComment(gSystemScriptFunctions, &luaGameSetSaveDataComment,
                                           "GameSetSaveDataComment");
ScriptFunctionNode sGameSetPermitsManualSaves(gSystemScriptFunctions, &luaGameSetPermitsManualSaves,
                                              "GameSetPermitsManualSaves");
ScriptFunctionNode sGetProjectName(gSystemScriptFunctions, &luaGetProjectName, "GetProjectName");
ScriptFunctionNode sToolModeSet(gSystemScriptFunctions, &luaToolModeSet, "ToolModeSet");
ScriptFunctionNode sToolModeGet(gSystemScriptFunctions, &luaFalse, "ToolModeGet");
ScriptFunctionNode sIsToolBuild(gSystemScriptFunctions, &luaFalse, "IsToolBuild");
ScriptFunctionNode sIsEditorMode(gSystemScriptFunctions, &luaFalse, "IsEditorMode");
ScriptFunctionNode sIsRunningFromMaya(gSystemScriptFunctions, &luaFalse, "IsRunningFromMaya");
ScriptFunctionNode sIsEnginePC(gSystemScriptFunctions, &luaTrue, "IsEnginePC");
ScriptFunctionNode sIsEngineWii(gSystemScriptFunctions, &luaFalse, "IsEngineWii");
ScriptFunctionNode sIsEngineXbox360(gSystemScriptFunctions, &luaFalse, "IsEngineXbox360");
ScriptFunctionNode sIsEnginePS3(gSystemScriptFunctions, &luaFalse, "IsEnginePS3");
ScriptFunctionNode sIsEngineMac(gSystemScriptFunctions, &luaFalse, "IsEngineMac");
ScriptFunctionNode sIsEngineIPhone(gSystemScriptFunctions, &luaFalse, "IsEngineIPhone");
ScriptFunctionNode sIsEngineAndroid(gSystemScriptFunctions, &luaFalse, "IsEngineAndroid");
ScriptFunctionNode sIsRunningFromCommandLine(gSystemScriptFunctions, &luaIsRunningFromCommandLine,
                                             "IsRunningFromCommandLine");
ScriptFunctionNode sGetHeapSizeMB(gSystemScriptFunctions, &luaGetHeapSizeMB, "GetHeapSizeMB");
ScriptFunctionNode sGetUserSystemLanguage(gSystemScriptFunctions, &luaGetUserSystemLanguage, "GetUserSystemLanguage");
ScriptFunctionNode sSetDoPostUpdateScriptCall(gSystemScriptFunctions, &luaSetDoPostUpdateScriptCall,
                                              "SetDoPostUpdateScriptCall");
ScriptFunctionNode sSystemInterruptionEnable(gSystemScriptFunctions, &luaSystemInterruptionEnable,
                                             "SystemInterruptionEnable");
ScriptFunctionNode sGarbageCollect(gSystemScriptFunctions, &luaGarbageCollect, "GarbageCollect");

ScriptFunctionNode sPerfReset(gSystemScriptFunctions, &luaPerfReset, "PerfReset");
ScriptFunctionNode sPerfElapsed(gSystemScriptFunctions, &luaPerfElapsed, "PerfElapsed");
ScriptFunctionNode sPerfElapsedAndReset(gSystemScriptFunctions, &luaPerfElapsedAndReset, "PerfElapsedAndReset");

ScriptFunctionNode sRandomSeed(gSystemScriptFunctions, &luaRandomSeed, "RandomSeed");
ScriptFunctionNode sRandomFloat(gSystemScriptFunctions, &luaRandomFloat, "RandomFloat");
ScriptFunctionNode sRandomInt(gSystemScriptFunctions, &luaRandomInt, "RandomInt");

ScriptFunctionNode sGetResetCode(gSystemScriptFunctions, &luaGetResetCode, "GetResetCode");
ScriptFunctionNode sSetResetUserBit(gSystemScriptFunctions, &luaSetResetUserBit, "SetResetUserBit");
ScriptFunctionNode sGetResetUserBit(gSystemScriptFunctions, &luaGetResetUserBit, "GetResetUserBit");
ScriptFunctionNode sSuspendSystemExits(gSystemScriptFunctions, &luaSuspendSystemExits, "SuspendSystemExits");
ScriptFunctionNode sResetSystemHardware(gSystemScriptFunctions, &luaResetSystemHardware, "ResetSystemHardware");

ScriptFunctionNode sNetworkErrorOccurred(gSystemScriptFunctions, &luaNetworkErrorOccurred, "NetworkErrorOccurred");
ScriptFunctionNode sNetworkGetLastErrorText(gSystemScriptFunctions, &luaNetworkGetLastErrorText,
                                            "NetworkGetLastErrorText");
ScriptFunctionNode sNetworkResetErrorStatus(gSystemScriptFunctions, &luaNetworkResetErrorStatus,
                                            "NetworkResetErrorStatus");

ScriptFunctionNode sLuaSetTrace(gSystemScriptFunctions, &luaNothing, "LuaSetTrace");
ScriptFunctionNode sLuaNotTrace(gSystemScriptFunctions, &luaNothing, "LuaNotTrace");
ScriptFunctionNode sResetSourceSafe(gSystemScriptFunctions, &luaNothingKeepArguments, "ResetSourceSafe");
ScriptFunctionNode sSetSourceSafeNoToAll(gSystemScriptFunctions, &luaNothingKeepArguments, "SetSourceSafeNoToAll");
ScriptFunctionNode sGameMode(gSystemScriptFunctions, &luaNothingKeepArguments, "GameMode");
ScriptFunctionNode sEditorMode(gSystemScriptFunctions, &luaNothingKeepArguments, "EditorMode");
ScriptFunctionNode sOutlinerAddAgentScriptCommand(gSystemScriptFunctions, &luaNothingKeepArguments,
                                                  "OutlinerAddAgentScriptCommand");
ScriptFunctionNode sOutlinerAddSceneScriptCommand(gSystemScriptFunctions, &luaNothingKeepArguments,
                                                  "OutlinerAddSceneScriptCommand");
ScriptFunctionNode sSetSystemInterruptionDelayTimeToDefault(gSystemScriptFunctions, &luaNothingKeepArguments,
                                                            "SetSystemInterruptionDelayTimeToDefault");
ScriptFunctionNode sSendQueuedTaskNotifications(gSystemScriptFunctions, &luaNothing, "SendQueuedTaskNotifications");
ScriptFunctionNode sConsoleSetVerbosity(gSystemScriptFunctions, &luaNothing, "ConsoleSetVerbosity");
ScriptFunctionNode sScreenBurnInProtectionEnable(gSystemScriptFunctions, &luaNothing, "ScreenBurnInProtectionEnable");
ScriptFunctionNode sSetSystemInterruptionDelayTime(gSystemScriptFunctions, &luaNothing,
                                                   "SetSystemInterruptionDelayTime");
ScriptFunctionNode sPointerEnable(gSystemScriptFunctions, &luaNothing, "PointerEnable");
ScriptFunctionNode sRegistryKeyExists(gSystemScriptFunctions, &luaFalse, "RegistryKeyExists");
ScriptFunctionNode sGetDateTimeWii(gSystemScriptFunctions, &luaEmptyText, "GetDateTimeWii");
ScriptFunctionNode sActivateSystemHUD(gSystemScriptFunctions, &luaFalse, "ActivateSystemHUD");
ScriptFunctionNode sCanActivateSystemHUD(gSystemScriptFunctions, &luaFalse, "CanActivateSystemHUD");
ScriptFunctionNode sSystemHUDSetBGTexture(gSystemScriptFunctions, &luaSystemHUDSetBGTexture,
                                          "SystemHUDSetBGTexture");
ScriptFunctionNode sSymbolToString(gSystemScriptFunctions, &luaSymbolToString, "SymbolToString");

} // namespace
