// The graph's walks over the small hand-made graph: the path down to an
// object, the child ids of a node, the printed tree; its own id set; the
// refresh of object properties; the external language database following
// the game language; and the dialog preference file.
#include "DlgGraphBytes.h"

#include "dialog/RuleTestSupport.h"
#include "filesys/FileSysBase.h"
#include "meta/DescriptionTable.h"
#include "meta/MetaDefaults.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "support/FolderFileSys.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using namespace DlgGraphBytes;

// Exercises what a loaded Dlg does with its objects: searching a path, collecting child IDs,
// visiting the tree, and running operations that reach nested members. Load fills a graph from
// SmallGraph, and Values turns ID arrays into numbers for comparison. Looping links come from a
// Damage whose Exit leads back to Start, and the walks have to end on them. The last two tests
// need no hand-made graph; they work with real files in a scratch folder, which must be mounted as
// a file system before a name is looked up in it.
class DlgGraphWalksTest : public RuleTest::Fixture {
protected:
    // Returns void because ASSERT_EQ can only be used in such a function; a failure there leaves
    // Load, not the calling test.
    void Load(Dlg& dlg, const Damage& damage = {})
    {
        MetaStream in;
        MetaTest::OpenRead(in, SmallGraph(damage), {}, "gate.dlog");
        ASSERT_EQ(DescriptionTable::Serialize(dlg, in), eMetaOpSuccess);
    }

    static std::vector<uint64_t> Values(const DCArray<DlgObjID>& ids)
    {
        std::vector<uint64_t> values;
        for (const DlgObjID& id : ids)
            values.push_back(id.GetValue());
        return values;
    }
};

TEST_F(DlgGraphWalksTest, FindPathLeadsDownFoldersChildrenAndChainsOrLeavesThePathAsItWas)
{
    Dlg dlg;
    Load(dlg);
    // mStart is what the path holds before the call: its last ID is where the search begins, and
    // the IDs found are added behind it. The folder child 2001 does not appear between folder and
    // Start, while a choice does appear before its chain. The last case fails because FindPath
    // does not follow a jump by name; otherwise Jump would lead through Start to the Exit.
    const struct {
        std::vector<uint64_t> mStart;
        uint64_t mTarget;
        bool mFound;
        std::vector<uint64_t> mPath;
    } kCases[] = {
        // The first choice's way ends at the Jump; the second reaches the Exit.
        {{}, kExitID, true, {kDlgID, kFolderID, kStartID, kExchangeID, kChoicesID, kChoiceBID, kExitID}},
        {{}, kJumpID, true, {kDlgID, kFolderID, kStartID, kExchangeID, kChoicesID, kChoiceAID, kJumpID}},
        {{}, kFolderID, true, {kDlgID, kFolderID}},
        {{}, kDlgID, true, {kDlgID}},
        {{kChoicesID}, kJumpID, true, {kChoicesID, kChoiceAID, kJumpID}},
        {{}, 9999, false, {}},
        {{kJumpID}, kExitID, false, {kJumpID}},
    };
    for (const auto& each : kCases) {
        DCArray<DlgObjID> path;
        for (uint64_t id : each.mStart)
            path.Add(DlgObjID(id));
        EXPECT_EQ(dlg.FindPath(path, DlgObjID(each.mTarget)), each.mFound) << each.mTarget;
        // Checked after a failed search too, where the path must equal mStart again.
        EXPECT_EQ(Values(path), each.mPath) << each.mTarget;
    }
}

TEST_F(DlgGraphWalksTest, FindPathEndsOnLinksThatLoop)
{
    Damage damage;
    damage.mExitNext = kStartID;
    Dlg dlg;
    Load(dlg, damage);
    DCArray<DlgObjID> path;
    // As 9999 does not exist, the search has to try every way, including the one from the Exit
    // back to Start, before it can give up.
    EXPECT_FALSE(dlg.FindPath(path, DlgObjID(9999)));
    EXPECT_EQ(path.GetSize(), 0);
}

TEST_F(DlgGraphWalksTest, CollectChildIDSetHoldsOnlyTheNodesChildren)
{
    Dlg dlg;
    Load(dlg);
    Set<DlgObjID, DlgObjIDLess> ids;
    // Only the two choices belong to the node; Jump and Exit hang from the choices and must stay
    // out.
    dlg.CollectChildIDSet(DlgObjID(kChoicesID), ids);
    std::vector<uint64_t> found;
    for (const DlgObjID& id : ids)
        found.push_back(id.GetValue());
    // The set is ordered by DlgObjIDLess, and sorting by number frees the check from that order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<uint64_t>{kChoiceAID, kChoiceBID}));
    // Emptied first; a folder or a node without children gives nothing.
    for (uint64_t other : {uint64_t(kFolderID), uint64_t(kStartID), uint64_t(9999)}) {
        // A stale ID is put in before each call, so an empty set afterwards shows that it was
        // cleared and not merely left alone.
        ids.insert(DlgObjID(1));
        dlg.CollectChildIDSet(DlgObjID(other), ids);
        EXPECT_TRUE(ids.empty()) << other;
    }
}

