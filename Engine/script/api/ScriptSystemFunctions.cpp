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
// The error flag and its text belong together; NetworkResetErrorStatus clears both.
bool sbNetworkError = false;
String sNetworkErrorText;
// The tick reading that elapsed time is measured from. Until the first reset it is 0, so elapsed
// time then counts from the zero of the tick counter.
uint64_t sPerfStart = 0;

// The runtime library's generator, one state per thread.
thread_local uint32_t tRandomState = 1;

// A linear congruential step that relies on unsigned wrap-around, then returns bits 16 to 30, as
// the low bits of such a generator repeat quickly. The range is 0 to 32767. From state 1 the new
// state is 2745024, and shifting it right by 16 gives 41.
int32_t NextRandom()
{
    tRandomState = tRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((tRandomState >> 16) & 0x7FFF);
}

// A missing or non-numeric argument comes out as 0, as lua_tonumber defines it.
float ArgFloat(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

// Returning 0 tells Lua that there are no results; clearing the stack drops the arguments as well.
int PushNothing(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

// Clears the stack before it reads the text, so the pointer must not belong to a Lua string that
// only the stack keeps alive. Lua makes its own copy of the text.
int PushText(lua_State* L, const char* text)
{
    lua_settop(L, 0);
    lua_pushstring(L, text);
    return 1;
}

// Arguments must be read before this call, since it drops them to leave a single result.
int PushBool(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Takes a double, so any 32-bit integer passes through exactly.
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
    // The temporary String lives until the end of this statement, so the pointer it lends is good
    // for the duration of the call and no longer.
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
    // By Lua's rules only nil, false and a missing argument are false here; the number 0 switches
    // the setting on.
    sbPermitsManualSaves = lua_toboolean(L, 1) != 0;
    return PushNothing(L);
}

int luaGetProjectName(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, "");
}

// Shared by the queries whose answer is fixed at false, among them ToolModeGet, IsToolBuild and
// the checks for other platforms.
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

// The fixed true answer, registered for IsEnginePC alone.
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
    // Pairs of language code and English name. Several codes may share a name, as "no" and "nb"
    // do, since the search goes by code and stops at the first match.
    static const char* const kNames[][2] = {
        {"en", "English"},  {"fr", "French"},    {"it", "Italian"},   {"de", "German"},    {"es", "Spanish"},
        {"ja", "Japanese"}, {"nl", "Dutch"},     {"zh", "Chinese"},   {"ko", "Korean"},    {"pt", "Portuguese"},
        {"ru", "Russian"},  {"pl", "Polish"},    {"cs", "Czech"},     {"sv", "Swedish"},   {"da", "Danish"},
        {"fi", "Finnish"},  {"no", "Norwegian"}, {"nb", "Norwegian"}, {"hu", "Hungarian"}, {"tr", "Turkish"},
    };
    const std::string code = OS::GetSystemLanguageCode();
    lua_settop(L, 0);
    for (const auto& entry : kNames) {
        // The whole code must match: "en" finds English, but a longer form such as "en-US" would
        // find nothing and end in nil.
        if (code == entry[0]) {
            lua_pushstring(L, entry[1]);
            return 1;
        }
    }
    // Nil still counts as one result, so the caller receives a value in either case.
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
    // The count from Begin is handed back as the number of results with the stack untouched, so
    // the script gets its own arguments returned.
    int count = ScriptArguments::Begin(L);
    ScriptManager::CollectGarbage(1);
    return count;
}

// Ends the main loop through its quit message (exit code 1); keeps its
// arguments.
int luaEngineQuit(lua_State* L)
{
    int count = ScriptArguments::Begin(L);
    // This only posts the message and then returns normally, so the calling script carries on
    // after it.
    Application::PostQuitMessage(1);
    return count;
}

int luaGetFrameNumber(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushinteger(L, FrameTimer::Get().GetFrameNumber());
    // The stack was emptied before the push, so its height is 1 and exactly one value is returned.
    // The clock getters below work the same way.
    return lua_gettop(L);
}

int luaGetFrameTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    // Comes from the frame timer rather than a clock, so calls within one frame agree with each
    // other.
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
    // Read before the stack is cleared. A missing argument gives 0, and that value is passed on as
    // the scale.
    float scale = static_cast<float>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    FrameTimer::Get().SetTimeScale(scale);
    return 0;
}

// ---- Performance timer -----------------------------------------------------

float PerfSeconds(uint64_t now)
{
    // The subtraction is done on unsigned integers and the scaling in double; the result narrows
    // to float only at the end. Converting the tick counts to float first would round them to 24
    // bits and lose short intervals. With 0.0000001 seconds per cycle, 30000000 ticks give 3
    // seconds.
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
    // Pushed on top of the arguments: called with none it returns one value, called with two it
    // returns three, the elapsed time last.
    lua_pushnumber(L, PerfSeconds(OS::GetTicks()));
    return lua_gettop(L);
}

