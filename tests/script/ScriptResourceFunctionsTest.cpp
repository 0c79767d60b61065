// The resource and engine modules over an object cache and a game-data
// folder of the test's own: loading by name and by object, failures with the
// script position, creating, deleting and saving resource files, manifests
// that round-trip every cached name, the loading call and the agent set-up
// callbacks.
#include "ScriptTestSupport.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/FrameTimer.h"
#include "core/ShownPath.h"
#include "core/TempArena.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaStream.h"
#include "script/ScriptManagerState.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <string>

namespace {

// Fixture with a real file system over two scratch folders, "data" for game data and "user" for
// the user's files, below the script state of the base fixture. Tests compare what scripts are
// told with the files found on disk.
class ScriptResourceFunctions : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        DirectoryWin32::ResetSymbolCache();
        mScratch.MakeFolder("data");
        mScratch.MakeFolder("user");
        mDataPath = EnginePath(mScratch.Path("data"));
        // Log messages write paths in a different form, so the expected message texts are built
        // from this one.
        mShownDataPath = ShownPath(String(mDataPath.c_str())).c_str();
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(String(mDataPath.c_str()), true);
        mUser = std::make_unique<DirectoryWin32>(String(EnginePath(mScratch.Path("user")).c_str()), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->AddDirectory(mUser.get(), false);
        // Create writes to the game-data directory unless its second argument is true, which
        // selects the user directory.
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mUser.get());
        mFileSys->SetCurrentDirectory(mData.get());
        // The base fixture comes up last, when the file system and its directories already exist.
        ScriptTest::ScriptStateFixture::SetUp();
    }
    // Runs against the order of SetUp: the script state goes while the file system it works with
    // is still there. The directories belong to the fixture, as the file system was given plain
    // pointers.
    void TearDown() override
    {
        ScriptTest::ScriptStateFixture::TearDown();
        mUser.reset();
        mData.reset();
        mFileSys.reset();
    }
    // Turns a host path into the engine's form, with backslashes and one at the end: "a/b" becomes
    // "a\b\". The last one is added without a check, so the path must not already end in a
    // separator.
    static std::string EnginePath(std::string path)
    {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path + "\\";
    }

    TestSupport::ScratchFolder mScratch;
    std::string mDataPath;
    std::string mShownDataPath; // as messages write it
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<DirectoryWin32> mUser;
};

// A failed load answers nil and logs a message. A name of a known type stays in the cache even
// though its file is missing, while a name of an unknown type is never entered.
TEST_F(ScriptResourceFunctions, FailedLoadsAreLoggedWithTheScriptPosition)
{
    EXPECT_EQ(Value("Load('missing.prop')"), "nil");
    const CapturedLine* line = capture.Find(": Failed to load \"missing.prop\"");
    ASSERT_NE(line, nullptr);
    // Lua names a chunk that was run from a string "[string ...", so this prefix shows that the
    // message starts with the script position.
    EXPECT_EQ(line->mText.rfind("[string ", 0), 0u) << line->mText;
    // The name is known to the cache from now on.
    EXPECT_EQ(Value("ResourceExists('missing.prop')"), "true");

    EXPECT_EQ(Value("PreLoad('gone.prop')"), "nil");
    EXPECT_EQ(capture.Count(": Failed to preload \"gone.prop\""), 1);

    EXPECT_EQ(Value("Load('thing.nosuchtype')"), "nil");
    EXPECT_EQ(capture.Count(": Failed to load \"thing.nosuchtype\""), 1);
    EXPECT_EQ(Value("ResourceExists('thing.nosuchtype')"), "false");

    capture.Clear();
    EXPECT_EQ(Value("Load(nil)"), "nil");
    EXPECT_EQ(Value("Load(true)"), "nil");
    EXPECT_EQ(Value("Load('../outside.prop')"), "nil");
    // The three calls above log a single failure between them, so not every nil answer comes with
    // a message.
    EXPECT_EQ(capture.Count("Failed to load"), 1);
    EXPECT_EQ(Value("ResourceExists(nil)"), "false");
}

