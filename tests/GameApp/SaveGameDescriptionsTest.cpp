// The description of a save game's per-agent record: its table, its stream
// form through the default serializer, and the copies its function table
// makes.
#include "meta/DescriptionTable.h"
#include "GameApp/SaveGameDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using SaveGameDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

// Checks one agent record of a save in three ways that back each other up: the described members,
// the exact bytes they stream to, and the objects made through the type's function table. The
// members listed in the table are the ones the stream test spells out by hand, in the same order.
// mbApplied is in neither, yet a copied object must carry it, so the tests together separate what
// is stored from what merely lives in memory.
TEST_F(SaveGameDescriptionTest, AgentInfoAndItsArrayDescribeThemselves)
{
    using AgentInfo = SaveGame::AgentInfo;
    using DescriptionTable::kArrayOperations;
    using DescriptionTable::kCapacity;
    using DescriptionTable::kContainerBase;
    using DescriptionTable::kSize;
    const Row kRows[] = {
        {&TypeOf<AgentInfo>, "SaveGame::AgentInfo", 0, nullptr, sizeof(AgentInfo),
         {{"mAgentName", &TypeOf<String>, 0},
          {"mPosition", &TypeOf<Vector3>, 0},
          {"mQuaternion", &TypeOf<Quaternion>, 0},
          {"mbAttached", &TypeOf<bool>, 0},
          {"mAttachedToAgent", &TypeOf<String>, 0},
          {"mAttachedToNode", &TypeOf<Symbol>, 0}},
         {}},
        {&TypeOf<DCArray<AgentInfo>>, "DCArray<SaveGame::AgentInfo>", eMetaFlag_Container, nullptr,
         sizeof(DCArray<AgentInfo>), {kContainerBase, kSize, kCapacity}, kArrayOperations},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

// One agent entry by hand: blocked texts, raw vector and rotation, the bool
// as one character, the Symbol as its hash and an empty debug text.
TEST_F(SaveGameDescriptionTest, AgentInfoStreamForm)
{
    SaveGame::AgentInfo info;
    info.mAgentName = "Bob";
    info.mPosition = Vector3(1.0f, 2.0f, -1.0f);
    info.mQuaternion = Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
    info.mbAttached = true;
    info.mAttachedToAgent = "Cart";
    info.mAttachedToNode = Symbol("seat");
    // Set to true, unlike the default, so that the check on the record read back would notice if
    // the flag ever reached the stream.
    info.mbApplied = true;

    Bytes expected;
    // The block size is 8 more than the characters: 11 for "Bob", and 12 for "Cart" further down.
    MetaTest::PutU32(expected, 4 + 4 + 3); // block of mAgentName
    MetaTest::PutText(expected, "Bob");
    // The bit patterns of 1.0f, 2.0f and -1.0f, in the order x, y, z.
    for (uint32_t bits : {0x3F800000u, 0x40000000u, 0xBF800000u}) // mPosition
        MetaTest::PutU32(expected, bits);
    // Same order as the constructor's arguments, so the 1.0f comes second.
    for (uint32_t bits : {0u, 0x3F800000u, 0u, 0u}) // mQuaternion
        MetaTest::PutU32(expected, bits);
    expected.push_back('1'); // mbAttached
    MetaTest::PutU32(expected, 4 + 4 + 4); // block of mAttachedToAgent
    MetaTest::PutText(expected, "Cart");
    MetaTest::PutU64(expected, Symbol("seat").mCrc64); // mAttachedToNode
    MetaTest::PutU32(expected, 0);

    MetaStream out;
    // Also fills the stream that is read back below, so it has to run before OpenReadBack.
    EXPECT_EQ(Written(info, out), expected);

    SaveGame::AgentInfo back;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(back.mAgentName, info.mAgentName);
    EXPECT_EQ(back.mPosition, info.mPosition);
    EXPECT_EQ(back.mQuaternion, info.mQuaternion);
    EXPECT_TRUE(back.mbAttached);
    EXPECT_EQ(back.mAttachedToAgent, info.mAttachedToAgent);
    EXPECT_EQ(back.mAttachedToNode, info.mAttachedToNode);
    EXPECT_FALSE(back.mbApplied); // not stored
}

TEST_F(SaveGameDescriptionTest, AgentInfoDefaultsAndCopies)
{
    MetaClassDescription* type = TypeOf<SaveGame::AgentInfo>();
    auto* made = static_cast<SaveGame::AgentInfo*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mQuaternion, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(made->mPosition, Vector3(0, 0, 0));
    EXPECT_FALSE(made->mbAttached);
    EXPECT_EQ(made->mAttachedToNode, Symbol::EmptySymbol);
    EXPECT_FALSE(made->mbApplied);
    made->mAgentName = "A";
    made->mbApplied = true;
    // CopyConstruct builds into raw memory; a plain char array would not guarantee the record's
    // alignment.
    alignas(SaveGame::AgentInfo) unsigned char storage[sizeof(SaveGame::AgentInfo)];
    type->CopyConstruct(storage, made);
    auto* copy = reinterpret_cast<SaveGame::AgentInfo*>(storage);
    EXPECT_EQ(copy->mAgentName, String("A"));
    EXPECT_TRUE(copy->mbApplied);
    // The copy lives in a local buffer, so it is only destroyed, while the object from New goes
    // back through Delete.
    type->Destroy(copy);
    type->Delete(made);

    // The array's default element is the same record.
    DCArray<SaveGame::AgentInfo> agents;
    MetaStream outArray;
    SaveGame::AgentInfo one;
    DCArray<SaveGame::AgentInfo> source;
    source.Add(one);
    // Called for what it leaves in outArray; the returned bytes are not needed.
    Written(source, outArray);
    MetaStream inArray;
    MetaTest::OpenReadBack(inArray, outArray);
    EXPECT_EQ(Serialize(agents, inArray), eMetaOpSuccess);
    // Stops the test here on a wrong count, since agents[0] is read next.
    ASSERT_EQ(agents.GetSize(), 1);
    // A merely zeroed element would fail this, because the default rotation has 1 as its last
    // component.
    EXPECT_EQ(agents[0].mQuaternion, Quaternion(0, 0, 0, 1));
}

} // namespace
