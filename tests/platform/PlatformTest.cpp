// The platform object: the instance and its job manager, the interface's
// defaults, the platform preferences, debug output, the working directory and
// the answers this desktop gives.
#include "PlatformTestSupport.h"

#include "core/JobManager.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "render/Z4TextureDescriptions.h"
#include "platform/os/OsDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PlatformTest;

namespace {

// A platform that records what reaches its outputs.
class RecordingPlatform : public Platform {
public:
    void OutputDebugText(const char* text) override { mDebugTexts.push_back(text); }
    // Keeps the count as well as the handle, because an empty handle alone could not tell a call
    // made after a failed load from no call at all.
    void OnPrefsLoaded(Handle<PropertySet> prefs) override
    {
        ++mPrefsLoadedCalls;
        mLoadedPrefs = prefs;
    }

    std::vector<std::string> mDebugTexts;
    int mPrefsLoadedCalls = 0;
    Handle<PropertySet> mLoadedPrefs;
};

// Reports its destruction through a counter outside itself, which can still be read once the
// object is gone. It hands out no job sets, as these tests run no jobs.
class CountingJobManager : public JobManager {
public:
    explicit CountingJobManager(int* destroyed) : mpDestroyed(destroyed) {}
    ~CountingJobManager() override { ++*mpDestroyed; }
    JobSet* CreateJobSet() override { return nullptr; }

