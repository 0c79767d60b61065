// Building and editing classic dialog resources: fresh ids and their
// counters, names of new and pasted elements, deep copies between resources,
// the element lists of dialogs, branches, items and exchanges, and notes.
#include "anim/ActorAgentMapper.h"
#include "anim/ChoreDescriptions.h"
#include "anim/StyleGuide.h"
#include "dialog/RuleTestSupport.h"
#include "dialog/classic/DialogDescriptions.h"
#include "dialog/classic/DialogResource.h"
#include "lang/Note.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageResourceProxyDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaTestSupport.h"
#include "meta/PropertySet.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaStream.h"
#include "dialog/classic/DialogSettings.h"
#include "support/FolderFileSys.h"
#include "support/GamePrefs.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using DialogEditingTest = RuleTest::Fixture;

// Exercises dialog resources as an editor would: elements are created, named, moved, copied,
// pasted and removed, and the tests look at both the id lists that give the order and the maps
// that own the elements. Later fixtures add layers in a fixed order, first the cache, then a
// language database in it, then preferences with an actor map, and undo them in reverse. On these
// rest the tests of proxies, exported rows and project-wide queries. Helpers turn engine strings
// and arrays into standard ones so that failures print readably.
std::string S(const String& text)
{
    return std::string(text.c_str());
}

// Copies the array through its raw data pointer, keeping the stored order, which for id lists is
// the order of the elements.
std::vector<int> Ids(const DArray<int>& ids)
{
    return std::vector<int>(ids.GetData(), ids.GetData() + ids.GetSize());
}

// Returns the ids in the map's own iteration order, which shows what the resource holds whether or
// not a list refers to it.
template <class T>
std::vector<int> Keys(const Map<int, T*>& map)
{
    std::vector<int> keys;
    for (const auto& [id, element] : map)
        keys.push_back(id);
    return keys;
}

TEST_F(DialogEditingTest, NewTopLevelElementsTakeFreshIdsAndNumberedNames)
{
    DialogResource res;
    DialogDialog* first = res.NewDialog();
    DialogDialog* second = res.NewDialog();
    EXPECT_EQ(S(first->mName), "dialog 1");
    EXPECT_EQ(S(second->mName), "dialog 2");
    EXPECT_EQ(Ids(res.mDialogs), (std::vector<int>{1, 2}));
    // Each dialog starts with its branch START.
    ASSERT_EQ(first->mBranches.GetSize(), 1);
    EXPECT_EQ(S(first->GetStartBranch()->mName), "START");
    EXPECT_EQ(first->GetStartBranch()->mDialogElemType, DialogBase::eBranch);
    // Branches count their ids apart from dialogs: the two START branches have 1 and 2 although
    // the dialogs have the same numbers.
    EXPECT_EQ(Keys(res.mResBranches), (std::vector<int>{1, 2}));
    // Numbers come from the names in use, not from the id counter. With the names now "DIALOG 2"
    // and "other", 1 is free again, so the third dialog is "dialog 1".
    first->mName = String("DIALOG 2");
    second->mName = String("other");
    EXPECT_EQ(S(res.NewDialog()->mName), "dialog 1");

    EXPECT_EQ(S(res.NewSoloItem()->mName), "item 1");
    EXPECT_EQ(S(res.NewText()->mName), "text 1");
    DialogItem* item = res.GetSoloItemAt(0);
    EXPECT_TRUE(item->mbSpoken);
    EXPECT_TRUE(item->mbAllowAutoActing);
    EXPECT_FALSE(item->mbFallbackModeOn || item->mbCutscene || item->mbResetCurExchangeOnBranchReEntry);
    EXPECT_EQ(item->mPlaybackMode.mVal, 0);
}

TEST_F(DialogEditingTest, IdCountersSkipTakenIdsAndWrapToOne)
{
    DialogResource res;
    // Starting at the largest int brings the overflow within one step. The first line still gets
    // that id, and the next must go on at 1, not at a negative number.
    res.miNextLineID = INT_MAX;
    EXPECT_EQ(res.AddResLine(), INT_MAX);
    EXPECT_EQ(res.miNextLineID, INT_MAX) << "the counter keeps the id it handed out";
    EXPECT_EQ(res.AddResLine(), 1);
    res.AddResLine(); // 2
    // INT_MAX, 1 and 2 are all taken by now, so the search wraps and passes over two more ids
    // before it settles on 3.
    res.miNextLineID = INT_MAX;
    EXPECT_EQ(res.AddResLine(), 3);

    // Chore ids have no elements to collide with here, so this shows the bare counter: it steps
    // first and then answers, giving INT_MAX from INT_MAX - 1, and then wraps to 1.
    res.miNextChoreID = INT_MAX - 1;
    EXPECT_EQ(res.NextChoreID(), INT_MAX);
    EXPECT_EQ(res.NextChoreID(), 1);
}

TEST_F(DialogEditingTest, ChildrenGetNumberedNamesParentUIDsAndTheirLists)
{
    DialogResource res;
    DialogDialog* dialog = res.NewDialog();
    dialog->mUID = 50u;
    // The UID was set after START was made, so it has to be pushed down to the existing child.
    // Branches added later pick it up themselves, as the next check shows.
    dialog->PropagateParentUID();
    DialogBranch* b1 = dialog->AddBranch();
    EXPECT_EQ(S(b1->mName), "branch 1");
    EXPECT_EQ(b1->mParentUID, 50);
    // The capitals matter: "BRANCH 2" must still count as number 2, so the next branch becomes
    // "branch 3".
    dialog->AddBranch()->mName = String("BRANCH 2");
    EXPECT_EQ(S(dialog->AddBranch()->mName), "branch 3");
    EXPECT_FALSE(dialog->MoveBranch(dialog->GetBranch(0), true)) << "already first";
    // START moves one place towards the end, which puts b1 at index 0.
    EXPECT_TRUE(dialog->GetBranch(0)->Move(false)) << "moves within its dialog";
    EXPECT_EQ(dialog->IndexOfBranch(b1), 0);

    DialogBranch* start = dialog->GetStartBranch();
    EXPECT_EQ(S(start->AddItem()->mName), "item 1");
    EXPECT_EQ(S(start->AddEnterItem()->mName), "Enter 1");
    EXPECT_EQ(S(start->AddExitItem()->mName), "Exit 1");
    EXPECT_EQ(S(start->AddExitItem()->mName), "Exit 2");
    // The second argument selects the list. With 3 the copy is refused, and the count of four
    // items (one plain, one enter, two exit) shows that nothing was left behind.
    EXPECT_EQ(start->DuplicateItem(start->GetItem(0), 3), nullptr);
    EXPECT_EQ(res.mResItems.size(), 4u);
    // The first call removes the only plain item and the second finds the list empty, so the whole
    // expression is false. The count of three below proves that the first call did its work.
    EXPECT_FALSE(start->RemoveLastListItem(DialogBranch::eItems) && start->RemoveLastListItem(DialogBranch::eItems));
    EXPECT_EQ(res.mResItems.size(), 3u);
    // The kind is found from the item itself: the second exit item is recognised as belonging to
    // the exit list.
    EXPECT_EQ(start->GetItemListKind(start->GetListItem(DialogBranch::eExitItems, 1)), DialogBranch::eExitItems);
}