int luaPerfElapsedAndReset(lua_State* L)
{
    ScriptArguments::Begin(L);
    // One reading serves both as the end of this interval and the start of the next. Reading the
    // clock twice would lose the time between the two reads from the running sum.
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
    // Keeps the low 32 bits, so -1 becomes 4294967295 and 4294967296 becomes 0. Fractions are
    // already cut off, which makes 0.5 a 0 as well.
    uint32_t state = static_cast<uint32_t>(seed);
    // A state of 0 selects the current time instead, so RandomSeed without an argument, or with 0,
    // gives a different sequence from one second to the next.
    if (state == 0)
        state = static_cast<uint32_t>(std::time(nullptr));
    // The state is per thread, so this seeds the generator of the calling thread and no other.
    tRandomState = state;
    return PushNothing(L);
}

int luaRandomFloat(lua_State* L)
{
    ScriptArguments::Begin(L);
    const float low = ArgFloat(L, 1);
    const float high = ArgFloat(L, 2);
    // Dividing by the largest draw makes both ends reachable: a draw of 0 gives 0 and a draw of
    // 32767 gives exactly 1.
    const float r = static_cast<float>(NextRandom()) / 32767.0f;
    // With 2 and 4, a draw of 0 gives 2 and a draw of 32767 gives 4. The bounds may come in either
    // order, since a negative difference just runs the other way.
    return PushNumber(L, low + (high - low) * r);
}

int luaRandomInt(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t a = ScriptArguments::GetIntTruncated(L, 1);
    const int32_t b = ScriptArguments::GetIntTruncated(L, 2);
    // Sorts the bounds, so RandomInt(6, 1) has the same range as RandomInt(1, 6).
    const int32_t lo = std::min(a, b);
    const int32_t hi = std::max(a, b);
    const float r = static_cast<float>(NextRandom()) / 32767.0f;
    // Counts the integers from lo to hi with both ends included: 1 to 6 gives 6. The sum is made
    // in 64 bits because hi + 1 would overflow when hi is the largest 32-bit value.
    const float span = static_cast<float>(static_cast<int64_t>(hi) + 1 - lo);
    // For 1 to 6, a draw of 16383 gives about 3.9999, which rounds down to 3. A draw of 32767
    // gives 7, which the cap below brings back to 6.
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
    // Tested in order, so 0x20 wins when both flags are set: 0x60 gives 2, 0x40 alone gives 3, and
    // neither gives 1.
    return PushNumber(L, (flags & 0x20u) != 0 ? 2 : (flags & 0x40u) != 0 ? 3 : 1);
}

int luaSetResetUserBit(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The cast to unsigned turns negative numbers into very large ones, -1 into 4294967295, so the
    // single comparison with 7 rejects both ends of the wrong range.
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
    // The range test comes first and short-circuits, so a bit outside 0 to 7 reads as false
    // without reaching GetUserBit.
    return PushBool(L, bit <= 7 && GameEngine::GetUserBit(static_cast<int32_t>(bit)));
}

int luaSuspendSystemExits(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The sense is inverted: the script says whether to suspend, the exits are told whether they
    // are allowed. Without an argument the exits are allowed.
    const bool allowed = lua_toboolean(L, 1) == 0;
    // The five exits are switched together, so a new kind of hardware exit has to be added here to
    // obey the script.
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
    // The flag is set ahead of the request, so it is already in place when the exit gets handled.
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
    // The text belongs to a file-scope String, not to the Lua stack, so its pointer is still good
    // after PushText clears the stack.
    return PushText(L, sNetworkErrorText.c_str());
}

int luaNetworkResetErrorStatus(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Flag and text are cleared in one call, so a script does not read an old message beside a
    // cleared flag.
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

// Returns a string rather than nothing, so a caller that concatenates the result or takes its
// length does not raise a Lua error.
int luaEmptyText(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, "");
}

// The overlay takes a texture that is loaded or can be loaded.
int luaSystemHUDSetBGTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The handle is taken while the argument is still on the stack; the texture behind it is
    // looked up after the clearing.
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 1);
    lua_settop(L, 0);
    if (Z4Texture* object = texture.Get())
        SystemHUD::SetBackgroundTexture(object);
    return 0;
}

int luaSymbolToString(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The argument is still read as a Symbol, but the result is dropped: the answer is empty text
    // whatever was passed.
    ScriptArguments::GetParamSymbol(L, 1);
    return PushText(L, "");
}


} // namespace

