// The classic dialog resource against bytes made by hand: a dialog with two
// branches, items with exchanges, lines, a text and notes read with every
// field and written back byte for byte; damaged files refused; lookups.
#include "DialogBytes.h"

#include "dialog/RuleTestSupport.h"
#include "dialog/classic/DialogDescriptions.h"
#include "lang/Note.h"
#include "meta/DescriptionTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace DialogBytes;
using DialogResourceTest = RuleTest::Fixture;

std::string S(const String& text)
{
    return std::string(text.c_str());
}

bool Read(DialogResource& resource, const Bytes& body, const char* name = "Dialogs\\talk.dlg")
{
    MetaStream in;
    MetaTest::OpenRead(in, body, {}, name);
    return DescriptionTable::Serialize(resource, in) == eMetaOpSuccess;
}

// Dialog 1 "Greeter" with branches START (item 2 "Ask") and Farewell (enter
// item 3); solo item 5 "Shout"; text 1 "Title". Exchange 1 of Ask holds line
// 1, note 1 and line 2; Ask has a rule and depends on the branch Farewell.
Resource Sample()
{
    Resource r;
    const int32_t counters[7] = {3, 4, 6, 4, 5, 2, 9};
    std::copy(std::begin(counters), std::end(counters), r.mCounters);
    r.mDialogs = {1};
    r.mSoloItems = {5};
    r.mTexts = {1};
    r.mProjectID = 42;
    r.mResourcePath = "Dialogs/talk.dlg";
    r.mTaskID = 77;

    r.mResDialogs = {{1, {{4, 100, "greet_bg.chore", "", "the greeter", 0, 11}, "Greeter", {1, 2}}}};
    Branch start{{3, 101, "", "", "", 0, 0}, "START", {2}};
    start.mEnterScript = "print('in')";
    start.mExitScript = "print('out')";
    Branch farewell{{3, 102, "", "", "", 0, 0}, "Farewell"};
    farewell.mEnterItems = {3};
    farewell.mPersistBGChore = false;
    r.mResBranches = {{1, start}, {2, farewell}};

    RuleBytes::RuleData rule;
    rule.mName = "talk.dlg:Ask"; // what loading names it
    rule.mFlags = 7;
    rule.mConditions.mItems = {{"cond", "Game Logic", {{"Gate", 1}}}};
    Item ask{{2, 103, "", "farewell", "", 1, 12, rule}, {1}, "Ask"};
    ask.mDispText = 1001;
    ask.mPlaybackMode = 3;
    ask.mEnterScript = "print('ask')";
    ask.mExitTrigger = 1;
    ask.mBranchLink = "Farewell";
    ask.mbFallbackModeOn = true;
    ask.mFallbackInput = 2;
    ask.mbReset = true;
    ask.mbCutscene = true;
    ask.mTexture = "map.d3dtx";
    ask.mUserDataCrc = RuleBytes::SymbolCrc("quest");
    Item enter{{2, 104, "", "", "", 0, 0}, {2}, "Enter 1"};
    enter.mbSpoken = false;
    enter.mbAllowAutoActing = false;
    Item shout{{2, 105, "", "", "", 0, 0}, {3}, "Shout"};
    r.mResItems = {{2, ask}, {3, enter}, {5, shout}};

    Exchange first{{1, 106, "", "", "", 0, 0}, {{1, 1}, {1, 2}, {2, 1}}};
    first.mBranchLink = "START";
    first.mExitScript = "print('done')";
    first.mDispText = 1002;
    first.mExitTrigger = 2;
    first.mChore = "ask.chore";
    first.mNextNoteID = 2;
    first.mNotes = {{1, 1, "", {{1, "Ada", "Audio", "Re-record."}}}};
    Exchange second{{1, 107, "", "", "", 0, 0}, {{3, 1}}};
    second.mTexture = "wave.d3dtx";
    Exchange third{{1, 108, "", "", "", 0, 0}, {{4, 1}}};
    r.mResExchanges = {{1, first}, {2, second}, {3, third}};
    r.mResLines = {{1, {{0, 109, "", "", "", 0, 0}, 2001}},
                   {2, {{0, 110, "", "", "", 0, 0}, 2002}},
                   {3, {{0, 111, "", "", "", 0, 0}, 2003}},
                   {4, {{0, 112, "", "", "", 0, 0}, 2004}}};
    r.mResTexts = {{1, {{5, 113, "", "", "title text", 0, 0}, "Title", 3001}}};
    return r;
}