// Only the element's own chore, or with inheritance its direct container's.
TEST_F(DialogEditingTest, TheBackgroundChoreComesFromTheElementOrItsDirectContainer)
{
    // Only this chore is put in the cache, so a handle to any other name in this test has nothing
    // to load.
    ObjCacheMgr::Get()->AddCachedObject<Chore>(String("bg.chore"), new Chore());
    DialogResource res;
    DialogDialog* dialog = res.NewDialog();
    dialog->mUID = 50u;
    DialogBranch* branch = dialog->AddBranch();
    // Set before the item is added, because the child copies its parent's UID when it is made and
    // inheritance later finds the container by that UID.
    branch->mUID = 60u;
    DialogItem* item = branch->AddItem();
    ASSERT_EQ(item->mParentUID, 60);
    dialog->mhBackgroundChore = Handle<Chore>(String("bg.chore"));
    // An empty handle has an empty name, so "" in the checks below stands for no chore.
    auto name = [](const Handle<Chore>& chore) { return S(chore.GetObjectName()); };

    EXPECT_EQ(name(dialog->GetBackgroundChore(false)), "bg.chore");
    EXPECT_EQ(name(branch->GetBackgroundChore(false)), "");
    EXPECT_EQ(name(branch->GetBackgroundChore(true)), "bg.chore");
    EXPECT_EQ(name(item->GetBackgroundChore(true)), "") << "the dialog is not the item's direct container";
    // A chore that does not load counts as none.
    branch->mhBackgroundChore = Handle<Chore>(String("missing.chore"));
    EXPECT_EQ(name(branch->GetBackgroundChore(false)), "");
    EXPECT_EQ(name(branch->GetBackgroundChore(true)), "bg.chore");
    // Breaks the link to the branch. The lookup must then end without a chore instead of failing
    // on a container it cannot find.
    item->mParentUID = 999;
    EXPECT_EQ(name(item->GetBackgroundChore(true)), "") << "no element has that UID";
    // Asking for inheritance does not override an element's own chore, and the dialog at the top
    // needs no container.
    EXPECT_EQ(name(dialog->GetBackgroundChore(true)), "bg.chore");
}

TEST_F(DialogEditingTest, DuplicatesAndPastesAreDeepCopiesUnderFreshIds)
{
    // The source: dialog Talk, branch Greeting with item Ask, whose exchange
    // holds line, note, line.
    DialogResource source;
    DialogDialog* talk = source.NewDialog();
    talk->mName = String("Talk");
    DialogBranch* greeting = talk->AddBranch();
    greeting->mName = String("Greeting");
    greeting->mEnterScript = String("enter()");
    DialogItem* ask = greeting->AddItem();
    ask->mName = String("Ask");
    // Set only so that the paste further down can show that it is dropped.
    ask->mUserData = Symbol("kept");
    DialogExchange* exchange = ask->AddExchange();
    // The two lines get different language ids so that a copy with its lines swapped or merged
    // would be noticed.
    exchange->AddLine()->mLangResProxy.mLangID = 11;
    exchange->AddNote();
    exchange->AddLine()->mLangResProxy.mLangID = 12;
    exchange->mhChore = Handle<Chore>();

    // Within the dialog: Greeting and Greeting1 exist, the copy is Greeting2.
    talk->AddBranch()->mName = String("Greeting1");
    DialogBranch* copy = talk->DuplicateBranch(greeting);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(S(copy->mName), "Greeting2");
    EXPECT_EQ(S(copy->mEnterScript), "enter()");
    ASSERT_EQ(copy->mItems.GetSize(), 1);
    // The list of the copy must hold a new item id. Sharing the old one would make an edit or
    // removal in one branch hit the other.
    EXPECT_NE(copy->mItems[0], greeting->mItems[0]);
    DialogExchange* copied = copy->GetItem(0)->GetExchange(0);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, exchange);
    EXPECT_EQ(copied->GetNumLines(), 2);
    EXPECT_EQ(copied->mElems[1].mType, DialogExchange::eElemNote) << "lines and notes keep their order";
    EXPECT_EQ(copied->GetLine(1)->mLangResProxy.mLangID, 12);
    EXPECT_NE(copied->GetLine(1), exchange->GetLine(1));
    EXPECT_EQ(copied->mNotes.mNotes.size(), 1u);

    // Into another resource that already holds a dialog named Talk.
    DialogResource target;
    // Differs from "Talk" only in case, yet counts as the same name and forces the pasted dialog
    // to become "Talk1".
    target.NewDialog()->mName = String("talk");
    const size_t linesBefore = target.mResLines.size();
    DialogDialog* pasted = target.PasteDialog(*talk);
    EXPECT_EQ(S(pasted->mName), "Talk1");
    EXPECT_EQ(Ids(target.mDialogs), (std::vector<int>{1, 2}));
    EXPECT_EQ(pasted->mBranches.GetSize(), talk->mBranches.GetSize());
    // The four lines are two from Greeting and two from its copy Greeting2. START and Greeting1
    // have no items and add none.
    EXPECT_EQ(target.mResLines.size(), linesBefore + 4);
    // Each pasted element must point to its new resource. A pointer left on the source would send
    // later lookups and edits there, or dangle once the source is gone.
    for (int i = 0; i < pasted->mBranches.GetSize(); ++i)
        EXPECT_EQ(pasted->GetBranch(i)->mpResource, &target);
    EXPECT_EQ(pasted->FindBranch(String("greeting2"))->GetItem(0)->GetExchange(0)->GetLine(0)->mpResource, &target);

    // Solo items and texts: renamed unless the preferences say otherwise.
    DialogItem* solo = target.PasteSoloItem(*ask);
    EXPECT_EQ(S(solo->mName), "Ask");
    EXPECT_EQ(S(target.PasteSoloItem(*ask)->mName), "Ask1");
    EXPECT_EQ(solo->mUserData, Symbol()) << "user data is not copied";
    EXPECT_EQ(solo->GetExchange(0)->GetNumLines(), 2);
    DialogText* text = source.NewText();
    EXPECT_EQ(S(target.PasteText(*text)->mName), "text 1");
    // The suffix is added to the whole name: "text 1" taken gives "text 11", not "text 2". This
    // differs from the numbering of new elements.
    EXPECT_EQ(S(target.PasteText(*text)->mName), "text 11");

    // Removing by name takes the subtree; a text leaves its last listing.
    const size_t items = target.mResItems.size();
    target.RemoveSoloItem(String("ask1"));
    EXPECT_EQ(target.mResItems.size(), items - 1);
    // Names are matched without regard to case here too. Id 1, the dialog that was there first,
    // stays.
    target.RemoveDialog(String("TALK1"));
    EXPECT_EQ(Ids(target.mDialogs), (std::vector<int>{1}));
    target.RemoveText(String("text 1"));
    EXPECT_EQ(target.mTexts.GetSize(), 1);
    target.ClearAll();
    EXPECT_TRUE(target.mResItems.empty() && target.mResLines.empty());
}

