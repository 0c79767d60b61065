// Script object proxies: one table per proxy, the lists, the collector's end
// of a released proxy, and typed arguments that refuse the wrong kind.
#include "core/Vector.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDescribe.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

namespace {

// Drives script proxies through a real Lua state that the fixture starts before and shuts down
// after each test. The lifetime tests create proxies, push their tables and then check the lists,
// the object map, the live count and the reference counts as release, deletion and collection take
// effect. The argument tests go the other way: a small C function converts argument 1 and leaves
// its result in the global "got", and the test compares that and the captured console lines with a
// table of cases. Stack heights matter throughout, because a table left on the stack keeps its
// proxy's script side alive.
class ScriptObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        // A fatal failure here makes gtest skip the test body, so the tests use L without checking
        // it; TearDown still runs.
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        // Comes while the state still exists. Tests such as SymbolProxiesCompareBySymbol never
        // delete their proxies and rely on this sweep.
        ScriptObject::DestroyAllScriptObjects();
        ScriptManager::Shutdown();
    }
    // Compiles and runs a chunk that takes and returns nothing, so scripts hand results back
    // through globals. The ASSERTs return from Run only: a failing chunk fails the test, but the
    // caller carries on with its next line.
    void Run(const char* text)
    {
        ASSERT_EQ(luaL_loadstring(L, text), 0) << text;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Pushes with true, which keeps the proxy from going to the collector right after the push,
    // even for a type marked for that. lua_setglobal pops the table, so the stack ends as it was.
    void SetGlobal(const char* name, ScriptObject* proxy)
    {
        proxy->Push(L, true);
        lua_setglobal(L, name);
    }

    // As a member it exists before SetUp starts the state and outlasts the Shutdown in TearDown.
    ConsoleCaptureBase capture;
    lua_State* L = nullptr;
};

TEST_F(ScriptObjectTest, OneTablePerProxyAndNothingLeftOnTheMainStateByACoroutine)
{
    auto* proxy = new ScriptObject;
    int top = lua_gettop(L);
    proxy->Push(L, false);
    proxy->Push(L, false);
    // A raw comparison ignores metamethods, so it holds only if both pushes gave the very same
    // table.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, top);

    lua_State* co = lua_newthread(L);
    // Taken after lua_newthread, whose thread value stays on the main stack and keeps the
    // coroutine from being collected. The height to preserve therefore includes it.
    int mainTop = lua_gettop(L);
    // The coroutine starts with an empty stack, so its first table sits at index 1.
    EXPECT_EQ(proxy->Push(co, false), 1);
    EXPECT_EQ(lua_gettop(L), mainTop);
    EXPECT_EQ(ScriptObject::FromTable(co, -1), proxy);
    lua_settop(L, top);
    delete proxy;
}

TEST_F(ScriptObjectTest, TableHoldsTheFullAddress)
{
    auto* proxy = new ScriptObject;
    proxy->Push(L, true);
    lua_getfield(L, -1, "__ScriptObject");
    // LUA_TUSERDATA means a full userdata, not a light one. Its block is one pointer long, 8 bytes
    // on a 64-bit build, and lua_touserdata gives the block's address, hence the extra dereference
    // below.
    ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_EQ(lua_objlen(L, -1), sizeof(void*));
    EXPECT_EQ(*static_cast<ScriptObject**>(lua_touserdata(L, -1)), proxy);
    lua_pop(L, 2);
    EXPECT_TRUE(proxy->HasUserData());
    delete proxy;
}

TEST_F(ScriptObjectTest, ListsFollowStateAndRelease)
{
    auto* proxy = new ScriptObject;
    // Masking leaves only the list bits, so equality with a single flag proves that the proxy is
    // in that list and in no other.
    const uint32_t listFlags = ScriptObject::eFlagListMask;
    EXPECT_EQ(proxy->GetFlags() & listFlags, uint32_t(ScriptObject::eFlagInObjectList));
    EXPECT_EQ(ScriptObject::GetObjectList().GetTail(), proxy);

    proxy->SetState(ScriptObject::eStateSleepingThread);
    EXPECT_EQ(proxy->GetFlags() & listFlags, uint32_t(ScriptObject::eFlagInThreadList));
    // A Symbol proxy stays in the list it is in.
    proxy->SetState(ScriptObject::eStateSymbol);
    EXPECT_EQ(proxy->GetFlags() & listFlags, uint32_t(ScriptObject::eFlagInThreadList));
    proxy->SetState(ScriptObject::eStateTexture);
    EXPECT_EQ(proxy->GetFlags() & listFlags, uint32_t(ScriptObject::eFlagInObjectList));

    // Gives the proxy a table first, so that the -1 checked below stands for a reference Release
    // really dropped.
    proxy->Push(L, true);
    lua_pop(L, 1);
    proxy->Release(L, false);
    EXPECT_EQ(proxy->GetFlags() & listFlags, uint32_t(ScriptObject::eFlagInReleasedList));
    EXPECT_EQ(proxy->GetTableRef(), -1);
    int released = ScriptObject::GetReleasedList().GetCount();
    // A second Release must change nothing: the flags and the length of the released list are
    // compared with the values saved here.
    uint32_t flags = proxy->GetFlags();
    proxy->Release(L, false);
    EXPECT_EQ(proxy->GetFlags(), flags);
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), released);
    delete proxy;
}

