// The container module on containers held by property keys, as scripts reach
// them through PropertyGet: reading by index and by key, conversion of
// written values to the element type, and the reports of bad writes.
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "meta/PropertySet.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace {

using ScriptTest::AddKey;

// The fixture puts an int array, an empty string array and a string map into a cached property
// set, then lets the script fetch them into globals with PropertyGet. Those globals stand for the
// containers inside the set, not for copies, so a test can write from Lua and look at the result
// in C++ through Key, or do the reading in Lua with Eval. Reports of bad writes are looked up in
// the console capture, which SetUp empties last so that its own output is not counted.
class ScriptContainerFunctionsTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function; without this check the
        // code below would carry on with a half-built fixture.
        if (HasFatalFailure())
            return;

        mpSet = new PropertySet;
        mSet = Handle<PropertySet>(mCache->AddCachedObject(String("box.prop"), mpSet));
        DCArray<int> ints;
        const int values[] = {10, 20};
        // Passing the current size as the index appends, so 10 lands at 0 and 20 at 1.
        for (int value : values)
            ints.AddElement(ints.GetSize(), nullptr, &value, nullptr);
        AddKey(*mpSet, "ints", ints);
        // Left empty on purpose of the checks: a string that was wrongly accepted shows up as a
        // size other than 0.
        AddKey(*mpSet, "names", DCArray<String>());
        Map<String, String> map;
        map[String("a")] = String("alpha");
        map[String("b")] = String("beta");
        AddKey(*mpSet, "map", map);
        Run("ints = PropertyGet('box', 'ints') names = PropertyGet('box', 'names') map = PropertyGet('box', 'map')");
        capture.Clear();
    }
    // The handle is a member and would otherwise still refer to the set while the fixture takes
    // its cache down.
    void ReleaseHandles() override { mSet.Clear(); }
    template <class C>
    C* Key(const char* key)
    {
        // Points into the set itself, so it shows what a script has just changed. C must be the
        // type the key was added with.
        return mpSet->GetKeyValuePtr<C>(Symbol(key), false);
    }

    PropertySet* mpSet = nullptr;
    Handle<PropertySet> mSet;
};