TEST_F(DialogResourceTest, AResourceIsReadWithEveryFieldAndWrittenBackByteForByte)
{
    const Bytes body = ResourceBody(Sample());
    DialogResource res;
    ASSERT_TRUE(Read(res, body));
    EXPECT_EQ(S(res.mName), "talk.dlg");
    EXPECT_EQ(res.miNextDialogID, 3);
    EXPECT_EQ(res.miNextBranchID, 4);
    EXPECT_EQ(res.miNextItemID, 6);
    EXPECT_EQ(res.miNextExchangeID, 4);
    EXPECT_EQ(res.miNextLineID, 5);
    EXPECT_EQ(res.miNextTextID, 2);
    EXPECT_EQ(res.miNextChoreID, 9);
    EXPECT_EQ(res.mProjectID, 42);
    EXPECT_EQ(S(res.mResourcePath), "Dialogs/talk.dlg");
    EXPECT_EQ(res.mTaskID, 77u);
    EXPECT_EQ(res.mResDialogs.size(), 1u);
    EXPECT_EQ(res.mResBranches.size(), 2u);
    EXPECT_EQ(res.mResItems.size(), 3u);
    EXPECT_EQ(res.mResExchanges.size(), 3u);
    EXPECT_EQ(res.mResLines.size(), 4u);
    EXPECT_EQ(res.mResTexts.size(), 1u);

    DialogDialog* greeter = res.GetDialog(String("GREETER"));
    ASSERT_NE(greeter, nullptr);
    EXPECT_EQ(greeter->mDialogElemType, DialogBase::eDialog);
    EXPECT_EQ(static_cast<uint32_t>(greeter->mUID), 100u);
    EXPECT_EQ(S(greeter->mhBackgroundChore.GetObjectName()), "greet_bg.chore");
    EXPECT_EQ(S(greeter->mDescriptiveName), "the greeter");
    EXPECT_EQ(static_cast<uint32_t>(greeter->mTaskID), 11u);
    EXPECT_EQ(res.FindDialogByTaskID(11), greeter);
    EXPECT_EQ(greeter->mParentUID, 0);

    DialogBranch* start = greeter->GetStartBranch();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start, res.GetResBranch(1));
    EXPECT_EQ(S(start->mEnterScript), "print('in')");
    EXPECT_EQ(S(start->mExitScript), "print('out')");
    EXPECT_TRUE(start->mPersistBGChore);
    EXPECT_EQ(start->mParentUID, 100);
    DialogBranch* farewell = greeter->FindBranch(String("farewell"));
    ASSERT_NE(farewell, nullptr);
    EXPECT_FALSE(farewell->mPersistBGChore);
    EXPECT_EQ(farewell->GetListItem(DialogBranch::eEnterItems, 0), res.GetResItem(3));

    DialogItem* ask = start->FindItemByName(String("ask"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->mParentUID, 101);
    EXPECT_EQ(ask->mDispTextProxy.mLangID, 1001);
    EXPECT_EQ(ask->mPlaybackMode.mVal, 3);
    EXPECT_EQ(S(ask->mEnterScript), "print('ask')");
    EXPECT_EQ(ask->mExitTrigger, 1);
    EXPECT_EQ(S(ask->mBranchLink), "Farewell");
    EXPECT_TRUE(ask->mbSpoken);
    EXPECT_TRUE(ask->mbFallbackModeOn);
    EXPECT_EQ(ask->mFallbackInput, 2);
    EXPECT_TRUE(ask->mbResetCurExchangeOnBranchReEntry);
    EXPECT_TRUE(ask->mbAllowAutoActing);
    EXPECT_TRUE(ask->mbCutscene);
    EXPECT_EQ(S(ask->mhTexture.GetObjectName()), "map.d3dtx");
    EXPECT_EQ(ask->mUserData, Symbol("quest"));
    EXPECT_EQ(S(ask->mDependentVisBranch), "farewell");
    ASSERT_TRUE(ask->HasRule());
    EXPECT_EQ(S(ask->mpRule->mName), "talk.dlg:Ask");
    EXPECT_NE(ask->mpRule->mConditions.FindItem(String("cond")), nullptr);
    DialogItem* enter = res.GetResItem(3);
    EXPECT_FALSE(enter->mbSpoken);
    EXPECT_FALSE(enter->mbAllowAutoActing);
    EXPECT_EQ(enter->mParentUID, 102);

    DialogExchange* first = ask->GetExchange(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mParentUID, 103);
    EXPECT_EQ(first->GetNumLines(), 2);
    EXPECT_EQ(first->GetLine(0), res.GetResLine(1));
    EXPECT_EQ(first->GetLine(1), res.GetResLine(2));
    EXPECT_EQ(S(first->mBranchLink), "START");
    EXPECT_EQ(S(first->mExitScript), "print('done')");
    EXPECT_EQ(first->mDispTextProxy.mLangID, 1002);
    EXPECT_EQ(first->mExitTrigger, 2);
    EXPECT_EQ(S(first->mhChore.GetObjectName()), "ask.chore");
    ASSERT_NE(first->mNotes.GetNote(1), nullptr);
    EXPECT_EQ(first->mNotes.miNextUniqueID, 2);
    EXPECT_TRUE(first->mNotes.HasCategory(String("AUDIO")));
    EXPECT_EQ(S(first->mNotes.GetNote(1)->mEntries[0]->mText), "Re-record.");
    EXPECT_EQ(res.GetResLine(2)->mLangResProxy.mLangID, 2002);
    EXPECT_EQ(res.GetResLine(2)->mParentUID, 106);
    EXPECT_EQ(S(res.GetResExchange(2)->mhTexture.GetObjectName()), "wave.d3dtx");

    DialogItem* shout = res.GetSoloItem(String("shout"));
    ASSERT_NE(shout, nullptr);
    EXPECT_EQ(shout->GetExchange(0)->GetLine(0)->mParentUID, 108);
    DialogText* title = res.GetText(String("TITLE"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->mLangResProxy.mLangID, 3001);
    EXPECT_EQ(S(title->mDescriptiveName), "title text");
    EXPECT_EQ(res.FindElementByUID(113), title);
    EXPECT_EQ(res.FindElementByUID(107), res.GetResExchange(2));
    EXPECT_EQ(res.GetTextResID(title), 1);
    EXPECT_EQ(start->GetParent(), greeter);

    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(res, out), body);
}

