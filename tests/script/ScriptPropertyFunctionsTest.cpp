// The property module as scripts use it: sets named by resource name, key
// values with conversion, key and parent management, key callbacks delivered
// by the update pass, and the messages of bad calls (never a Lua error).
#include "core/DCArray.h"
#include "core/Vector.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSysTestUtil.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using ScriptTest::AddKey;

// Gives each test a new pair of cached sets that scripts reach by name, "hero" for "hero.prop".
// The tests' counts rest on what SetUp puts in: five keys of its own in the child, two in the
// parent, and "shared" in both with different values.
class ScriptPropertyFunctionsTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a half-built state.
        if (HasFatalFailure())
            return;

        // "base.prop" is the parent of "hero.prop".
        mpBase = new PropertySet;
        mBase = Handle<PropertySet>(mCache->AddCachedObject(String("base.prop"), mpBase));
        AddKey(*mpBase, "inherited", 11);
        // Also a key of the child, where it is 2. The overlap is what separates distinct keys from
        // keys summed per set, and what the RemoveGlobal modes act on.
        AddKey(*mpBase, "shared", 1);
        mpSet = new PropertySet;
        mSet = Handle<PropertySet>(mCache->AddCachedObject(String("hero.prop"), mpSet));
        AddKey(*mpSet, "count", 5);
        AddKey(*mpSet, "speed", 1.5f);
        AddKey(*mpSet, "label", String("none"));
        AddKey(*mpSet, "pos", Vector3(0.0f, 0.0f, 0.0f));
        AddKey(*mpSet, "shared", 2);
        mpSet->AddParent(mBase, false);
        // Runs the pass over the set-up changes now, so that the first UpdateAll in a test deals
        // with the test's own writes.
        PropertySet::UpdateAll();
        capture.Clear();
    }
    // The handles are members and would otherwise live until the fixture object is destroyed,
    // which googletest does after TearDown.
    void ReleaseHandles() override
    {
        mSet.Clear();
        mBase.Clear();
    }

    // Borrowed pointers for checking a set directly, without going through Lua. The fixture never
    // deletes them; the objects were handed to the cache in SetUp.
    PropertySet* mpBase = nullptr;
    PropertySet* mpSet = nullptr;
    Handle<PropertySet> mBase;
    Handle<PropertySet> mSet;
};

