// The online and platform modules: sign-in, storage, console-style user
// interfaces, statistics, achievements, presence, game-pad switches, cursor
// limits, global data, web addresses and the store. They call the platform
// object; on this system it has no online service, so most of them answer
// with the constants of a desktop that has none (the user is always signed
// in and ready). Statistics and achievements reach the storefront's client
// when its library is there.
#include "GameApp/GameEngine.h"
#include "core/Vector.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/InputPC.h"
#include "platform/Platform.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// Reporting zero results means a script sees no value at all from the call, which differs from the
// explicit nil that luaNil hands back.
int PushNone(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

// The value is already a C++ bool when the stack is cleared, so callers may compute it from their
// arguments in the same call.
int PushBool(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// The text goes over with its length, so Lua does not stop at a zero byte inside it. It has to be
// held outside the Lua stack, because the arguments are dropped before it is pushed.
int PushText(lua_State* L, const String& text)
{
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// With no platform object the user counts as ready, so a script that polls for readiness is not
// held up by its absence.
bool IsUserReady()
{
    Platform* platform = Platform::Get();
    return platform == nullptr || platform->IsUserReady();
}

// After a platform call that may answer later: a platform that does puts
// the calling thread to sleep, and the call then yields it. The values on
// the stack are the results either way.
int WaitForPlatform(lua_State* L)
{
    ScriptThread* thread = ScriptManager::GetRunningThread();
    // This test only means something after the platform call, since it is that call which may have
    // put the thread to sleep. No running script thread is treated as an immediate answer.
    if (thread != nullptr && thread->GetState() == ScriptThread::eSleepingThread)
        return ScriptManager::YieldCurrentThread(L);
    // Everything left on the stack becomes a result, so callers clear their arguments before the
    // platform call. With nothing pushed since, this returns 0.
    return lua_gettop(L);
}

// The thread requests of the platform (1 start of play, 0 end of play). This
// platform answers at once, so no thread is handed over.
int RequestSignIn(lua_State* L, bool signIn)
{
    // Without this the script's own arguments would come back as results through WaitForPlatform.
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->HandleThreadRequest(signIn ? 1 : 0, nullptr);
    return WaitForPlatform(L);
}

int OpenAchievementUI(lua_State* L)
{
    // Cleared first for the same reason as in RequestSignIn: what remains on the stack is
    // returned.
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->OpenAchievementUI();
    return WaitForPlatform(L);
}

// Whatever the platform pushed; nil when it pushed nothing.
int GetAchievements(lua_State* L)
{
    // The stack must be empty here, because the check after the platform call takes a non-empty
    // stack as proof that the platform pushed something. A leftover argument would suppress the
    // nil.
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->GetAchievements(nullptr);
    // This also covers a missing platform, so a call that does not wait has at least one result.
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    return WaitForPlatform(L);
}

// ---- Online module -------------------------------------------------------

int luaNothing(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushNone(L);
}

int luaUpdateFriendsAndWait(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    // Both accepted forms only read their numbers and drop them. lua_tonumber raises no error on a
    // wrong type, so such arguments pass quietly.
    if (count == 1) {
        lua_tonumber(L, 1);
    } else if (count == 2) {
        lua_tonumber(L, 2);
        lua_tonumber(L, 1);
    }
    return PushNone(L);
}

// One answer serves several script names: storage selected, user signed in, preferences loaded and
// user space available all come down to IsUserReady.
int luaUserReady(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, IsUserReady());
}

int luaTrue(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, true);
}

int luaFalse(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, false);
}

// Gives exactly one result, nil, so the scripts asking for statistics, profile or friends have to
// test the value before indexing it.
int luaNil(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int luaGetConnectionStatus(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, String("Connected"));
}

// The answer is an empty string and not nil, so a script can concatenate it or take its length
// without an error.
int luaEmptyText(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushText(L, String());
}

int luaShowAchievementsUI(lua_State* L)
{
    ScriptArguments::Begin(L);
    return OpenAchievementUI(L);
}

// True becomes request 1 in RequestSignIn; luaStopPlayingGame sends request 0 by the same path.
int luaStartPlayingGame(lua_State* L)
{
    ScriptArguments::Begin(L);
    return RequestSignIn(L, true);
}

