// The dialog module's functions on a classic dialog resource: existence,
// names, counts, texts, user data, notes, missing chores and background
// chores, and what each gives when the resource or the element is missing.
#include "ScriptTestSupport.h"

#include "anim/Chore.h"
#include "anim/ChoreDescriptions.h"
#include "dialog/GameLogic.h"
#include "dialog/classic/DialogDescriptions.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/Note.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds one small dialog resource in memory, caches it as talk.dlg and calls the dialog script
// functions on it by name. SetUp makes the resource, and the tests evaluate Lua expressions
// against it. mpRes points at the cached object itself, so a test can read or change it beside the
// scripts. The expected names, counts and places follow from SetUp, so an item or exchange added
// there changes the results of several tests.
class ScriptDialogResourceFunctions : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        GameLogic::SetGameLogicSet(PropertySet::GetOrCreateHandle(String(GameLogic::kRuntimeSetName)));
        mpRes = new DialogResource();
        mpRes->mName = String("talk.dlg");
        DialogDialog* talk = mpRes->NewDialog();
        talk->mName = String("Talk");
        DialogBranch* start = talk->GetStartBranch();
        // A plain item without exchanges adds nothing to the missing chores: their total of 5 is 1
        // and 3 from the enter items and 1 from Shout.
        start->AddItem();
        DialogItem* enter1 = start->AddEnterItem();
        DialogItem* enter2 = start->AddEnterItem();
        enter1->AddExchange();
        for (int i = 0; i < 3; ++i)
            enter2->AddExchange();
        DialogItem* shout = mpRes->NewSoloItem();
        shout->mName = String("Shout");
        shout->mUserData = Symbol("loud");
        DialogExchange* exchange = shout->AddExchange();
        exchange->mUID = 77u;
        // Makes 78 a UID in use, though not an exchange's, so a lookup that ignored the kind of
        // object would find it.
        start->mUID = 78u;
        exchange->AddLine();
        exchange->AddLine();
        Note* note = exchange->AddNote();
        note->AddEntry()->mCategory = String("Audio");
        note->mEntries[0]->mText = String("Re-record.");
        DialogItem* hidden = mpRes->NewSoloItem();
        hidden->mName = String("Hidden");
        // Names a branch that is never made, which keeps this item from being playable although it
        // exists.
        hidden->mDependentVisBranch = String("nowhere");
        DialogText* title = mpRes->NewText();
        title->mName = String("Title");
        // Holds both kinds of mark that DialogGetText takes out; the spare blanks go with them,
        // leaving "The yard".
        title->mLangResProxy.mCache.mText = String("The {pause} yard [loud]");
        mExchangeID = mpRes->GetDialogAt(0)->GetStartBranch()->GetListItem(DialogBranch::eEnterItems, 1)->mExchanges[2];
        mShoutExchangeID = shout->mExchanges[0];
        mCache->AddCachedObject<DialogResource>(String("talk.dlg"), mpRes);
    }
    void ReleaseHandles() override { GameLogic::ReleaseRuntimeGameLogicProps(); }

    DialogResource* mpRes = nullptr;
    int mExchangeID = 0;
    int mShoutExchangeID = 0;
};

TEST_F(ScriptDialogResourceFunctions, NamesListDialogsThenSoloItemsThenTexts)
{
    Run("t = DialogGetAllNames('talk.dlg') s = table.concat(t, ',')");
    EXPECT_EQ(Global("s"), "Talk,Shout,Hidden,Title");
    // Neither the missing extension nor the capitals of the kind matter.
    Run("s = table.concat(DialogGetAllNames('talk', 'SOLO'), ',')");
    EXPECT_EQ(Global("s"), "Shout,Hidden");
    // An unknown kind gives an empty table, while a missing resource gives nil.
    EXPECT_EQ(Value("#DialogGetAllNames('talk.dlg', 'other')"), "0");
    // With this third argument the kind no longer filters: all 4 names come back, not just the 2
    // solo items.
    EXPECT_EQ(Value("#DialogGetAllNames('talk.dlg', 'solo', 1)"), "4");
    EXPECT_EQ(Value("DialogGetAllNames('missing.dlg')"), "nil");
}