// Creating writes the file at once and refuses to replace one that exists. The success goes to the
// FileSystem channel and the refusal to ScriptError.
TEST_F(ScriptResourceFunctions, CreateWritesADefaultResourceOnce)
{
    EXPECT_EQ(Value("Create('made.prop')"), "true");
    const CapturedLine* created = capture.Find("Created: \"" + mShownDataPath + "made.prop\"");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->mChannel, "FileSystem");
    EXPECT_TRUE(mScratch.Exists("data/made.prop"));

    EXPECT_EQ(Value("Create('made.prop')"), "false");
    const CapturedLine* exists = capture.Find("File \"" + mShownDataPath + "made.prop\" already exists!");
    ASSERT_NE(exists, nullptr);
    EXPECT_EQ(exists->mChannel, "ScriptError");

    Run("made = Load('made.prop')");
    EXPECT_EQ(Value("TypeName(made)"), "Handle<PropertySet>");
    EXPECT_EQ(Value("ResourceGetName(made)"), "made.prop");
    // Loading by object hands back the same script object, not a second one for the same resource.
    EXPECT_EQ(Value("rawequal(Load(made), made)"), "true");
    EXPECT_EQ(Value("IsScriptObject(made) and ValidateZ4Object(made) and ResourceExists(made)"), "true");
    // A plain table is no resource object and gets an empty name, not an error.
    EXPECT_EQ(Value("ResourceGetName({})"), "");

    EXPECT_EQ(Value("Create('user.prop', true)"), "true");
    EXPECT_TRUE(mScratch.Exists("user/user.prop"));

    capture.Clear();
    EXPECT_EQ(Value("Create('odd.nosuchtype')"), "false");
    EXPECT_EQ(Value("Create('../up.prop')"), "false");
    // The refused path would have ended up here, one level above the data folder.
    EXPECT_FALSE(mScratch.Exists("up.prop"));
    EXPECT_EQ(capture.Count("Created"), 0);
}

// With the third argument true the resource exists in the cache alone, so the later Load finds it
// there although there is no file to read.
TEST_F(ScriptResourceFunctions, CreateToRegisterOnlyWritesNoFile)
{
    EXPECT_EQ(Value("Create('kept.prop', false, true)"), "true");
    EXPECT_FALSE(mScratch.Exists("data/kept.prop"));
    EXPECT_EQ(Value("Load('kept.prop') ~= nil"), "true");
    EXPECT_EQ(capture.Count("Failed"), 0);
}

// Deleting removes the file and the cached name, and an object a script still holds then answers
// an empty name. Unloading is weaker, as the name stays known.
TEST_F(ScriptResourceFunctions, DeleteSaveAndUnload)
{
    ASSERT_EQ(Value("Create('gone.prop')"), "true");
    Run("gone = Load('gone.prop')");
    EXPECT_EQ(Value("ResourceDelete('gone.prop')"), "true");
    EXPECT_FALSE(mScratch.Exists("data/gone.prop"));
    EXPECT_EQ(Value("ResourceExists('gone.prop')"), "false");
    EXPECT_EQ(Value("ResourceGetName(gone)"), "");
    EXPECT_EQ(Value("ResourceDelete('x.nosuchtype')"), "false");

    EXPECT_EQ(Value("Save('unknown.nosuchtype')"), "false");
    EXPECT_EQ(capture.Count("Save - can't find unknown.nosuchtype"), 1);

    ASSERT_EQ(Value("Create('saved.prop')"), "true");
    Run("PropertyCreate = PropertyCreate; saved = Load('saved.prop')");
    EXPECT_EQ(Value("Save(saved)"), "true");
    EXPECT_EQ(Value("Revert('saved.prop')"), "true");
    EXPECT_EQ(Value("Revert('x.nosuchtype')"), "false");
    Run("Unload('saved.prop'); ResourceSetNonPurgable('saved.prop', true); UnloadAll()");
    // Neither Unload nor UnloadAll has removed the name, as ResourceDelete did above.
    EXPECT_EQ(Value("ResourceExists('saved.prop')"), "true");
}

