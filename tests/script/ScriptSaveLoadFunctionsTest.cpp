// The save and load module over a scratch user folder: the names SaveGame
// writes and returns, its picture flag, the numbering of SaveGameIncremental,
// restore requests, save pictures read back, run-time property sets, the
// clean-up of the user folder and the always-ready answers of the console
// platform functions.
#include "ScriptFolderFixture.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/SaveGame.h"
#include "render/Z4Texture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ScriptTest::EngineSpelling;

// Runs the save and load script functions over a scratch folder and checks the files that appear
// in its "user" subfolder, along with what the calls return. A fake screen capture lets saves
// carry a picture without a real screen. The engine hooks, the pending restore request and the
// count of frames to skip are global state that outlives a test, so TearDown resets the first two
// and the restore test puts the count back itself.
class ScriptSaveLoadFunctions : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptSaveLoadFunctions() : ScriptFolderFixture("saveload_functions") {}

    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        EngineHooks::Get() = EngineHooks();
        // Supplies only a size and reports success; no pixels are filled in, as the tests ask
        // whether a picture is there and not what it shows.
        EngineHooks::Get().mpCaptureScreen = [](Z4Texture& texture) {
            texture.mWidth = 256;
            texture.mHeight = 256;
            return true;
        };
        Mount();
    }
    void TearDown() override
    {
        SaveGame::SetPendingRestore(String());
        ScriptFolderFixture::TearDown();
        EngineHooks::Get() = EngineHooks();
    }
    std::vector<std::string> UserFiles() const
    {
        std::vector<std::string> names;
        // Looks at the top level only and passes over folders, so a subfolder that is left behind
        // does not show up in the list.
        for (const auto& entry : std::filesystem::directory_iterator(mScratch.Root() / "user"))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    void EmptyUserFolder() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(mScratch.Root() / "user"))
            std::filesystem::remove_all(entry.path());
    }
    // Tells a save with a picture by its last four bytes. The size test comes first because on a
    // file shorter than four bytes size() - 4 would wrap around and compare would throw.
    bool HasPicture(const std::string& name) const
    {
        const std::string file = mScratch.Read("user/" + name);
        return file.size() > 8 && file.compare(file.size() - 4, 4, "EVAS") == 0;
    }
};

TEST_F(ScriptSaveLoadFunctions, SaveGameWritesTheFileNamePartAsASave)
{
    // Folders and extension are cut off and ".save" is put on, with either kind of slash. The four
    // backslashes are halved by C++ and again by Lua, so the function sees one. An empty, absent
    // or numeric name gives nil and writes nothing.
    struct Case {
        const char* mCall;
        const char* mResult;
        std::vector<std::string> mFiles;
    } cases[] = {
        {"SaveGame('story')", "story.save", {"story.save"}},
        {"SaveGame('saves\\\\story.dat')", "story.save", {"story.save"}},
        {"SaveGame('a/b/tale.txt')", "tale.save", {"tale.save"}},
        {"SaveGame('')", "nil", {}},
        {"SaveGame()", "nil", {}},
        {"SaveGame(12)", "nil", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCall);
        EmptyUserFolder();
        EXPECT_EQ(Value(c.mCall), c.mResult);
        EXPECT_EQ(UserFiles(), c.mFiles);
    }
}

// The flag is read only from a call with exactly two arguments.
TEST_F(ScriptSaveLoadFunctions, ThePictureFlag)
{
    // This one capture serves every case below, so a save without a picture is due to its
    // arguments and not to a missing image.
    Run("CacheSaveGameImage()");
    // An explicit nil counts as a second argument and turns the picture off, while a third
    // argument makes the false before it go unread. The order of the last two cases matters: the
    // folder is not emptied in between, so the second finds "inc - 01.save" and becomes number 02.
    struct Case {
        const char* mCall;
        const char* mFile;
        bool mbPicture;
    } cases[] = {
        {"SaveGame('one')", "one.save", true},
        {"SaveGame('off', false)", "off.save", false},
        {"SaveGame('nil', nil)", "nil.save", false},
        {"SaveGame('on', true)", "on.save", true},
        {"SaveGame('three', false, 1)", "three.save", true},
        {"SaveGameIncremental('inc', false)", "inc - 01.save", false},
        {"SaveGameIncremental('inc')", "inc - 02.save", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCall);
        Run(c.mCall);
        EXPECT_EQ(HasPicture(c.mFile), c.mbPicture);
    }
}