TEST_F(DialogEditingTest, ExchangeListsOfLinesAndNotes)
{
    DialogResource res;
    DialogItem* item = res.NewSoloItem();
    DialogExchange* exchange = item->AddExchange();
    // With two notes and no line, removing the last line must fail and must not take a note in its
    // place.
    exchange->AddNote();
    exchange->AddNote();
    EXPECT_FALSE(exchange->RemoveLastLine()) << "notes only";
    EXPECT_EQ(exchange->mElems.GetSize(), 2);
    exchange->AddLine();
    exchange->AddLine();
    // The exchange has two notes and two lines, so the answer for a line that does not exist is 4,
    // one past the last entry. The resource still holds both lines afterwards, so nothing was
    // removed.
    EXPECT_EQ(exchange->RemoveLine(5), 4) << "fewer lines: the entry count";
    EXPECT_TRUE(exchange->RemoveLastNote());
    EXPECT_EQ(exchange->mNotes.mNotes.size(), 1u);
    EXPECT_EQ(res.mResLines.size(), 2u);
    // Emptying the exchange also deletes its lines from the resource, so no line remains without
    // an owner.
    exchange->RemoveChildren();
    EXPECT_TRUE(res.mResLines.empty());
    EXPECT_EQ(exchange->mElems.GetSize(), 0);
    EXPECT_EQ(S(exchange->GetName(false)), "");
    // A null source is refused and adds no empty exchange to the item.
    EXPECT_EQ(item->DuplicateExchange(nullptr), nullptr);
    EXPECT_EQ(item->mExchanges.GetSize(), 1);
}