    // Not owned; the counter must outlive the manager, so tests declare it before the platform
    // that will delete the manager.
    int* mpDestroyed;
};

using PlatformObjectTest = PlatformFixture;

TEST_F(PlatformObjectTest, CreateAndDestroyTheInstance)
{
    // CreatePlatform keeps an existing instance, so one left over from elsewhere would make the
    // checks below meaningless.
    ASSERT_EQ(Platform::Get(), nullptr);
    Platform::CreatePlatform();
    Platform* platform = Platform::Get();
    ASSERT_NE(platform, nullptr);
    EXPECT_NE(dynamic_cast<Platform_PC*>(platform), nullptr);
    auto* jobs = dynamic_cast<JobManager_Async*>(platform->GetJobManager());
    ASSERT_NE(jobs, nullptr);
    EXPECT_GE(jobs->GetWorkerCount(), 1);

    // A second call keeps the instance and its job manager.
    Platform::CreatePlatform();
    EXPECT_EQ(Platform::Get(), platform);
    EXPECT_EQ(platform->GetJobManager(), jobs);

    Platform::DestroyPlatform();
    EXPECT_EQ(Platform::Get(), nullptr);
    // Destroying with no instance left must do nothing; the test passes by getting past this line.
    Platform::DestroyPlatform();
}

// The platform deletes its manager when another takes its place and when it is itself destroyed,
// so a manager passed in must come from new and must not be deleted by the caller.
TEST_F(PlatformObjectTest, OwnsItsJobManager)
{
    int destroyed = 0;
    {
        RecordingPlatform platform;
        auto* first = new CountingJobManager(&destroyed);
        platform.SetJobManager(first);
        // Setting the manager it already has must not delete it, or the platform would be left
        // holding a dangling pointer. The count runs 0 here, 1 after the replacement and 2 once
        // the platform is gone.
        platform.SetJobManager(first);
        EXPECT_EQ(destroyed, 0);
        platform.SetJobManager(new CountingJobManager(&destroyed));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

// The base class answers for platforms that override nothing: most services report failure, while
// the steps that callers wait on, such as Initialize and the save game pair, report success.
TEST_F(PlatformObjectTest, InterfaceDefaults)
{
    RecordingPlatform platform;
    // A count no machine could report, so that it shows whether the default wrote anything.
    int32_t count = -5;
    platform.GetProcessorCount(count);
    EXPECT_EQ(count, -5);
    EXPECT_FALSE(platform.IsNetworkAvailable());
    EXPECT_TRUE(platform.IsUserReady());
    EXPECT_FALSE(platform.OpenURL("https://example.com"));
    EXPECT_FALSE(platform.IsSystemPaused());
    EXPECT_TRUE(platform.GetOSDescription().empty());
    EXPECT_EQ(platform.GetSystemLanguageIndex(), 0);
    EXPECT_EQ(ToStd(platform.GetSystemLanguage()), "english");
    EXPECT_TRUE(platform.Initialize());
    // The base class says yes here, unlike the desktop platform, which says no until a pack has
    // been found.
    EXPECT_TRUE(platform.IsRunningFromPack());
    EXPECT_FALSE(platform.IsVirtualKeyPressed(65));
    String value("kept");
    EXPECT_FALSE(platform.SetGlobalDataInt("qlw", "a", 1));
    EXPECT_FALSE(platform.GetGlobalData("qlw", "a", value));
    EXPECT_EQ(ToStd(value), "kept");
    EXPECT_FALSE(platform.UnlockAchievement("a"));
    EXPECT_EQ(platform.CreateUserDataDirectory(), nullptr);
    EXPECT_EQ(platform.CreatePackDirectory(), nullptr);
    EXPECT_EQ(platform.CreateGameDirectory(), nullptr);
    EXPECT_EQ(platform.CreateResourceDirectory(), nullptr);
    EXPECT_TRUE(platform.OnSaveGameBegin());
    EXPECT_TRUE(platform.OnSaveGameEnd());
    // Unlike the desktop's version, the default returns to its caller instead of ending the
    // process.
    EXPECT_EQ(platform.FatalError("t", 0, 0, "m"), 1);
    platform.RequestReset();
    EXPECT_EQ(State().mResetRequests, 0);
}

TEST_F(PlatformObjectTest, SettingsDefaults)
{
    RecordingPlatform platform;
    // 3 * 1024 * 1024.
    EXPECT_EQ(platform.GetUserArchiveSize(), 3145728);
    EXPECT_EQ(ToStd(platform.GetSaveGameFile()), "QLW");
    EXPECT_FALSE(platform.IsSignInRequired());
    EXPECT_TRUE(platform.GetResetTexture().IsEmpty());
    EXPECT_EQ(ToStd(platform.GetLanguageText(Platform::eSaveGameTitle, 0)), "Quillory Games");
    EXPECT_EQ(ToStd(platform.GetLanguageText(Platform::eGlobalDataTitle, 0)), "Quillory Games");
    for (int32_t kind = 0; kind < Platform::eLanguageTextCount; ++kind) {
        for (int32_t language = 0; language < Platform::kLanguageCount; ++language) {
            // Just two texts have a default, both in language 0; each other pair of kind and
            // language must be empty.
            bool titled = language == 0 && (kind == Platform::eSaveGameTitle || kind == Platform::eGlobalDataTitle);
            EXPECT_EQ(platform.GetLanguageText(Platform::LanguageText(kind), language).empty(), !titled);
        }
    }
    EXPECT_TRUE(platform.GetLanguageText(Platform::eSaveGameTitle, 9).empty());
    // A negative language has to be caught before it is used as an index.
    EXPECT_TRUE(platform.GetLanguageText(Platform::eSaveGameTitle, -1).empty());
}

// Three calls, two of which leave a trace. The first has no instance to go to and is dropped. The
// second is cut from 2000 characters to 1023, and the third follows directly, since the cut text
// has no line end and nothing of it carries over.
TEST_F(PlatformObjectTest, DebugPrintfGoesToTheInstanceAndIsCut)
{
    std::string big(2000, 'x');
    ::testing::internal::CaptureStdout();
    Platform::DebugPrintf("no instance %d\n", 1);
    Platform::CreatePlatform();
    Platform::DebugPrintf("%s", big.c_str());
    Platform::DebugPrintf("%.2f|%d\n", 1.5, -3);
    Platform::DestroyPlatform();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(1023, 'x') + "1.50|-3\n");
}

// ---- The platform preferences -------------------------------------------------

class PlatformPrefsTest : public PlatformFixture {
protected:
    // Puts an empty set into the cache under a file name, so that a handle with that name finds it
    // without a file on disk. The pointer returned is for filling the set; the tests do not delete
    // it.
    PropertySet* AddSet(const char* name)
    {
        PropertySet* set = new PropertySet();
        mCache.AddCachedObject<PropertySet>(String(name), set);
        return set;
    }
    // Callers spell out T because a value is stored under its exact type, and LoadPrefs passes
    // over a key whose type is not the one it expects.
    template <class T>
    static void Put(PropertySet* set, const char* key, T value)
    {
        set->SetKeyValue<T>(Symbol(key), &value, true);
    }

    // Belongs to the fixture, so each test starts without the sets of the others;
    // MissingFileKeepsDefaults depends on that.
    ObjCacheMgr mCache;
};

TEST_F(PlatformPrefsTest, LoadsOwnAndInheritedKeys)
{
    PropertySet* parent = AddSet("platform_parent.prop");
    Put<String>(parent, "Save Game Subtitle french", String("Sous-titre"));
    Put<bool>(parent, "Require Sign In", true);
    Put<Handle<Z4Texture>>(parent, "Reset Texture", Handle<Z4Texture>(String("reset.d3dtx")));

    PropertySet* prefs = AddSet("prefs_platform.prop");
    // The parent is linked by name and supplies the keys this set lacks: the French subtitle, the
    // sign-in switch and the reset texture.
    prefs->AddParent(Handle<PropertySet>(String("platform_parent.prop")), false);
    Put<int32_t>(prefs, "Save Game Size", 1024);
    Put<String>(prefs, "Save Game File", String("Other"));
    Put<String>(prefs, "Save Game Title", String("Title"));
    Put<String>(prefs, "Save Game Title german", String("Titel"));
    // A text's key is its kind followed by a space and the language's name; with no language it is
    // the text for index 0. Here "simple chinese" leads to index 7.
    Put<String>(prefs, "Global Data Description simple chinese", String("zh"));
    // The space at the end makes this a different key, so index 8, Korean, stays empty.
    Put<String>(prefs, "Save Game Title korean ", String("wrong key"));
    // A value of another type leaves the default.
    Put<float>(prefs, "Global Data Title", 1.0f);

    RecordingPlatform platform;
    platform.LoadPrefs();

    EXPECT_EQ(platform.GetUserArchiveSize(), 1024);
    EXPECT_EQ(ToStd(platform.GetSaveGameFile()), "Other");
    EXPECT_TRUE(platform.IsSignInRequired());
    EXPECT_EQ(ToStd(platform.GetResetTexture().GetObjectName()), "reset.d3dtx");
    EXPECT_EQ(ToStd(platform.GetLanguageText(Platform::eSaveGameTitle, 0)), "Title");
    EXPECT_EQ(ToStd(platform.GetLanguageText(Platform::eSaveGameTitle, 3)), "Titel");
    EXPECT_EQ(ToStd(platform.GetLanguageText(Platform::eSaveGameSubtitle, 1)), "Sous-titre");
    EXPECT_EQ(ToStd(platform.GetLanguageText(Platform::eGlobalDataDescription, 7)), "zh");
    EXPECT_TRUE(platform.GetLanguageText(Platform::eSaveGameTitle, 8).empty());
    EXPECT_EQ(ToStd(platform.GetLanguageText(Platform::eGlobalDataTitle, 0)), "Quillory Games");

    EXPECT_EQ(platform.mPrefsLoadedCalls, 1);
    // The hook receives the set that was loaded, not its parent.
    EXPECT_EQ(platform.mLoadedPrefs.Get(), prefs);
    const CapturedLine* line = mLog.Find("Loaded prefs_platform.prop");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, 3);
}

// A failed load is not an error to the caller: the defaults stay, a warning is logged at level 0
// instead of 3, and OnPrefsLoaded is still called once, so an override must cope with an empty
// handle.
TEST_F(PlatformPrefsTest, MissingFileKeepsDefaults)
{
    RecordingPlatform platform;
    platform.LoadPrefs();
    EXPECT_EQ(platform.GetUserArchiveSize(), 3145728);
    EXPECT_EQ(ToStd(platform.GetSaveGameFile()), "QLW");
    EXPECT_EQ(platform.mPrefsLoadedCalls, 1);
    EXPECT_EQ(platform.mLoadedPrefs.Get(), nullptr);
    const CapturedLine* line = mLog.Find("WARNING - Failed to load prefs_platform.prop, using default values");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, 0);
}

