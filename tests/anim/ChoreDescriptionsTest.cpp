// The descriptions of the chore resource, its handle and the dependency
// loader it carries, with the loader's stream form.
#include "meta/DescriptionTable.h"
#include "anim/ChoreDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ChoreDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

TEST_F(ChoreDescriptionTest, ChoreHandleAndLoaderDescribeThemselves)
{
    // Each row gives the type's getter, name, flags word, a string that is null except for Chore,
    // the size, the members with their flags, and the operations. Sizes come from sizeof, so a
    // changed size alone needs no edit here, while a renamed member does.
    const Row kRows[] = {
        {&TypeOf<Chore>, "Chore", 0, "chore", sizeof(Chore),
         {{"mName", &TypeOf<String>, 0},
          {"mFlags", &TypeOf<Flags>, 0},
          {"mLength", &TypeOf<float>, 0},
          {"mNumResources", &TypeOf<int>, 0},
          {"mNumAgents", &TypeOf<int>, 0},
          {"mEditorProps", &TypeOf<PropertySet>, 0},
          {"mChoreSceneFile", &TypeOf<String>, 0},
          {"mRenderDelay", &TypeOf<int>, 0},
          {"mSynchronizedToLocalization", &TypeOf<Symbol>, 0},
          {"mDependencies", &TypeOf<DependencyLoader<1>>, 0}},
         {eMetaOpSetHandleObjectInfo, eMetaOpAddToChoreInst, eMetaOpGetLength, eMetaOpLoadDependentResources,
          eMetaOpObjectState, eMetaOpSerialize, eMetaOpSetObjectName, eMetaOpCollectTyped}},
        {&TypeOf<Handle<Chore>>, "Handle<Chore>", 0x20004, nullptr, sizeof(Handle<Chore>),
         {{"Baseclass_HandleBase", &TypeOf<HandleBase>, eMemberFlag_BaseClass}},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence, eMetaOpConvertFrom,
          eMetaOpLoadDependentResources, eMetaOpGetObjectName, eMetaOpCreateComputedValue, eMetaOpFromString}},
        {&TypeOf<DependencyLoader<1>>, "DependencyLoader<1>", 0x100000, nullptr, sizeof(DependencyLoader<1>), {},
         {eMetaOpSerialize, eMetaOpReserved17}},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

// ---- The dependency loader -------------------------------------------------

class DependencyLoaderTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        // The list is static and outlives each test, so names left by an earlier test have to go
        // before the callback is set again.
        sRegistered.clear();
        DependencyLoader<1>::SetRegistration(&Register);
    }
    // The callback belongs to the DependencyLoader<1> type and not to one loader; taking it out
    // keeps loaders read by later tests from adding to this list.
    void TearDown() override { DependencyLoader<1>::SetRegistration(nullptr); }

    // Follows mpResourceNames without a null check, so it relies on being called for a loader that
    // holds a container. Names are appended in container order, which the read test compares.
    static void Register(DependencyLoader<1>& loader)
    {
        for (int i = 0; i < loader.mpResourceNames->GetSize(); ++i)
            sRegistered.push_back((*loader.mpResourceNames)[i].c_str());
    }

    static inline std::vector<std::string> sRegistered;
};

TEST_F(DependencyLoaderTest, NoContainerIsTheSingleByteZero)
{
    DependencyLoader<1> loader;
    MetaStream out;
    const Bytes expected = {'0'};
    EXPECT_EQ(Written(loader, out), expected);

    // Reading '0' drops a held container.
    DependencyLoader<1> holding;
    // The loader takes over the raw pointer: nothing in the test deletes it, and a read that finds
    // '0' has to let it go.
    holding.mpResourceNames = new DCArray<String>();
    holding.mpResourceNames->Add(String("a.anm"));
    MetaStream in;
    MetaTest::OpenRead(in, expected);
    EXPECT_EQ(Serialize(holding, in), eMetaOpSuccess);
    EXPECT_EQ(holding.mpResourceNames, nullptr);
    EXPECT_TRUE(sRegistered.empty());
}