TEST_F(ScriptSaveLoadFunctions, IncrementalNamesFollowTheHighestNumber)
{
    // The next number is the highest found plus one, and gaps stay open: 01 and 05 give 06. A " -
    // 05.save" ending on the argument is cut off before the search, so passing an earlier save's
    // name continues its series. Numbers have at least two digits but may grow, as 99 to 100
    // shows; an ending such as "x" or a file that is no .save does not count.
    struct Case {
        std::vector<std::string> mExisting;
        const char* mArgument;
        const char* mResult;
    } cases[] = {
        {{}, "Chapter 2", "Chapter 2 - 01.save"},
        {{"Chapter 2 - 01.save", "Chapter 2 - 05.save"}, "Chapter 2", "Chapter 2 - 06.save"},
        {{"Chapter 2 - 01.save", "Chapter 2 - 05.save"}, "Chapter 2 - 05.save", "Chapter 2 - 06.save"},
        {{"Chapter 2 - 01.save"}, "saves\\\\Chapter 2.dat", "Chapter 2 - 02.save"},
        // The mask also takes other names holding the base; their numbers count.
        {{"Old Chapter 2 - 09.save", "Chapter 20 - 03.save"}, "Chapter 2", "Chapter 2 - 10.save"},
        {{"Chapter 2.save", "Chapter 2 - x.save"}, "Chapter 2", "Chapter 2 - 01.save"},
        {{"Base - 99.save"}, "Base", "Base - 100.save"},
        {{"Chapter 2 - 04.txt"}, "Chapter 2", "Chapter 2 - 01.save"},
        // Empty after the cut: every save counts, and the name starts with " - ".
        {{"Any - 03.save"}, " - 7", " - 04.save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mArgument);
        EmptyUserFolder();
        for (const std::string& name : c.mExisting)
            mScratch.Write("user/" + name, "old");
        EXPECT_EQ(Value(std::string("SaveGameIncremental('") + c.mArgument + "')"), c.mResult);
        EXPECT_TRUE(mScratch.Exists(std::string("user/") + c.mResult));
    }
    EmptyUserFolder();
    // A wholly empty argument yields an empty string, where SaveGame('') yields nil, and no file
    // is written. The " - 7" case above differs: it is empty only after the cut and still saves.
    EXPECT_EQ(Value("SaveGameIncremental('')"), "");
    EXPECT_TRUE(UserFiles().empty());
}

TEST_F(ScriptSaveLoadFunctions, RestoreRequests)
{
    // The count is static, so the test starts it from a known value.
    ObjCacheMgr::SetRenderSkipFrames(0);
    Run("LoadGame('')");
    EXPECT_TRUE(SaveGame::GetPendingRestore().empty());
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 0);
    // The request keeps the name as given, without adding an extension, and the count of frames to
    // skip rises from 0 to 3.
    Run("LoadGame('slot1')");
    EXPECT_EQ(SaveGame::GetPendingRestore(), String("slot1"));
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 3);
    // An empty NewGame withdraws the request; a named one asks for its script
    // without holding back the drawing.
    Run("NewGame('')");
    EXPECT_TRUE(SaveGame::GetPendingRestore().empty());
    ObjCacheMgr::SetRenderSkipFrames(0);
    Run("NewGame('start.lua')");
    EXPECT_EQ(SaveGame::GetPendingRestore(), String("start.lua"));
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 0);
    // A count that is already higher is left alone: 5 neither drops to 3 nor grows to 8.
    ObjCacheMgr::SetRenderSkipFrames(5);
    Run("LoadGame('slot2')");
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 5);
    // TearDown does not reset this count, so it would otherwise carry over into later tests.
    ObjCacheMgr::SetRenderSkipFrames(0);
}