// A meta stream whose body is a Set<String>: every name the cache knows,
// loaded or not, in byte order.
TEST_F(ScriptResourceFunctions, ManifestsListEveryKnownName)
{
    // The names are created in the order b, a, so the sorted list expected below cannot come from
    // the order of creation.
    Run("Create('b.prop', false, true); Create('a.prop', false, true); ResourceSaveManifest('list.manifest')");
    Set<String> names;
    MetaStream stream;
    // Read back through the engine's own stream and type description, so the check covers the
    // format and not just the text in the file.
    ASSERT_TRUE(stream.Open(String("list.manifest"), eMetaStream_Read));
    ASSERT_NE(Meta::PerformOperation(&names, MetaClassDescriptionStore<Set<String>>::Get(), nullptr,
                                     eMetaOpSerialize, &stream),
              eMetaOpFail);
    stream.Close();
    std::vector<std::string> listed;
    for (const String& name : names)
        listed.push_back(name.c_str());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.prop", "b.prop"}));

    Run("ResourceSaveManifest('../outside.manifest')");
    EXPECT_FALSE(mScratch.Exists("outside.manifest"));

    // Loading a manifest loads the resources it names.
    ASSERT_EQ(Value("Create('one.prop')"), "true");
    // UnloadAll drops the object but keeps the cache entry. The next line relies on that entry
    // when it follows the pointer FindCachedObject gives.
    Run("Load('one.prop'); ResourceSaveManifest('second.manifest'); UnloadAll()");
    ASSERT_EQ(mCache->FindCachedObject(String("one.prop"))->GetObject(), nullptr);
    capture.Clear();
    Run("ResourceLoadManifest('second.manifest'); ResourceLoadManifest('missing.manifest')");
    // Only the manifest can have brought the object back, since nothing else loads after
    // UnloadAll.
    EXPECT_NE(mCache->FindCachedObject(String("one.prop"))->GetObject(), nullptr);
    // Names whose files are gone are skipped without a message of the manifest's.
    EXPECT_EQ(capture.Count("dependant"), 0);
}

TEST_F(ScriptResourceFunctions, LoadingCallIsTheCachesText)
{
    Run("ResourceSetLoadingCall('Tick()')");
    EXPECT_EQ(Value("ResourceGetLoadingCall()"), "Tick()");
    // The call is static state of the cache and would otherwise still be set for the next test.
    ObjCacheMgr::ClearLoadingCall();
}

