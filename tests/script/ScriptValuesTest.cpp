// Engine values pushed to Lua by their description (tables with named
// fields, proxies, text value mode) and the readers of key modes, dialog ids
// and Polar tables.
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "anim/AnimOrChore.h"
#include "anim/Chore.h"
#include "anim/ChoreDescriptions.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageRes.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaTestSupport.h"
#include "meta/ValueTypeDescriptions.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptDlgSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// Values are pushed from C++ into Lua globals and then judged by Lua conditions, so the tests see
// what a script would see. The readers are tested the other way round: small C functions hand
// their argument to the reader and leave what it read in the global got.
class ScriptValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MetaTest::RegisterIntrinsics();
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        // The flag is static and would carry over into the next test. Resetting it here works even
        // when a failed assertion ends a test early.
        ScriptManager::sbValuesAsText = false;
        // The proxies go while the Lua state that holds their tables still exists.
        ScriptObject::DestroyAllScriptObjects();
        ScriptManager::Shutdown();
    }
    // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
    // that answers bool.
    bool Check(const std::string& condition)
    {
        std::string text = "return " + condition;
        EXPECT_EQ(luaL_loadstring(L, text.c_str()), 0) << text;
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << text;
        bool result = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return result;
    }
    void Run(const std::string& text)
    {
        ASSERT_EQ(luaL_loadstring(L, text.c_str()), 0) << text;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << text << ": " << lua_tostring(L, -1);
    }
    // lua_setglobal takes one value off the stack, so this is only for pushes that leave one.
    // Values that text mode does not push at all must go to PushValue directly. A proxy may point
    // at the value given here, so keep that value alive as long as the script uses it.
    template <class T>
    void PushGlobal(const char* name, const T& value)
    {
        ScriptValues::PushValue(L, &value, MetaClassDescriptionStore<T>::Get());
        lua_setglobal(L, name);
    }

    ConsoleCaptureBase capture;
    lua_State* L = nullptr;
};

TEST_F(ScriptValuesTest, ValuesArePushedInTheirLuaForm)
{
    PushGlobal("i", 7);
    PushGlobal("f", 2.5f);
    PushGlobal("b", true);
    PushGlobal("s", String("text"));
    PushGlobal("v2", Vector2(1.0f, 2.0f));
    PushGlobal("v3", Vector3(1.0f, 2.0f, 3.0f));
    PushGlobal("c", Color(0.25f, 0.5f, 0.75f, 1.0f));
    PushGlobal("p", Polar(4.0f, 5.0f, 6.0f));
    TRange<float> range;
    range.min = -1.0f;
    range.max = 8.0f;
    PushGlobal("range", range);
    // A null value pointer still pushes one value, nil, whatever the description; otherwise the
    // next line would have nothing to take.
    ScriptValues::PushValue(L, nullptr, MetaClassDescriptionStore<int>::Get());
    lua_setglobal(L, "none");
    const char* checks[] = {
        "i == 7 and math.floor(i) == i",
        "f == 2.5",
        "b == true",
        "s == 'text'",
        "v2.x == 1 and v2.y == 2 and v2.z == nil",
        "v3.x == 1 and v3.y == 2 and v3.z == 3",
        "c.r == 0.25 and c.g == 0.5 and c.b == 0.75 and c.a == 1",
        "p.r == 4 and p.yaw == 5 and p.pitch == 6",
        "range.min == -1 and range.max == 8",
        "none == nil",
    };
    for (const char* check : checks)
        EXPECT_TRUE(Check(check)) << check;
    int top = lua_gettop(L);
    // The answer is the stack index of the new table, not a count of results.
    EXPECT_EQ(ScriptValues::PushQuaternion(L, Quaternion(1.0f, 2.0f, 3.0f, 4.0f)), top + 1);
    lua_setglobal(L, "q");
    EXPECT_TRUE(Check("q.x == 1 and q.y == 2 and q.z == 3 and q.w == 4"));
}

