// The online and platform modules on this system: the answers of a desktop
// without an online service, global data through the registry store, and
// the messages of PlatformSetStat.
#include "platform/Platform.h"
#include "platform/PlatformTestSupport.h"
#include "script/ScriptManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

// Calls the platform functions from Lua and compares what a script would see with fixed answers.
// Each test gets its own platform and script state. Typed turns a call's first result into text
// such as "boolean:true", which lets one table of cases cover every result type, while the
// PlatformSetStat test reads the captured log instead.
class ScriptPlatformFunctions : public PlatformTest::PlatformFixture {
protected:
    void SetUp() override
    {
        Platform::CreatePlatform();
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
    }
    // Undoes SetUp in reverse, so the platform exists for as long as scripts can call it.
    void TearDown() override
    {
        ScriptManager::Shutdown();
        Platform::DestroyPlatform();
    }
    void Run(const std::string& chunk)
    {
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << chunk << ": " << lua_tostring(L, -1);
    }
    // "type:text" of the first result, "none" without one (the call runs
    // twice).
    std::string Typed(const std::string& call)
    {
        // Counting the results separates a call that returns nil from one that returns nothing, as
        // v is nil in both: GetStats() has n = 1 and gives "nil:nil", ShowMarketplaceUI() has n =
        // 0 and gives "none".
        Run("local n = select('#', " + call + "); local v = " + call +
            "; result = n == 0 and 'none' or type(v) .. ':' .. tostring(v)");
        lua_getglobal(L, "result");
        // Copied before the pop, after which Lua may free the text.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    lua_State* L = nullptr;
};

TEST_F(ScriptPlatformFunctions, AnswersOfADesktopWithoutOnlineServices)
{
    struct Case {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        {"GetConnectionStatus()", "string:Connected"},
        {"IsUserSignedIn()", "boolean:true"},
        {"IsStorageSelected()", "boolean:true"},
        {"GetPrefsLoaded()", "boolean:true"},
        {"IsUserOnline()", "boolean:true"},
        {"IsSaveGameCorrupt()", "boolean:false"},
        {"IsSystemUIShowing()", "boolean:false"},
        {"GameRelaunched()", "boolean:false"},
        {"ShowSystemMessageUI()", "boolean:false"},
        {"GetCurrentUserXUID()", "string:"},
        {"GetStats()", "nil:nil"},
        {"GetFriends()", "nil:nil"},
        {"GetAchievements()", "nil:nil"},
        {"PlatformGetAchievements()", "nil:nil"},
        {"PlatformIsUserSpaceAvailable()", "boolean:true"},
        {"PlatformCanOpenURL()", "boolean:false"},
        {"PlatformGetLaunchURL()", "string:"},
        {"IsRunningFromPack()", "boolean:false"},
        {"ShowMarketplaceUI()", "none"},
        {"UpdateFriendsAndWait(1, 2)", "none"},
        {"UpdateStatInt64('1', '0x10', 'Stat', 4)", "none"},
        {"WriteAchievement('First')", "none"},
        {"PlatformOpenURL('file:///etc/passwd')", "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Typed(c.mCall), c.mResult) << c.mCall;
}

// No platform call here answers later, so the calling thread goes on.
TEST_F(ScriptPlatformFunctions, SignInAndAchievementCallsReturnAtOnce)
{
    // The last statement of the thread sets done, and it is read as soon as Run returns. Had one
    // of the calls suspended the thread, done would still be nil and the comparison would fail.
    Run("ThreadStart(function() StartPlayingGame(); ShowAchievementsUI(); PlatformRequestSignIn(true);"
        " StopPlayingGame(); done = 'yes' end)");
    lua_getglobal(L, "done");
    EXPECT_STREQ(lua_tostring(L, -1), "yes");
    lua_pop(L, 1);
}

TEST_F(ScriptPlatformFunctions, GlobalDataIsStoredAsText)
{
    // The number 3 comes back as the text "3". Typed makes each call twice, which is harmless here
    // because the second write stores the same value.
    EXPECT_EQ(Typed("PlatformGlobalData_Set('Saves', 'Slot', 3)"), "boolean:true");
    EXPECT_EQ(Typed("PlatformGlobalData_Get('Saves', 'Slot')"), "string:3");
    EXPECT_EQ(Typed("PlatformGlobalData_Set('Saves', 'Name', 'Ann')"), "boolean:true");
    EXPECT_EQ(Typed("PlatformGlobalData_Get('Saves', 'Name')"), "string:Ann");
    // Only text and numbers are stored. The refused values must leave no entry at all, so the
    // store's own text is searched for the key as well.
    for (const char* value : {"{}", "true", "nil"}) {
        EXPECT_EQ(Typed(std::string("PlatformGlobalData_Set('Saves', 'Other', ") + value + ")"), "boolean:false")
            << value;
    }
    EXPECT_EQ(Typed("PlatformGlobalData_Get('Saves', 'Other')"), "string:");
    EXPECT_EQ(ReadStore().find("Other"), std::string::npos);
}

TEST_F(ScriptPlatformFunctions, SetStatReportsBadTypesAndValues)
{
    // The type is optional. An unknown one is reported and replaced by 'float', while a value that
    // is neither a number nor text is reported as such.
    struct Case {
        const char* mCall;
        const char* mMessage;
    } cases[] = {
        {"PlatformSetStat('Coins', '12', 'int')", nullptr},
        {"PlatformSetStat('Coins', 1.5)", nullptr},
        {"PlatformSetStat('Coins', 1.5, 'float')", nullptr},
        {"PlatformSetStat('Coins', 2, 'double')", "Invalid type: 'double', assuming 'float'."},
        {"PlatformSetStat('Coins', true, 'int')", "Invalid value type."},
        {"PlatformSetStat('Coins')", "Invalid value type."},
    };
    for (const Case& c : cases) {
        mLog.Clear();
        // Makes the call once, unlike Typed, so that exactly one message can be expected. The
        // count must be 0 even for the reported cases.
        Run(std::string("result = select('#', ") + c.mCall + ")");
        lua_getglobal(L, "result");
        EXPECT_EQ(lua_tonumber(L, -1), 0) << c.mCall;
        lua_pop(L, 1);
        if (c.mMessage == nullptr) {
            EXPECT_TRUE(mLog.Captured().empty()) << c.mCall;
        } else {
            // Fatal, since the lines below read the first entry.
            ASSERT_EQ(mLog.Captured().size(), 1u) << c.mCall;
            EXPECT_EQ(mLog.Captured()[0].mText, c.mMessage) << c.mCall;
            EXPECT_EQ(mLog.Captured()[0].mChannel, "ScriptError") << c.mCall;
        }
    }
}

} // namespace