TEST_F(DialogResourceTest, AnEmptyResourceIsItsMembersAndSixZeroCounts)
{
    DialogResource res;
    MetaStream out;
    const Bytes written = DescriptionTable::Written(res, out);
    EXPECT_EQ(written, ResourceBody(Resource()));
    DialogResource back;
    ASSERT_TRUE(Read(back, written));
    EXPECT_TRUE(back.mResDialogs.empty());
    EXPECT_EQ(back.mDialogs.GetSize(), 0);
}

TEST_F(DialogResourceTest, DamagedResourcesAreRefusedWithAMessage)
{
    const Bytes good = ResourceBody(Sample());
    struct Case {
        const char* mWhat;
        Bytes mBytes;
    };
    std::vector<Case> cases;
    for (size_t cut : {size_t(3), size_t(40), size_t(90), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
    Resource huge;
    Bytes hugeCount = ResourceBody(huge);
    // The dialog count (first of the six) set far beyond what follows.
    const size_t countAt = hugeCount.size() - 24;
    hugeCount[countAt + 3] = 0x10;
    cases.push_back({"huge count", hugeCount});
    Bytes negative = ResourceBody(huge);
    negative[countAt + 4 * 2 + 3] = 0x80; // items: negative
    cases.push_back({"negative count", negative});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mWhat) + " " + std::to_string(c.mBytes.size()));
        MetaTest::ConsoleCapture console;
        DialogResource res;
        EXPECT_FALSE(Read(res, c.mBytes));
        EXPECT_EQ(console.Count("Dialog resource talk.dlg is damaged and was not loaded"), 1);
        EXPECT_TRUE(res.mResDialogs.empty() && res.mResItems.empty() && res.mResLines.empty());
        EXPECT_EQ(res.mDialogs.GetSize() + res.mSoloItems.GetSize() + res.mTexts.GetSize(), 0);
    }
}