TEST_F(DialogEditingTest, AnItemShowsItsNameUnlessItIsGenerated)
{
    struct Case {
        const char* mName;
        const char* mDisplay;
        const char* mShown;
    };
    // A name counts as generated when it is "item" in any case with a number from 1 up. "item 0"
    // is never handed out, so it is shown as a chosen name. Without a display text the generated
    // name is shown after all.
    const Case cases[] = {
        {"item 3", "Ask about the map", "Ask about the map"},
        {"Item 12", "Ask about the map", "Ask about the map"},
        {"item 0", "Ask about the map", "item 0"},
        {"Greeting", "Ask about the map", "Greeting"},
        {"item 4", "", "item 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        DialogItem item;
        item.mName = String(c.mName);
        // Written into the proxy's cache directly, so the name can be worked out without a
        // language database.
        item.mDispTextProxy.mCache.mText = String(c.mDisplay);
        EXPECT_EQ(S(item.GetName(false)), c.mShown);
    }
}

TEST_F(DialogEditingTest, NoteCollectionsNumberTheirNotesAndCopyTheirCounter)
{
    NoteCollection notes;
    EXPECT_EQ(notes.AddNote(), 1);
    EXPECT_EQ(notes.AddNote(), 2);
    EXPECT_TRUE(notes.RemoveNote(1));
    EXPECT_FALSE(notes.RemoveNote(1));
    // The freed number 1 is not given out again, so an id held elsewhere cannot come to mean
    // another note.
    EXPECT_EQ(notes.AddNote(), 3);
    notes.Clear();
    // Clearing drops the notes but keeps the counter, hence 4 and not 1.
    EXPECT_EQ(notes.AddNote(), 4);
    // The copy owns its own note 4 and continues from the copied counter with 5, so the two ids
    // collected below are 4 and 5.
    NoteCollection copy(notes);
    EXPECT_NE(copy.GetNote(4), notes.GetNote(4));
    EXPECT_EQ(copy.AddNote(), 5);
    Set<int> ids;
    copy.CollectNoteIDs(ids, true);
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(DialogEditingTest, LanguageResourceIdsAreRemappedAndChoresCollected)
{
    DialogResource res;
    DialogItem* item = res.NewSoloItem();
    // The same id is used by an item and by a line, while the text has another, so the remapping
    // must reach both kinds of element and leave the text alone.
    item->mDispTextProxy.mLangID = 7;
    DialogExchange* exchange = item->AddExchange();
    exchange->mhChore = Handle<Chore>(String("b.chore"));
    DialogLine* line = exchange->AddLine();
    line->mLangResProxy.mLangID = 7;
    DialogText* text = res.NewText();
    text->mLangResProxy.mLangID = 8;
    item->AddExchange()->mhChore = Handle<Chore>(String("a.chore"));
    // This exchange has no chore. The set of two names below shows that an empty handle is not
    // collected.
    item->AddExchange();

    res.RemapLangResID(99, 1);
    EXPECT_EQ(line->mLangResProxy.mLangID, 7) << "an id no proxy uses changes nothing";
    res.RemapLangResID(7, 70);
    EXPECT_EQ(item->mDispTextProxy.mLangID, 70);
    EXPECT_EQ(line->mLangResProxy.mLangID, 70);
    EXPECT_EQ(text->mLangResProxy.mLangID, 8);

    Set<String> chores;
    res.CollectExchangeChores(chores);
    EXPECT_EQ(chores.size(), 2u);
    EXPECT_TRUE(chores.count(String("a.chore")) == 1 && chores.count(String("b.chore")) == 1);
}

TEST_F(DialogEditingTest, TheDefaultPropertySetsAreCachedOnceWithTheItemStateKeys)
{
    DialogResource::CreateDefaultProps();
    DialogItem item;
    Handle<PropertySet> props = item.GetDefaultProps();
    ASSERT_NE(props.Get(), nullptr);
    // Starts as the opposite of the expected value, so true can only have come from the property
    // set.
    bool visible = false;
    EXPECT_TRUE(props.Get()->GetKeyValue<bool>(Symbol("dlg visible"), &visible, false));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(props.Get()->ExistKey(Symbol("dlg used exchange IDs"), false));
    PropertySet* first = props.Get();
    // A second call must keep the cached set. The same pointer as before shows that it was not
    // replaced under handles already given out.
    DialogResource::CreateDefaultProps();
    EXPECT_EQ(item.GetDefaultProps().Get(), first);
    for (DialogBase* element : std::initializer_list<DialogBase*>{new DialogDialog(), new DialogBranch(),
                                                                 new DialogExchange(), new DialogLine()}) {
        EXPECT_NE(element->GetDefaultProps().Get(), nullptr);
        delete element;
    }
    // Texts are the one kind tested here without default properties, so a caller must expect an
    // empty handle from them.
    EXPECT_EQ(DialogText().GetDefaultProps().Get(), nullptr);
}

// The editor's preference file holds the six defaults.
TEST_F(DialogEditingTest, TheToolPreferencesAreWrittenWholeWithTheirDefaults)
{
    namespace fs = std::filesystem;
    TestSupport::ScratchFolder folder("tool_prefs");
    // The preference file goes into this folder, which a new scratch folder does not have.
    fs::create_directories(folder.Root() / "Preferences");
    TestSupport::FolderFileSys tools(folder.Root(), FileSysBase::eToolDirectory);
    ASSERT_TRUE(DialogResource::WriteDefaultToolPrefs());
    // The file is read back through the same serializer that loads other property sets, so this
    // checks the stored form and not just the values in memory.
    PropertySet prefs;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(String("Preferences\\tool_dialog.prop"), eMetaStream_Read));
    ASSERT_EQ(Meta::PerformOperation(&prefs, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                     eMetaOpSerialize, &stream),
              eMetaOpSuccess);
    stream.Close();
    DialogItem::EnumPlaybackMode mode;
    // Starts at 7 because the expected value is 0: a lookup that left the variable alone would be
    // noticed.
    mode.mVal = 7;
    ASSERT_TRUE(prefs.GetKeyValue<DialogItem::EnumPlaybackMode>(Symbol(DialogSettings::kItemPlaybackMode), &mode, false));
    EXPECT_EQ(mode.mVal, 0);
    const std::pair<const char*, bool> kBools[] = {{DialogSettings::kBranchPersistBGChore, true},
                                                   {DialogSettings::kPostfixSoloItems, true},
                                                   {DialogSettings::kPostfixTextItems, true},
                                                   {DialogSettings::kCutPasteWarning, true},
                                                   {DialogSettings::kSuppressPostLocWarning, false}};
    for (const auto& [key, expected] : kBools) {
        // Starts as the opposite of the expected value, so a key that is found but not copied out
        // fails the comparison.
        bool value = !expected;
        EXPECT_TRUE(prefs.GetKeyValue<bool>(Symbol(key), &value, false)) << key;
        EXPECT_EQ(value, expected) << key;
    }
}

// A game language database of three records (1 to 3) for the tests below.
class DialogLanguageTest : public RuleTest::Fixture {
protected:
    void SetUp() override
    {
        // The base comes first because it makes the cache that the database is put into below.
        RuleTest::Fixture::SetUp();
        mDatabase = new LanguageDatabase();
        for (int32_t id : {1, 2, 3}) {
            LanguageResource& record = mDatabase->mLanguageResources[id];
            record.SetID(id);
            record.SetPrefix(String("ANN"));
            record.SetText(String(("line " + std::to_string(id)).c_str()));
            // Filling a record may mark it as modified. Clearing the mark lets a later test see
            // that sharing sets it.
            record.SetModified(false);
        }
        ObjCacheMgr::Get()->AddCachedObject(String("english.langdb"), mDatabase);
        // The game database is chosen by name, so it must already be in the cache under that name.
        LanguageDatabase::SetGameLangDB(String("english.langdb"));
    }
    void TearDown() override
    {
        // Released while the cache still exists, since the base tear-down destroys the cache.
        LanguageDatabase::ReleaseGameLangDB();
        RuleTest::Fixture::TearDown();
    }

    // Handed to the cache in SetUp and not deleted here. Tests use it to reach records directly,
    // past the calls they are testing.
    LanguageDatabase* mDatabase = nullptr;
};

TEST_F(DialogLanguageTest, RecordTextsAreSetAndReadInTheGameDatabase)
{
    const String context("DialogLanguageTest");
    // The answer tells three cases apart: the record's id when a text was set, -1 for an empty
    // text or no database, and 0 when the database lacks the record.
    EXPECT_EQ(DialogBase::SetLangResText(2, String("changed"), context), 2);
    EXPECT_EQ(S(DialogBase::GetLangResText(2, context)), "changed");
    EXPECT_EQ(DialogBase::SetLangResText(3, String(), context), -1) << "an empty text is set but answers -1";
    EXPECT_EQ(S(mDatabase->GetResource(3)->GetText()), "");
    EXPECT_EQ(DialogBase::SetLangResText(9, String("none"), context), 0);
    EXPECT_EQ(S(DialogBase::GetLangResText(9, context)), "");

    LanguageDatabase::ReleaseGameLangDB();
    MetaTest::ConsoleCapture console;
    EXPECT_EQ(DialogBase::SetLangResText(2, String("lost"), context), -1);
    EXPECT_EQ(S(DialogBase::GetLangResText(2, context)), "");
    // One message from the write and one from the read, both naming the context that the caller
    // passed in.
    EXPECT_EQ(console.Count("Error in DialogLanguageTest, cannot open game language database"), 2);
}

// Proxies read their record's data when asked to refresh; one whose record
// the database lacks reads as empty.
TEST_F(DialogLanguageTest, ProxiesRefreshFromTheGameDatabase)
{
    LanguageResourceProxy proxy;
    proxy.mLangID = 2;
    EXPECT_TRUE(proxy.HasResource());
    EXPECT_EQ(S(proxy.GetText()), "") << "no refresh asked";
    EXPECT_EQ(S(proxy.GetText(true)), "line 2");
    EXPECT_EQ(S(proxy.GetPrefix()), "ANN");
    // Changes the record behind the proxy's back, so the next refresh must read the database again
    // and not reuse what it has cached.
    mDatabase->GetResource(2)->SetText(String("changed"));
    EXPECT_EQ(S(proxy.GetText(true)), "changed") << "a fresh text each time";
    // Assigning the id does not touch the cached text. Until a refresh, the proxy still shows the
    // text of record 2 under id 9.
    proxy.mLangID = 9;
    EXPECT_FALSE(proxy.HasResource());
    EXPECT_EQ(S(proxy.GetText()), "changed") << "kept until a refresh";
    EXPECT_EQ(S(proxy.GetText(true)), "");

    // Reading an id fills the cache; without a database, an error line.
    LanguageResourceProxy read;
    MetaTest::Bytes bytes;
    MetaTest::PutU32(bytes, 3); // mLangID, bare
    MetaStream in;
    MetaTest::OpenRead(in, bytes);
    ASSERT_EQ(Meta::PerformOperation(&read, MetaClassDescriptionStore<LanguageResourceProxy>::Get(), nullptr,
                                     eMetaOpSerialize, &in),
              eMetaOpSuccess);
    EXPECT_EQ(read.mLangID, 3);
    // No refresh is asked for here, unlike above: serializing the bare id has already looked up
    // record 3 and cached its text.
    EXPECT_EQ(S(read.GetText()), "line 3");
    LanguageDatabase::ReleaseGameLangDB();
    MetaTest::ConsoleCapture console;
    LanguageResourceProxy orphan;
    orphan.Initialize(Handle<LanguageDatabase>());
    EXPECT_EQ(console.Count("Error in LanguageResourceProxy::Initialize(), cannot open game language database"), 1);
}

// An item's display text and its lines, and a text: the walks find every
// proxy, sharing marks the records and warns of an id the database lacks,
// detaching keeps the texts but lets go of the ids.
TEST_F(DialogLanguageTest, ElementsShareAndDetachTheirLanguageResources)
{
    DialogResource res;
    DialogItem* item = res.NewSoloItem();
    item->mDispTextProxy.mLangID = 1;
    DialogExchange* exchange = item->AddExchange();
    DialogLine* line = exchange->AddLine();
    line->mLangResProxy.mLangID = 2;
    DialogLine* missing = exchange->AddLine();
    // Record 9 does not exist. It runs through the whole test as the proxy that sharing and
    // detaching have to cope with.
    missing->mLangResProxy.mLangID = 9;
    DialogText* text = res.NewText();
    text->mLangResProxy.mLangID = 3;

    MetaCollectTypedInfo found(MetaClassDescriptionStore<LanguageResourceProxy>::Get());
    Meta::PerformOperation(item, MetaClassDescriptionStore<DialogItem>::Get(), nullptr, eMetaOpCollectTyped, &found);
    EXPECT_EQ(found.mpFound->mCount, 1) << "the item's own proxy only";
    MetaCollectTypedInfo deep(MetaClassDescriptionStore<LanguageResourceProxy>::Get());
    // Without this flag the walk stops at the item. With it the count of four is made up of the
    // display texts of the item and the exchange and the proxies of the two lines.
    deep.mFlags |= DialogCollectRecurse;
    Meta::PerformOperation(item, MetaClassDescriptionStore<DialogItem>::Get(), nullptr, eMetaOpCollectTyped, &deep);
    EXPECT_EQ(deep.mpFound->mCount, 4) << "with its exchange and the exchange's lines";
    MetaCollectTypedInfo all(MetaClassDescriptionStore<LanguageResourceProxy>::Get());
    res.CollectTyped(all);
    EXPECT_EQ(all.mpFound->mCount, 5) << "every element once: item, exchange, two lines, text";

    {
        MetaTest::ConsoleCapture console;
        EXPECT_TRUE(res.ShareAllLanguageResources());
        EXPECT_EQ(console.Count("Warning, bad Language Resource ID: "), 0) << "ids are collected only when held";
    }
    // The fixture cleared the modified marks, so these come from sharing. They matter because a
    // changed record has to be saved.
    for (int32_t id : {1, 2, 3}) {
        EXPECT_TRUE(mDatabase->GetResource(id)->mShared) << id;
        EXPECT_TRUE(mDatabase->GetResource(id)->IsModified()) << id;
    }

    res.DetachLanguageResources();
    EXPECT_EQ(line->mLangResProxy.mLangID, -1);
    EXPECT_EQ(S(line->mLangResProxy.GetText()), "line 2");
    EXPECT_EQ(line->mLangResProxy.mStateFlags & 2u, 2u);
    EXPECT_EQ(item->mDispTextProxy.mLangID, -1);
    EXPECT_EQ(text->mLangResProxy.mLangID, -1);
    EXPECT_EQ(missing->mLangResProxy.mLangID, 9) << "no record: left as it is";
    EXPECT_EQ(missing->mLangResProxy.mStateFlags, 0u);

    // With no database to open, sharing reports failure and one error line instead of touching any
    // record.
    LanguageDatabase::ReleaseGameLangDB();
    MetaTest::ConsoleCapture console;
    EXPECT_FALSE(res.ShareAllLanguageResources());
    EXPECT_EQ(console.Count("DialogResource::ShareAllLanguageResources Error, unable to open language database"), 1);
}

void Touch(const std::filesystem::path& file, const std::string& bytes = std::string())
{
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when the function returns. An existing file is overwritten.
    std::ofstream(file, std::ios::binary) << bytes;
}


// A solo item whose one exchange speaks the record.
void AddSpokenLine(DialogResource* res, int32_t id)
{
    res->NewSoloItem()->AddExchange()->AddLine()->mLangResProxy.mLangID = id;
}

// Record 4 is spoken by BOB, whom the actor map lacks; ANN is mapped.
class DialogExportTest : public DialogLanguageTest {
protected:
    void SetUp() override
    {
        // The database and the cache have to exist before a record, the preferences and the actor
        // map can be added to them.
        DialogLanguageTest::SetUp();
        LanguageResource& bob = mDatabase->mLanguageResources[4];
        bob.SetID(4);
        bob.SetPrefix(String("BOB"));
        bob.SetText(String("bye"));
        mpPrefs = GamePrefs::Install(*ObjCacheMgr::Get());
        GamePrefs::AddActorMap(*ObjCacheMgr::Get(), *mpPrefs, {{"ANN", "Ann"}});
    }
    void TearDown() override
    {
        // The hook is global and would outlast this test, leaving later ones to ask for
        // preferences that are gone, so it is cleared before the cache is destroyed.
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        DialogLanguageTest::TearDown();
    }

    // Adds a line for the record. A text, if given, is written to the record itself and so changes
    // each line that uses the same id; null keeps the present text. With a text, the record must
    // exist, as the lookup is not checked.
    DialogLine* LineSaying(DialogExchange* exchange, int32_t id, const char* text)
    {
        DialogLine* line = exchange->AddLine();
        line->mLangResProxy.mLangID = id;
        if (text != nullptr)
            mDatabase->GetResource(id)->SetText(String(text));
        return line;
    }

    PropertySet* mpPrefs = nullptr;
};

// One line's row under each option, computed from the line's text: notes in
// brackets, one command that parses ({look at cam}) and one that does not
// ({zzz}).
TEST_F(DialogExportTest, ARowHasTheFixedColumnsThenThoseItsOptionsEnable)
{
    DialogResource res;
    res.mName = String("talk.dlg");
    DialogExchange* exchange = res.NewSoloItem()->AddExchange();
    DialogLine* line = LineSaying(exchange, 2, "Hi [soft] there {look at cam}{zzz}!");
    mDatabase->GetResource(2)->mShared = true;

    struct Case {
        const char* mpName;
        std::vector<int> mOptions; // the flags set; none at all: no options given
        bool mbNoOptions;
        std::string mRow;
    };
    // The row starts with the language id, the resource's name and the speaker's prefix, each
    // followed by a tab. Text, number and shared flag come next in the expected rows.
    const std::string head = "2\ttalk.dlg\tANN\t";
    // Options 4, 0 and 2 cut brackets, parsed commands and failed commands from the text, while 5,
    // 1 and 3 copy them into columns of their own. Cutting leaves the spaces on both sides, so "Hi
    // [soft] there" becomes "Hi  there". The column order follows the row's layout, not the order
    // of the options, and the voice column is last, empty here because there is no sound file.
    const Case kCases[] = {
        {"no options", {}, true, head + "Hi [soft] there {look at cam}{zzz}!\t000042\ttrue"},
        {"all off", {}, false, head + "Hi [soft] there {look at cam}{zzz}!\t000042\ttrue"},
        {"bracket column", {5}, false, head + "Hi [soft] there {look at cam}{zzz}!\t000042\ttrue\t[soft]"},
        {"brackets removed", {4}, false, head + "Hi  there {look at cam}{zzz}!\t000042\ttrue"},
        {"command columns", {1, 3}, false,
         head + "Hi [soft] there {look at cam}{zzz}!\t000042\ttrue\t{look at cam}\t{zzz}"},
        {"parsed removed", {0}, false, head + "Hi [soft] there {zzz}!\t000042\ttrue"},
        {"failed removed", {2}, false, head + "Hi [soft] there {look at cam}!\t000042\ttrue"},
        {"column order", {6, 3, 1, 5}, false,
         head + "Hi [soft] there {look at cam}{zzz}!\t000042\ttrue\t[soft]\t{look at cam}\t{zzz}\t"},
        {"mapped speaker", {8}, false, head + "Hi [soft] there {look at cam}{zzz}!\t000042\ttrue"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpName);
        bool options[9] = {};
        for (int option : c.mOptions)
            options[option] = true;
        // Filled beforehand to show that the row replaces the old content and is not added to it.
        String row("stale");
        // The number 42 is padded with zeros to the width of 6, giving 000042. A null pointer for
        // the options must give the same row as nine options set to false.
        line->GetExportRow(row, 42, 6, c.mbNoOptions ? nullptr : options);
        EXPECT_EQ(S(row), c.mRow);
    }

    // The shared flag is read from the database at the time of the row; a
    // number wider than the width is not cut.
    mDatabase->GetResource(2)->mShared = false;
    String row;
    line->GetExportRow(row, 1234567, 6, nullptr);
    EXPECT_EQ(S(row), head + "Hi [soft] there {look at cam}{zzz}!\t1234567\tfalse");

    // A speaker the actor map lacks gives no row with option 8 only.
    DialogLine* bob = LineSaying(exchange, 4, nullptr);
    bool mappedOnly[9] = {};
    mappedOnly[8] = true;
    // The row still holds the previous line's text, so the empty result shows that a skipped line
    // clears it.
    bob->GetExportRow(row, 10, 6, mappedOnly);
    EXPECT_EQ(S(row), "");
    bob->GetExportRow(row, 10, 6, nullptr);
    EXPECT_EQ(S(row), "4\ttalk.dlg\tBOB\tbye\t000010\tfalse");
}

// The voice column says whether the line's sound exists: a "wav" file named
// by its id counts.
TEST_F(DialogExportTest, TheVoiceColumnFindsTheLinesSoundFile)
{
    TestSupport::ScratchFolder folder("dialog_export_voice");
    // Only record 2 has a file. The line for record 3 keeps its tab but has nothing after it, so
    // the number of columns stays the same.
    Touch(folder.Root() / "2.wav", "RIFF");
    TestSupport::FolderFileSys files(folder.Root());
    DialogResource res;
    DialogExchange* exchange = res.NewSoloItem()->AddExchange();
    DialogLine* voiced = LineSaying(exchange, 2, "voiced");
    DialogLine* silent = LineSaying(exchange, 3, "silent");
    bool voice[9] = {};
    voice[6] = true;
    String row;
    voiced->GetExportRow(row, 10, 2, voice);
    // The resource has no name here, hence the two tabs in a row after the id. With a width of 2
    // the number 10 needs no padding.
    EXPECT_EQ(S(row), "2\t\tANN\tvoiced\t10\tfalse\tEXISTS");
    silent->GetExportRow(row, 20, 2, voice);
    EXPECT_EQ(S(row), "3\t\tANN\tsilent\t20\tfalse\t");
}

// Rows follow dialogs, their branches, each branch's enter items, items and
// exit items, then the solo items; empty rows take no number.
TEST_F(DialogExportTest, TheResourceExportsEveryReachableLineNumberedByTens)
{
    DialogResource res;
    res.mName = String("talk.dlg");
    DialogDialog* dialog = res.NewDialog();
    DialogBranch* start = dialog->GetStartBranch();
    ASSERT_NE(start, nullptr);
    // The exit, plain and enter items are made in the reverse of the order in which they are
    // exported, so creation order cannot pass for the right one.
    LineSaying(start->AddExitItem()->AddExchange(), 3, "exit");
    DialogExchange* talk = start->AddItem()->AddExchange();
    LineSaying(talk, 1, "item");
    LineSaying(talk, 4, nullptr); // BOB: no row with option 8
    LineSaying(start->AddEnterItem()->AddExchange(), 2, "enter");
    // Record 1 was given the text "item" above, so this solo line exports the same text under
    // another number.
    LineSaying(res.NewSoloItem()->AddExchange(), 1, nullptr);
    // An item no list reaches exports nothing.
    DialogItem* loose = nullptr;
    // The item is put in the resource's map but in no list. The export follows the lists, so it
    // never meets this item.
    res.AddResItem(String("loose"), &loose);
    LineSaying(loose->AddExchange(), 2, nullptr);

    bool mappedOnly[9] = {};
    mappedOnly[8] = true;
    DCArray<String> rows;
    res.ExportLineRows(rows, mappedOnly);
    std::vector<std::string> got;
    for (const String& row : rows)
        got.push_back(S(row));
    // BOB's line stands between "item" and "exit" but uses up no number: "exit" is 000030, not
    // 000040.
    EXPECT_EQ(got, (std::vector<std::string>{"2\ttalk.dlg\tANN\tenter\t000010\tfalse",
                                             "1\ttalk.dlg\tANN\titem\t000020\tfalse",
                                             "3\ttalk.dlg\tANN\texit\t000030\tfalse",
                                             "1\ttalk.dlg\tANN\titem\t000040\tfalse"}));
    DCArray<String> all;
    res.ExportLineRows(all, nullptr);
    EXPECT_EQ(all.GetSize(), 5) << "BOB's line too without option 8";
}

// The project-wide queries open every "dlg" file (any case of the
// extension) and skip the others and those that do not load.
TEST_F(DialogLanguageTest, ProjectQueriesCoverEveryDialogResourceThatLoads)
{
    TestSupport::ScratchFolder folder("dialog_project");
    // The files only supply names to the listing. Their bytes are no valid resource, so
    // "broken.dlg", which has no object in the cache, fails to load, while the two cached
    // resources are found by name.
    for (const char* name : {"a.dlg", "B.DLG", "notes.txt", "broken.dlg"})
        Touch(folder.Root() / name, "not a resource");
    TestSupport::FolderFileSys files(folder.Root());
    auto* a = new DialogResource();
    a->NewSoloItem()->mDispTextProxy.mLangID = 1;
    AddSpokenLine(a, 2);
    AddSpokenLine(a, 9); // not in the database: never counted
    a->NewText()->mLangResProxy.mLangID = 3;
    auto* b = new DialogResource();
    AddSpokenLine(b, 2);
    AddSpokenLine(b, 2);
    // A good resource under a name with the wrong extension. Its spoken id 1 must not appear in
    // the results, which shows that the extension decides and not the content.
    auto* txt = new DialogResource();
    AddSpokenLine(txt, 1);
    ObjCacheMgr::Get()->AddCachedObject(String("a.dlg"), a);
    ObjCacheMgr::Get()->AddCachedObject(String("B.DLG"), b);
    ObjCacheMgr::Get()->AddCachedObject(String("notes.txt"), txt);

    DArray<int> spoken;
    // With true only the ids of lines are collected. Both resources speak record 2, three times in
    // all, and it is listed once.
    DialogResource::CollectAllLangResIDs(spoken, true);
    std::vector<int> sorted = Ids(spoken);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{2})) << "display texts and texts are not spoken; 2 once";

    Map<int, int> counts;
    DialogResource::CollectAllLangResIDSet(counts);
    // Here the uses are counted over display texts, lines and texts: record 2 is used once in the
    // first resource and twice in the second, which makes 3. Id 9 has no record and is left out.
    EXPECT_EQ((std::map<int, int>(counts.begin(), counts.end())), (std::map<int, int>{{1, 1}, {2, 3}, {3, 1}}));

    Map<String, DArray<int>> byResource;
    DialogResource::CollectLangResIDsByResource(byResource, false);
    std::map<std::string, std::vector<int>> got;
    for (const auto& [name, ids] : byResource) {
        std::vector<int> list = Ids(ids);
        // The order of the collected ids is not part of what is tested, so each list is sorted
        // before the comparison.
        std::sort(list.begin(), list.end());
        got[S(name)] = list;
    }
    // Under the names the file system lists.
    EXPECT_EQ(got, (std::map<std::string, std::vector<int>>{{"a.dlg", {1, 2, 3}}, {"b.dlg", {2}}}));
}