// A load gives the loading call its turn: the script host runs it as a
// command, to its end. The host's shutdown ends the call with its state.
TEST_F(ScriptResourceFunctions, TheLoadingCallRunsAsACommandOfTheScriptState)
{
    // Threads suspend only once the temporary arena exists, as in the game.
    if (!Z4FastTempAllocator::IsArenaAllocated())
        Z4FastTempAllocator::AllocLarge(4);
    // A clock the test moves by hand. It is static because the lambda that returns it captures
    // nothing.
    static double sNow = 100.0;
    // What the test turns on is turned off again however it ends.
    struct Restore {
        // The static clock, hooks and switches are set up here and undone in the destructor, which
        // also runs when an assertion leaves the test early.
        Restore()
        {
            ObjCacheMgr::SetClock([] { return sNow; });
            ScriptManager::InstallEngineHooks();
            ObjCacheMgr::EnableLoadingService(true);
            ObjCacheMgr::EnableLoadingCall(true);
        }
        ~Restore()
        {
            ObjCacheMgr::ClearLoadingCall();
            ObjCacheMgr::EnableLoadingCall(false);
            ObjCacheMgr::EnableLoadingService(false);
            ObjCacheMgr::SetClock(nullptr);
            ObjCacheMgr::GetHooks() = ObjCacheMgr::Hooks();
            EngineHooks::Get() = EngineHooks();
        }
    } restore;
    // Restarted after the clock was replaced, so that the waiting time counts from 100.0 and the
    // 0.2 seconds added below are measured against it.
    ObjCacheMgr::RestartLoadingTimers();
    // Yield splits the call in two: gTicks counts how often it started, and gAfter would show that
    // its second half ran.
    Run("ResourceSetLoadingCall('gTicks = (gTicks or 0) + 1; Yield(); gAfter = 1')");
    sNow += 0.2;
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_EQ(Global("gTicks"), "1");
    EXPECT_TRUE(ScriptManager::IsThreadedCommandMode()) << "the mode is restored after the call";
    // An update would resume a thread left suspended at Yield, so gAfter staying nil shows that
    // none was left behind.
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Global("gAfter"), "nil") << "no thread of the call goes on after it";

    ScriptManager::Shutdown();
    EXPECT_TRUE(ObjCacheMgr::GetLoadingCall().empty());
    // The shutdown ended the state that L pointed to. TearDown expects a running one, so it is
    // started again and L is renewed.
    ScriptManager::Initialize();
    L = ScriptManager::GetState();
}

// The functions without arguments that keep the ones they are given, in
// front of their own result; a purge that takes arguments drops them.
TEST_F(ScriptResourceFunctions, ArgumentlessFunctionsKeepTheirArguments)
{
    EXPECT_EQ(Value("select('#', ResourcePurgeUnreferencedObjects(4, 'x'))"), "2");
    EXPECT_EQ(Value("select(2, ResourcePurgeUnreferencedObjects(4, 'x'))"), "x");
    // Three results: the two arguments and then the function's own answer, which is why the next
    // line picks the third.
    EXPECT_EQ(Value("select('#', SavePrefs(4, 'x'))"), "3");
    EXPECT_EQ(Value("select(3, SavePrefs(4, 'x'))"), "false") << "no engine preferences to write";
    // ResourcePurge returns nothing, so what it was given does not come back.
    EXPECT_EQ(Value("select('#', ResourcePurge(4, 'x'))"), "0");
}

// Covers the frame number, which both modules must answer alike, the cache flush that hands its
// arguments back, and the list of agent set-up callbacks.
TEST_F(ScriptResourceFunctions, EngineModule)
{
    EXPECT_EQ(Value("EngineGetFrameNumber()"), Value("GetFrameNumber()"));
    Run("a, b = EngineFlushCache(4, 'x')");
    EXPECT_EQ(Global("a"), "4");
    EXPECT_EQ(Global("b"), "x");

    // Every registration is kept, nil as "no reference".
    std::vector<int32_t>& callbacks = ScriptHost::Get().mAgentSetupCallbacks;
    // The list belongs to the script host and may already hold entries, so the new ones are found
    // relative to this count.
    const size_t before = callbacks.size();
    Run("function OnAgent() end; EngineAddOnAgentSetupCallback(OnAgent); EngineAddOnAgentSetupCallback(OnAgent);"
        " EngineAddOnAgentSetupCallback(nil)");
    // Has to hold before the indexing below, which would otherwise read past the end of the list.
    ASSERT_EQ(callbacks.size(), before + 3);
    EXPECT_NE(callbacks[before], -1);
    // The same function registered twice gets two entries; the list does not filter duplicates.
    EXPECT_NE(callbacks[before + 1], -1);
    EXPECT_EQ(callbacks[before + 2], -1);
    // The stored number is an integer key into the globals table, not into Lua's registry, so the
    // function is fetched from there and compared with the global of that name.
    lua_rawgeti(L, LUA_GLOBALSINDEX, callbacks[before + 1]);
    lua_getglobal(L, "OnAgent");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // Removes both functions again, leaving the stack as it was before the comparison.
    lua_pop(L, 2);
}

} // namespace