// A save's picture by its full path; a bare name no directory holds gives
// nothing, as does a save without a picture.
TEST_F(ScriptSaveLoadFunctions, SavePicturesReadBack)
{
    // Cached before both saves, so 'plain' lacks a picture only because of its false flag.
    Run("CacheSaveGameImage()");
    Run("SaveGame('pic')");
    Run("SaveGame('plain', false)");
    const std::string user = EngineSpelling(mScratch.Root() / "user");
    // The name is joined on directly, so the folder's spelling must end in a separator. The
    // ".save" extension may be left out.
    EXPECT_EQ(Value("type(GetSaveGameImage(" + Quoted(user + "pic") + "))"), "table");
    EXPECT_EQ(Value("GetSaveGameImage(" + Quoted(user + "plain") + ")"), "nil");
    EXPECT_EQ(Value("GetSaveGameImage('pic')"), "nil");
    EXPECT_EQ(Value("GetSaveGameImage()"), "nil");
}

TEST_F(ScriptSaveLoadFunctions, RuntimePropertySets)
{
    // No such file was written; asking for the set creates it. The handle below then reaches the
    // same set by name, which lets the test check its flags and add a key from C++.
    EXPECT_EQ(Value("type(SaveLoadGetRuntimeProperties('quest.prop'))"), "table");
    Handle<PropertySet> quest(String("quest.prop"));
    ASSERT_NE(quest.Get(), nullptr);
    EXPECT_TRUE(quest->mPropertyFlags.Has(PropertySet::eRuntimeSet));
    EXPECT_TRUE(quest.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNeverPurged));
    const int coins = 4;
    quest->SetKeyValue<int>(Symbol("coins"), &coins, true);
    // The same set again, keys and all.
    Run("again = SaveLoadGetRuntimeProperties('quest.prop')");
    EXPECT_EQ(quest->mPropertyFlags.Has(PropertySet::eRuntimeSet), true);
    EXPECT_TRUE(quest->ExistKey(Symbol("coins"), false));
    Run("again = nil");
    // Both arguments come back, hence the count of 2. The set itself can still be reached through
    // quest afterwards, but its keys are gone.
    EXPECT_EQ(Value("select('#', SaveLoadClearRuntimeProperties('x', 2))"), "2");
    EXPECT_FALSE(quest->ExistKey(Symbol("coins"), false));
    quest = Handle<PropertySet>();
}

TEST_F(ScriptSaveLoadFunctions, RemovingUserFilesKeepsFolders)
{
    mScratch.Write("user/a.save", "a");
    mScratch.Write("user/prefs.prop", "p");
    mScratch.Write("user/inner/b.save", "b");
    // Files go whatever their extension, prefs.prop included, but only those directly in the user
    // folder.
    Run("SaveLoadRemoveUserFiles()");
    EXPECT_TRUE(UserFiles().empty());
    EXPECT_TRUE(mScratch.Exists("user/inner/b.save"));
}

TEST_F(ScriptSaveLoadFunctions, ConsolePlatformFunctionsAnswerReady)
{
    // The space check answers true even for sizes no integer can hold, such as 1e300 or the
    // not-a-number 0/0. In the select('#', ...) cases the value is the number of results: PreSave
    // and PostSave return none, while CacheSaveGameImage hands back its three arguments.
    struct Case {
        const char* mExpression;
        const char* mValue;
    } cases[] = {
        {"SaveLoadHasAvailableSpace(1, 2)", "true"},
        {"SaveLoadHasAvailableSpace(-5, 1e12)", "true"},
        {"SaveLoadHasAvailableSpace(1e300, 0/0)", "true"},
        {"SaveLoadHasAvailableSpace()", "true"},
        {"SaveLoadGetSystemWriteOpUnderwayMessage()", ""},
        {"SaveLoadCreateBanner()", "false"},
        {"select('#', SaveLoadPreSave())", "0"},
        {"select('#', SaveLoadPostSave())", "0"},
        {"select('#', CacheSaveGameImage(1, 2, 3))", "3"},
        {"select(2, SaveLoadSetSaveDisplayName('title', 7))", "7"},
        {"SaveLoadSetSaveDisplayName('title', 7)", "title"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.mExpression), c.mValue) << c.mExpression;
}

} // namespace
