// Node criteria over the small graph: the walk from its folder chain returns
// the nodes a table of criteria selects, each computed here from the kinds'
// ids and flags; and the chain-context rules over the same graph.
#include "DlgGraphBytes.h"

#include "dialog/RuleTestSupport.h"
#include "dialog/graph/DlgChainContext.h"
#include "meta/DescriptionTable.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace DlgGraphBytes;

class DlgCriteriaTest : public RuleTest::Fixture {
protected:
    void SetUp() override
    {
        RuleTest::Fixture::SetUp();
        DlgNodeClassInfo::ClearAll();
        DlgChildClassInfo::ClearAll();
        DlgClassRegistration();
        DlgNodeChainContext::InitRegistry();
        mDlg = new Dlg();
        MetaStream in;
        MetaTest::OpenRead(in, SmallGraph(), {}, "gate.dlog");
        ASSERT_EQ(DescriptionTable::Serialize(*mDlg, in), eMetaOpSuccess);
        mHandle = Handle<Dlg>(ObjCacheMgr::Get()->AddCachedObject(String("gate.dlog"), mDlg));
    }
    void TearDown() override
    {
        mHandle = Handle<Dlg>();
        DlgNodeClassInfo::ClearAll();
        DlgChildClassInfo::ClearAll();
        RuleTest::Fixture::TearDown();
    }

    Dlg* mDlg = nullptr;
    Handle<Dlg> mHandle;
};

DlgNodeCriteria Criteria(int32_t test, int32_t flagsThreshold, int32_t threshold, int32_t byDefault, uint32_t flags,
                         std::set<int> ids)
{
    DlgNodeCriteria criteria;
    criteria.mTestType.mVal = test;
    criteria.mFlagsThreshold.mVal = flagsThreshold;
    criteria.mCriteriaThreshold.mVal = threshold;
    criteria.mDefaultResult.mVal = byDefault;
    criteria.mClassFlags = Flags{static_cast<int>(flags)};
    for (int id : ids)
        criteria.AddClassID(id);
    return criteria;
}

// The rule, written out for one node kind.
bool Expected(const DlgNodeCriteria& c, int32_t typeID, uint32_t kindFlags)
{
    int present = 0;
    int met = 0;
    if (!c.mClassIDs.empty()) {
        ++present;
        met += c.mClassIDs.count(typeID) != 0;
    }
    const uint32_t wanted = c.mClassFlags.Get();
    if (wanted != 0) {
        ++present;
        if (c.mFlagsThreshold.mVal == 1)
            met += (kindFlags & wanted) != 0;
        else if (c.mFlagsThreshold.mVal == 2)
            met += (kindFlags & wanted) == wanted;
    }
    const bool pass = c.mDefaultResult.mVal == 1;
    if (present == 0)
        return pass;
    const bool any = c.mCriteriaThreshold.mVal == 1;
    return c.mTestType.mVal == 1 ? (any ? met >= 1 : met == present) : (any ? met == 0 : met < present);
}

TEST_F(DlgCriteriaTest, TheWalkReturnsTheNodesEachCriteriaSelect)
{
    // The fixture's walk order and kinds: Start 11 (0x42), Exchange 4 (0x51),
    // Choices 1 (0x61), then the first choice's Jump 7 (0x02) before the
    // second choice's Exit 5 (0x01).
    struct Kind {
        uint64_t mID;
        int32_t mTypeID;
        uint32_t mFlags;
    };
    const std::vector<Kind> walk = {{kStartID, 11, 0x42}, {kExchangeID, 4, 0x51}, {kChoicesID, 1, 0x61},
                                    {kJumpID, 7, 0x02},   {kExitID, 5, 0x01}};
    const std::vector<DlgNodeCriteria> table = {
        Criteria(1, 1, 1, 2, 0, {}),           // defaults: nothing
        Criteria(1, 1, 1, 1, 0, {}),           // no test, pass by default: everything
        Criteria(1, 1, 1, 2, 0x01, {}),        // acting kinds
        Criteria(1, 2, 1, 2, 0x41, {}),        // every bit of 0x41
        Criteria(1, 1, 2, 2, 0x02, {7}),       // both: a Jump
        Criteria(1, 1, 1, 2, 0x04, {7}),       // either: a Jump (no data kind here)
        Criteria(2, 1, 1, 2, 0, {5, 11}),      // all but Exit and Start
        Criteria(2, 1, 2, 2, 0x40, {1}),       // not both of Choices and 0x40
        Criteria(1, 3, 1, 1, 0x01, {}),        // a flag threshold that is never met
        Criteria(3, 1, 1, 1, 0, {}),           // an unknown test: nothing
    };
    for (size_t row = 0; row < table.size(); ++row) {
        std::vector<uint64_t> expected;
        for (const Kind& kind : walk)
            if (Expected(table[row], kind.mTypeID, kind.mFlags) && table[row].mTestType.mVal != 3)
                expected.push_back(kind.mID);
        DCArray<DlgNode*> found;
        mDlg->CollectNodesMatching(found, table[row]);
        std::vector<uint64_t> got;
        for (DlgNode* node : found)
            got.push_back(node->mDlgObjID.GetValue());
        EXPECT_EQ(got, expected) << "row " << row;
    }
    // The walk itself covers the kinds in the order above.
    DCArray<DlgNode*> all;
    mDlg->CollectNodesOfType(all, 18);
    ASSERT_EQ(all.GetSize(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(all[i]->GetTypeID(), walk[i].mTypeID);
    DCArray<DlgNode*> choices;
    mDlg->CollectNodesOfType(choices, 1);
    ASSERT_EQ(choices.GetSize(), 1);
}

TEST_F(DlgCriteriaTest, MatchingClassIDsComeFromThePrototypes)
{
    Set<int> ids;
    Criteria(1, 1, 1, 2, 0x04, {}).CollectMatchingClassIDs(ids);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), std::vector<int>{12});
    ids.clear();
    Criteria(2, 1, 1, 2, 0, {12}).CollectMatchingClassIDs(ids);
    EXPECT_EQ(ids.size(), 16u);
}