int luaStopPlayingGame(lua_State* L)
{
    ScriptArguments::Begin(L);
    return RequestSignIn(L, false);
}

int luaGetAchievements(lua_State* L)
{
    ScriptArguments::Begin(L);
    return GetAchievements(L);
}

int luaShowMarketplaceUI(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    String offer;
    // With no argument, or with more than two, the offer stays empty and the platform is still
    // asked to open the store.
    if (count == 1 || count == 2)
        offer = ScriptArguments::GetString(L, 1);
    // The second argument is read but has no effect on what is opened.
    if (count == 2)
        lua_tonumber(L, 2);
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->OpenStore(offer);
    return 0;
}

int luaSetRichPresenceGameState(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Read before the stack is cleared, because the argument is no longer reachable afterwards.
    const String state = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    // The context name is fixed here, while luaPlatformSetUserContext lets the script choose it.
    if (Platform* platform = Platform::Get())
        platform->SetUserContext(String("GameState"), state);
    return 0;
}

int luaWriteAchievement(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->UnlockAchievement(name);
    return 0;
}

// The arguments are read and nothing is done with them.
int luaUpdateStatInt64(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptArguments::GetString(L, 3);
    lua_tonumber(L, 4);
    // Arguments 1 and 2 may each be text or a number. Text is parsed with the base taken from its
    // prefix, so "0x10" reads as 16 and "010" as 8. The result ends with each pass.
    for (int index : {1, 2}) {
        long long half = 0;
        if (lua_type(L, index) == LUA_TSTRING)
            std::sscanf(lua_tostring(L, index), "%lli", &half);
        else
            lua_tonumber(L, index);
    }
    return PushNone(L);
}

int luaInputEnableJoystick(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Lua truth applies: only false, nil or a missing argument switch the game pad off. The number
    // 0 counts as true and switches it on.
    const bool enabled = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    InputPC::EnableJoystick(enabled);
    return 0;
}

int luaInputIsJoystickEnabled(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushBool(L, InputPC::IsJoystickEnabled());
}

// Fractions of the full-screen size; the size is 0 by 0 without the
// preference.
int luaInputSetCursorLimits(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Lua slots count from 1, hence i + 1. A missing or non-numeric argument reads as 0, and
    // values outside the range are pulled in, so 1.5 becomes 1 and -0.2 becomes 0.
    float limits[4];
    for (int i = 0; i < 4; ++i)
        limits[i] = std::clamp(static_cast<float>(lua_tonumber(L, i + 1)), 0.0f, 1.0f);
    lua_settop(L, 0);
    Vector2 size(0.0f, 0.0f);
    // Both the lock and the set behind it can be null. The size then keeps its zeros and all four
    // limits come out as 0.
    if (HandleLock<PropertySet>* prefs = GameEngine::GetPreferences()) {
        if (PropertySet* set = prefs->Get())
            set->GetKeyValue<Vector2>(Symbol("Fullscreen Size"), &size, true);
    }
    // The first and third fractions scale with the width, the second and fourth with the height.
    // For 0.25, 0, 0.75, 1 on a 1920 by 1080 screen the limits are 480, 0, 1440 and 1080.
    InputPC::SetCursorLimits(limits[0] * size.x, limits[1] * size.y, limits[2] * size.x, limits[3] * size.y);
    return 0;
}

// ---- Platform module -----------------------------------------------------

int luaStartExternalPlatforms(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->StartExternalPlatforms();
    return 0;
}

int luaPlatformResetStatsAndAchievements(lua_State* L)
{
    ScriptArguments::Begin(L);
    // A missing argument reads as false, so achievements are included only when the script asks
    // for it.
    const bool achievementsToo = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->ResetStatsAndAchievements(achievementsToo);
    return 0;
}

int luaIsRunningFromPack(lua_State* L)
{
    ScriptArguments::Begin(L);
    Platform* platform = Platform::Get();
    // Without a platform the answer is false, the opposite default to IsUserReady.
    return PushBool(L, platform != nullptr && platform->IsRunningFromPack());
}

int luaPlatformRequestSignIn(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The argument is turned into a bool before RequestSignIn is entered, whose first step clears
    // the stack.
    return RequestSignIn(L, lua_toboolean(L, 1) != 0);
}