TEST_F(DlgGraphWalksTest, VisitTreePrintsEachObjectIndentedByItsDepth)
{
    Dlg dlg;
    Load(dlg);
    MetaTest::ConsoleCapture console;
    // PrintObject gets only an ID, so it must run inside the visit, where the graph's visit depth
    // supplies the tabs. The folder's child and the nodes of its chain share depth 1; the choices
    // and their nodes share depth 2.
    dlg.VisitTree(DlgObjID(kFolderID), [&](const DlgObjID& id) { dlg.PrintObject(id); });
    auto id = [](uint64_t value) { return std::string(DlgObjID(value).ToText().c_str()); };
    // Symbols keep no text: names and the kinds' class names print empty.
    EXPECT_EQ(console.Lines(), (std::vector<std::string>{
                                   "Folder: \"\", ID: " + id(kFolderID),
                                   "\tDlgFolderChild \"\", ID: " + id(kFolderChildID),
                                   "\t \"\", ID: " + id(kStartID),
                                   "\t \"\", ID: " + id(kExchangeID),
                                   "\t \"\", ID: " + id(kChoicesID),
                                   "\t\tDlgChoice \"\", ID: " + id(kChoiceAID),
                                   "\t\t \"\", ID: " + id(kJumpID),
                                   "\t\tDlgChoice \"\", ID: " + id(kChoiceBID),
                                   "\t\t \"\", ID: " + id(kExitID),
                               }));
    // The depth has to be back at 0, or the next printed tree would start indented.
    EXPECT_EQ(dlg.GetVisitDepth(), 0);
}

TEST_F(DlgGraphWalksTest, VisitTreeVisitsEachObjectOnceWhenLinksLoop)
{
    Damage damage;
    damage.mExitNext = kStartID;
    Dlg dlg;
    Load(dlg, damage);
    std::vector<uint64_t> visited;
    // The walk starts at Start, so folder and folder child are not visited. Exit's link back to
    // Start adds no eighth entry.
    dlg.VisitTree(DlgObjID(kStartID), [&](const DlgObjID& id) { visited.push_back(id.GetValue()); });
    EXPECT_EQ(visited, (std::vector<uint64_t>{kStartID, kExchangeID, kChoicesID, kChoiceAID, kJumpID, kChoiceBID,
                                              kExitID}));
}

// The graph's own operations reach into its nodes, folders and children.
TEST_F(DlgGraphWalksTest, CollectingAndTheObjectStateReachEveryNodeFolderAndChild)
{
    Dlg dlg;
    Load(dlg);
    MetaClassDescription* type = MetaClassDescriptionStore<Dlg>::Get();
    MetaCollectTypedInfo links(MetaClassDescriptionStore<DlgNodeLink>::Get());
    ASSERT_EQ(Meta::PerformOperation(&dlg, type, nullptr, eMetaOpCollectTyped, &links), eMetaOpSuccess);
    // Checked first because the count is read through this pointer.
    ASSERT_NE(links.mpFound, nullptr);
    // Five nodes' mPrev and mNext, the Jump's target, the folder child's and
    // both choices' links.
    EXPECT_EQ(links.mpFound->mCount, 14);

    // Each call starts from a fresh info with a zero checksum, so two results differ only when the
    // graph does.
    auto state = [&] {
        MetaObjectStateInfo info{0, false};
        EXPECT_EQ(Meta::PerformOperation(&dlg, type, nullptr, eMetaOpObjectState, &info), eMetaOpSuccess);
        return info.mChecksum;
    };
    const uint32_t before = state();
    EXPECT_EQ(state(), before);
    dlg.FindNode(DlgObjID(kExitID))->mName = Symbol("farewell");
    const uint32_t renamedNode = state();
    EXPECT_NE(renamedNode, before);
    dlg.GetFolder(0)->GetChild(0)->mName = Symbol("Other Chain");
    // Compared with the checksum taken after the first rename, not with the original one, which
    // the renamed node alone would already make different.
    EXPECT_NE(state(), renamedNode) << "the folder's children count";
}

TEST_F(DlgGraphWalksTest, TheIDSetKeepsEachIDOnce)
{
    Dlg dlg;
    EXPECT_TRUE(dlg.GetIDSet().empty());
    // This Dlg holds no objects at all, so the set takes IDs without looking them up. Adding 5 a
    // second time leaves the size at 2.
    dlg.AddToIDSet(DlgObjID(5));
    dlg.AddToIDSet(DlgObjID(6));
    dlg.AddToIDSet(DlgObjID(5));
    EXPECT_EQ(dlg.GetIDSet().size(), 2u);
}