TEST_F(DlgCriteriaTest, ChainContextsAcceptTheKindsOfTheirChains)
{
    const DlgNodeChainContext* action = DlgNodeChainContext::Find(2);
    const DlgNodeChainContext* data = DlgNodeChainContext::Find(3);
    const DlgNodeChainContext* unspecified = DlgNodeChainContext::Find(1);
    ASSERT_TRUE(action && data && unspecified);

    DlgNode* first = nullptr;
    ASSERT_TRUE(DlgNodeChainContext::GetFirstInChain(mHandle, DlgObjID(kChoicesID), first));
    EXPECT_EQ(first->mDlgObjID.GetValue(), uint64_t(kStartID));
    EXPECT_TRUE(DlgNodeChainContext::GetFirstInChain(mHandle, DlgObjID(kStartID), first));

    // Start keeps type 1 (a flow kind), so the action chain passes it only
    // node by node; the whole chain is not valid for action.
    EXPECT_TRUE(action->IsNodeAllowed(mHandle, DlgObjID(kStartID)));
    EXPECT_FALSE(action->IsChainValid(mHandle, DlgObjID(kExchangeID)));
    EXPECT_TRUE(action->IsNodeAllowed(mHandle, DlgObjID(kExchangeID)));
    EXPECT_FALSE(data->IsNodeAllowed(mHandle, DlgObjID(kExchangeID)));
    EXPECT_TRUE(data->IsNodeAllowed(mHandle, DlgObjID(kJumpID)));
    EXPECT_FALSE(action->IsNodeAllowed(mHandle, DlgObjID(9999)));
    EXPECT_FALSE(action->IsNodeAllowed(Handle<Dlg>(), DlgObjID(kStartID)));
    EXPECT_TRUE(unspecified->IsNodeAllowed(mHandle, DlgObjID(kExitID)));

    // The unspecified context resolves the chain's type (action: it holds an
    // Exchange) and answers with the action context's criteria.
    DlgNodeCriteria criteria;
    unspecified->GetNodeCriteria(criteria, mHandle, DlgObjID(kExchangeID));
    EXPECT_EQ(criteria.mClassFlags.Get(), 0x0Bu);
    data->GetNodeCriteria(criteria, Handle<Dlg>(), DlgObjID());
    EXPECT_EQ(criteria.mClassFlags.Get(), 0x0Eu);
    EXPECT_FALSE(criteria.Test(mDlg->FindNode(DlgObjID(kExitID))));
    EXPECT_TRUE(criteria.Test(mDlg->FindNode(DlgObjID(kJumpID))));
    unspecified->GetNodeCriteria(criteria, Handle<Dlg>(), DlgObjID());
    EXPECT_EQ(criteria.mClassFlags.Get(), 0x0Fu);

    // A broken backward chain.
    mDlg->FindNode(DlgObjID(kExchangeID))->mPrev.SetID(DlgObjID(9999));
    MetaTest::ConsoleCapture console;
    EXPECT_FALSE(DlgNodeChainContext::GetFirstInChain(mHandle, DlgObjID(kChoicesID), first));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(console.Count("Error in DlgNodeChainContext::GetFirstInChain - bad chain"), 1);
    EXPECT_FALSE(action->IsChainValid(mHandle, DlgObjID(kChoicesID)));
}

} // namespace
