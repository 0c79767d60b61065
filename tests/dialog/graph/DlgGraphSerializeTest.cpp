// The stored graph against a body made by hand: read with every field and
// written back byte for byte; damaged graphs refused or walked safely.
#include "DlgGraphBytes.h"

#include "dialog/DlgConditionDescriptions.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/RuleTestSupport.h"
#include "meta/DescriptionTable.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace DlgGraphBytes;

// Takes the hand-made bytes of SmallGraph through a Dlg in both directions: Read loads them, the
// tests query fields and walks, and one test writes the graph back to compare the bytes. Damage
// changes a single link or count in the same body, which gives the cases of a missing target, a
// loop and an oversized count. The last tests turn to the type descriptions that loading rests on:
// version CRCs put together by hand and the value names of enumerated members. A ConsoleCapture
// has to be opened before the step whose messages a test counts.
class DlgGraphSerializeTest : public RuleTest::Fixture {
protected:
    // Returns the result instead of asserting it, because some tests expect eMetaOpFail. The empty
    // list is the stream's class table, so no stored version is compared here.
    MetaOpResult Read(Dlg& dlg, const Bytes& body)
    {
        MetaStream in;
        MetaTest::OpenRead(in, body, {}, "gate.dlog");
        return DescriptionTable::Serialize(dlg, in);
    }
};