TEST_F(DependencyLoaderTest, NamesAreStoredAfterTheirTypeAndRegisteredOnRead)
{
    DependencyLoader<1> loader;
    loader.mpResourceNames = new DCArray<String>();
    loader.mpResourceNames->Add(String("walk.anm"));
    loader.mpResourceNames->Add(String("step.wav"));

    // A held container is stored as '1', the 8-byte CRC of its type name, a 4-byte zero for the
    // empty debug text, a 4-byte count and then the names. Here 1 + 8 + 4 + 4 = 17 bytes come
    // before walk.anm is put.
    Bytes expected = {'1'};
    MetaTest::PutU64(expected, MetaTest::ReferenceNameCrc("DCArray<String>"));
    MetaTest::PutU32(expected, 0); // the Symbol's empty debug text
    MetaTest::PutU32(expected, 2);
    MetaTest::PutText(expected, "walk.anm");
    MetaTest::PutText(expected, "step.wav");
    MetaStream out;
    EXPECT_EQ(Written(loader, out), expected);

    DependencyLoader<1> back;
    MetaStream in;
    MetaTest::OpenRead(in, expected);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    ASSERT_NE(back.mpResourceNames, nullptr);
    ASSERT_EQ(back.mpResourceNames->GetSize(), 2);
    EXPECT_EQ((*back.mpResourceNames)[1], String("step.wav"));
    EXPECT_EQ(sRegistered, (std::vector<std::string>{"walk.anm", "step.wav"}));

    // A copy must get a container of its own. With a shared pointer, the release through copy
    // further down would take away the names that back still holds.
    DependencyLoader<1> copy(back);
    ASSERT_NE(copy.mpResourceNames, nullptr);
    EXPECT_NE(copy.mpResourceNames, back.mpResourceNames);
    EXPECT_EQ(copy.mpResourceNames->GetSize(), 2);

    // eMetaOpReserved17 drops the container: it works on the loader in place, is given no user
    // data here and leaves the pointer null.
    EXPECT_EQ(Meta::PerformOperation(&copy, TypeOf<DependencyLoader<1>>(), nullptr, eMetaOpReserved17, nullptr),
              eMetaOpSuccess);
    EXPECT_EQ(copy.mpResourceNames, nullptr);
}

TEST_F(DependencyLoaderTest, AnUnknownOrWrongTypeLeavesNoContainer)
{
    MetaTest::ConsoleCapture console;
    struct Case {
        const char* mTypeName;
        Bytes mBody;
    };
    Bytes intBody;
    MetaTest::PutU32(intBody, 7);
    const Case kCases[] = {
        {"NoSuchType", {}},
        {"int", intBody}, // a registered type that holds no names
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mTypeName);
        Bytes bytes = {'1'};
        MetaTest::PutU64(bytes, MetaTest::ReferenceNameCrc(c.mTypeName));
        MetaTest::PutU32(bytes, 0);
        bytes.insert(bytes.end(), c.mBody.begin(), c.mBody.end());
        DependencyLoader<1> loader;
        // Starts with a container so that the null check after the read proves the old one was
        // dropped, not merely that none was made.
        loader.mpResourceNames = new DCArray<String>();
        MetaStream in;
        MetaTest::OpenRead(in, bytes);
        // A type that cannot supply the names is reported on the console while the result stays
        // eMetaOpSuccess; the caller sees the failure as a null mpResourceNames.
        EXPECT_EQ(Serialize(loader, in), eMetaOpSuccess);
        EXPECT_EQ(loader.mpResourceNames, nullptr);
    }
    EXPECT_EQ(console.Count("DependencyLoader::MetaOperation_Serialize: "), 2);
    EXPECT_TRUE(sRegistered.empty());
}

} // namespace