int luaPlatformOpenAchievementUI(lua_State* L)
{
    ScriptArguments::Begin(L);
    return OpenAchievementUI(L);
}

int luaPlatformGlobalDataSet(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String section = ScriptArguments::GetString(L, 1);
    const String key = ScriptArguments::GetString(L, 2);
    const bool isText = ScriptArguments::IsString(L, 3);
    const String value = ScriptArguments::GetString(L, 3);
    Platform* platform = Platform::Get();
    // The chain stops at the first failure: a third argument that is not accepted as a string, or
    // a missing platform, gives false without storing anything. Otherwise the platform's own
    // result is returned.
    return PushBool(L, isText && platform != nullptr && platform->SetGlobalDataString(section, key, value));
}

int luaPlatformGlobalDataGet(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String section = ScriptArguments::GetString(L, 1);
    const String key = ScriptArguments::GetString(L, 2);
    // Starts empty, so without a platform the script receives an empty string and not nil.
    String value;
    if (Platform* platform = Platform::Get())
        platform->GetGlobalData(section, key, value);
    return PushText(L, value);
}

int luaPlatformSetUserContext(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    const String value = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->SetUserContext(name, value);
    return 0;
}

int luaPlatformSetStat(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    // The type is optional and float is the default. A third argument such as "double" is logged
    // and the value is still sent as a float.
    bool asInt = false;
    if (count >= 3) {
        const String type = ScriptArguments::GetString(L, 3);
        if (type == "int") {
            asInt = true;
        } else if (type != "float") {
            ConsoleLog(0, "ScriptError") << "Invalid type: '" << type << "', assuming 'float'.\n";
        }
    }
    Platform* platform = Platform::Get();
    // The exact type is tested because lua_isnumber would also accept numeric text, and text has
    // its own parsing below.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const double number = lua_tonumber(L, 2);
        if (platform != nullptr && asInt)
            platform->SetStatInt(name, ScriptArguments::GetIntTruncated(L, 2));
        else if (platform != nullptr)
            platform->SetStatFloat(name, static_cast<float>(number));
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        // This points into the Lua string in slot 2, so the stack must stay as it is until parsing
        // is done; PushNone clears it only at the end.
        const char* text = lua_tostring(L, 2);
        if (asInt) {
            int value = 0;
            // The base follows the prefix and parsing stops at the first character that does not
            // fit: "0x1F" gives 31, "017" gives 15 and "12.7" gives 12. Text with no leading
            // number leaves 0, which is then sent.
            std::sscanf(text, "%i", &value);
            if (platform != nullptr)
                platform->SetStatInt(name, value);
        } else {
            float value = 0.0f;
            // Reads the leading number only, so "2.5 km" gives 2.5; text without one leaves 0.
            std::sscanf(text, "%f", &value);
            if (platform != nullptr)
                platform->SetStatFloat(name, value);
        }
    } else {
        // Reached for nil, a missing value, booleans and tables; no statistic is sent then.
        ConsoleLog(0, "ScriptError") << "Invalid value type.\n";
    }
    return PushNone(L);
}

int luaPlatformUnlockAchievement(lua_State* L)
{
    // luaWriteAchievement runs ScriptArguments::Begin itself, so it is not called here as well.
    return luaWriteAchievement(L);
}

int luaPlatformOpenStore(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Argument 1 is read whatever the number of arguments, unlike in luaShowMarketplaceUI.
    const String page = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->OpenStore(page);
    return 0;
}

int luaPlatformOpenURL(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String url = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    if (Platform* platform = Platform::Get())
        platform->OpenURL(url);
    return 0;
}

// Each use defines an object called s plus the script name, such as sGetStats, whose constructor
// receives the list, the function and the name as text. Both macros build names the same way in
// one namespace, so a script name can be used only once among them.
#define ONLINE(name, function) ScriptFunctionNode s##name(gOnlineScriptFunctions, &function, #name)
// Differs from ONLINE only in the list. One function may serve both lists, as luaGetAchievements
// does under two script names.
#define PLATFORM(name, function) ScriptFunctionNode s##name(gPlatformScriptFunctions, &function, #name)

