// The dialog-system switch, the node-kind keywords and dialog object ids
// with their text form.
#include "dialog/DlgObjID.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/DlgSystem.h"
#include "meta/DescriptionTable.h"
#include "meta/MetaTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DlgSystemTest = MetaTest::Fixture;

// Lives outside the test because the hook that bumps it is a lambda without captures.
int gLanguageApplied = 0;

TEST_F(DlgSystemTest, WithoutTheInfoFileTheClassicSystemRulesUntilEnabled)
{
    DlgSystem::Services::Get().mpApplySystemLanguage = [] { ++gLanguageApplied; };
    // Zeroed here as well, because the counter keeps its value if the test runs again in the same
    // process.
    gLanguageApplied = 0;
    DlgSystem::ResetVersion();
    EXPECT_FALSE(DlgSystem::IsDlg20SystemEnabled());
    MetaTest::ConsoleCapture console;
    // Asking for "off" while the system is already off is silent: the capture is running by now,
    // yet the refusal message is counted just once further down.
    DlgSystem::EnableDlg20System(false);
    EXPECT_FALSE(DlgSystem::IsDlg20SystemEnabled());
    DlgSystem::EnableDlg20System(true);
    // The repeated call checks that the message and the language hook belong to the switch from
    // off to on, not to each call.
    DlgSystem::EnableDlg20System(true);
    EXPECT_TRUE(DlgSystem::IsDlg20SystemEnabled());
    EXPECT_EQ(console.Count("Dialog 2.0 Enabled"), 1);
    EXPECT_EQ(gLanguageApplied, 1);
    DlgSystem::EnableDlg20System(false);
    EXPECT_EQ(console.Count("Can't disable Dialog 2.0 once enabled"), 1);
    EXPECT_TRUE(DlgSystem::IsDlg20SystemEnabled());
    DlgSystem::ResetVersion();
    EXPECT_FALSE(DlgSystem::IsDlg20SystemEnabled()) << "a new engine start reads again";
    // The services are shared state, so a default-constructed value replaces the counting hook
    // before other tests run.
    DlgSystem::Services::Get() = DlgSystem::Services();

    DlgSystem::SetScriptNodeBlockingDefault(true);
    EXPECT_TRUE(DlgSystem::GetScriptNodeBlockingDefault());
    DlgSystem::SetScriptNodeBlockingDefault(false);
}

TEST_F(DlgSystemTest, KeywordsNameNodeKindsInAnyCase)
{
    // The numbers do not follow the order of the rows and leave gaps, so each pair is spelled out.
    // The empty name is valid input and shares 19 with "cancelchoices" and "all".
    const struct {
        const char* mName;
        int32_t mType;
    } cases[] = {
        {"choices", 1}, {"CHOICES", 1}, {"Conditional", 2}, {"chore", 3}, {"exchange", 4}, {"exit", 5},
        {"idle", 6}, {"jump", 7}, {"logic", 8}, {"script", 9}, {"sequence", 10}, {"parallel", 16},
        {"start", 11}, {"text", 12}, {"wait", 13}, {"notes", 14}, {"marker", 17},
        {"cancelchoices", 19}, {"", 19}, {"all", 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DlgSystem::DlgNodeTypeFromName(String(c.mName)), c.mType) << c.mName;
}

TEST_F(DlgSystemTest, IdsAreNullByDefaultAndOrderedUnsigned)
{
    // Null and zero are different states: a new id holds the "TheEnd" symbol and is null, while
    // Reset() leaves the value 0, which is not null.
    DlgObjID id;
    EXPECT_TRUE(id.IsNull());
    EXPECT_EQ(id.mID, Symbol("_*_**_TheEnd_**_*_"));
    EXPECT_FALSE(id.mID == Symbol());
    id.Reset();
    EXPECT_FALSE(id.IsNull());
    EXPECT_EQ(id.GetValue(), 0u);

    DlgObjIDLess less;
    // The values expose a narrowed or signed comparison. highOne is 4294967296, whose low 32 bits
    // are 0, so cutting it to 32 bits would put it below lowMax (4294967295). top has only the
    // highest bit set and would be negative as a signed number, sorting first.
    const DlgObjID highOne(uint64_t(1) << 32), lowMax(0xFFFFFFFFu), top(uint64_t(1) << 63);
    EXPECT_TRUE(less(lowMax, highOne));
    EXPECT_TRUE(less(highOne, top));
    EXPECT_FALSE(less(top, lowMax));
}

TEST_F(DlgSystemTest, IdsCrossIntoScriptsAsText)
{
    EXPECT_EQ(std::string(DlgObjID(0).ToText().c_str()), "dlg_id: 0");
    // The largest 64-bit value, which a signed conversion would print as -1.
    EXPECT_EQ(std::string(DlgObjID(18446744073709551615ull).ToText().c_str()), "dlg_id: 18446744073709551615");

    DlgObjID id;
    Symbol name("unset");
    EXPECT_TRUE(DlgObjID::FromText(String("dlg_id: 0"), id, name));
    EXPECT_EQ(id.GetValue(), 0u);
    EXPECT_FALSE(id.IsNull());
    EXPECT_TRUE(DlgObjID::FromText(String("dlg_id: 12345678901"), id, name));
    EXPECT_EQ(id.GetValue(), 12345678901u);
    // Text without the "dlg_id: " prefix is taken as a name. The call returns false, the id that
    // still held 12345678901 is overwritten with null, and the name comes back as a Symbol, which
    // compares equal whatever the case.
    EXPECT_FALSE(DlgObjID::FromText(String("Start"), id, name));
    EXPECT_TRUE(id.IsNull());
    EXPECT_EQ(name, Symbol("START"));
}

TEST_F(DlgSystemTest, AnIdIsStoredAsItsSymbolAndOwnersClearIt)
{
    DlgObjIDOwner owner;
    // Eight different bytes make the order visible: the lowest, 8, is written first. The leading
    // 16 is the block size, 4 for itself, 8 for the symbol and 4 for the empty debug text.
    owner.mDlgObjID = DlgObjID(0x0102030405060708ull);
    MetaStream out;
    const MetaTest::Bytes bytes = DescriptionTable::Written(owner, out);
    // mDlgObjID: a block holding the id's Symbol (8 bytes, empty debug text).
    const MetaTest::Bytes expected = {16, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    // The operation goes through the owner's class description and leaves the id at 0, the Reset()
    // state, not at the null default.
    EXPECT_EQ(Meta::PerformOperation(&owner, MetaClassDescriptionStore<DlgObjIDOwner>::Get(), nullptr,
                                     eMetaOpClearObjIDs, nullptr),
              eMetaOpSuccess);
    EXPECT_EQ(owner.GetID().GetValue(), 0u);
}

} // namespace
