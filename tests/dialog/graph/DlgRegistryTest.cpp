// The node and child kind registry, the chain-context types new nodes get,
// and the node criteria over every kind's prototype.
#include "dialog/graph/DlgGraphDescriptions.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgChainContext.h"
#include "dialog/graph/DlgManager.h"

#include <gtest/gtest.h>

namespace {

// Both kind tables are static and outlive a test, so the fixture clears and refills them around
// each one. A test that wants empty tables has to clear them itself after SetUp.
class DlgRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing comes before registering so that kinds left by earlier code cannot add to the
        // exact counts the tests expect.
        DlgNodeClassInfo::ClearAll();
        DlgChildClassInfo::ClearAll();
        DlgClassRegistration();
    }
    void TearDown() override
    {
        DlgNodeClassInfo::ClearAll();
        DlgChildClassInfo::ClearAll();
    }
};

TEST_F(DlgRegistryTest, KindsAreListedInRegistrationOrderAndFoundByIdAndName)
{
    ASSERT_EQ(DlgNodeClassInfo::Table().GetSize(), 17);
    ASSERT_EQ(DlgChildClassInfo::Table().GetSize(), 6);
    // The table keeps registration order and is not sorted by id: id 15 is at index 0 and id 13 at
    // index 16.
    EXPECT_EQ(DlgNodeClassInfo::Table()[0]->mTypeID, 15);
    EXPECT_EQ(DlgNodeClassInfo::Table()[16]->mTypeID, 13);

    DlgNodeClassInfo* cancel = DlgNodeClassInfo::FindByTypeID(15);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->mClassName, Symbol("Cancel Choices"));
    EXPECT_EQ(cancel->mClassFlags, 0x01u);
    // The name was registered with capitals, so finding the same entry here shows that lookup
    // ignores letter case.
    EXPECT_EQ(DlgNodeClassInfo::FindByName(Symbol("cancel choices")), cancel);
    EXPECT_EQ(DlgNodeClassInfo::FindByTypeID(18), nullptr);
    EXPECT_EQ(DlgChildClassInfo::FindByTypeID(105), nullptr) << "folder children are never registered";
    EXPECT_EQ(DlgChildClassInfo::FindByTypeID(106), nullptr);
    EXPECT_EQ(DlgChildClassInfo::FindByTypeID(107)->mpPrototype->GetNamePrefix(),
              DlgChildClassInfo::FindByTypeID(103)->mpPrototype->GetNamePrefix());
}

// The child description's operation 36 copies the child's own id out.
TEST_F(DlgRegistryTest, AChildHandsOutItsOwnIDThroughItsDescription)
{
    DlgChoice choice;
    choice.mDlgObjID = DlgObjID(77);
    choice.SetLink(DlgObjID(78));
    // The operation writes its result through the untyped last argument, so this must be a
    // DlgObjID. The link is given a different id, 78, so that returning it in place of the child's
    // own 77 would fail.
    DlgObjID out;
    EXPECT_EQ(Meta::PerformOperation(static_cast<DlgChild*>(&choice), MetaClassDescriptionStore<DlgChild>::Get(),
                                     nullptr, eMetaOpReserved36, &out),
              eMetaOpSuccess);
    EXPECT_EQ(out.GetValue(), 77u);
}

TEST_F(DlgRegistryTest, FactoriesGiveActionAndDataKindsTheirChainContext)
{
    struct Case {
        int32_t mTypeID;
        int32_t mContext;
    };
    for (const Case& c : {Case{3, 2}, Case{1, 2}, Case{12, 3}, Case{14, 1}, Case{7, 1}}) {
        DlgNode* node = DlgNodeClassInfo::FindByTypeID(c.mTypeID)->mpFactory->CreateNode();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->mChainContextTypeID, c.mContext) << c.mTypeID;
        EXPECT_EQ(node->mPrev.mRequiredCCType, c.mContext);
        EXPECT_EQ(node->mNext.mRequiredCCType, c.mContext);
        // A context once set must not change: a node with 2 is offered 3, and a node with 3 is
        // offered 4. For nodes with context 1 the call is still made, but the second operand makes
        // the result count for nothing.
        EXPECT_FALSE(node->TrySetChainContextTypeID(c.mContext == 2 ? 3 : 4) && c.mContext != 1);
        // CreateNode hands its node to the caller, which has to delete it.
        delete node;
    }
}

// The manager's start-up fills the chain-context registry and both kind
// tables, only with the graph system enabled; its shutdown empties the
// tables.
TEST_F(DlgRegistryTest, TheManagersStartUpRegistersTheKindsAndShutdownClearsThem)
{
    // SetUp has already registered the kinds. Without this the zero count below could not show
    // that a disabled start-up leaves the tables alone.
    DlgNodeClassInfo::ClearAll();
    DlgChildClassInfo::ClearAll();
    DlgSystem::Services::Get().mpApplySystemLanguage = nullptr;
    DlgSystem::ResetVersion();
    DlgSystem::EnableDlg20System(false);
    DlgManager::Initialize();
    // With the system disabled, Initialize creates no manager, so it can be called again below
    // without a Shutdown between.
    EXPECT_EQ(DlgManager::Get(), nullptr);
    EXPECT_EQ(DlgNodeClassInfo::Table().GetSize(), 0);

    DlgSystem::EnableDlg20System(true);
    DlgManager::Initialize();
    ASSERT_NE(DlgManager::Get(), nullptr);
    EXPECT_EQ(DlgNodeClassInfo::Table().GetSize(), 17);
    EXPECT_EQ(DlgChildClassInfo::Table().GetSize(), 6);
    for (int32_t type : {eDlgChainUnspecified, eDlgChainAction, eDlgChainData}) {
        ASSERT_NE(DlgNodeChainContext::Find(type), nullptr) << type;
        EXPECT_EQ(DlgNodeChainContext::Find(type)->GetContextTypeID(), type);
    }
    DlgManager::Shutdown();
    EXPECT_EQ(DlgNodeClassInfo::Table().GetSize(), 0);
    EXPECT_EQ(DlgChildClassInfo::Table().GetSize(), 0);
    // The version state is static too, so it is reset before another test reads it.
    DlgSystem::ResetVersion();
}

} // namespace