// Generated names fill the lowest free number ignoring case; the postfix
// preferences off keep a pasted name even when taken; removals by UID; the
// uses of one language resource over every element kind.
TEST_F(DialogExportTest, EditingFollowsThePreferencesAndCountsLanguageUses)
{
    DialogResource res;
    res.NewDialog()->mName = String("dialog 1");
    res.NewDialog()->mName = String("Dialog 3");
    // With "dialog 1" and "Dialog 3" taken, the gap at 2 is filled first, and the next new dialog
    // has to go past 3 to 4.
    EXPECT_EQ(S(res.NewDialog()->mName), "dialog 2");
    EXPECT_EQ(S(res.NewDialog()->mName), "dialog 4");

    DialogItem* solo = res.NewSoloItem();
    solo->mName = String("Ask");
    DialogText* text = res.NewText();
    text->mName = String("Title");
    const bool off = false;
    // With both preferences off, the pastes below keep the names "Ask" and "Title", so two
    // elements then share one name and only a UID or an id tells them apart.
    mpPrefs->SetKeyValue<bool>(Symbol(DialogSettings::kPostfixSoloItems), &off, true);
    mpPrefs->SetKeyValue<bool>(Symbol(DialogSettings::kPostfixTextItems), &off, true);
    EXPECT_EQ(S(res.PasteSoloItem(*solo)->mName), "Ask");
    EXPECT_EQ(S(res.PasteText(*text)->mName), "Title");
    EXPECT_EQ(res.mSoloItems.GetSize(), 2);
    EXPECT_EQ(res.mTexts.GetSize(), 2);

    // This is "Dialog 3". Its only branch is START, which is why the branch count falls by one
    // when the dialog is removed.
    DialogDialog* second = res.GetDialogAt(1);
    second->mUID = 900;
    const size_t branches = res.mResBranches.size();
    res.RemoveDialogByUID(901);
    EXPECT_EQ(res.mDialogs.GetSize(), 4) << "an unknown UID removes nothing";
    res.RemoveDialogByUID(900);
    EXPECT_EQ(res.mDialogs.GetSize(), 3);
    EXPECT_EQ(res.mResBranches.size(), branches - 1) << "with its branch";
    // Set after the copy was pasted, so only the original has this UID although both items are
    // called "Ask".
    solo->mUID = 901;
    res.RemoveSoloItemByUID(901);
    EXPECT_EQ(res.mSoloItems.GetSize(), 1);
    EXPECT_EQ(res.GetResItem(res.mSoloItems[0])->mName, String("Ask")) << "the copy stays";

    DialogItem* item = res.GetSoloItemAt(0);
    item->mDispTextProxy.mLangID = 2;
    DialogExchange* exchange = item->AddExchange();
    exchange->mDispTextProxy.mLangID = 2;
    exchange->AddLine()->mLangResProxy.mLangID = 2;
    res.GetText(String("title"))->mLangResProxy.mLangID = 2;
    // The four uses are the display texts of the item and the exchange, the line and the text. The
    // second text called "Title" keeps its own id and is not counted.
    EXPECT_EQ(res.CountLangResIDUses(2), 4);
    EXPECT_EQ(res.CountLangResIDUses(1), 0);

    // Deletes the elements but not the ids in the order lists, so after this call an id from
    // mDialogs no longer leads to an element.
    res.ClearAll();
    EXPECT_TRUE(res.mResDialogs.empty() && res.mResItems.empty() && res.mResLines.empty() && res.mResTexts.empty());
    EXPECT_EQ(res.mDialogs.GetSize(), 3) << "the lists stay as they are";
}