TEST_F(ScriptObjectTest, TypesMarkedForReleaseGoToTheCollectorOnPushUnlessKept)
{
    // A bare description carrying only the release-after-push flag.
    static MetaClassDescription sDescription{};
    sDescription.mFlags = ScriptObject::kMetaFlagReleaseAfterPush;
    // Only the two distinct addresses matter, since the map finds a proxy by its object's address.
    int objects[2] = {};
    auto* kept = new ScriptObject;
    auto* released = new ScriptObject;
    kept->SetObject(&objects[0], &sDescription);
    released->SetObject(&objects[1], &sDescription);
    int top = lua_gettop(L);
    kept->Push(L, true);
    released->Push(L, false);
    EXPECT_FALSE(kept->HasFlags(ScriptObject::eFlagReleased));
    EXPECT_TRUE(released->HasFlags(ScriptObject::eFlagInReleasedList));
    EXPECT_FALSE(ScriptObject::FindProxy(&objects[1])) << "a released proxy leaves the map";
    EXPECT_EQ(ScriptObject::FromTable(L, -1), released) << "the pushed table still leads to it";
    // Counted while the stack still holds the released proxy's table, so the collector cannot have
    // ended it yet. Clearing the stack drops that last reference, and the full collection then
    // lowers the count by exactly one.
    int live = ScriptObject::GetLiveCount();
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), live - 1);
    // Only the kept proxy is deleted here; the collector has already ended the other, and deleting
    // it again would be a double delete.
    delete kept;
}

TEST_F(ScriptObjectTest, ReleasedProxyEndsWithItsLastScriptReference)
{
    auto* proxy = new ScriptObject;
    SetGlobal("p", proxy);
    proxy->Release(L, false);
    // The release has already happened, so from here the global p alone keeps the proxy alive. The
    // first collection must leave the count as it is, and the one after p is cleared must lower it
    // by one. No delete follows, because the collector has done it.
    int live = ScriptObject::GetLiveCount();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), live) << "still referenced by the script";
    Run("p = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), live - 1);
}

TEST_F(ScriptObjectTest, ProxyDeletedBeforeCollectionIsNotReachedByTheCollector)
{
    auto* proxy = new ScriptObject;
    SetGlobal("p", proxy);
    proxy->Release(L, false);
    // The global p still holds the table, so the proxy goes first and the collector meets the
    // table later. ThreadKill shows that a lookup through such a table is reported and does not
    // reach the deleted proxy.
    delete proxy;
    // The script's table now holds a datum that names no proxy.
    Run("ThreadKill(p) p = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(capture.Has("(no script object)"));
}

TEST_F(ScriptObjectTest, BindingKeepsTheObjectToProxyMap)
{
    int object = 0;
    auto* proxy = new ScriptObject;
    proxy->SetObject(&object, MetaClassDescriptionStore<PropertySet>::Get());
    EXPECT_EQ(ScriptObject::FindProxy(&object).Get(), proxy);
    EXPECT_EQ(proxy->GetRefCount(), 0) << "the temporary Ptr gave its count back";
    // A proxy leaves the map in two ways, and both are checked: by being unbound here, and by
    // being deleted while bound at the end.
    proxy->SetObject(nullptr, nullptr);
    EXPECT_FALSE(ScriptObject::FindProxy(&object));
    proxy->SetObject(&object, MetaClassDescriptionStore<PropertySet>::Get());
    delete proxy;
    EXPECT_FALSE(ScriptObject::FindProxy(&object));
}

TEST_F(ScriptObjectTest, HandleProxyIsFoundAgainAndLocksItsRecord)
{
    Ptr<HandleObjectInfo> record =
        HandleObjectInfo::Create(String("b.prop"), MetaClassDescriptionStore<PropertySet>::Get(), nullptr);
    HandleBase handle(record);
    // Read after the handle was made, so the baseline includes whatever the handle itself counts
    // and the later difference belongs to the proxy alone.
    int32_t count = record->GetHandleCount();
    int top = lua_gettop(L);
    // The answer is the stack index of the pushed table: top + 1, then top + 2. Both slots hold
    // one table because the second call finds the first proxy, which is also why the count below
    // rises by one and not by two.
    EXPECT_EQ(ScriptObject::PushHandleProxy(L, handle, ScriptObject::eStatePropertySet), top + 1);
    EXPECT_EQ(ScriptObject::PushHandleProxy(L, handle, ScriptObject::eStatePropertySet), top + 2);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    ScriptObject* proxy = ScriptObject::FromTable(L, -1);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetState(), ScriptObject::eStatePropertySet);
    EXPECT_EQ(record->GetHandleCount(), count + 1) << "a bound record is locked by its proxy";
    lua_settop(L, top);
    delete proxy;
    EXPECT_EQ(record->GetHandleCount(), count);
    // An empty handle answers 0, which is never a valid stack index.
    EXPECT_EQ(ScriptObject::PushHandleProxy(L, HandleBase(), ScriptObject::eStatePropertySet), 0);
}