TEST_F(ScriptValuesTest, TextValueModePushesText)
{
    // Must be set before the pushes, as the form is chosen when a value is pushed: the same 2.5f
    // that was a number above now arrives as '2.500000'.
    ScriptManager::sbValuesAsText = true;
    PushGlobal("i", 7);
    PushGlobal("f", 2.5f);
    PushGlobal("b", true);
    PushGlobal("v3", Vector3(1.0f, 2.0f, 3.0f));
    const char* checks[] = {"i == '7'", "f == '2.500000'", "b == 'true'", "type(v3) == 'string' and #v3 > 0"};
    for (const char* check : checks)
        EXPECT_TRUE(Check(check)) << check;
    // A Vector2 is pushed as nothing at all.
    int top = lua_gettop(L);
    // The 0 cannot be mistaken for a place on the stack, as Lua's indices start at 1.
    EXPECT_EQ(ScriptValues::PushVector2(L, Vector2(1.0f, 2.0f)), 0);
    Vector2 v(1.0f, 2.0f);
    ScriptValues::PushValue(L, &v, MetaClassDescriptionStore<Vector2>::Get());
    // Compared with the height taken before both calls, so it covers PushVector2 and PushValue
    // alike.
    EXPECT_EQ(lua_gettop(L), top);
    // Nor is a range.
    TRange<float> range;
    ScriptValues::PushValue(L, &range, MetaClassDescriptionStore<TRange<float>>::Get());
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ScriptValuesTest, SymbolsArePushedAsProxiesThatCompareBySymbol)
{
    PushGlobal("a", Symbol("walk"));
    // Differs from the first symbol only in case. The two compare equal below although they are
    // separate tables, so == works on the symbols and not on table identity.
    ScriptValues::PushSymbol(L, Symbol("WALK"));
    lua_setglobal(L, "b");
    PushGlobal("c", Symbol("run"));
    EXPECT_TRUE(Check("type(a) == 'table' and rawequal(a, b) == false"));
    EXPECT_TRUE(Check("a == b"));
    EXPECT_TRUE(Check("a ~= c"));
    // Left to the collector: dropping the tables ends the proxies.
    int live = ScriptObject::GetLiveCount();
    // The globals are the last references to the three tables, so they are cleared before the full
    // collection; the live count then drops by exactly 3.
    Run("a = nil b = nil c = nil collectgarbage('collect')");
    EXPECT_EQ(ScriptObject::GetLiveCount(), live - 3);
}

TEST_F(ScriptValuesTest, ContainersArePushedAsProxiesOfTheirInterface)
{
    DCArray<int> array;
    PushGlobal("list", array);
    ASSERT_TRUE(Check("type(list) == 'table'"));
    lua_getglobal(L, "list");
    ScriptObject* proxy = ScriptObject::FromTable(L, -1);
    // The pointer stays good after the pop because the global list still holds the table.
    lua_pop(L, 1);
    ASSERT_NE(proxy, nullptr);
    // The proxy refers to the array itself and not to a copy. The cast matters, as the interface
    // part of an object need not start at the object's own address.
    EXPECT_EQ(proxy->GetObject(), static_cast<ContainerInterface*>(&array));
    EXPECT_EQ(proxy->GetObjectDescription(), MetaClassDescriptionStore<ContainerInterface>::Get());
    EXPECT_TRUE(proxy->HasFlags(ScriptObject::eFlagReleased));
}