// Both hosts give the same answer on a machine without a connection: "localhost" is the machine
// itself, and names under ".invalid" are reserved so that they never resolve.
TEST_F(PlatformPrefsTest, NetworkTestUsesTheConfiguredHost)
{
    Platform_PC platform;
    EXPECT_EQ(ToStd(platform.GetNetworkTestHost()), "www.quillorygames.com");

    PropertySet* prefs = AddSet("prefs_platform.prop");
    Put<String>(prefs, "Network Test Host", String("localhost"));
    platform.LoadPrefs();
    EXPECT_TRUE(platform.IsNetworkAvailable());
    Put<String>(prefs, "Network Test Host", String("no-such-host.invalid"));
    // Loading again on the same platform replaces the host taken from the first load.
    platform.LoadPrefs();
    EXPECT_FALSE(platform.IsNetworkAvailable());
}

// ---- The desktop platform -----------------------------------------------------

using PlatformPCTest = PlatformFixture;

// A first start takes the process's folder and hands it to the engine, whatever was recorded
// before. A restart trusts the recorded folder and writes nothing; it only adds the closing
// separator if that is missing, so "\old\place" and "\old\place\" give the same result.
TEST_F(PlatformPCTest, WorkingDirectoryIsRecordedOnFirstStartOnly)
{
    struct Case {
        bool mbRestart;
        std::string mRecorded;  // the engine's value before the platform is made
        std::string mExpected;  // the platform's working directory
        int mWrites;
    } cases[] = {
        {false, "", EnginePath(OS::GetWorkingDirectory()), 1},
        {false, "\\old\\place", EnginePath(OS::GetWorkingDirectory()), 1},
        {true, "\\old\\place", "\\old\\place\\", 0},
        {true, "\\old\\place\\", "\\old\\place\\", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRecorded);
        // Gives each case a write count that starts at zero. It comes before the two assignments
        // so that it cannot undo them.
        InstallHooks();
        State().mbResetRequested = c.mbRestart;
        State().mWorkingDirectory = c.mRecorded;
        Platform_PC platform;
        EXPECT_EQ(ToStd(platform.GetWorkingDirectory()), c.mExpected);
        EXPECT_EQ(State().mWorkingDirectoryWrites, c.mWrites);
        if (c.mWrites > 0) {
            EXPECT_EQ(State().mWorkingDirectory, c.mExpected);
        }
    }
}

TEST_F(PlatformPCTest, DesktopAnswers)
{
    Platform_PC platform;
    // Starts below the smallest valid answer, so the check fails if the platform leaves it
    // untouched as the base class does.
    int32_t count = 0;
    platform.GetProcessorCount(count);
    EXPECT_GE(count, 1);
    EXPECT_TRUE(platform.Initialize());
    EXPECT_FALSE(platform.IsRunningFromPack());
    EXPECT_FALSE(platform.IsVirtualKeyPressed(65));
    EXPECT_FALSE(platform.UnlockAchievement("a"));
    EXPECT_FALSE(platform.SetStatInt("a", 1));
    EXPECT_FALSE(platform.SetStatFloat("a", 1.0f));
    platform.RequestReset();
    // The desktop passes the request on to the engine, once per call.
    EXPECT_EQ(State().mResetRequests, 1);
}

TEST_F(PlatformPCTest, OpenURLRefusesNonWebAddresses)
{
    Platform_PC platform;
    EXPECT_FALSE(platform.OpenURL("file:///etc/passwd"));
    // A refused address is logged in full, so the log shows which one a script asked for.
    EXPECT_TRUE(mLog.Has("Platform_PC::OpenURL: Could not open \"file:///etc/passwd\""));
}

} // namespace