TEST_F(ScriptPropertyFunctionsTest, EveryFunctionIsInstalledInAFreshState)
{
    for (const char* name :
         {"PropertyGet", "PropertySet", "PropertyCreate", "PropertyRemove", "PropertyExists", "PropertyGetKeyType",
          "PropertyKeys", "PropertyGetKeys", "PropertyNumKeys", "PropertyClearKeys", "PropertyAddGlobal",
          "PropertyHasGlobal", "PropertyRemoveGlobal", "PropertyClearGlobals", "PropertyGetGlobals",
          "PropertyIsLocal", "PropertyMakeLocal", "PropertyGetKeyPropertySet", "PropertyGetValuePropertySet",
          "PropertyImportKeyValues", "PropertyImportLocalKeyValues", "PropertyAddKeyCallback",
          "PropertyHasKeyCallback", "PropertyRemoveKeyCallback", "PropertyAddMultiKeyCallback",
          "PropertyRemoveMultiKeyCallback", "PropertyClearKeyCallbacks", "PropertySetModified",
          "PropertyDontSaveInSaveGames"}) {
        lua_getglobal(L, name);
        // lua_iscfunction is false for nil and for functions written in Lua, so a missing name and
        // a script-side replacement both fail here.
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptPropertyFunctionsTest, BadCallsNeverRaise)
{
    // Every function with no arguments, and with a set that does not exist.
    Run("for name, f in pairs(_G) do\n"
        "  if type(f) == 'function' and string.find(name, '^Property') then\n"
        "    f() f('nothing_here', 'key', 1, 2) f({}, {}, {}) end\n"
        "end");
    // The result for an unknown set depends on the question: a value or a count gives nil,
    // existence gives false. A nil count is thus distinct from the 0 of an empty set.
    EXPECT_EQ(Eval("PropertyGet('nothing_here', 'count')"), "nil");
    EXPECT_EQ(Eval("PropertyExists('nothing_here', 'count')"), "false");
    EXPECT_EQ(Eval("PropertyNumKeys('nothing_here')"), "nil");
}

// The rows run in order on one set and build on each other: the row that assigns nil expects the 7
// left by the row before it. Keep the order when adding rows.
TEST_F(ScriptPropertyFunctionsTest, ValuesConvertToTheKeyType)
{
    struct Case {
        const char* statement;
        const char* readBack;
        const char* expected;
    } cases[] = {
        {"PropertySet('hero', 'count', 2.9)", "PropertyGet('hero', 'count')", "2"},
        {"PropertySet('hero.other', 'count', '7')", "PropertyGet('hero.prop', 'count')", "7"},
        {"PropertySet('hero', 'count', nil)", "PropertyGet('hero', 'count')", "7"},
        {"PropertySet('hero', 'speed', 3)", "PropertyGet('hero', 'speed')", "3"},
        {"PropertySet('hero', 'label', 'done')", "PropertyGet('hero', 'label')", "done"},
        {"PropertySet('hero', 'pos', {x = 1, y = 2, z = 3})", "PropertyGet('hero', 'pos').y", "2"},
        {"PropertySet('hero', 'label', true)", "PropertyGet('hero', 'label')", "true"},
    };
    for (const Case& c : cases) {
        Run(c.statement);
        EXPECT_EQ(Eval(c.readBack), c.expected) << c.statement;
    }
    // Bit 0x100 is raised on a set when a script writes to it; MakeLocalCopiesOnceAndFlagsTheSet
    // follows the same bit through its other cases.
    EXPECT_TRUE(mpSet->mPropertyFlags.Has(0x100));
}

TEST_F(ScriptPropertyFunctionsTest, CreateNeedsAKnownTypeName)
{
    // Writing to an absent key must not create it. The true passed to ExistKey searches the
    // parents as well, so the key is shown to be in neither set.
    Run("PropertySet('hero', 'fresh', 1)");
    EXPECT_FALSE(mpSet->ExistKey(Symbol("fresh"), true));

    Run("PropertyCreate('hero', 'fresh', 'NoSuchType', 3)");
    EXPECT_FALSE(mpSet->ExistKey(Symbol("fresh"), true));
    const CapturedLine* line = capture.Find("Type name \"NoSuchType\" is invalid.");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "ScriptError");

    // The initial value goes through the same conversion as a write, so 3.7 is cut to 3 for an int
    // key.
    Run("PropertyCreate('hero', 'fresh', 'int', 3.7)");
    EXPECT_EQ(Eval("PropertyGet('hero', 'fresh')"), "3");
    // The two types are compared inside Lua, so the test does not depend on the form in which
    // PropertyGetKeyType returns a type.
    EXPECT_EQ(Eval("PropertyGetKeyType('hero', 'fresh') == PropertyGetKeyType('hero', 'count')"), "true");
    Run("PropertyRemove('hero', 'fresh')");
    EXPECT_EQ(Eval("PropertyExists('hero', 'fresh')"), "false");
}

TEST_F(ScriptPropertyFunctionsTest, KeysAndParents)
{
    // Both list functions give distinct names across the set and its parent: count, speed, label,
    // pos, shared and inherited make 6, with "shared" listed once.
    EXPECT_EQ(Eval("#PropertyKeys('hero')"), "6");
    EXPECT_EQ(Eval("#PropertyGetKeys('hero')"), "6");
    // Without the second argument only the set's own 5 keys count. With true the parent's 2 are
    // added, giving 7, because "shared" is counted in both sets.
    EXPECT_EQ(Eval("PropertyNumKeys('hero')"), "5");
    EXPECT_EQ(Eval("PropertyNumKeys('hero', true)"), "7") << "a key counts once per set that holds it";
    // The third argument limits the search to the set itself; when it is left out, parents are
    // searched too.
    EXPECT_EQ(Eval("PropertyExists('hero', 'inherited', false)"), "false");
    EXPECT_EQ(Eval("PropertyExists('hero', 'inherited')"), "true");
    EXPECT_EQ(Eval("PropertyHasGlobal('hero', 'base')"), "true");
    EXPECT_EQ(Eval("#PropertyGetGlobals('hero')"), "1");
    EXPECT_EQ(Eval("PropertyIsLocal('hero', 'inherited')"), "false");

    Run("keys = PropertyKeys('missing_set')");
    EXPECT_EQ(Eval("keys"), "nil");
    EXPECT_EQ(capture.Count("Property object is nil."), 1);
    Run("keys = PropertyGetKeys('missing_set')");
    // The capture is not cleared between the two calls, so a count still at 1 means the second
    // call added no message.
    EXPECT_EQ(capture.Count("Property object is nil."), 1) << "PropertyGetKeys is silent";
}