// The whole module in registration order; the functions of its other files
// are exported from them.
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, VTRSendTracking);
// An entry ties a script name to a handler in this file. The two need not match, so many names can
// share one handler.
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, LuaSetTrace, &luaNothing);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, LuaNotTrace, &luaNothing);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetProjectName, &luaGetProjectName);
// The imported form names no handler; a function of that name has to be exported elsewhere.
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, GetPreferences);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, ToolModeSet, &luaToolModeSet);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetHeapSizeMB, &luaGetHeapSizeMB);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, ToolModeGet, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsToolBuild, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsRunningFromCommandLine, &luaIsRunningFromCommandLine);
// Of the platform queries in this group this is the one that answers true, so scripts that branch
// on the platform take the PC path.
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEnginePC, &luaTrue);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEngineWii, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEngineXbox360, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEnginePS3, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEngineMac, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEngineIPhone, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEngineAndroid, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsRunningFromMaya, &luaFalse);
// Uses the variant that keeps its arguments, so a call returns what it was given, unlike the
// entries bound to luaNothing.
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, ResetSourceSafe, &luaNothingKeepArguments);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SetSourceSafeNoToAll, &luaNothingKeepArguments);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SetTimeScale, &luaSetTimeScale);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GarbageCollect, &luaGarbageCollect);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, ConsoleSetVerbosity, &luaNothing);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, RandomSeed, &luaRandomSeed);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, RandomInt, &luaRandomInt);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, RandomFloat, &luaRandomFloat);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, DeveloperKeyPressed);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, ValidateZ4Object);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, WalkAnimatorUseCurrentPriorities);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, WalkAnimatorUsePrioritiesVer2);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, GetInstallPath);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, RegistryKeyExists, &luaFalse);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, RegistryGetValue);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, RegistrySetValue);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, NoteAddCategory);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameGetName, &luaGameGetName);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameSetName, &luaGameSetName);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameGetFriendlyName, &luaGameGetFriendlyName);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameSetFriendlyName, &luaGameSetFriendlyName);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameSetSaveDataGameName, &luaGameSetSaveDataGameName);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameSetSaveDataComment, &luaGameSetSaveDataComment);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameSetPermitsManualSaves, &luaGameSetPermitsManualSaves);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, GetTextFileContents);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, ScriptManagerGetCurrentScriptName);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, ScriptManagerSetCurrentScriptName);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetFrameNumber, &luaGetFrameNumber);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetFrameTime, &luaGetFrameTime);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetAverageFrameTime, &luaGetAverageFrameTime);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetTotalTime, &luaGetTotalTime);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, LoadScript);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, Print);
// GameMode and EditorMode switch nothing, which agrees with IsEditorMode answering false further
// down.
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GameMode, &luaNothingKeepArguments);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, EditorMode, &luaNothingKeepArguments);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, FullScreen);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, IsFullScreen);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, EngineQuit, &luaEngineQuit);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, Execute);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, DoString);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, ScriptEnumSetValues);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, PerfReset, &luaPerfReset);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, PerfElapsed, &luaPerfElapsed);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, PerfElapsedAndReset, &luaPerfElapsedAndReset);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetUserSystemLanguage, &luaGetUserSystemLanguage);
// Both the request and the question answer false, so a script gets the same result whether or not
// it asks first.
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, ActivateSystemHUD, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, CanActivateSystemHUD, &luaFalse);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SystemHUDSetBGTexture, &luaSystemHUDSetBGTexture);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SuspendSystemExits, &luaSuspendSystemExits);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, ResetSystemHardware, &luaResetSystemHardware);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetResetCode, &luaGetResetCode);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SetResetUserBit, &luaSetResetUserBit);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetResetUserBit, &luaGetResetUserBit);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, SetSubProject);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, NetworkErrorOccurred, &luaNetworkErrorOccurred);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, NetworkGetLastErrorText, &luaNetworkGetLastErrorText);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, NetworkResetErrorStatus, &luaNetworkResetErrorStatus);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, ScreenBurnInProtectionEnable, &luaNothing);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SystemInterruptionEnable, &luaSystemInterruptionEnable);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SetSystemInterruptionDelayTime, &luaNothing);
// Returns its arguments, while SetSystemInterruptionDelayTime above returns nothing; neither
// stores a delay.
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SetSystemInterruptionDelayTimeToDefault, &luaNothingKeepArguments);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, PointerEnable, &luaNothing);
// Gives empty text, so the caller still receives a string.
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, GetDateTimeWii, &luaEmptyText);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SymbolToString, &luaSymbolToString);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, OutlinerAddAgentScriptCommand, &luaNothingKeepArguments);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, OutlinerAddSceneScriptCommand, &luaNothingKeepArguments);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SetDoPostUpdateScriptCall, &luaSetDoPostUpdateScriptCall);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, ProjectSetID);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, MouseClick);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, UpdateUsagePrefs);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, AgentSetWalkAnimatorPrevPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, AgentGetWalkAnimatorIdleController);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, AgentGetWalkAnimatorForwardController);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, IsEditorMode, &luaFalse);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, RegionGetGeo);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, RegionGetLocale);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, AgentGetForwardAnimVelocity);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, TypeName);
SCRIPT_FUNCTION_NODE(gSystemScriptFunctions, SendQueuedTaskNotifications, &luaNothing);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, IsScriptObject);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, AgentGetLookAtPosition);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, DeviceToViewport);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, ViewportToDevice);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, GetViewportDimensions);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, GetDeviceDimensions);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, RegisterShutdownCallback);
SCRIPT_FUNCTION_IMPORTED_NODE(gSystemScriptFunctions, GetExecutable);