ONLINE(StartPlayingGame, luaStartPlayingGame);
ONLINE(StopPlayingGame, luaStopPlayingGame);
ONLINE(SetMessagesWhileLoading, luaNothing);
ONLINE(IsStorageSelected, luaUserReady);
ONLINE(IsUserSignedIn, luaUserReady);
ONLINE(IsUserOnline, luaTrue);
ONLINE(GetConnectionStatus, luaGetConnectionStatus);
ONLINE(SetContentName, luaNothing);
ONLINE(SetContentSize, luaNothing);
ONLINE(GetCurrentUserXUID, luaEmptyText);
ONLINE(StorageDeviceErrorOnRemoval, luaNothing);
ONLINE(IsSaveGameCorrupt, luaFalse);
ONLINE(IsSystemUIShowing, luaFalse);
ONLINE(GetPrefsLoaded, luaUserReady);
ONLINE(ShowStorageDeviceSelectionUI, luaNothing);
ONLINE(ShowAchievementsUI, luaShowAchievementsUI);
ONLINE(ShowMarketplaceUI, luaShowMarketplaceUI);
ONLINE(ShowGamerCardUI, luaNothing);
ONLINE(ShowSignInUI, luaNothing);
ONLINE(GameRelaunched, luaFalse);
ONLINE(SetRichPresenceGameState, luaSetRichPresenceGameState);
ONLINE(SetNotifyPositionUI, luaNothing);
ONLINE(WriteAchievement, luaWriteAchievement);
ONLINE(WriteGamerPicture, luaNothing);
ONLINE(InputEnableJoystick, luaInputEnableJoystick);
ONLINE(InputIsJoystickEnabled, luaInputIsJoystickEnabled);
ONLINE(InputSetJoystickDeadzone, luaNothing);
ONLINE(InputSetCursorLimits, luaInputSetCursorLimits);
// The names ending in AndWait that map to luaNothing return at once: they never reach
// WaitForPlatform, so the calling thread is not yielded.
ONLINE(UpdateStatsAndWait, luaNothing);
ONLINE(GetStats, luaNil);
ONLINE(GetStatsMeta, luaNil);
ONLINE(UpdateStatInt64, luaUpdateStatInt64);
ONLINE(UpdateAchievementsAndWait, luaNothing);
ONLINE(GetAchievements, luaGetAchievements);
ONLINE(UpdateProfileAndWait, luaNothing);
ONLINE(GetProfile, luaNil);
ONLINE(UpdateFriendsAndWait, luaUpdateFriendsAndWait);
ONLINE(GetFriends, luaNil);
ONLINE(ShowSystemMessageUI, luaFalse);

PLATFORM(PlatformGlobalData_Set, luaPlatformGlobalDataSet);
PLATFORM(StartExternalPlatforms, luaStartExternalPlatforms);
PLATFORM(PlatformResetStatsAndAchievements, luaPlatformResetStatsAndAchievements);
PLATFORM(PlatformGlobalData_Get, luaPlatformGlobalDataGet);
PLATFORM(PlatformSetUserContext, luaPlatformSetUserContext);
PLATFORM(PlatformUnlockAchievement, luaPlatformUnlockAchievement);
PLATFORM(PlatformSetStat, luaPlatformSetStat);
PLATFORM(PlatformGetAchievements, luaGetAchievements);
PLATFORM(PlatformOpenAchievementUI, luaPlatformOpenAchievementUI);
// Both spellings lead to the same function, so scripts using either one work.
PLATFORM(PlatformOpenAchivementUI, luaPlatformOpenAchievementUI);
PLATFORM(PlatformOpenStore, luaPlatformOpenStore);
PLATFORM(IsRunningFromPack, luaIsRunningFromPack);
PLATFORM(PlatformRequestSignIn, luaPlatformRequestSignIn);
PLATFORM(PlatformIsUserSpaceAvailable, luaUserReady);
PLATFORM(PlatformOpenURL, luaPlatformOpenURL);
// The answer is a constant and is not consulted by PlatformOpenURL, which passes the address on
// regardless.
PLATFORM(PlatformCanOpenURL, luaFalse);
PLATFORM(PlatformGetLaunchURL, luaEmptyText);
PLATFORM(PlatformRatingSetStrings, luaNothing);
PLATFORM(PlatformRatingSetParameters, luaNothing);
PLATFORM(PlatformRatingEventNotify, luaNothing);
PLATFORM(PlatformUpdateNotification, luaNothing);

} // namespace