TEST_F(DlgGraphSerializeTest, TheSmallGraphLoadsWithEveryFieldAndWritesBackByteForByte)
{
    const Bytes body = SmallGraph();
    Dlg dlg;
    MetaTest::ConsoleCapture console;
    ASSERT_EQ(Read(dlg, body), eMetaOpSuccess);
    // A dangling link still loads with success and only warns, so the result alone would not show
    // that every link of the fixture finds its target.
    EXPECT_EQ(console.Count("Warning"), 0);

    EXPECT_EQ(dlg.mDlgObjID.GetValue(), uint64_t(kDlgID));
    EXPECT_EQ(std::string(dlg.mName.c_str()), "gate.dlog");
    EXPECT_EQ(dlg.mVersion, 3);
    EXPECT_EQ(dlg.mDefFolderID.GetValue(), uint64_t(kFolderID));
    EXPECT_EQ(dlg.mLangDB.mProjectID, 7u);
    EXPECT_EQ(dlg.mProjectID, 7u);
    EXPECT_EQ(std::string(dlg.mResourcePath.c_str()), "Dialogs\\gate");
    EXPECT_EQ(dlg.mChronology, 12);

    ASSERT_EQ(dlg.GetNumFolders(), 1);
    DlgFolder* folder = dlg.GetFolder(0);
    EXPECT_EQ(folder->mName, Symbol("Gate"));
    ASSERT_EQ(folder->GetNumChildren(), 1);
    // The class built for a child is chosen by the type Symbol in front of its record, here that
    // of DlgFolderChild; the type ID shows that this choice was made.
    EXPECT_EQ(folder->GetChild(0)->GetTypeID(), 105);
    EXPECT_EQ(folder->GetChild(0)->mName, Symbol("Gate Chain"));

    ASSERT_EQ(dlg.GetNumNodes(), 5);
    DlgNode* start = dlg.FindNodeByName(Symbol("start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->GetTypeID(), 11);
    EXPECT_TRUE(start->IsFirstInChain());
    // The first node's mPrev holds 2001, the folder child, and not a node. The same back link
    // therefore tells which child heads the chain.
    EXPECT_EQ(start->GetChainHeadID().GetValue(), uint64_t(kFolderChildID));
    EXPECT_EQ(dlg.GetNextID(DlgObjID(kStartID)).GetValue(), uint64_t(kExchangeID));

    auto* exchange = static_cast<DlgNodeExchange*>(dlg.FindNode(DlgObjID(kExchangeID)));
    ASSERT_NE(exchange, nullptr);
    EXPECT_EQ(exchange->GetTypeID(), 4);
    // The fixture stores the raw float bits 0x461AB000, which are exactly 9900.0, so comparing
    // without a tolerance holds.
    EXPECT_EQ(exchange->mPriority, 9900.0f);
    EXPECT_EQ(std::string(exchange->mhChore.GetObjectName().c_str()), "gate_talk.chore");
    EXPECT_EQ(exchange->mChainContextTypeID, 2);
    ASSERT_EQ(exchange->mEntries.GetSize(), 1);
    DCArray<int> lines;
    // An entry and its line are joined by ID: the entry with mID 1 and type eLine names key 1 of
    // mLines, which GetLine(1) then looks up.
    EXPECT_EQ(exchange->GetEntryIDsOfType(DlgNodeExchange::Entry::eLine, lines), 1);
    ASSERT_NE(exchange->GetLine(1), nullptr);
    EXPECT_EQ(exchange->GetLine(1)->mLangResProxy.mID, 0x00E01005u);

    auto* choices = static_cast<DlgNodeChoices*>(dlg.FindNode(DlgObjID(kChoicesID)));
    ASSERT_NE(choices, nullptr);
    ASSERT_EQ(choices->mChoices.GetNumChildren(), 2);
    // Both sets are stored with a count of 0, and an empty set has to answer nullptr here.
    EXPECT_EQ(choices->GetPreChoice(), nullptr);
    EXPECT_EQ(choices->GetPostChoice(), nullptr);
    DlgChild* leave = dlg.FindChildByName(Symbol("leave"));
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->mDlgObjID.GetValue(), uint64_t(kChoiceBID));
    EXPECT_EQ(std::string(leave->mVisCond.mScriptVisCond.c_str()), "gate_open");
    // The owner of a choice is the node whose child set holds it. The choice's own link, which
    // goes to the Exit, plays no part in this answer.
    EXPECT_EQ(dlg.GetOwnerNodeID(DlgObjID(kChoiceBID)).GetValue(), uint64_t(kChoicesID));
    EXPECT_EQ(dlg.FindChild(DlgObjID(kChoiceAID))->GetNamePrefix(), String("Choice:"));

    auto* jump = static_cast<DlgNodeJump*>(dlg.FindNode(DlgObjID(kJumpID)));
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->mJumpToName, Symbol("start"));
    EXPECT_EQ(jump->mJumpBehavior, DlgNodeJump::eJumpAndExecute);
    EXPECT_EQ(dlg.FindNode(DlgObjID(kExitID))->GetTypeID(), 5);

    // Back from the exit through the choice and the choices node to the
    // folder's chain.
    EXPECT_EQ(dlg.FindChainFirstNode(DlgObjID(kExitID)), start);
    // A folder's own chain head lies in no node's chain: nothing, and no
    // broken chain to tell of.
    EXPECT_EQ(dlg.FindChainFirstNode(DlgObjID(kFolderChildID)), nullptr);
    EXPECT_EQ(console.Count("Error"), 0);
    // The stored back links run 3003, 3002, 3001, 2001, and the last of these is the folder's
    // child. Comparing pointers shows that the graph hands out the folder's own object and no
    // copy.
    EXPECT_EQ(dlg.GetChainHead(DlgObjID(kChoicesID)), folder->GetChild(0).Get());
    EXPECT_EQ(dlg.FindNodeInChain(DlgObjID(kFolderChildID), DlgObjID(kChoicesID), DlgObjID()), choices);
    // Start itself is stored with context 1, while Exchange and Choices carry 2. The expected 2
    // therefore cannot be a plain read of the node's own mChainContextTypeID.
    EXPECT_EQ(dlg.GetChainContextTypeOf(DlgObjID(kStartID)), 2);

    MetaStream out;
    // The byte comparison also covers the fields that have no expectation of their own above, such
    // as mTaskID or the visibility limits.
    EXPECT_EQ(DescriptionTable::Written(dlg, out), body);
}

TEST_F(DlgGraphSerializeTest, ReadingReplacesWhatTheGraphHeld)
{
    Dlg dlg;
    ASSERT_EQ(Read(dlg, SmallGraph()), eMetaOpSuccess);
    // The second load goes into the same, already filled Dlg. If reading appended, the counts
    // below would be 10 nodes and 2 folders.
    ASSERT_EQ(Read(dlg, SmallGraph()), eMetaOpSuccess);
    EXPECT_EQ(dlg.GetNumNodes(), 5);
    EXPECT_EQ(dlg.GetNumFolders(), 1);
}