TEST_F(ScriptObjectTest, ShutdownDeletesEveryProxyOfTheState)
{
    auto* bound = new ScriptObject;
    bound->Push(L, true);
    lua_pop(L, 1);
    ASSERT_FALSE(ScriptObject::GetObjectList().IsEmpty());
    // Shuts down early to see what becomes of a proxy nobody deleted. The test must not delete it
    // afterwards, since Shutdown has done so.
    ScriptManager::Shutdown();
    EXPECT_TRUE(ScriptObject::GetObjectList().IsEmpty());
    EXPECT_TRUE(ScriptObject::GetReleasedList().IsEmpty());
    // Starts a new state so that TearDown has one to end, and L is read again because the old
    // pointer died with the old state.
    ScriptManager::Initialize();
    L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
}

TEST_F(ScriptObjectTest, SymbolProxiesCompareBySymbol)
{
    auto* a = new ScriptObject;
    auto* b = new ScriptObject;
    auto* c = new ScriptObject;
    a->SetSymbol(Symbol("walk"));
    b->SetSymbol(Symbol("WALK"));
    c->SetSymbol(Symbol("run"));
    EXPECT_EQ(a->GetTypeName(), String("Symbol"));
    SetGlobal("a", a);
    SetGlobal("b", b);
    SetGlobal("c", c);
    // The proxies have separate tables, so a == b can only be true through a metamethod that
    // compares the symbols. "walk" and "WALK" make the same Symbol, "run" a different one.
    Run("same = (a == b) different = (a == c)");
    lua_getglobal(L, "same");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "different");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 2);
}

// Reads argument 1 as a Symbol and stores whether it is Symbol("walk").
int CheckSymbol(lua_State* L)
{
    Symbol symbol = ScriptArguments::GetParamSymbol(L, 1);
    // The argument is converted before the stack is cleared. The result goes into a global because
    // Run discards results.
    lua_settop(L, 0);
    lua_pushboolean(L, symbol == Symbol("walk"));
    lua_setglobal(L, "got");
    return 0;
}

TEST_F(ScriptObjectTest, SymbolArguments)
{
    lua_register(L, "CheckSymbol", &CheckSymbol);
    auto* proxy = new ScriptObject;
    proxy->SetSymbol(Symbol("walk"));
    SetGlobal("walkSymbol", proxy);
    // Text matches whatever its case, and a number is accepted as a symbol without a report. Nil,
    // a missing argument and a plain table each give a report of their own.
    struct Case {
        const char* mCall;
        bool mGot;
        const char* mReport; // null: none
    } cases[] = {
        {"CheckSymbol('Walk')", true, nullptr},
        {"CheckSymbol(walkSymbol)", true, nullptr},
        {"CheckSymbol(12)", false, nullptr},
        {"CheckSymbol(nil)", false, ":Invalid Symbol"},
        {"CheckSymbol()", false, "(no table)"},
        {"CheckSymbol({})", false, "(no script object)"},
    };
    for (const Case& c : cases) {
        capture.Clear();
        Run(c.mCall);
        lua_getglobal(L, "got");
        EXPECT_EQ(lua_toboolean(L, -1) != 0, c.mGot) << c.mCall;
        lua_pop(L, 1);
        if (c.mReport != nullptr) {
            const CapturedLine* line = capture.Find(c.mReport);
            // Fatal, because the next line reads through the pointer.
            ASSERT_NE(line, nullptr) << c.mCall;
            EXPECT_EQ(line->mChannel, "ScriptError");
        } else {
            EXPECT_EQ(capture.Count(""), 0) << c.mCall;
        }
    }
}

