// Script callbacks: equality by function value, calls with a reflected value,
// references taken from stacks (main state and coroutines), and the host's
// drop of every reference when the Lua state goes.
#include "meta/MetaDescribe.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"
#include "ScriptTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace {

// Runs script callbacks against a live Lua state and reads their effect back out of Lua globals.
// SetUp() defines Record, which counts its calls and keeps its arguments, and the tests make
// LUAFunction or LUAPropertyKeyCallback objects that refer to it, call them directly or by
// changing a property, and then Eval() those globals. Key callbacks need a property set, which
// MakeSet() puts in the cache and the fixture holds by handle.
class LUAFunctionTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        // A fatal failure in the base SetUp() returns only from that function, so it has to be
        // asked for here before the Lua state is used.
        if (HasFatalFailure())
            return;
        // select('#', ...) counts nil arguments too, which #args would not do reliably. calls
        // stays nil until the first call, so "nil" later means that Record never ran.
        Run("function Record(...) calls = (calls or 0) + 1; args = {...}; nargs = select('#', ...) end\n"
            "function Other() end");
    }
    // As a member, the handle would otherwise live until the fixture is destroyed, which is after
    // TearDown().
    void ReleaseHandles() override { mSet.Clear(); }
    // Caches a new set under the name, keeps a handle to it in mSet and returns the bare pointer.
    // A second call in one test would replace the first set's handle.
    PropertySet* MakeSet(const char* name)
    {
        auto* set = new PropertySet;
        mSet = Handle<PropertySet>(mCache->AddCachedObject(String(name), set));
        int32_t value = 4;
        set->AddKey(Symbol("count"), MetaClassDescriptionStore<int32_t>::Get());
        // Starts the key at 4, so that a test writing 9 makes a real change.
        set->SetKeyValue<int32_t>(Symbol("count"), &value, true);
        return set;
    }

    Handle<PropertySet> mSet;
};

TEST_F(LUAFunctionTest, EqualityFollowsTheFunctionValueNotTheReference)
{
    LUAFunction a{String("Record")};
    LUAFunction b{String("Record")};
    LUAFunction other{String("Other")};
    LUAFunction none;
    LUAFunction missing{String("NoSuchGlobal")};
    // Each object takes a reference of its own, even to the same function, so comparing the
    // numbers would call equal callbacks different.
    EXPECT_NE(a.GetReference(), b.GetReference());
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_FALSE(a.IsEqual(&other));
    EXPECT_FALSE(a.IsEqual(nullptr));
    EXPECT_EQ(missing.GetReference(), -1);
    // Two callbacks that refer to nothing are equal, whether they were never given a name or given
    // one that does not exist.
    EXPECT_TRUE(none.IsEqual(&missing));
    EXPECT_EQ(a.GetCallForm(), LUAFunction::kCallFormScript);
    EXPECT_EQ(a.GetArgMetaClassDescription(), GetMetaClassDescription<LUAFunction>());
}

TEST_F(LUAFunctionTest, ANameIsLookedUpWithoutMetamethods)
{
    // A raising __index would escape from an unprotected lookup.
    Run("setmetatable(_G, {__index = function() error('no such global') end})");
    LUAFunction missing{String("NoSuchGlobal")};
    EXPECT_EQ(missing.GetReference(), -1);
    // __index is consulted only for absent keys, so an existing global is still found while the
    // metatable is in place.
    LUAFunction found{String("Record")};
    EXPECT_NE(found.GetReference(), -1);
    // Until this is undone, reading any unset global from a script would raise.
    Run("setmetatable(_G, nil)");
}

TEST_F(LUAFunctionTest, CallPassesTheValueAndLeavesTheStackAsItWas)
{
    LUAFunction function{String("Record")};
    // Taken after the constructor, so that only the effect of Call() is measured.
    const int top = lua_gettop(L);
    int32_t value = 7;
    function.Call(&value, MetaClassDescriptionStore<int32_t>::Get());
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(Eval("args[1]"), "7");

    // No value and no type still make a call with one argument, nil, rather than a call without
    // arguments.
    function.Call(nullptr, nullptr);
    EXPECT_EQ(Eval("calls"), "2");
    EXPECT_EQ(Eval("nargs"), "1");
    EXPECT_EQ(Eval("args[1]"), "nil");

    LUAFunction missing{String("NoSuchGlobal")};
    // Calling an empty reference does nothing: the count stays at 2 and nothing is left on the
    // stack.
    missing.Call(&value, MetaClassDescriptionStore<int32_t>::Get());
    EXPECT_EQ(Eval("calls"), "2");
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LUAFunctionTest, ErrorsOfTheFunctionStayInTheHost)
{
    // Defining the function is harmless; indexing the nil local raises only when it is called.
    Run("function Fails() local t = nil; return t.x end");
    LUAFunction function{String("Fails")};
    const int top = lua_gettop(L);
    function.Call(nullptr, nullptr);
    // An error outside a protected call would end in Lua's panic handler, so getting here is
    // already part of the test. The equal top shows that no error message was left behind.
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LUAFunctionTest, ReferencesFromStacks)
{
    // The main-state constructor takes the top value and pops it.
    lua_getglobal(L, "Record");
    const int top = lua_gettop(L);
    LUAFunction fromTop(top);
    EXPECT_EQ(lua_gettop(L), top - 1);
    LUAFunction byName{String("Record")};
    EXPECT_TRUE(fromTop.IsEqual(&byName));

    // An index outside the stack references nothing and pops nothing.
    LUAFunction outside(lua_gettop(L) + 5);
    EXPECT_EQ(outside.GetReference(), -1);

    // A value on a coroutine: both stacks end as they were.
    lua_State* co = lua_newthread(L);
    // The new thread itself is on the main stack at this point, which keeps it from being
    // collected while co is in use.
    const int mainTop = lua_gettop(L);
    lua_getglobal(co, "Record");
    LUAPropertyKeyCallback callback;
    // The function sits on the coroutine's stack, but Lua's registry is shared by the threads of
    // one state, so a reference taken there serves the main state as well.
    callback.SetFunctionFromStack(co, -1);
    EXPECT_EQ(lua_gettop(co), 1);
    EXPECT_EQ(lua_gettop(L), mainTop);
    EXPECT_TRUE(static_cast<LUAFunction&>(callback).GetReference() != -1);
    lua_pop(L, 1);
}