TEST_F(ScriptPropertyFunctionsTest, MakeLocalCopiesOnceAndFlagsTheSet)
{
    // The first call copies the parent's key into the child, returns true and raises the flag. The
    // flag is then lowered by hand, so that the second call, which finds an own key, can be seen
    // to leave it alone.
    EXPECT_EQ(Eval("PropertyMakeLocal('hero', 'inherited')"), "true");
    EXPECT_TRUE(mpSet->ExistKey(Symbol("inherited"), false));
    EXPECT_TRUE(mpSet->mPropertyFlags.Has(0x100));
    mpSet->mPropertyFlags.Clear(0x100);
    EXPECT_EQ(Eval("PropertyMakeLocal('hero', 'inherited')"), "false");
    EXPECT_FALSE(mpSet->mPropertyFlags.Has(0x100));
    // A key held by neither set still gives true and raises the flag, so a true result does not
    // prove that the key now exists.
    EXPECT_EQ(Eval("PropertyMakeLocal('hero', 'nowhere')"), "true");
    EXPECT_TRUE(mpSet->mPropertyFlags.Has(0x100));

    // The flag is up at this point. The call must lower it and also keep it down, which the write
    // that follows checks.
    Run("PropertyDontSaveInSaveGames('hero')");
    EXPECT_FALSE(mpSet->mPropertyFlags.Has(0x100));
    Run("PropertySet('hero', 'count', 1)");
    EXPECT_FALSE(mpSet->mPropertyFlags.Has(0x100));
}

TEST_F(ScriptPropertyFunctionsTest, RemoveGlobalModes)
{
    struct Case {
        const char* call;
        bool keepsOwnCopy;
    } cases[] = {
        {"PropertyRemoveGlobal('hero', 'base', 1)", true},
        {"PropertyRemoveGlobal('hero', 'base', 2)", false},
        {"PropertyRemoveGlobal('hero', 'base')", false},
    };
    // Each pass restores the starting state first, since the pass before it took the parent away
    // and may have taken the child's "shared" too.
    for (const Case& c : cases) {
        Run("PropertyAddGlobal('hero', 'base')");
        int32_t two = 2;
        // Without this the last row would find no own "shared" to drop and would pass without
        // testing anything. The value 2 also differs from the parent's 1, so the key is dropped
        // even when the two values are not equal.
        mpSet->SetKeyValue<int32_t>(Symbol("shared"), &two, true);
        Run(c.call);
        PropertySet::UpdateAll();
        EXPECT_EQ(Eval("PropertyHasGlobal('hero', 'base')"), "false") << c.call;
        EXPECT_EQ(mpSet->ExistKey(Symbol("shared"), false), c.keepsOwnCopy) << c.call;
    }
}

TEST_F(ScriptPropertyFunctionsTest, KeyCallbacksRunInTheUpdatePass)
{
    Run("calls = 0\n"
        "function OnCount(key, value) calls = calls + 1; last = value end\n"
        "PropertyAddKeyCallback('hero', 'count', OnCount)\n"
        "PropertySet('hero', 'count', 8)");
    EXPECT_EQ(Eval("calls"), "0") << "only the update pass delivers";
    PropertySet::UpdateAll();
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(Eval("last"), "8");

    // Adding the same function to the same key twice is refused with a message, not stored as a
    // second callback.
    Run("PropertyAddKeyCallback('hero', 'count', OnCount)");
    EXPECT_EQ(capture.Count("Callback for key \"count\" could not be added."), 1);
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'count', OnCount)"), "true");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'count', 'OnCount')"), "true") << "a name gives the same function";
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'count', print)"), "false");

    Run("PropertyRemoveKeyCallback('hero', 'count', 'OnCount')");
    // With no function argument the question is whether the key has any callback at all.
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'count')"), "false");
    Run("PropertyRemoveKeyCallback('hero', 'count', OnCount)");
    EXPECT_EQ(capture.Count("Failed to remove callback."), 1);
    // The write and the pass are repeated after the removal; calls staying at 1 shows that the
    // function is no longer reached.
    Run("PropertySet('hero', 'count', 9)");
    PropertySet::UpdateAll();
    EXPECT_EQ(Eval("calls"), "1");
}