// Reads argument 1 into a Vector3 that starts at (7, 7, 7) and stores it as
// the text "x y z".
int CheckVector3(lua_State* L)
{
    // The odd start value tells an untouched vector, "7 7 7", from one whose missing fields were
    // read as 0.
    Vector3 v(7.0f, 7.0f, 7.0f);
    ScriptArguments::GetParamVector3(L, 1, v);
    lua_settop(L, 0);
    // Large enough: %g writes a float in at most 12 characters, as in -1.17549e-38, so three of
    // them with two spaces and the terminator need 39.
    char text[64];
    std::snprintf(text, sizeof(text), "%g %g %g", v.x, v.y, v.z);
    lua_pushstring(L, text);
    lua_setglobal(L, "got");
    return 0;
}

TEST_F(ScriptObjectTest, Vector3Arguments)
{
    lua_register(L, "CheckVector3", &CheckVector3);
    // Any table overwrites the whole vector, so {x = 1} gives "1 0 0". The __index that would
    // raise an error must not disturb the read. Anything that is no table leaves the vector alone
    // and is reported.
    struct Case {
        const char* mCall;
        const char* mGot;
        bool mReported;
    } cases[] = {
        {"CheckVector3({x = 1, y = 2, z = 3})", "1 2 3", false},
        {"CheckVector3({x = 1})", "1 0 0", false},
        {"CheckVector3(setmetatable({}, {__index = function() return nil + 1 end}))", "0 0 0", false},
        {"CheckVector3(true)", "7 7 7", true},
        {"CheckVector3()", "7 7 7", true},
    };
    for (const Case& c : cases) {
        capture.Clear();
        Run(c.mCall);
        lua_getglobal(L, "got");
        EXPECT_STREQ(lua_tostring(L, -1), c.mGot) << c.mCall;
        lua_pop(L, 1);
        EXPECT_EQ(capture.Has(" Vector3 parameter is not a string or lua table!"), c.mReported) << c.mCall;
    }
}

// Stores the name of the property-set record argument 1 names, or "".
int NamePropertySetHandle(lua_State* L)
{
    Handle<PropertySet> handle = ScriptArguments::GetParamPropertySetHandle(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, handle.IsEmpty() ? "" : handle.GetObjectName().c_str());
    lua_setglobal(L, "got");
    return 0;
}

TEST_F(ScriptObjectTest, ResourceNamesTakeTheTypesExtension)
{
    // A local, so it is gone before TearDown ends the script state.
    ObjCacheMgr cache;
    lua_register(L, "NamePropertySetHandle", &NamePropertySetHandle);
    // Names come out in lower case, and an extension is added or replaced: 'Hero' and 'Hero.txt'
    // both become "hero.prop". The number 12 is turned into text first.
    struct Case {
        const char* mCall;
        const char* mName;
    } cases[] = {
        {"NamePropertySetHandle('Hero.prop')", "hero.prop"},
        {"NamePropertySetHandle('Hero')", "hero.prop"},
        {"NamePropertySetHandle('Hero.txt')", "hero.prop"},
        {"NamePropertySetHandle(12)", "12.prop"},
    };
    for (const Case& c : cases) {
        Run(c.mCall);
        lua_getglobal(L, "got");
        EXPECT_STREQ(lua_tostring(L, -1), c.mName) << c.mCall;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptObjectTest, TypeNames)
{
    Ptr<HandleObjectInfo> record =
        HandleObjectInfo::Create(String("a.prop"), MetaClassDescriptionStore<PropertySet>::Get(), nullptr);
    struct Case {
        int32_t mState;
        bool mBindRecord;
        const char* mName;
    } cases[] = {
        {ScriptObject::eStateSleepingThread, false, "SleepingThread"},
        {ScriptObject::eStateExecutingThread, false, "ExecutingThread"},
        {ScriptObject::eStateDeadThread, false, "DeadThread"},
        {ScriptObject::eStateSymbol, false, "Symbol"},
        {ScriptObject::eStateObject, false, ""},
        {ScriptObject::eStatePropertySet, true, "Handle<PropertySet>"},
    };
    for (const Case& c : cases) {
        ScriptObject proxy;
        if (c.mBindRecord)
            proxy.SetObject(record.Get(), MetaClassDescriptionStore<HandleObjectInfo>::Get());
        // Set after the binding, so the state under test is the one the name is taken from.
        proxy.SetState(c.mState);
        EXPECT_EQ(std::string(proxy.GetTypeName().c_str()), c.mName) << c.mState;
        proxy.SetObject(nullptr, nullptr);
    }
}

// A C function that reads argument 1 as a property-set handle and stores
// whether it got one in the global "got".
int CheckPropertySetHandle(lua_State* L)
{
    Handle<PropertySet> handle = ScriptArguments::GetParamPropertySetHandle(L, 1);
    lua_settop(L, 0);
    // Nil and a refused proxy both give an empty handle; only the captured report tells them
    // apart.
    lua_pushboolean(L, !handle.IsEmpty());
    lua_setglobal(L, "got");
    return 0;
}

// The same for a resource of any type.
int CheckAnyHandle(lua_State* L)
{
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, record != nullptr);
    lua_setglobal(L, "got");
    return 0;
}

