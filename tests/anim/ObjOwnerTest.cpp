// Attached object lists: lookup by type and name, creation on demand, and
// destruction of the last attached first.
#include "anim/ObjOwner.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises ObjOwner with two small types whose ids tell the objects apart. Module appends its id
// to sDeaths when it is destroyed, so the order of destruction can be read from the vector once
// the owner is gone. The vector outlives the single test, so a test that depends on its content
// clears it first.
std::vector<int> sDeaths;

struct Module {
    Module() = default;
    explicit Module(int id) : mId(id) {}
    ~Module() { sDeaths.push_back(mId); }
    int mId = 0;
};

struct OtherModule {
    int mId = 0;
};

TEST(ObjOwnerTest, LookupIsByTypeAndName)
{
    sDeaths.clear();
    ObjOwner owner;
    Module* plain = owner.AddObjData(new Module(1), Symbol());
    Module* named = owner.AddObjData(new Module(2), Symbol("extra"));
    OtherModule* other = owner.AddObjData(new OtherModule, Symbol("extra"));
    EXPECT_EQ(owner.GetObjData<Module>(Symbol()), plain);
    EXPECT_EQ(owner.GetObjData<Module>(Symbol("extra")), named);
    EXPECT_EQ(owner.GetObjData<OtherModule>(Symbol("extra")), other);
    EXPECT_EQ(owner.GetObjData<OtherModule>(Symbol()), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 3) << "a lookup without create adds nothing";
}

TEST(ObjOwnerTest, CreateMakesAMissingObjectOnce)
{
    ObjOwner owner;
    Module* made = owner.GetObjData<Module>(Symbol("made"), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner.GetObjData<Module>(Symbol("made"), true), made);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
}

TEST(ObjOwnerTest, ARecordWithoutAnObjectEndsTheSearch)
{
    ObjOwner owner;
    // The null record is attached first, so the search stops there and gives null, although object
    // 7 matches in both type and name.
    owner.AddObjData<Module>(nullptr, Symbol());
    owner.AddObjData(new Module(7), Symbol());
    EXPECT_EQ(owner.GetObjData<Module>(Symbol()), nullptr);
}

TEST(ObjOwnerTest, TheLastAttachedIsDestroyedFirst)
{
    sDeaths.clear();
    {
        // The owner lives in its own scope so that its destructor has run before sDeaths is
        // compared.
        ObjOwner owner;
        owner.AddObjData(new Module(1), Symbol());
        owner.AddObjData(new Module(2), Symbol("b"));
        owner.AddObjData(new Module(3), Symbol("c"));
    }
    EXPECT_EQ(sDeaths, (std::vector<int>{3, 2, 1}));
}

} // namespace