TEST_F(LUAFunctionTest, KeyCallbackIsCalledWithKeyAndCurrentValue)
{
    PropertySet* set = MakeSet("cb.prop");
    // Handed to the set by AddKeyCallback() and not deleted by the test.
    auto* callback = new LUAPropertyKeyCallback;
    callback->SetFunction(String("Record"));
    callback->mKey = Symbol("count");
    callback->mpSet = Ptr<PropertySet>(set);
    ASSERT_TRUE(set->AddKeyCallback(Symbol("count"), callback));

    int32_t value = 9;
    set->SetKeyValue<int32_t>(Symbol("count"), &value, true);
    // Runs before the counters are read; the single change must have led to exactly one call.
    PropertySet::UpdateAll();
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(Eval("nargs"), "2");
    EXPECT_EQ(Eval("args[2]"), "9");
    EXPECT_EQ(Eval("type(args[1])"), "table"); // a Symbol value
}

TEST_F(LUAFunctionTest, KeyCallbackEqualityIgnoresTheStoredType)
{
    PropertySet* set = MakeSet("eq.prop");
    LUAPropertyKeyCallback a;
    a.SetFunction(String("Record"));
    a.mKey = Symbol("count");
    a.mpSet = Ptr<PropertySet>(set);
    // b below is never given a type, yet the first row must still be equal.
    a.mpArgDescription = MetaClassDescriptionStore<int32_t>::Get();

    // After the matching row, each row differs from a in one thing only: function, key or set.
    struct Case {
        const char* function;
        const char* key;
        bool sameSet;
        bool equal;
    } cases[] = {
        {"Record", "count", true, true},
        {"Other", "count", true, false},
        {"Record", "other", true, false},
        {"Record", "count", false, false},
    };
    for (const Case& c : cases) {
        LUAPropertyKeyCallback b;
        b.SetFunction(String(c.function));
        b.mKey = Symbol(c.key);
        b.mpSet = c.sameSet ? Ptr<PropertySet>(set) : Ptr<PropertySet>();
        EXPECT_EQ(a.IsEqual(&b), c.equal) << c.function << " " << c.key << " " << c.sameSet;
    }
    // A plain LUAFunction of the same function is not a key callback.
    LUAFunction plain{String("Record")};
    EXPECT_FALSE(a.IsEqual(&plain));
    // The left object's rule decides. A plain LUAFunction compares just the function, so the key
    // callback passes, while the reverse also asks for the key and the set.
    EXPECT_TRUE(plain.IsEqual(&a));
}

TEST_F(LUAFunctionTest, ShutdownDropsEveryReferenceAndUnregistersKeyCallbacks)
{
    PropertySet* set = MakeSet("gone.prop");
    auto* first = new LUAPropertyKeyCallback;
    first->SetFunction(String("Record"));
    first->mKey = Symbol("count");
    first->mpSet = Ptr<PropertySet>(set);
    ASSERT_TRUE(set->AddKeyCallback(Symbol("count"), first));
    auto* second = new LUAPropertyKeyCallback;
    second->SetFunction(String("Other"));
    second->mKey = Symbol("count");
    second->mpSet = Ptr<PropertySet>(set);
    ASSERT_TRUE(set->AddKeyCallback(Symbol("count"), second));
    LUAFunction kept{String("Record")};
    // Counts both key callbacks and kept, besides whatever else is alive.
    const int32_t live = LUAFunction::GetLiveCount();

    LUAFunction::ClearAllReferences();
    EXPECT_EQ(kept.GetReference(), -1);
    EXPECT_FALSE(set->HasKeyCallback(Symbol("count"), nullptr));
    // The two key callbacks are destroyed, so first and second dangle from here on. kept is a
    // local: it lives on and still counts, but without its reference.
    EXPECT_EQ(LUAFunction::GetLiveCount(), live - 2);
    kept.Call(nullptr, nullptr);
    EXPECT_EQ(Eval("calls"), "nil");
}

} // namespace