// Style-guide references on a dialog, a branch (an empty list), items and
// an exchange.
Resource StyledResource()
{
    Resource r;
    r.mDialogs = {1};
    r.mSoloItems = {3};
    Base dialogBase{4, 1, "", "", "", 0, 0};
    dialogBase.mStyles = std::vector<StyleRef>{{"bob.style", 7, 2, false, -1, {true, false}},
                                               {"ann.style", 8, -1, true, -1, {}}};
    r.mResDialogs = {{1, {dialogBase, "D", {1}}}};
    Base branchBase{3, 2, "", "", "", 0, 0};
    branchBase.mStyles = std::vector<StyleRef>{}; // an empty array is still written
    r.mResBranches = {{1, {branchBase, "START", {2}}}};
    Base itemBase{2, 3, "", "", "", 0, 0};
    itemBase.mStyles = std::vector<StyleRef>{{"ann.style", 21}, {"ann.style", 22}};
    r.mResItems = {{2, {itemBase, {1}, "Ask"}}, {3, {{2, 4, "", "", "", 0, 0}, {2}, "Solo"}}};
    Base exchangeBase{1, 5, "", "", "", 0, 0};
    exchangeBase.mStyles = std::vector<StyleRef>{{"cy.style", 31}};
    r.mResExchanges = {{1, {exchangeBase, {}}}, {2, {{1, 6, "", "", "", 0, 0}, {}}}};
    return r;
}

// Style-guide references: read with their six members and written back byte
// for byte; a walk gives each exchange its actors' effective style guides,
// own references over inherited ones, the first of one actor kept with a
// warning.
TEST_F(DialogResourceTest, StyleGuideReferencesLoadAndPassDownToTheExchanges)
{
    const Bytes body = ResourceBody(StyledResource());

    DialogResource res;
    ASSERT_TRUE(Read(res, body));
    DCArray<StyleGuideRef>* refs = res.GetResDialog(1)->mpStyleGuideRefs;
    ASSERT_NE(refs, nullptr);
    ASSERT_EQ(refs->GetSize(), 2);
    const StyleGuideRef& bob = (*refs)[0];
    EXPECT_EQ(S(bob.mhStyleGuide.GetObjectName()), "bob.style");
    EXPECT_EQ(bob.mPaletteClassUID, 7);
    EXPECT_EQ(bob.mPaletteClassGroupUID, 2);
    EXPECT_FALSE(bob.mOverridden);
    EXPECT_EQ(bob.mPaletteClassIndex, -1);
    ASSERT_EQ(bob.mPalettesUsed.GetSize(), 2);
    EXPECT_TRUE(bob.mPalettesUsed[0]);
    EXPECT_TRUE((*refs)[1].mOverridden);
    ASSERT_NE(res.GetResBranch(1)->mpStyleGuideRefs, nullptr);
    EXPECT_EQ(res.GetResBranch(1)->mpStyleGuideRefs->GetSize(), 0);
    EXPECT_EQ(res.GetResItem(3)->mpStyleGuideRefs, nullptr);
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(res, out), body);

    MetaTest::ConsoleCapture console;
    res.UpdateStyleGuides();
    auto uidsOf = [](const StyleGuideMap& map) {
        std::map<std::string, int32_t> uids;
        for (const auto& entry : map)
            uids[S(entry.first)] = entry.second.mPaletteClassUID;
        return uids;
    };
    EXPECT_EQ(uidsOf(res.GetResExchange(1)->mActorStyleOverrides),
              (std::map<std::string, int32_t>{{"ann", 21}, {"bob", 7}, {"cy", 31}}));
    EXPECT_EQ(uidsOf(res.GetResExchange(2)->mActorStyleOverrides), (std::map<std::string, int32_t>{}))
        << "a solo item inherits nothing";
    EXPECT_EQ(console.Count("Warning: dialog element \"Ask\" has > 1 style guide reference for actor \"ann\""), 1);
}

