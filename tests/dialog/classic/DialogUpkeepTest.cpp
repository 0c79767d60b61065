// Removal of elements with their subtrees, and the clean-up that removes
// exactly the elements no top-level list reaches, one message each.
#include "dialog/RuleTestSupport.h"
#include "dialog/classic/DialogResource.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using DialogUpkeepTest = RuleTest::Fixture;
using Counts = std::array<size_t, 6>; // dialogs, branches, items, exchanges, lines, texts

// The order must match the one noted at Counts, since the expected values are bare numbers
// compared position by position.
Counts CountsOf(const DialogResource& res)
{
    return {res.mResDialogs.size(), res.mResBranches.size(), res.mResItems.size(),
            res.mResExchanges.size(), res.mResLines.size(), res.mResTexts.size()};
}

// Dialog "Talk" (START with item 1 holding one exchange with one line), solo
// item "Solo" (one exchange, one line), text "Title": everything referenced.
void Base(DialogResource& res)
{
    // The clean-up messages end with this name, so the expected texts in the cases depend on it.
    res.mName = String("upkeep.dlg");
    DialogDialog* talk = res.NewDialog();
    talk->mName = String("Talk");
    // A new dialog already has its start branch, so this chain adds just one item, one exchange
    // and one line.
    talk->GetStartBranch()->AddItem()->AddExchange()->AddLine();
    DialogItem* solo = res.NewSoloItem();
    solo->mName = String("Solo");
    solo->AddExchange()->AddLine();
    res.NewText()->mName = String("Title");
}

// One clean-up scenario: mSetUp changes a resource already filled by Base, mMessages holds the
// console lines expected in order, and mLeft the element counts that must remain.
struct Case {
    const char* mName;
    std::function<void(DialogResource&)> mSetUp;
    std::vector<std::string> mMessages;
    Counts mLeft;
};

TEST_F(DialogUpkeepTest, TheCleanUpRemovesExactlyTheUnreferencedElements)
{
    // What Base builds: one dialog with its start branch, then two items, two exchanges and two
    // lines, half of them under the solo item, and one text. A case that expects these counts
    // again has lost exactly what its set-up added.
    const Counts all = {1, 1, 2, 2, 2, 1};
    const std::vector<Case> cases = {
        {"everything referenced", [](DialogResource&) {}, {}, all},
        {"a dialog no list names goes with its whole subtree, one message",
         [](DialogResource& res) {
             DialogDialog* lost = nullptr;
             // Adds the dialog to the resource's elements without entering it in the top-level
             // list, unlike NewDialog in Base. Its branch, exit item, exchange and line hang from
             // it alone, so five elements go with one message.
             res.AddResDialog(&lost);
             lost->mName = String("Lost");
             lost->GetStartBranch()->AddExitItem()->AddExchange()->AddLine();
         },
         {"Removing unreferenced dialog Lost from resource upkeep.dlg"},
         all},
        {"an item listed only among a branch's exit items stays",
         [](DialogResource& res) { res.GetDialog(String("talk"))->GetStartBranch()->AddExitItem(); },
         {},
         {1, 1, 3, 2, 2, 1}},
        {"an item that nothing lists goes with its exchanges",
         [](DialogResource& res) {
             DialogItem* stray = nullptr;
             // The item is in neither a branch's lists nor the solo items. Its exchange is
             // reachable only through it and gets no message of its own.
             res.AddResItem(String("Stray"), &stray);
             stray->AddExchange();
         },
         {"Removing unreferenced dialog item Stray from resource upkeep.dlg"},
         all},
        {"a branch no dialog lists",
         [](DialogResource& res) {
             // The item added below goes along with the branch, which is why only the branch is
             // reported.
             DialogBranch* branch = nullptr;
             res.AddResBranch(&branch);
             branch->mName = String("Orphan");
             branch->AddItem();
         },
         {"Removing unreferenced dialog branch Orphan from resource upkeep.dlg"},
         all},
        {"an exchange no item lists",
         [](DialogResource& res) { res.AddResExchange(); },
         {"Removing unreferenced dialog exchange from resource upkeep.dlg"},
         all},
        {"a line an exchange names only as a note",
         [](DialogResource& res) {
             const int line = res.AddResLine();
             // The id is that of a real line, but the entry's kind is a note. References are
             // matched by kind, so this one does not keep the line.
             res.GetSoloItem(String("solo"))->GetExchange(0)->mElems.Add({line, DialogExchange::eElemNote});
         },
         // The line's text is refreshed, and there is no game database here.
         {"Error in LanguageResourceProxy::RefreshFromDB(), cannot open game language database",
          "Removing unreferenced dialog line  from resource upkeep.dlg"},
         all},
        {"a text mTexts does not list",
         [](DialogResource& res) {
             DialogText* text = nullptr;
             res.AddResText(String("Unused"), &text);
         },
         {"Removing unreferenced text Unused from resource upkeep.dlg"},
         all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Each case gets a fresh resource, so elements left by one cannot change the counts of the
        // next.
        DialogResource res;
        Base(res);
        c.mSetUp(res);
        // Capture starts after the set-up, so only what the clean-up prints is compared.
        MetaTest::ConsoleCapture console;
        res.RemoveUnreferencedElements();
        EXPECT_EQ(console.Lines(), c.mMessages);
        EXPECT_EQ(CountsOf(res), c.mLeft);
        // The second run needs its own capture, because the first one already holds the messages
        // of the first run.
        MetaTest::ConsoleCapture again;
        res.RemoveUnreferencedElements();
        EXPECT_TRUE(again.Lines().empty()) << "a second run finds nothing";
    }
}

TEST_F(DialogUpkeepTest, RemovalsTakeTheSubtreeAndEditOnlyTopLevelLists)
{
    DialogResource res;
    Base(res);
    DialogDialog* talk = res.GetDialog(String("talk"));
    // Both ids are read while the elements still exist; the removals below take ids, not pointers.
    const int dialogID = res.GetDialogResID(talk);
    const int branchID = talk->mBranches[0];

    // A branch goes with its item, exchange and line, but stays listed.
    res.RemoveResBranch(branchID);
    // From 1, 1, 2, 2, 2, 1 the branch takes itself and one item, exchange and line; what is left
    // of those belongs to the solo item.
    EXPECT_EQ(CountsOf(res), (Counts{1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(talk->mBranches.GetSize(), 1);
    // The dialog's list keeps the stale id, so callers walking mBranches after a removal must
    // expect null here.
    EXPECT_EQ(talk->GetBranch(0), nullptr);

    // A dialog listed twice leaves no occurrence.
    DialogIDs::Append(res.mDialogs, dialogID);
    // NewDialog listed the id once and the append made it two, so an empty list shows that both
    // went. The pointer talk must not be used from here on.
    res.RemoveResDialog(dialogID);
    EXPECT_EQ(res.mDialogs.GetSize(), 0);
    EXPECT_TRUE(res.mResDialogs.empty());

    // An id that is not there still leaves its list.
    DialogIDs::Append(res.mTexts, 42);
    // No text has the id 42, so the only effect is on the list; the text "Title" stays, as the
    // count of one shows.
    res.RemoveResText(42);
    EXPECT_FALSE(DialogIDs::Contains(res.mTexts, 42));
    EXPECT_EQ(res.mResTexts.size(), 1u);
}

} // namespace