// A change asks for a new style-guide walk only with its flag; the
// resource-wide call walks once and passes the change down without it.
TEST_F(DialogEditingTest, PropsChangesRewalkTheStyleGuidesOnlyWhenAsked)
{
    DialogResource res;
    DialogDialog* dialog = res.NewDialog();
    // The reference to the style guide sits on the dialog, so only a walk down from there can give
    // the exchange its override. Class UID 7 is the value to look for.
    dialog->mpStyleGuideRefs = new DCArray<StyleGuideRef>();
    StyleGuideRef bob;
    bob.mhStyleGuide = Handle<StyleGuide>(String("bob.style"));
    bob.mPaletteClassUID = 7;
    dialog->mpStyleGuideRefs->Add(bob);
    DialogBranch* branch = dialog->GetStartBranch();
    ASSERT_NE(branch, nullptr);
    DialogExchange* exchange = branch->AddItem()->AddExchange();
    DialogExchange* solo = res.NewSoloItem()->AddExchange();

    struct Case {
        const char* mpName;
        std::function<void()> mChange;
        bool mbWalked;
    };
    // The flag is the last argument. A request from a branch or even a single line has the same
    // effect as the call on the resource, since the solo item outside that dialog is covered as
    // well.
    const Case kCases[] = {
        {"branch, no walk asked", [&] { branch->PropagatePropsChange(nullptr, 3, false); }, false},
        {"dialog, no walk asked", [&] { dialog->PropagatePropsChange(nullptr, 3, false); }, false},
        {"branch asks", [&] { branch->PropagatePropsChange(nullptr, 3, true); }, true},
        {"line asks", [&] { exchange->AddLine()->PropagatePropsChange(nullptr, 0, true); }, true},
        {"resource-wide", [&] { res.PropagatePropsChange(nullptr, 3); }, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpName);
        // Both exchanges are reset before each case. The dialog's exchange starts without
        // overrides and must gain one, while the solo one starts with a leftover that a walk must
        // remove, since no dialog supplies it with a style guide.
        exchange->mActorStyleOverrides.clear();
        solo->mActorStyleOverrides[String("stale")] = StyleGuideRef();
        c.mChange();
        // One reference on the dialog gives one override. The solo exchange moves the other way,
        // from one to none, so a walk that only added entries would fail.
        EXPECT_EQ(exchange->mActorStyleOverrides.size(), c.mbWalked ? 1u : 0u);
        if (c.mbWalked) {
            EXPECT_EQ(exchange->mActorStyleOverrides.begin()->second.mPaletteClassUID, 7);
        }
        EXPECT_EQ(solo->mActorStyleOverrides.size(), c.mbWalked ? 0u : 1u) << "the walk covers the solo items";
    }
}

} // namespace