TEST_F(DlgGraphWalksTest, RefreshObjectPropsDropsParentsNoDefinitionGives)
{
    Dlg dlg;
    Load(dlg);
    Handle<PropertySet> stale = PropertySet::GetOrCreateHandle(String("stale_parent.prop"));
    DlgNode* choices = dlg.FindNode(DlgObjID(kChoicesID));
    DlgChild* leave = dlg.FindChild(DlgObjID(kChoiceBID));
    // The casts give the list one element type, as a node and a child reach DlgObjectPropsOwner
    // from different classes. One of each is used to show that the refresh covers both.
    for (DlgObjectPropsOwner* owner : {static_cast<DlgObjectPropsOwner*>(choices),
                                       static_cast<DlgObjectPropsOwner*>(leave)})
        owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->AddParent(stale, false);
    dlg.RefreshObjectProps();
    EXPECT_TRUE(choices->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->mParentList.empty());
    EXPECT_TRUE(leave->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->mParentList.empty());
}

TEST_F(DlgGraphWalksTest, AGameLanguageChangeRetargetsEveryExternalDatabase)
{
    Dlg external;
    external.mName = "Intro.dlog";
    external.mFlags.Set(Dlg::kExternalLangDB);
    Dlg own;
    own.mName = "Own.dlog";
    // A static call that is handed no graph, yet it has to reach each living Dlg with
    // kExternalLangDB set. The name is built from mName: Intro.dlog loses its extension, is put in
    // lower case and gets the language, giving intro_german.landb.
    Dlg::OnGameLanguageChanged("german");
    EXPECT_EQ(std::string(external.mhExternalLangDB.GetObjectName().c_str()), "intro_german.landb");
    EXPECT_TRUE(own.mhExternalLangDB.GetObjectName().empty());
    Dlg::OnGameLanguageChanged("english");
    // The second switch must start from mName again and not from the previous database name, or
    // german would remain in it.
    EXPECT_EQ(std::string(external.mhExternalLangDB.GetObjectName().c_str()), "intro_english.landb");
    // Without a loadable database the graph's own lines stay in use.
    EXPECT_EQ(external.GetLangDB(), &external.mLangDB);

    // A database that is not there at the switch (its language's folder
    // opens later) is taken once it can be loaded.
    TestSupport::ScratchFolder folder("dlg_language");
    TestSupport::FolderFileSys files(folder.Root());
    // The folder is mounted but still empty, so the handle now names a file that does not exist
    // yet.
    Dlg::OnGameLanguageChanged("german");
    // A failure recorded at this point would keep GetLangDB from finding the file once it has been
    // written.
    EXPECT_FALSE(external.mhExternalLangDB.IsLoadFailed());
    {
        LanguageDB german;
        german.mProjectID = 42;
        MetaStream out;
        ASSERT_TRUE(out.Open(TestSupport::FolderFileSys::WindowsPath(folder.Root()) + "intro_german.landb",
                             eMetaStream_Write));
        ASSERT_EQ(DescriptionTable::Serialize(german, out), eMetaOpSuccess);
        // The stream has to be closed before the database is loaded through the file system below.
        ASSERT_TRUE(out.Close());
    }
    LanguageDB* loaded = external.GetLangDB();
    ASSERT_NE(loaded, &external.mLangDB);
    // 42 was written only to the file, so it shows that the content was loaded and not just that
    // another object was returned.
    EXPECT_EQ(loaded->mProjectID, 42u);
}

TEST_F(DlgGraphWalksTest, TheDialogPreferencesAreWrittenWithTheirDefaults)
{
    namespace fs = std::filesystem;
    TestSupport::ScratchFolder folder("dlg_prefs");
    // The subfolders are made beforehand, as the preference file is written into them.
    fs::create_directories(folder.Root() / "Properties" / "Preferences");
    TestSupport::FolderFileSys data(folder.Root(), FileSysBase::eGameDataDirectory);
    ASSERT_TRUE(WriteDefaultDlgPrefs());
    PropertySet prefs;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(String("Properties\\Preferences\\prefs_dlg.prop"), eMetaStream_Read));
    ASSERT_EQ(Meta::PerformOperation(&prefs, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                     eMetaOpSerialize, &stream),
              eMetaOpSuccess);
    stream.Close();
    for (const char* key : {"Dialog Debugging Mode", "Enable Dialog System 2.0"}) {
        // Starts as the opposite of the expected default, so a key that is found but leaves the
        // value untouched fails the check.
        bool value = true;
        EXPECT_TRUE(prefs.GetKeyValue<bool>(Symbol(key), &value, false)) << key;
        EXPECT_FALSE(value) << key;
    }
    // Filled with a name for the same reason: only a stored empty handle can make it empty.
    Handle<PropertySet> presentation(String("something.prop"));
    EXPECT_TRUE(prefs.GetKeyValue<Handle<PropertySet>>(Symbol("Choice Presentation Properties"), &presentation,
                                                      false));
    EXPECT_TRUE(presentation.IsEmpty());
    Set<Symbol> keys;
    prefs.GetKeys(keys, false);
    // Two bools and one handle. The exact count catches a default that is written but not checked
    // above, so adding a preference means raising it.
    EXPECT_EQ(keys.size(), 3u);
}

} // namespace