TEST_F(ScriptPropertyFunctionsTest, CallbacksMayBeRemovedFromInsideACallback)
{
    Run("calls = 0\n"
        "function Once(key, value) calls = calls + 1; PropertyRemoveKeyCallback('hero', 'count', Once) end\n"
        "PropertyAddKeyCallback('hero', 'count', Once)\n"
        "PropertySet('hero', 'count', 1)");
    // The callback removes itself while the pass is delivering to it. A second write and pass then
    // show that it ran once and that delivery survived the removal.
    PropertySet::UpdateAll();
    Run("PropertySet('hero', 'count', 2)");
    PropertySet::UpdateAll();
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'count', Once)"), "false");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'count')"), "false") << "gone after a later script call";

    // Clearing the whole set from inside a callback.
    Run("function Clear(key, value) calls = calls + 1; PropertyClearKeys('hero') end\n"
        "PropertyAddKeyCallback('hero', 'count', Clear)\n"
        "PropertyAddKeyCallback('hero', 'speed', Clear)\n"
        "PropertySet('hero', 'count', 3) PropertySet('hero', 'speed', 3)");
    PropertySet::UpdateAll();
    // One call came from Once and one from Clear. Two changed keys have Clear attached, but
    // whichever runs first wipes the keys and their callbacks, so the other delivery never
    // happens.
    EXPECT_EQ(Eval("calls"), "2");
    EXPECT_EQ(Eval("PropertyExists('hero', 'count', false)"), "false");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'speed')"), "false");
}

TEST_F(ScriptPropertyFunctionsTest, MultiKeyCallbacksCoverEveryKeyOfTheSource)
{
    Run("seen = {}\n"
        "function OnAny(key, value) seen[#seen + 1] = value end\n"
        "PropertyAddMultiKeyCallback('hero', 'base', OnAny, false)");
    // The second set only supplies the key names, here "inherited" and "shared"; the callbacks are
    // attached to "hero". Its key "count" is not in "base" and so gets none.
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'inherited', OnAny)"), "true");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'shared', OnAny)"), "true");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'count', OnAny)"), "false");
    Run("PropertySet('hero', 'shared', 4)");
    PropertySet::UpdateAll();
    EXPECT_EQ(Eval("seen[1]"), "4");
    // With nil as the source the call goes over the keys of "hero" itself. Of its 6 distinct keys
    // only "inherited" and "shared" have the callback, so count, speed, label and pos each report
    // a failure, which makes 4.
    Run("PropertyRemoveMultiKeyCallback('hero', nil, OnAny)");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('hero', 'inherited')"), "false");
    EXPECT_EQ(capture.Count("Failed to remove callback."), 4) << "the set's keys that had none";
}

// ---- The demo game's property file -------------------------------------------------

std::filesystem::path DemoFolder()
{
    return ENGINE_DEMO_PACK;
}

// Works without a Lua state. The test body calls Mount itself, so the members stay null until
// then.
class DemoPropertyFile : public ::testing::Test {
protected:
    // The folder becomes the game-data directory; "demo_values.prop" is read
    // or written through the engine's own file system.
    void Mount(const std::filesystem::path& folder)
    {
        // As engine start-up: a stored key's type is found by its name hash
        // among the registered types.
        Meta::RegisterMetaTypes();
        DirectoryWin32::ResetSymbolCache();
        std::string text = folder.string();
        // The directory gets a path with backslashes and a closing one: "C:/demo/pack" becomes
        // "C:\demo\pack\".
        std::replace(text.begin(), text.end(), '/', '\\');
        text += '\\';
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(String(text.c_str()), true);
        // The file system is given plain pointers three times over; mData keeps ownership and has
        // to stay alive while they are in use.
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
        mCache = std::make_unique<ObjCacheMgr>();
    }
    void TearDown() override
    {
        // Pending property changes are run while the cached sets still exist, and only then is the
        // cache emptied.
        PropertySet::UpdateAll();
        if (mCache)
            mCache->UnloadAll();
    }

    // Members are destroyed in reverse order of declaration: the cache first, then the directory,
    // then the file system, and the capture last.
    ConsoleCaptureBase capture;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<ObjCacheMgr> mCache;
};

// The file the demo's boot script reads (written by tools/datamake from
// demo/properties.txt); its values are checked by the end-to-end run.
TEST_F(DemoPropertyFile, LoadsThroughTheEngine)
{
    Mount(DemoFolder());
    // The cache was created a moment ago and holds nothing, so Get has to bring the set in from
    // the mounted folder.
    Handle<PropertySet> handle{String("demo_values.prop")};
    PropertySet* set = handle.Get();
    ASSERT_NE(set, nullptr);
    int32_t coins = 0;
    EXPECT_TRUE(set->GetKeyValue<int32_t>(Symbol("Coins"), &coins, false));
    EXPECT_EQ(coins, 3);
    // This points at the array inside the set, not at a copy, so it may be used only while the set
    // is loaded.
    DCArray<String>* items = set->GetKeyValuePtr<DCArray<String>>(Symbol("Inventory"), false);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetSize(), 3);
    handle.Clear();
}

} // namespace