TEST_F(ScriptObjectTest, HandleArgumentRefusesProxiesOfOtherKinds)
{
    lua_register(L, "CheckPropertySetHandle", &CheckPropertySetHandle);
    lua_register(L, "CheckAnyHandle", &CheckAnyHandle);
    Ptr<HandleObjectInfo> props =
        HandleObjectInfo::Create(String("a.prop"), MetaClassDescriptionStore<PropertySet>::Get(), nullptr);
    Ptr<HandleObjectInfo> other =
        HandleObjectInfo::Create(String("a.txt"), MetaClassDescriptionStore<String>::Get(), nullptr);
    String plainObject("not a record");

    ScriptObject propsProxy, otherProxy, plainProxy;
    propsProxy.SetObject(props.Get(), MetaClassDescriptionStore<HandleObjectInfo>::Get());
    otherProxy.SetObject(other.Get(), MetaClassDescriptionStore<HandleObjectInfo>::Get());
    // An object that is no cache record must never be read as one.
    plainProxy.SetObject(&plainObject, MetaClassDescriptionStore<PropertySet>::Get());
    // These proxies are locals, so the collector must never get to delete them; SetGlobal's
    // keeping push sees to that.
    SetGlobal("props", &propsProxy);
    SetGlobal("other", &otherProxy);
    SetGlobal("plain", &plainProxy);

    // "other" is a real record of another type, so only the typed reader refuses it. "plain" is
    // refused by both, although its description says PropertySet.
    struct Case {
        const char* mFunction;
        const char* mArgument;
        bool mGot;
        bool mReported;
    } cases[] = {
        {"CheckPropertySetHandle", "props", true, false},
        {"CheckPropertySetHandle", "other", false, true},
        {"CheckPropertySetHandle", "plain", false, true},
        {"CheckPropertySetHandle", "nil", false, false},
        {"CheckAnyHandle", "props", true, false},
        {"CheckAnyHandle", "other", true, false},
        {"CheckAnyHandle", "plain", false, true},
    };
    for (const Case& c : cases) {
        capture.Clear();
        std::string text =
            std::string("ThreadStart(function()\n") + c.mFunction + "(" + c.mArgument + ") end)";
        Run(text.c_str());
        lua_getglobal(L, "got");
        EXPECT_EQ(lua_toboolean(L, -1) != 0, c.mGot) << c.mArgument;
        lua_pop(L, 1);
        const CapturedLine* line = capture.Find(": ScriptObject is not of requested type.");
        EXPECT_EQ(line != nullptr, c.mReported) << c.mArgument;
        if (line != nullptr) {
            EXPECT_EQ(line->mChannel, "ScriptError");
            EXPECT_NE(line->mText.find(":2: ScriptObject"), std::string::npos) << line->mText;
        }
    }
    // Unbinds before the locals end. The proxies themselves end with this function, ahead of the
    // sweep in TearDown.
    propsProxy.SetObject(nullptr, nullptr);
    otherProxy.SetObject(nullptr, nullptr);
    plainProxy.SetObject(nullptr, nullptr);
}

} // namespace