TEST_F(ScriptContainerFunctionsTest, EveryFunctionIsInstalledInAFreshState)
{
    for (const char* name : {"ContainerGetNumElements", "ContainerGetElement", "ContainerGetElementName",
                             "ContainerClear", "ContainerInsertElement", "ContainerRemoveElement",
                             "ContainerSetElement"}) {
        // The global is pushed, tested and popped again, so the stack is as high after each name
        // as before it.
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptContainerFunctionsTest, Reads)
{
    // Indices count from 0 and lose their fraction: 1.9 reads element 1, which is 20. With two
    // ints, 2 and -1 are just outside and give nil, or an empty name. A map finds elements by key
    // but names by position, so name 0 is 'a'. Things that are not containers give a count of 0 or
    // nil.
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"ContainerGetNumElements(ints)", "2"},
        {"ContainerGetElement(ints, 0)", "10"},
        {"ContainerGetElement(ints, 1.9)", "20"},
        {"ContainerGetElement(ints, 2)", "nil"},
        {"ContainerGetElement(ints, -1)", "nil"},
        {"ContainerGetElement(ints, 1e30)", "nil"}, // no int holds it: no element, not the first
        {"ContainerGetElementName(ints, 1e30)", ""},
        {"ContainerGetElement(ints, 'text')", "10"}, // not keyed: the text reads as index 0
        {"ContainerGetElementName(ints, 1)", "1"},
        {"ContainerGetElementName(ints, -3)", ""},
        {"ContainerGetElement(map, 'b')", "beta"},
        {"ContainerGetElement(map, 'c')", "nil"},
        {"ContainerGetElementName(map, 0)", "a"},
        {"ContainerGetNumElements(nil)", "0"},
        {"ContainerGetElement({}, 0)", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptContainerFunctionsTest, WritesConvertToTheElementType)
{
    Run("ContainerInsertElement(ints, 2.6)");
    // The size is asserted first because the next line reads index 2, which exists only if the
    // insert worked.
    ASSERT_EQ(Key<DCArray<int>>("ints")->GetSize(), 3);
    EXPECT_EQ((*Key<DCArray<int>>("ints"))[2], 3) << "rounded, where a property key truncates";
    // Text that holds a number is accepted for an int element, so '7' is stored as 7.
    Run("ContainerSetElement(ints, 0, '7')");
    EXPECT_EQ((*Key<DCArray<int>>("ints"))[0], 7);
    Run("ContainerInsertElement(names, 'hi')");
    ASSERT_EQ(Key<DCArray<String>>("names")->GetSize(), 1);
    EXPECT_EQ((*Key<DCArray<String>>("names"))[0], String("hi"));
    // Setting a key the map lacks adds it. An array differs: an index past its end is reported, as
    // the test of bad writes shows.
    Run("ContainerSetElement(map, 'c', 'gamma')");
    EXPECT_EQ(Eval("ContainerGetElement(map, 'c')"), "gamma");
    EXPECT_EQ(capture.Count(""), 0);
}

TEST_F(ScriptContainerFunctionsTest, AColourTableWithoutAlphaIsStoredOpaque)
{
    AddKey(*mpSet, "tints", DCArray<Color>());
    // The key was added after SetUp had fetched its globals, so this one must be fetched here.
    Run("tints = PropertyGet('box', 'tints')");
    Run("ContainerInsertElement(tints, {r = 1, g = 0.5, b = 0})");
    // The explicit 0.25 must be kept, which shows that 1 is filled in only where the table has no
    // alpha.
    Run("ContainerInsertElement(tints, {r = 1, g = 0.5, b = 0, a = 0.25})");
    DCArray<Color>* tints = Key<DCArray<Color>>("tints");
    ASSERT_EQ(tints->GetSize(), 2);
    EXPECT_EQ((*tints)[0].g, 0.5f);
    EXPECT_EQ((*tints)[0].a, 1.0f);
    EXPECT_EQ((*tints)[1].a, 0.25f);
    EXPECT_EQ(capture.Count(""), 0);
}

TEST_F(ScriptContainerFunctionsTest, BadWritesAreReportedAndStoreNothing)
{
    // A String element refuses 12 and also '12', text that reads as a number, whereas 'hi' passed
    // above. With two ints, index 2 is the first one out of range. 1e30 fits no int and appears in
    // the message as -2147483648.
    struct Case {
        const char* statement;
        const char* message;
    } cases[] = {
        {"ContainerInsertElement(names, '12')", ": Can't convert LUA object to type 'String'"},
        {"ContainerInsertElement(names, 12)", ": Can't convert LUA object to type 'String'"},
        {"ContainerInsertElement(ints, {})", ": Can't convert LUA object to type 'int'"},
        {"ContainerSetElement(ints, 2, 5)", ": Index 2 is out of range!"},
        {"ContainerSetElement(ints, -1, 5)", ": Index -1 is out of range!"},
        {"ContainerSetElement(ints, 1e30, 5)", ": Index -2147483648 is out of range!"},
        {"ContainerSetElement(ints, 0, map)", ": Expected type 'int' but received type 'ContainerInterface'."},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so a line that is found was caused by this row's statement.
        capture.Clear();
        Run(c.statement);
        const CapturedLine* line = capture.Find(c.message);
        ASSERT_NE(line, nullptr) << c.statement;
        EXPECT_EQ(line->mChannel, "ScriptError");
        // A search backwards from position 0 can match only at the very start, which makes this a
        // test for a prefix.
        EXPECT_EQ(line->mText.rfind("[string", 0), 0u) << "starts with the script position: " << line->mText;
    }
    // After all seven statements the containers are as SetUp left them: no names, two ints, and
    // still 10 in front.
    EXPECT_EQ(Key<DCArray<String>>("names")->GetSize(), 0);
    EXPECT_EQ(Key<DCArray<int>>("ints")->GetSize(), 2);
    EXPECT_EQ((*Key<DCArray<int>>("ints"))[0], 10);
}

TEST_F(ScriptContainerFunctionsTest, RemoveAndClear)
{
    Run("ContainerRemoveElement(map, 'zzz')");
    EXPECT_EQ(Eval("ContainerGetNumElements(map)"), "2");
    Run("ContainerRemoveElement(map, 'a')");
    EXPECT_EQ(Eval("ContainerGetElement(map, 'a')"), "nil");
    // Neither index exists in an array of two, so both elements stay.
    Run("ContainerRemoveElement(ints, 5) ContainerRemoveElement(ints, -1)");
    EXPECT_EQ(Eval("ContainerGetNumElements(ints)"), "2");
    Run("ContainerRemoveElement(ints, 0)");
    // The elements behind the removed one move down: 20 was at index 1 and is now at 0.
    EXPECT_EQ(Eval("ContainerGetElement(ints, 0)"), "20");
    Run("ContainerClear(map)");
    EXPECT_EQ(Eval("ContainerGetNumElements(map)"), "0");
}

TEST_F(ScriptContainerFunctionsTest, TheOwnerArgumentFlagsTheSet)
{
    // The same write is made without and with the name of the owning set; only the call that names
    // it sets the flag 0x100.
    Run("ContainerSetElement(ints, 0, 1)");
    EXPECT_FALSE(mpSet->mPropertyFlags.Has(0x100));
    Run("ContainerSetElement(ints, 0, 1, 'box')");
    EXPECT_TRUE(mpSet->mPropertyFlags.Has(0x100));
    // Cleared by hand, so that the next check sees the flag set by the removal and not the one
    // left by the write.
    mpSet->mPropertyFlags.Clear(0x100);
    Run("ContainerRemoveElement(ints, 0, 'box')");
    EXPECT_TRUE(mpSet->mPropertyFlags.Has(0x100));
}

TEST_F(ScriptContainerFunctionsTest, BadCallsNeverRaise)
{
    // Functions are picked by the start of their names, so one added later is covered without a
    // change here. They get no arguments, strings, plain tables, and real containers with nils, a
    // function or an unknown owner. The order of pairs is not fixed and the calls may change the
    // containers, so nothing is read from them afterwards.
    Run("for name, f in pairs(_G) do\n"
        "  if type(f) == 'function' and string.find(name, '^Container') then\n"
        "    f() f('x', 'y', 'z', 'w') f({}, {}, {}) f(ints, nil, nil) f(map, {}, print, 'nowhere') end\n"
        "end");
}

} // namespace