TEST_F(DlgGraphSerializeTest, AnEmptyGraphLoadsAndAnswersNothing)
{
    Bytes body = SmallGraph();
    Dlg full;
    ASSERT_EQ(Read(full, body), eMetaOpSuccess);
    Dlg empty;
    // Only the ID is taken over from the loaded graph; nodes and folders stay empty, so the
    // written body holds counts of zero for them.
    empty.mDlgObjID = full.mDlgObjID;
    MetaStream out;
    const Bytes emptyBody = DescriptionTable::Written(empty, out);
    Dlg read;
    ASSERT_EQ(Read(read, emptyBody), eMetaOpSuccess);
    EXPECT_EQ(read.GetNumNodes(), 0);
    EXPECT_EQ(read.FindNode(DlgObjID(kStartID)), nullptr);
    EXPECT_EQ(read.FindNodeByName(Symbol("start")), nullptr);
    // The walk starts from an ID that this graph does not hold and has to give nullptr without
    // touching a node.
    EXPECT_EQ(read.FindChainFirstNode(DlgObjID(kStartID)), nullptr);
}

} // namespace

namespace {

TEST_F(DlgGraphSerializeTest, ALinkToAMissingNodeIsKeptWithAWarningAndWalksStopThere)
{
    Damage damage;
    // No object of the fixture has the ID 9999, so Choices leads nowhere while all five nodes are
    // still stored.
    damage.mChoicesNext = 9999;
    Dlg dlg;
    MetaTest::ConsoleCapture console;
    ASSERT_EQ(Read(dlg, SmallGraph(damage)), eMetaOpSuccess);
    EXPECT_EQ(console.Count("links to the missing node dlg_id: 9999"), 1);
    // The target is the dangling ID itself: the search comes to the link that names it and still
    // has to return nullptr, because there is no node behind it.
    EXPECT_EQ(dlg.FindNodeInChain(DlgObjID(kStartID), DlgObjID(9999), DlgObjID()), nullptr);
    DCArray<DlgNode*> all;
    // Type 0 sets no filter, as the five nodes of different types all come back.
    dlg.CollectNodesOfType(all, 0);
    EXPECT_EQ(all.GetSize(), 5);
}

TEST_F(DlgGraphSerializeTest, AChildSetCountBeyondItsDataRefusesTheGraph)
{
    // 3 is one more than the two stored choices, 0x7FFFFFFF is the largest signed 32-bit count,
    // and 0xFFFFFFFF reads as -1 when taken as signed.
    for (uint32_t count : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Damage damage;
        damage.mChoiceCount = count;
        Dlg dlg;
        MetaTest::ConsoleCapture console;
        EXPECT_EQ(Read(dlg, SmallGraph(damage)), eMetaOpFail) << count;
        EXPECT_EQ(console.Count("Error, Dlg \"gate.dlog\" refused"), 1) << count;
        EXPECT_EQ(dlg.GetNumNodes(), 0) << "nothing of a refused graph is kept";
        // Folders are stored ahead of the nodes, so the folder has already been read when the
        // choice set fails. It has to be dropped as well.
        EXPECT_EQ(dlg.GetNumFolders(), 0);
    }
}

TEST_F(DlgGraphSerializeTest, ALoopOfLinksIsWalkedOncePerPathWithAnError)
{
    Damage damage;
    damage.mExitNext = kStartID; // Exit leads back into the chain it hangs from
    Dlg dlg;
    ASSERT_EQ(Read(dlg, SmallGraph(damage)), eMetaOpSuccess);
    // Opened after the load, so that only messages of the walk below are counted.
    MetaTest::ConsoleCapture console;
    DCArray<DlgNode*> visited;
    dlg.CollectNodesOfType(visited, 0);
    // Start, Exchange, Choices, Jump, Exit: the way back to Start stops.
    ASSERT_EQ(visited.GetSize(), 5);
    // Jump comes before Exit because the chain under the first choice is walked to its end before
    // the second choice is entered.
    EXPECT_EQ(visited[3]->GetTypeID(), 7);
    EXPECT_EQ(visited[4]->GetTypeID(), 5);
    EXPECT_EQ(console.Count("loop or branch without end"), 1);

    // A loop of backward links ends the backward walk with its error line.
    dlg.FindNode(DlgObjID(kStartID))->mFlags.Clear(DlgNode::kFirstInChain);
    // With the first-in-chain flag cleared and this link set, the back links form a ring: Exchange
    // to Start, Start to Choices, Choices to Exchange. Both changes are needed, as a Start that
    // still counts as first would be a regular end for the walk.
    dlg.FindNode(DlgObjID(kStartID))->mPrev.SetID(DlgObjID(kChoicesID));
    EXPECT_EQ(dlg.FindChainFirstNode(DlgObjID(kExchangeID)), nullptr);
    EXPECT_EQ(console.Count("Error, node chain ended abruptly"), 1);
    // Following mNext from the Exit gives Start, Exchange and Choices. Jump hangs below a choice
    // and is not on that line, so the search must not find it.
    EXPECT_EQ(dlg.FindNodeInChain(DlgObjID(kExitID), DlgObjID(kJumpID), DlgObjID()), nullptr);
}

// A version CRC as a stored class table gives it: the type's block flag
// (four 0xFF bytes for a blocked type), then per stored member its name and
// its type's version CRC.
uint32_t DesignVersionCrc(std::initializer_list<std::pair<const char*, uint32_t>> members)
{
    const uint8_t blocked[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t crc = MetaTest::ReferenceCrc32(0, blocked, 4);
    // The running CRC is passed on from member to member, so the order of the list counts as much
    // as its content. It has to be the stored order.
    for (const auto& [name, version] : members) {
        // The length comes from strlen, so the terminating zero is not part of the CRC.
        crc = MetaTest::ReferenceCrc32(crc, name, std::strlen(name));
        // The version goes in lowest byte first, whatever the byte order of the machine:
        // 0x11223344 becomes 44 33 22 11.
        const uint8_t bytes[4] = {uint8_t(version), uint8_t(version >> 8), uint8_t(version >> 16),
                                  uint8_t(version >> 24)};
        crc = MetaTest::ReferenceCrc32(crc, bytes, 4);
    }
    return crc;
}

// Gives the CRC that the program itself works out for T. The test below takes the member types'
// CRCs from here and checks only how they are combined.
template <class T>
uint32_t ProgramVersionCrc()
{
    return MetaClassDescriptionStore<T>::Get()->GetSerializedVersionInfo()->mVersionCrc;
}

// A child set is stored with its one member mChildren, so a file whose class
// table gives a folder that layout loads as current.
TEST_F(DlgGraphSerializeTest, AFolderOfTheStoredLayoutWithItsChildSetsMemberLoads)
{
    const uint32_t childSet = DesignVersionCrc({{"mChildren", ProgramVersionCrc<DCArray<Ptr<DlgChild>>>()}});
    EXPECT_EQ(ProgramVersionCrc<DlgChildSet>(), childSet);
    // The child set's CRC is an input of the folder's, so a change to the layout of DlgChildSet
    // changes the folder's version too. The four members stand in the same order as the blocks
    // written into the body below.
    const uint32_t folderVersion = DesignVersionCrc({{"Baseclass_DlgObjIDOwner", ProgramVersionCrc<DlgObjIDOwner>()},
                                                     {"Baseclass_DlgChildSet", childSet},
                                                     {"Baseclass_TaskOwner", ProgramVersionCrc<::TaskOwner>()},
                                                     {"mName", ProgramVersionCrc<Symbol>()}});
    Bytes body;
    ObjIDOwner(body, kFolderID);                                // Baseclass_DlgObjIDOwner
    Block(body, [](Bytes& set) {                                // Baseclass_DlgChildSet
        PutU32(set, 1);
        PutU64(set, TypeCrcOf<DlgFolderChild>());
        ChildBase(set, kFolderChildID, kStartID, "Gate Chain", "");
    });
    // Qualified because a class and this writer function share the name, and the using-directive
    // makes both visible; the class is spelled ::TaskOwner above for the same reason.
    DlgGraphBytes::TaskOwner(body);                             // Baseclass_TaskOwner
    Sym(body, SymbolCrc("Gate"));                               // mName
    // A stream's class table is matched against the described types when it
    // opens; the game describes them at start-up, a test run alone has not.
    MetaClassDescriptionStore<DlgFolder>::Get();
    MetaStream in;
    // The body is a lone folder, not a whole graph, and the table has one entry: the CRC of the
    // class name with the version computed above.
    MetaTest::OpenRead(in, body, {{MetaTest::ReferenceNameCrc("DlgFolder"), folderVersion}}, "gate.dlog");
    MetaTest::ConsoleCapture console;
    DlgFolder folder;
    EXPECT_EQ(DescriptionTable::Serialize(folder, in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    // Success alone would not be enough, since a remap message would show that the table's version
    // was not taken as the current one.
    EXPECT_EQ(console.Count("Need to remap"), 0);
    ASSERT_EQ(folder.GetNumChildren(), 1);
    EXPECT_EQ(folder.GetChild(0)->mName, Symbol("Gate Chain"));
    EXPECT_EQ(folder.mName, Symbol("Gate"));
}

// The graph's enumerations are ints with the flag 0x40 that name their
// values in the description; the stored form is the bare int (the small
// graph above holds its Jump's as such).
TEST_F(DlgGraphSerializeTest, EnumeratedMembersNameTheirValuesInOrder)
{
    // Each list gives the values in the order of the description's chain, which need not be
    // numeric: in mRepeat, eIndefinitely is 1 but stands seventh, after eSix with 7.
    const struct {
        MetaClassDescription* mpType;
        const char* mpMember;
        std::vector<std::pair<std::string, int32_t>> mValues;
    } kCases[] = {
        {MetaClassDescriptionStore<DlgNodeJump>::Get(), "mJumpTargetClass", {{"eToName", 1}, {"eToParent", 2}}},
        {MetaClassDescriptionStore<DlgNodeJump>::Get(),
         "mJumpBehavior",
         {{"eJumpAndExecute", 1}, {"eJumpExecuteAndReturn", 2}, {"eReturn", 3}}},
        {MetaClassDescriptionStore<DlgNodeExchange::Entry>::Get(), "mType", {{"eLine", 1}, {"eNote", 2}}},
        {MetaClassDescriptionStore<DlgNodeIdle>::Get(),
         "mOverrideOptionTime",
         {{"eUseDefaults", 1}, {"eOverride", 2}}},
        {MetaClassDescriptionStore<DlgNodeIdle>::Get(),
         "mOverrideOptionStyle",
         {{"eUseDefaults", 1}, {"eOverride", 2}}},
        {MetaClassDescriptionStore<DlgNodeSequence>::Get(), "mPlaybackMode", {{"eSequential", 1}, {"eShuffle", 2}}},
        {MetaClassDescriptionStore<DlgNodeSequence>::Get(),
         "mLifetimeMode",
         {{"eLooping", 1}, {"eSingleSequence", 2}, {"eSingleSequenceRepeatFinal", 3}}},
        {MetaClassDescriptionStore<DlgNodeSequence::Element>::Get(),
         "mRepeat",
         {{"eOne", 2}, {"eTwo", 3}, {"eThree", 4}, {"eFour", 5}, {"eFive", 6}, {"eSix", 7}, {"eIndefinitely", 1},
          {"eMaxPlusOne", 8}}},
        {MetaClassDescriptionStore<DlgNodeSequence::Element>::Get(),
         "mPlayPosition",
         {{"eUnspecified", 1}, {"eFirst", 2}, {"eLast", 3}}},
        {MetaClassDescriptionStore<DlgConditionTime>::Get(), "mDurationClass", {{"eTimed", 1}, {"eIndefinitely", 2}}},
    };
    for (const auto& each : kCases) {
        MetaMemberDescription* member = each.mpType->GetMemberDescription(String(each.mpMember));
        ASSERT_NE(member, nullptr) << each.mpMember;
        // Masked, so the member may carry other flags besides 0x40.
        EXPECT_EQ(member->mFlags & 0x40u, 0x40u) << each.mpMember;
        // The member's type has to be the plain int32_t description, which is what keeps its
        // stored form a bare 4-byte value.
        EXPECT_EQ(member->GetMemberTypeDescription(), MetaClassDescriptionStore<int32_t>::Get()) << each.mpMember;
        std::vector<std::pair<std::string, int32_t>> values;
        // The value names form a singly linked list that ends at nullptr.
        for (auto* value = static_cast<MetaEnumDescription*>(member->mpValueNames); value != nullptr;
             value = value->mpNext) {
            values.emplace_back(value->mpEnumName, value->mEnumIntValue);
            // eMaxPlusOne is the one name expected to carry a flag, 0x20. Its value 8 lies one
            // above the highest repeat value, 7.
            EXPECT_EQ(value->mFlags, std::string(value->mpEnumName) == "eMaxPlusOne" ? 0x20u : 0u)
                << each.mpMember << " " << value->mpEnumName;
        }
        // Comparing whole vectors also catches a missing, extra or reordered name.
        EXPECT_EQ(values, each.mValues) << each.mpMember;
    }
}

} // namespace