TEST_F(ScriptDialogResourceFunctions, ExistenceCountsAndValues)
{
    // The third argument asks for an element that is playable, not merely there.
    EXPECT_EQ(Value("DialogExists('talk.dlg', 'TALK', true)"), "true");
    EXPECT_EQ(Value("DialogExists('talk.dlg', 'hidden')"), "true");
    EXPECT_EQ(Value("DialogExists('talk.dlg', 'hidden', true)"), "false") << "not playable";
    EXPECT_EQ(Value("DialogExists('missing.dlg', 'talk')"), "false");
    // The item exists but was given no user data, so nil here is not a failed lookup.
    EXPECT_EQ(Value("DialogGetSoloItemUserdata('talk.dlg', 'hidden')"), "nil");
    Run("u = DialogGetSoloItemUserdata('talk.dlg', 'shout')");
    EXPECT_EQ(Value("SymbolCompare(u, 'LOUD')"), "true");
    EXPECT_EQ(Value("DialogGetSoloItemNumExchanges('talk.dlg', 'Shout')"), "1");
    EXPECT_EQ(Value("DialogGetSoloItemNumExchanges('talk.dlg', 'none')"), "nil");
    // Exchanges are named by their UID: the id in the exchanges' map or the
    // UID of a branch names none.
    ASSERT_NE(mShoutExchangeID, 77);
    // The number is cut to a whole one, 77.7 to 77, and that exchange has two lines.
    EXPECT_EQ(Value("DialogExchangeGetNumLines('talk.dlg', 77.7)"), "2");
    EXPECT_EQ(Value("DialogExchangeGetNumLines('talk.dlg', " + std::to_string(mShoutExchangeID) + ")"), "nil");
    EXPECT_EQ(Value("DialogExchangeGetNumLines('talk.dlg', 78)"), "nil");
    EXPECT_EQ(Value("DialogExchangeGetNumLines('talk.dlg', 999)"), "nil");
    EXPECT_EQ(Value("DialogExchangeGetChore('talk.dlg', 77)"), "nil");
    EXPECT_EQ(Value("DialogGetText('talk.dlg', 'title')"), "The yard");
    // An unknown text gives an empty string, where the counts above give nil.
    EXPECT_EQ(Value("DialogGetText('talk.dlg', 'none')"), "");
    Run("n = DialogGetSoloItemNotes('talk.dlg', 'shout')");
    EXPECT_EQ(Value("n[1].category .. ':' .. n[1].text"), "Audio:Re-record.");
    EXPECT_EQ(Value("#DialogGetSoloItemNotes('talk.dlg', 'hidden')"), "0");
}

TEST_F(ScriptDialogResourceFunctions, MissingChoresAreListedWithTheirPlace)
{
    Run("m = DialogGetMissingChores('talk.dlg')");
    EXPECT_EQ(Value("#m"), "5");
    EXPECT_EQ(Value("m[1]"), "FILE: talk.dlg\t DIALOG: Talk\t BRANCH: START\t ENTER ITEM: Enter 1\t EXCHANGE NUMBER: 1");
    // Entry 1 is the exchange of Enter 1, and entries 2 to 4 are the three of Enter 2, numbered
    // from 1 again within their item.
    EXPECT_EQ(Value("m[4]"), "FILE: talk.dlg\t DIALOG: Talk\t BRANCH: START\t ENTER ITEM: Enter 2\t EXCHANGE NUMBER: 3");
    EXPECT_EQ(Value("m[5]"), "FILE: talk.dlg\t SOLO ITEM: Shout\t EXCHANGE NUMBER: 1");
    Run("DialogGetMissingChores('missing.dlg')");
}

TEST_F(ScriptDialogResourceFunctions, BackgroundChoresAreSetOnlyWhenEverythingIsThere)
{
    // The dialog is found but the chore is not cached yet, so the handle must stay empty.
    Run("DialogSetDialogBackgroundChore('talk.dlg', 'talk', 'missing.chore')"
        " DialogSetBranchBackgroundChore('talk.dlg', 'talk', 'nowhere', 'missing.chore')");
    DialogDialog* talk = mpRes->GetDialog(String("talk"));
    EXPECT_TRUE(talk->mhBackgroundChore.IsEmpty());
    mCache->AddCachedObject<Chore>(String("bg.chore"), new Chore());
    Run("DialogSetDialogBackgroundChore('talk.dlg', 'talk', 'bg.chore')"
        " DialogSetBranchBackgroundChore('talk.dlg', 'TALK', 'start', 'bg')");
    EXPECT_EQ(std::string(talk->mhBackgroundChore.GetObjectName().c_str()), "bg.chore");
    // The branch was given "bg" without an extension and still ends up with the full name.
    EXPECT_EQ(std::string(talk->GetStartBranch()->mhBackgroundChore.GetObjectName().c_str()), "bg.chore");
    EXPECT_TRUE(mpRes->GetSoloItem(String("shout"))->mhBackgroundChore.IsEmpty());
}

// A text whose record the game database holds reads that record's text as
// it is at each call.
TEST_F(ScriptDialogResourceFunctions, TextsReadTheGameDatabaseAfresh)
{
    auto* database = new LanguageDatabase();
    // The reference is used again after the database is cached, so that edits through it reach the
    // record the scripts read.
    LanguageResource& record = database->mLanguageResources[5];
    record.SetID(5);
    record.SetText(String("The gate"));
    mCache->AddCachedObject(String("english.langdb"), database);
    LanguageDatabase::SetGameLangDB(String("english.langdb"));
    mpRes->GetText(String("title"))->mLangResProxy.mLangID = 5;
    EXPECT_EQ(Value("DialogGetText('talk.dlg', 'title')"), "The gate");
    // Changed in place with no reload; marks are taken out of database texts as well.
    record.SetText(String("The {pause} well"));
    EXPECT_EQ(Value("DialogGetText('talk.dlg', 'title')"), "The well");
    // The game database is set for the whole program, not for this fixture, so it must be let go
    // before the next test.
    LanguageDatabase::ReleaseGameLangDB();
}

} // namespace