TEST_F(ScriptValuesTest, LineReferencesArePushedAsTheirTextAndAnimOrChoreAsItsResource)
{
    // The cache is local to this test, so it is gone before TearDown runs.
    ObjCacheMgr cache;
    cache.AddCachedObject<Chore>(String("walk.chore"), new Chore());
    // A line that is not found reads as the empty text: a string, never a
    // proxy of the value's address.
    PushGlobal("line", LanguageResProxy());
    PushGlobal("missing", LanguageResProxy(4711));
    EXPECT_TRUE(Check("line == ''"));
    EXPECT_TRUE(Check("missing == ''"));

    AnimOrChore walk;
    MetaClassDescription* chore = MetaClassDescriptionStore<Chore>::Get();
    // This name finds the chore cached above. The name gone.chore further down gets an entry with
    // no chore behind it, and so is pushed as nil, just like an AnimOrChore that was never set.
    walk.SetChore(Handle<Chore>(cache.FindOrAddCachedObject(String("walk.chore"), chore)));
    PushGlobal("walk", walk);
    PushGlobal("none", AnimOrChore());
    AnimOrChore unloadable;
    unloadable.SetChore(Handle<Chore>(cache.FindOrAddCachedObject(String("gone.chore"), chore)));
    PushGlobal("gone", unloadable);
    EXPECT_TRUE(Check("none == nil"));
    EXPECT_TRUE(Check("gone == nil"));
    lua_getglobal(L, "walk");
    ScriptObject* proxy = ScriptObject::FromTable(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(proxy, nullptr);
    // The proxy stands for the cache's entry for the resource, not for the Chore object.
    EXPECT_EQ(proxy->GetObject(), walk.mhChore.GetHandleObjectInfo());
    EXPECT_EQ(proxy->GetTypeName(), String("Handle<Chore>"));
    // Done here and not left to TearDown, because the walk proxy points into the cache, which is
    // destroyed on leaving this function.
    ScriptObject::DestroyAllScriptObjects();
}

// got = the key mode of argument 1.
int KeyMode(lua_State* L)
{
    // The reader takes a stack index, so it is called from a registered C function, where index 1
    // is the script's first argument.
    int mode = ScriptValues::GetParamKeyMode(L, 1);
    lua_pushinteger(L, mode);
    lua_setglobal(L, "got");
    return 0;
}

TEST_F(ScriptValuesTest, KeyModes)
{
    lua_register(L, "KeyMode", &KeyMode);
    // The mode is the number cut towards zero, plus 1: 3.9 becomes 3 and gives 4, -0.5 becomes 0
    // and gives 1. Only 0 to 3 are accepted, so 4 and -1 give 0. The text '2' is refused although
    // Lua could convert it.
    struct Case {
        const char* mArgument;
        int mMode;
    } cases[] = {{"0", 1}, {"3.9", 4}, {"-0.5", 1}, {"4", 0}, {"-1", 0}, {"'2'", 0}, {"nil", 0}};
    for (const Case& c : cases) {
        capture.Clear();
        Run(std::string("KeyMode(") + c.mArgument + ")");
        lua_getglobal(L, "got");
        EXPECT_EQ(lua_tointeger(L, -1), c.mMode) << c.mArgument;
        lua_pop(L, 1);
        // The same message is reported for a number out of range as for an argument of another
        // type, and once per call.
        EXPECT_EQ(capture.Count(" Key mode parameter is not a number!"), c.mMode == 0 ? 1 : 0) << c.mArgument;
    }
}

// got = "id name-matches-Symbol(argument text)".
int DlgId(lua_State* L)
{
    uint64_t id = 0;
    Symbol name;
    ScriptValues::GetParamDlgObjIDOrName(L, 1, id, name);
    char text[64];
    // The second figure only tells whether a name was set; it does not compare the name with the
    // argument.
    std::snprintf(text, sizeof(text), "%llu %d", static_cast<unsigned long long>(id), name == Symbol() ? 0 : 1);
    lua_pushstring(L, text);
    lua_setglobal(L, "got");
    return 0;
}

TEST_F(ScriptValuesTest, DialogIdsOrNames)
{
    lua_register(L, "DlgId", &DlgId);
    // 18446744073709551615 is the largest 64-bit value and is still read. One more overflows and
    // gives id 0 without falling back to a name. Without the blank after the colon the prefix does
    // not match, and the whole text counts as a name.
    struct Case {
        const char* mArgument;
        const char* mGot;
    } cases[] = {
        {"'dlg_id: 42'", "42 0"},
        {"'dlg_id: 18446744073709551615'", "18446744073709551615 0"},
        {"'dlg_id: 18446744073709551616'", "0 0"},
        {"'dlg_id:42'", "0 1"},
        {"'intro'", "0 1"},
    };
    for (const Case& c : cases) {
        Run(std::string("DlgId(") + c.mArgument + ")");
        lua_getglobal(L, "got");
        EXPECT_STREQ(lua_tostring(L, -1), c.mGot) << c.mArgument;
        lua_pop(L, 1);
    }
    ScriptValues::PushDlgObjID(L, 42);
    // This is the form the reader above takes, blank included, so a pushed id can be handed back.
    EXPECT_STREQ(lua_tostring(L, -1), "dlg_id: 42");
    lua_pop(L, 1);
}

// got = "r yaw pitch" of argument 1 read over (7, 7, 7).
int ReadPolar(lua_State* L)
{
    // The sevens show whether the reader wrote at all: they survive only when it leaves the value
    // alone.
    Polar p(7.0f, 7.0f, 7.0f);
    ScriptValues::GetParamPolar(L, 1, p);
    char text[64];
    std::snprintf(text, sizeof(text), "%g %g %g", p.mR, p.mTheta, p.mPhi);
    lua_pushstring(L, text);
    lua_setglobal(L, "got");
    return 0;
}

// got = "min max" of argument 1 read over (7, 7).
int ReadRange(lua_State* L)
{
    TRange<float> range;
    range.min = 7.0f;
    range.max = 7.0f;
    ScriptValues::GetParamRange(L, 1, range);
    char text[64];
    std::snprintf(text, sizeof(text), "%g %g", range.min, range.max);
    lua_pushstring(L, text);
    lua_setglobal(L, "got");
    return 0;
}

TEST_F(ScriptValuesTest, RangeTables)
{
    lua_register(L, "ReadRange", &ReadRange);
    // A field missing from a table is read as 0 and does not keep the earlier 7, as {max = 2}
    // shows. An argument that is no table leaves both ends alone and is reported.
    struct Case {
        const char* mArgument;
        const char* mGot;
        bool mReported;
    } cases[] = {
        {"{min = 1, max = 2}", "1 2", false},
        {"{max = 2}", "0 2", false},
        {"'1 2'", "7 7", true},
        {"nil", "7 7", true},
    };
    for (const Case& c : cases) {
        capture.Clear();
        Run(std::string("ReadRange(") + c.mArgument + ")");
        lua_getglobal(L, "got");
        EXPECT_STREQ(lua_tostring(L, -1), c.mGot) << c.mArgument;
        lua_pop(L, 1);
        const CapturedLine* line = capture.Find(" Range parameter is not a lua table!");
        EXPECT_EQ(line != nullptr, c.mReported) << c.mArgument;
        if (line != nullptr) {
            EXPECT_EQ(line->mChannel, "ScriptError");
        }
    }
}

// got = "id|null name-set" of the dialog-graph reader over the defaults.
int GraphDlgId(lua_State* L)
{
    DlgObjID id;
    Symbol name;
    ScriptDlgSupport::GetParamDlgObjID(L, 1, id, name);
    char text[64];
    // A null id is written as a word, so it cannot be confused with an id whose value is 0.
    if (id.IsNull())
        std::snprintf(text, sizeof(text), "null %d", name == Symbol() ? 0 : 1);
    else
        std::snprintf(text, sizeof(text), "%llu %d", static_cast<unsigned long long>(id.GetValue()),
                      name == Symbol() ? 0 : 1);
    lua_pushstring(L, text);
    lua_setglobal(L, "got");
    return 0;
}

// The dialog-graph functions' reader differs from the host's: every
// "dlg_id: " goes, and a number is no reference at all.
TEST_F(ScriptValuesTest, DialogGraphIdsOrNames)
{
    lua_register(L, "GraphDlgId", &GraphDlgId);
    // With 'dlg_id: dlg_id: 7' both prefixes are removed and 7 is left. Without the blank nothing
    // is removed and the text becomes a name. The number 42 and nil set neither id nor name.
    struct Case {
        const char* mArgument;
        const char* mGot;
    } cases[] = {
        {"'dlg_id: 42'", "42 0"},
        {"'dlg_id: dlg_id: 7'", "7 0"},
        {"'dlg_id:42'", "null 1"},
        {"'intro'", "null 1"},
        {"42", "null 0"},
        {"nil", "null 0"},
    };
    for (const Case& c : cases) {
        Run(std::string("GraphDlgId(") + c.mArgument + ")");
        lua_getglobal(L, "got");
        EXPECT_STREQ(lua_tostring(L, -1), c.mGot) << c.mArgument;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptValuesTest, PolarTables)
{
    lua_register(L, "ReadPolar", &ReadPolar);
    Run("ReadPolar({r = 1, yaw = 2, pitch = 3})");
    lua_getglobal(L, "got");
    EXPECT_STREQ(lua_tostring(L, -1), "1 2 3");
    lua_pop(L, 1);
    // The text holds three numbers but is not parsed: the reader wants a table, reports anything
    // else and leaves the sevens in place.
    Run("ReadPolar('1 2 3')");
    lua_getglobal(L, "got");
    EXPECT_STREQ(lua_tostring(L, -1), "7 7 7");
    lua_pop(L, 1);
    const CapturedLine* line = capture.Find(" Polar parameter is not a lua table!");
    // Has to be an ASSERT, since the next line reads through the pointer.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "ScriptError");
}

} // namespace