TEST_F(DialogResourceTest, LegacyEnterAndExitIdsJoinTheirListsOnLoad)
{
    Resource r;
    r.mDialogs = {1};
    r.mResDialogs = {{1, {{4, 1, "", "", "", 0, 0}, "D", {1}}}};
    Branch legacy{{3, 2, "", "", "", 0, 0}, "START"};
    legacy.mEnterItemID = 7;
    legacy.mEnterItems = {7};
    legacy.mExitItemID = 8;
    r.mResBranches = {{1, legacy}};
    r.mResItems = {{7, {{2, 3, "", "", "", 0, 0}, {}, "In"}}, {8, {{2, 4, "", "", "", 0, 0}, {}, "Out"}}};
    DialogResource res;
    ASSERT_TRUE(Read(res, ResourceBody(r)));
    DialogBranch* branch = res.GetResBranch(1);
    EXPECT_EQ(branch->mEnterItemID, 0);
    EXPECT_EQ(branch->mExitItemID, 0);
    ASSERT_EQ(branch->mEnterItems.GetSize(), 1);
    ASSERT_EQ(branch->mExitItems.GetSize(), 1);
    EXPECT_EQ(branch->mExitItems[0], 8);
    EXPECT_EQ(res.mResItems.size(), 2u);
}

TEST_F(DialogResourceTest, ALineKeepsNoRuleInAWrittenFile)
{
    Resource r;
    r.mSoloItems = {1};
    r.mResItems = {{1, {{2, 1, "", "", "", 0, 0}, {1}, "Solo"}}};
    r.mResExchanges = {{1, {{1, 2, "", "", "", 0, 0}, {{1, 1}}}}};
    RuleBytes::RuleData rule;
    rule.mName = "x";
    rule.mConditions.mItems = {{"cond", "Game Logic", {{"Gate", 1}}}};
    r.mResLines = {{1, {{0, 3, "", "", "", 1, 0, rule}, 5}}};
    DialogResource res;
    ASSERT_TRUE(Read(res, ResourceBody(r)));
    EXPECT_TRUE(res.GetResLine(1)->HasRule());

    Resource expected = r;
    expected.mResLines = {{1, {{0, 3, "", "", "", 0, 0}, 5}}};
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(res, out), ResourceBody(expected));
    EXPECT_FALSE(res.GetResLine(1)->HasRule());
}

TEST_F(DialogResourceTest, LookupsFollowListOrderAndIgnoreCase)
{
    DialogResource res;
    DialogDialog* a = res.NewDialog();
    DialogDialog* b = res.NewDialog();
    a->mName = String("Same");
    b->mName = String("SAME");
    EXPECT_EQ(res.GetDialog(String("same")), a);
    EXPECT_EQ(res.GetDialogAt(1), b);
    EXPECT_EQ(res.GetDialog(String("none")), nullptr);
    EXPECT_EQ(res.GetResBranch(99), nullptr);
    a->mUID = 5u;
    a->GetStartBranch()->mUID = 5u;
    EXPECT_EQ(res.FindElementByUID(5), a) << "dialogs are searched before branches";
    EXPECT_EQ(res.FindBranchByUID(5), a->GetStartBranch());

    EXPECT_FALSE(res.MoveTopLevel(5, true)) << "already first";
    EXPECT_TRUE(res.MoveTopLevel(5, false));
    EXPECT_EQ(res.GetDialogAt(1), a);
}

// Writes the sample, the empty resource and the styled one as whole meta
// stream files (header, class table, body) into RESOURCE_SEED_FOLDER: the
// fuzz target's seeds.
TEST_F(DialogResourceTest, DISABLED_WriteFuzzSeed)
{
    const char* folder = std::getenv("RESOURCE_SEED_FOLDER");
    ASSERT_NE(folder, nullptr);
    for (const auto& [name, resource] :
         {std::pair{"talk.dlg", Sample()}, std::pair{"empty.dlg", Resource()}, std::pair{"styles.dlg", StyledResource()}}) {
        DialogResource res;
        ASSERT_TRUE(Read(res, ResourceBody(resource)));
        MetaStream out;
        DescriptionTable::Written(res, out);
        const Bytes file = MetaTest::WholeStreamFile(out);
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
}

} // namespace
