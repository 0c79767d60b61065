// The preference files across whole engine runs (start-up and shutdown over
// a scratch game folder with user folders of its own): "prefs.prop" is made
// in the user folder, read back and written back there, so settings and the
// usage counters carry over to the next run; an interrupted start and the
// space bar make it afresh; the chain of "prefs_" files and the key
// callbacks.
#include "EngineDataTree.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "GameApp/PreferenceSettings.h"
#include "core/Vector.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgGraph.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "launcher/SyncFs.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/UserFiles.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsRegistry.h"
#include "platform/os/OsTestSupport.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFolder.h"
#include "support/SystemCallFilter.h"
#include "support/UnwritableFolder.h"

#include "scene/Scene.h"
#include "platform/sound/SoundDevice.h"
#include "sound/SoundSystem.h"
#include "sound/play/SoundSystemFrame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/syscall.h>

using namespace GameAppTest;

namespace {

bool SpaceBarDown()
{
    return true;
}

// What a "prefs.prop" file holds, read with a file system of its own.
struct StoredPrefs {
    bool mbRead = false;
    std::optional<bool> mWindowed;
    std::optional<bool> mSubtitles;
    std::optional<int32_t> mLaunches;
    std::optional<int32_t> mShutdowns;
    std::optional<float> mVolumeVoice;
    std::optional<float> mPerLetter;
    std::optional<float> mMinSeconds;
    std::vector<std::string> mParents;
};

template <class T>
std::optional<T> Own(PropertySet& set, const char* key)
{
    T value{};
    return set.GetKeyValue<T>(Symbol(key), &value, false) ? std::optional<T>(value) : std::nullopt;
}

StoredPrefs ReadStoredPrefs(const std::string& folder)
{
    StoredPrefs stored;
    // Read outside an engine run, whose shutdown let every description go.
    Meta::RegisterMetaTypes();
    std::string engineFolder = folder;
    std::replace(engineFolder.begin(), engineFolder.end(), '/', '\\');
    FileSysBase fileSys;
    DirectoryWin32 directory(String(engineFolder.c_str()), false);
    fileSys.AddDirectory(&directory, true);
    ObjCacheMgr cache;
    {
        PropertySet set;
        MetaStream stream;
        if (!stream.Open("prefs.prop", eMetaStream_Read))
            return stored;
        stored.mbRead = Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                               eMetaOpSerialize, &stream) == eMetaOpSuccess;
        stream.Close();
        stored.mWindowed = Own<bool>(set, "Windowed");
        stored.mSubtitles = Own<bool>(set, "Enable Subtitles");
        stored.mLaunches = Own<int32_t>(set, "Usage Launch Count");
        stored.mShutdowns = Own<int32_t>(set, "Usage Shutdown Count");
        stored.mVolumeVoice = Own<float>(set, "Volume Voice");
        stored.mPerLetter = Own<float>(set, "Timed Text Seconds Per Letter");
        stored.mMinSeconds = Own<float>(set, "Timed Text Min Seconds");
        for (const Handle<PropertySet>& parent : set.mParentList)
            stored.mParents.push_back(parent.GetObjectName().c_str());
        set.ClearParents();
    }
    cache.UnloadAll();
    return stored;
}

// From here on, in this process, a rename that must not replace a file (the
// move that keeps a file aside) is refused, as on a disk that will not let
// the file go; a write, which replaces its file by a plain rename, goes on.
// False where it cannot be set up.
bool RefuseMovesAside()
{
    return TestSupport::FilterSystemCalls({
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        // The flags, the fifth argument.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
}

PropertySet* RuntimePrefs()
{
    return GameEngine::Get() != nullptr ? GameEngine::Get()->mPreferences.Get() : nullptr;
}

PropertySet* GamePrefs()
{
    return GameEngine::Get() != nullptr ? GameEngine::Get()->mGamePreferences.Get() : nullptr;
}

int32_t LaunchCount()
{
    int32_t launches = -1;
    if (PropertySet* prefs = RuntimePrefs())
        prefs->GetKeyValue<int32_t>(Symbol("Usage Launch Count"), &launches, true);
    return launches;
}

class PreferencesTest : public testing::Test {
protected:
    void SetUp() override
    {
        EngineLines().clear();
        PreferenceSettings::Get() = PreferenceSettings();
        // The sound system outlives engine runs: an earlier test's volumes
        // would stay in its factors.
        for (int group = 0; group < eSoundGroupCount; ++group)
            for (int factor = 0; factor < eSoundFactorCount; ++factor)
                SoundSystem::SetVolumeFactor(SoundGroupId(group), SoundVolumeFactor(factor), 1.0f);
        EngineHooks::Get() = EngineHooks();
        EngineHooks::Get().mpResetDialogSystemVersionCache = &ListenToEngine;
        mTree.WriteData("prefs_gamewindow.prop",
                        PropFile({IntKey("Fullscreen Size", 7), FloatKey("Volume Music", 0.25f)}));
        mTree.WriteData("prefs_general.prop", PropFile({FloatKey("Volume Master", 0.5f)}));
        mTree.WriteData("_boot.lua", "-- boot\n");
    }
    void TearDown() override { EndEngineRuns(); }

    // One run of the engine: start-up, then shutdown.
    static void Run(const EngineDataTree& tree)
    {
        ASSERT_TRUE(tree.Start());
        GameEngine::Shutdown();
    }

    std::string UserPrefsPath()
    {
        const std::vector<std::string> found = mTree.FindUserPrefs();
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : found.front();
    }
    StoredPrefs Stored()
    {
        const std::string relative = UserPrefsPath();
        return ReadStoredPrefs(mTree.Path(std::filesystem::path(relative).parent_path().string()));
    }

    EngineDataTree mTree;
    // The lines compared are the English ones.
    OsTest::EnglishSession mEnglish;
};

TEST_F(PreferencesTest, FirstRunCreatesThePrefsInTheUserFolderAndTheSecondRunAdvancesTheCounters)
{
    ASSERT_TRUE(mTree.Start());
    EXPECT_EQ(CountEngineLines("Creating preferences!"), 1);
    EXPECT_EQ(LaunchCount(), 1);
    // A setting changed while the game runs.
    const float voice = 0.3f;
    RuntimePrefs()->SetKeyValue<float>(Symbol("Volume Voice"), &voice, true);
    GameEngine::Shutdown();

    const std::string path = UserPrefsPath();
    EXPECT_EQ(path.rfind("docs/Quillory Games/", 0), 0u) << path;
    EXPECT_FALSE(mTree.Exists("Game/Pack/default/prefs.prop")) << "written where it was found";
    StoredPrefs first = Stored();
    ASSERT_TRUE(first.mbRead);
    EXPECT_EQ(first.mWindowed, false);
    EXPECT_EQ(first.mSubtitles, false);
    EXPECT_EQ(first.mLaunches, 1);
    EXPECT_EQ(first.mShutdowns, 1);
    EXPECT_EQ(first.mVolumeVoice, 0.3f);
    EXPECT_EQ(first.mPerLetter, 0.075f);
    EXPECT_EQ(first.mMinSeconds, 1.0f);
    EXPECT_EQ(EngineDataTree::GetStartupGuard(), "false");

    EngineLines().clear();
    ASSERT_TRUE(mTree.Start());
    EXPECT_EQ(CountEngineLines("Creating preferences!"), 0);
    EXPECT_EQ(LaunchCount(), 2);
    EXPECT_FLOAT_EQ(PreferenceSettings::Get().mVolumeVoice, 0.3f) << "the stored setting reached its callback";
    GameEngine::Shutdown();

    StoredPrefs second = Stored();
    ASSERT_TRUE(second.mbRead);
    EXPECT_EQ(second.mLaunches, 2);
    EXPECT_EQ(second.mShutdowns, 2);
    EXPECT_EQ(second.mWindowed, false);
}

// The bounds of the synchronised file systems' refreshes are preferences of
// the player's "prefs.prop"; one it does not give, or gives below 1, keeps
// its default.
TEST_F(PreferencesTest, TheSyncFsBoundsComeFromThePreferences)
{
    ASSERT_TRUE(mTree.Start());
    const SyncFs::Limits defaults;
    const SyncFs::Limits& first = SyncFs::GetManager()->GetLimits();
    EXPECT_EQ(first.mManifestBytes, defaults.mManifestBytes);
    EXPECT_EQ(first.mContentBytes, defaults.mContentBytes);
    EXPECT_EQ(first.mTransferSeconds, 3);
    EXPECT_EQ(first.mRefreshSeconds, defaults.mRefreshSeconds);
    const int32_t manifest = 1234, content = 5678, transfer = 7, none = 0;
    RuntimePrefs()->SetKeyValue<int32_t>(Symbol("SyncFs Manifest Size Limit"), &manifest, true);
    RuntimePrefs()->SetKeyValue<int32_t>(Symbol("SyncFs Content Size Limit"), &content, true);
    RuntimePrefs()->SetKeyValue<int32_t>(Symbol("SyncFs Transfer Seconds"), &transfer, true);
    RuntimePrefs()->SetKeyValue<int32_t>(Symbol("SyncFs Refresh Seconds"), &none, true);
    GameEngine::Shutdown();

    ASSERT_TRUE(mTree.Start());
    const SyncFs::Limits& second = SyncFs::GetManager()->GetLimits();
    EXPECT_EQ(second.mManifestBytes, 1234);
    EXPECT_EQ(second.mContentBytes, 5678);
    EXPECT_EQ(second.mTransferSeconds, 7);
    EXPECT_EQ(second.mRefreshSeconds, defaults.mRefreshSeconds);
    GameEngine::Shutdown();
    SyncFs::GetManager()->SetLimits(defaults);
}

// The registry store's bound comes from the player's "prefs.prop" where it
// raises the default: a store past the default (here with 1 MiB of comments)
// is read once the preferences are loaded; without the preference it is not.
TEST_F(PreferencesTest, TheRegistryStoresBoundComesFromThePreferences)
{
    ASSERT_TRUE(mTree.Start());
    const int32_t bound = 4 << 20;
    RuntimePrefs()->SetKeyValue<int32_t>(Symbol("Registry Store Size Limit"), &bound, true);
    GameEngine::Shutdown();
    const std::string store = OS::GetRegistryFilePath();
    std::string content = TestSupport::ScratchFolder::ReadDisk(store);
    content += "; " + std::string(static_cast<size_t>(OS::kRegistryStoreDefaultBound), 'x') + "\n";
    content += "Software\\Quillory Games\\qlw\\Probe = \"read\"\n";
    for (const bool raised : {true, false}) {
        SCOPED_TRACE(raised ? "raised" : "default");
        std::ofstream(store, std::ios::binary | std::ios::trunc) << content;
        if (!raised) {
            const int32_t none = 0;
            ASSERT_TRUE(mTree.Start());
            RuntimePrefs()->SetKeyValue<int32_t>(Symbol("Registry Store Size Limit"), &none, true);
            GameEngine::Shutdown();
        }
        ASSERT_TRUE(mTree.Start());
        std::string probe;
        EXPECT_EQ(OS::RegistryReadString("Software\\Quillory Games\\qlw", "Probe", probe), raised);
        GameEngine::Shutdown();
    }
    OS::SetRegistryStoreBound(0);
}

// The usage keys name the machine; the graphics adapter's text comes from the
// render device once it exists.
TEST_F(PreferencesTest, TheUsageKeysNameTheRenderDevicesAdapter)
{
    ScopedEnvironment environment;
    environment.Set("ENGINE_GFX", "recording");
    ASSERT_TRUE(mTree.Start());
    String gpu;
    EXPECT_TRUE(RuntimePrefs()->GetKeyValue<String>(Symbol("Usage GPU"), &gpu, true));
    EXPECT_EQ(std::string(gpu.c_str()), "Recording device");
    GameEngine::Shutdown();
}

// After a start that did not end, the preferences it left are kept aside,
// named for it, with one line; the space bar is the player's own choice. A
// game without its lock against a second copy cannot tell a start that did
// not end from a second copy's start under way (a double click): it keeps
// the preferences.
TEST_F(PreferencesTest, FreshPreferencesAfterAnInterruptedStartOrWithTheSpaceBar)
{
    struct Case {
        const char* mName;
        const char* mGuard;
        bool mbSpaceBar;
        bool mbSingleInstance;
        bool mbFresh;
        bool mbKept;
    };
    const Case cases[] = {
        {"finished start", "false", false, true, false, false},
        {"interrupted start", "true", false, true, true, true},
        {"guard in other case counts as finished", "True", false, true, false, false},
        {"space bar held", "false", true, true, true, false},
        {"interrupted start, space bar held", "true", true, true, true, true},
        {"guard set, without the lock: maybe another copy starting", "true", false, false, false, false},
        {"space bar held, without the lock", "false", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EngineDataTree tree;
        tree.WriteData("prefs_general.prop", PropFile({FloatKey("Volume Master", 0.5f)}));
        Run(tree);
        const std::vector<std::string> found = tree.FindUserPrefs();
        ASSERT_EQ(found.size(), 1u);
        const std::string before = tree.Read(found.front());
        const std::string folder = std::filesystem::path(found.front()).parent_path().string();
        const std::string kept = folder + "/prefs.prop.interrupted";
        EngineDataTree::SetStartupGuard(c.mGuard);
        EngineHooks::Get().mpIsSpaceBarDown = c.mbSpaceBar ? &SpaceBarDown : nullptr;
        OS::SetHoldsSingleInstanceLockAnswer(c.mbSingleInstance);
        EngineLines().clear();

        ASSERT_TRUE(tree.Start());
        EXPECT_EQ(CountEngineLines("Creating preferences!"), c.mbFresh ? 1 : 0);
        EXPECT_EQ(LaunchCount(), c.mbFresh ? 1 : 2);
        const std::string line = "GameEngine::LoadPreferences: Warning, \"prefs.prop\" was in use by a start that did "
                                 "not end and is kept as \"" +
                                 tree.Path(kept) + "\"; the preferences start afresh.";
        EXPECT_EQ(CountEngineLines(line), c.mbKept ? 1 : 0) << line;
        EXPECT_EQ(tree.Exists(kept), c.mbKept);
        if (c.mbKept) {
            EXPECT_EQ(tree.Read(kept), before) << "the player's preferences, whole";
        }
        EXPECT_EQ(tree.Exists(folder + "/prefs.prop.damaged"), false) << "a whole file kept as damaged";
        const std::string keptLine = "The last start did not end, or another copy of the game is starting now (it "
                                      "runs without its lock against a second copy): the preferences are kept.";
        EXPECT_EQ(CountEngineLines(keptLine), !c.mbSingleInstance && std::string(c.mGuard) == "true" ? 1 : 0);
        bool windowed = false;
        ASSERT_NE(GamePrefs(), nullptr);
        EXPECT_TRUE(GamePrefs()->GetKeyValue<bool>(Symbol("Windowed"), &windowed, false));
        EXPECT_EQ(windowed, c.mbFresh);
        GameEngine::Shutdown();
        EngineHooks::Get().mpIsSpaceBarDown = nullptr;
        EXPECT_EQ(EngineDataTree::GetStartupGuard(), "false");
    }
}

// A "prefs.prop" that was to be kept aside (after a start that did not end,
// or damaged) and could not be moved stays in place as it is: the run's
// preferences are fresh, and neither they nor the shutdown's save are written
// over it.
TEST_F(PreferencesTest, PreferencesThatCannotBeKeptAsideAreNotReplaced)
{
    Run(mTree);
    const std::string relative = UserPrefsPath();
    const std::string folder = std::filesystem::path(relative).parent_path().string();
    const std::string whole = mTree.Read(relative);
    struct Case {
        const char* mLabel;
        const char* mGuard;
        std::string mBytes;
        const char* mWhat;
        bool mbWindowed;
    } cases[] = {
        {"a start that did not end", "true", whole, "was in use by a start that did not end", true},
        {"damaged", "false", "Windowed = true\n", "is damaged", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        mTree.Write(relative, c.mBytes);
        EngineDataTree::SetStartupGuard(c.mGuard);
        const std::string line = std::string("GameEngine::LoadPreferences: Warning, \"prefs.prop\" ") + c.mWhat +
                                 "; it could not be kept (Operation not permitted), so it stays in place: the "
                                 "preferences start afresh for this run and are not saved.";
        // In a process of its own: the refusal cannot be lifted. It ends
        // without exit handlers, which would wait for the threads of the
        // process it was forked from.
        auto run = [&] {
            if (!RefuseMovesAside()) {
                std::fprintf(stderr, "moves cannot be refused here\n");
                std::_Exit(2);
            }
            EngineLines().clear();
            if (!mTree.Start())
                std::_Exit(3);
            bool windowed = false;
            GamePrefs()->GetKeyValue<bool>(Symbol("Windowed"), &windowed, false);
            std::fprintf(stderr, "\nlaunches %d, windowed %d, lines %d\n", LaunchCount(), windowed ? 1 : 0,
                         CountEngineLines(line));
            GameEngine::Shutdown();
            std::fflush(nullptr);
            std::_Exit(0);
        };
        const std::string expected =
            "\nlaunches 1, windowed " + std::string(c.mbWindowed ? "1" : "0") + ", lines 1\n";
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), expected) << line;
        EXPECT_TRUE(mTree.Read(relative) == c.mBytes) << "the player's file was replaced";
        EXPECT_EQ(mTree.FindUserPrefs().size(), 1u);
        EXPECT_FALSE(mTree.Exists(folder + "/prefs.prop.interrupted"));
        EXPECT_FALSE(mTree.Exists(folder + "/prefs.prop.damaged"));
    }
}

TEST_F(PreferencesTest, NewPreferencesShowSubtitlesForAnInstallerLanguageOtherThanEnglish)
{
    struct Case {
        const char* mLanguage;
        bool mbSubtitles;
    };
    const Case cases[] = {{nullptr, false}, {"english", false}, {"English", true}, {"french", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLanguage != nullptr ? c.mLanguage : "(none)");
        EngineDataTree tree;
        if (c.mLanguage != nullptr)
            EngineDataTree::SetInstallerValue("Language", c.mLanguage);
        ASSERT_TRUE(tree.Start());
        bool subtitles = !c.mbSubtitles;
        ASSERT_NE(GamePrefs(), nullptr);
        EXPECT_TRUE(GamePrefs()->GetKeyValue<bool>(Symbol("Enable Subtitles"), &subtitles, false));
        EXPECT_EQ(subtitles, c.mbSubtitles);
        EXPECT_EQ(PreferenceSettings::Get().mbSubtitles, c.mbSubtitles) << "through the key callback";
        GameEngine::Shutdown();
    }
}

TEST_F(PreferencesTest, TheChainLinksEachPrefsFileOnceAndAppliesTheFixedDefaults)
{
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(mTree.Start());
        PropertySet* prefs = RuntimePrefs();
        PropertySet* game = GamePrefs();
        ASSERT_NE(prefs, nullptr);
        ASSERT_NE(game, nullptr);
        ASSERT_EQ(prefs->mParentList.size(), 1u);
        EXPECT_EQ(prefs->mParentList.front().Get(), game);
        std::vector<std::string> parents;
        for (const Handle<PropertySet>& parent : game->mParentList)
            parents.push_back(parent.GetObjectName().c_str());
        EXPECT_EQ(parents, (std::vector<std::string>{"prefs_gamewindow.prop", "prefs_general.prop"}));

        Vector2 size;
        EXPECT_TRUE(prefs->GetKeyValue<Vector2>(Symbol("Fullscreen Size"), &size, true)) << "an int in the file";
        EXPECT_EQ(size.x, 1024.0f);
        EXPECT_EQ(size.y, 768.0f);
        EXPECT_FLOAT_EQ(PreferenceSettings::Get().mVolumeMaster, 0.5f);
        EXPECT_FLOAT_EQ(PreferenceSettings::Get().mVolumeMusic, 0.25f);
        EXPECT_FLOAT_EQ(PreferenceSettings::Get().mVolumeSound, 1.0f) << "no key: the initial value";
        EXPECT_TRUE(GameEngine::GetChoreAgentGroupFilterIncludesNonskeleton());
        GameEngine::Shutdown();
    }
    // The game set is stored with its parents, which the next start finds
    // linked already.
    EXPECT_EQ(Stored().mParents, (std::vector<std::string>{"prefs_gamewindow.prop", "prefs_general.prop"}));
}

TEST_F(PreferencesTest, ChangedKeysReachTheirCallbacksInTheUpdatePass)
{
    ASSERT_TRUE(mTree.Start());
    PropertySet* prefs = RuntimePrefs();
    ASSERT_NE(prefs, nullptr);
    const float music = 0.75f;
    const bool off = false;
    prefs->SetKeyValue<float>(Symbol("Volume Music"), &music, true);
    prefs->SetKeyValue<bool>(Symbol("Chore Agent Group Filter Includes Nonskeleton"), &off, true);
    PropertySet::UpdateAll();
    EXPECT_FLOAT_EQ(PreferenceSettings::Get().mVolumeMusic, 0.75f);
    EXPECT_FALSE(GameEngine::GetChoreAgentGroupFilterIncludesNonskeleton());
}

TEST_F(PreferencesTest, TheDialogKeysReachTheDialogSystems)
{
    ASSERT_TRUE(mTree.Start());
    PropertySet* prefs = RuntimePrefs();
    ASSERT_NE(prefs, nullptr);
    Dlg graph;
    graph.mName = "Intro.dlog";
    graph.mFlags.Set(Dlg::kExternalLangDB);
    const String german("german");
    const bool on = true;
    prefs->SetKeyValue<String>(Symbol("Game Language"), &german, true);
    prefs->SetKeyValue<bool>(Symbol("Dialog Debugging Mode"), &on, true);
    PropertySet::UpdateAll();
    // Without German data the language falls back to English; the graph
    // follows whichever language the key settles on.
    EXPECT_EQ(std::string(graph.mhExternalLangDB.GetObjectName().c_str()), "intro_english.landb");
    EXPECT_TRUE(DlgSystem::IsDebuggingMode());
    DlgSystem::SetDebuggingMode(false);
}

TEST_F(PreferencesTest, TheSoundKeysAndTheScenesFactorMakeTheGroupVolume)
{
    ASSERT_TRUE(mTree.Start());
    PropertySet* prefs = RuntimePrefs();
    ASSERT_NE(prefs, nullptr);
    const float volume = 0.5f;
    const float mix = 0.8f;
    prefs->SetKeyValue<float>(Symbol("Volume Sound"), &volume, true);
    prefs->SetKeyValue<float>(Symbol("Audio Mix Sound"), &mix, true);
    PropertySet::UpdateAll();
    // What an open scene's "Scene Audio: SFX" of 0.5 stores.
    SoundSystem::SetVolumeFactor(eSoundGroupSfx, eSoundFactorScene, 0.5f);
    SoundSystem::Update();
    ASSERT_NE(SoundSystem::GetGroup(eSoundGroupSfx), nullptr);
    EXPECT_NEAR(SoundSystem::GetGroup(eSoundGroupSfx)->GetVolume(), 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(SoundSystem::GetGroup(eSoundGroupVoice)->GetVolume(), 1.0f);
    Scene::ResetAudioSettings();
    const float one = 1.0f;
    prefs->SetKeyValue<float>(Symbol("Volume Sound"), &one, true);
    prefs->SetKeyValue<float>(Symbol("Audio Mix Sound"), &one, true);
    PropertySet::UpdateAll();
}

TEST_F(PreferencesTest, TimedTextSettingsFallBackToTheirDefaults)
{
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextMinSeconds(), 1.0f) << "no engine";
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextSecondsPerLetter(), 0.075f);
    ASSERT_TRUE(mTree.Start());
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextMinSeconds(), 1.0f) << "no key";
    const float minSeconds = 2.5f;
    const float perLetter = 0.1f;
    RuntimePrefs()->SetKeyValue<float>(Symbol("Timed Text Min Seconds"), &minSeconds, true);
    RuntimePrefs()->SetKeyValue<float>(Symbol("Timed Text Seconds Per Letter"), &perLetter, true);
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextMinSeconds(), 2.5f);
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextSecondsPerLetter(), 0.1f);
}

TEST_F(PreferencesTest, SavingWritesNothingWithoutTheGamePreferencesOrFromAutorun)
{
    {
        GameEngine engine;
        EXPECT_FALSE(GameEngine::SavePreferences()) << "no \"game_prefs.prop\" in the cache";
    }
    EXPECT_TRUE(mTree.FindUserPrefs().empty());

    ASSERT_TRUE(mTree.Start());
    EXPECT_TRUE(GameEngine::SavePreferences());
    SetExecutablePath("autorun.exe");
    EXPECT_FALSE(GameEngine::SavePreferences());
    SetExecutablePath(EngineDataTree::kExecutable);
}

TEST_F(PreferencesTest, AnUnreadablePrefsFileIsReplacedWhole)
{
    Run(mTree);
    const std::string relative = UserPrefsPath();
    const std::string bytes = mTree.Read(relative);
    ASSERT_GT(bytes.size(), 16u);
    // The magic and part of the class table.
    mTree.Write(relative, bytes.substr(0, 12));

    ASSERT_TRUE(mTree.Start());
    EXPECT_EQ(LaunchCount(), 1) << "nothing was read";
    GameEngine::Shutdown();
    StoredPrefs stored = Stored();
    ASSERT_TRUE(stored.mbRead);
    EXPECT_EQ(stored.mLaunches, 1);
    EXPECT_EQ(stored.mShutdowns, 1);
}

// A "prefs.prop" that cannot be read is kept beside it under a name that says
// so, never over a copy kept before, and the preferences start afresh; one
// line says where the damaged file went.
TEST_F(PreferencesTest, ADamagedPrefsFileIsKeptAndThePreferencesStartAfresh)
{
    Run(mTree);
    const std::string relative = UserPrefsPath();
    const std::string folder = std::filesystem::path(relative).parent_path().string();
    const std::string whole = mTree.Read(relative);
    ASSERT_GT(whole.size(), 16u);
    struct Case {
        const char* mLabel;
        std::string mBytes;
        const char* mKeptAs;
    } cases[] = {
        {"nonsense", "Windowed = true\n", "prefs.prop.damaged"},
        {"cut short in its header", whole.substr(0, 12), "prefs.prop.damaged-2"},
        {"cut short in its keys", whole.substr(0, whole.size() - 3), "prefs.prop.damaged-3"},
        // The fourth keeps 3 copies (removes the first); the fifth takes
        // the first's free name and removes the second.
        {"empty", "", "prefs.prop.damaged-4"},
        {"a byte after its end", whole + "x", "prefs.prop.damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        mTree.Write(relative, c.mBytes);
        EngineLines().clear();
        ASSERT_TRUE(mTree.Start());
        EXPECT_EQ(LaunchCount(), 1) << "fresh preferences";
        const std::string line = "GameEngine::LoadPreferences: Warning, \"prefs.prop\" is damaged and is kept as \"" +
                                 mTree.Path(folder) + "/" + c.mKeptAs + "\"; the preferences start afresh.";
        EXPECT_EQ(CountEngineLines(line), 1) << line;
        EXPECT_EQ(CountEngineLines("Creating preferences!"), 1);
        GameEngine::Shutdown();
        EXPECT_EQ(mTree.Read(folder + "/" + c.mKeptAs), c.mBytes);
        StoredPrefs stored = Stored();
        ASSERT_TRUE(stored.mbRead);
        EXPECT_EQ(stored.mLaunches, 1);
        EXPECT_EQ(stored.mShutdowns, 1);
    }
    // Of a damaged file again and again, the 3 newest copies stay, and each
    // start says which went.
    EXPECT_EQ(CountEngineLines("User files: older kept copies are removed (3 of each file stay): \"" +
                               mTree.Path(folder) + "/prefs.prop.damaged-2\"."),
              1);
    EXPECT_FALSE(mTree.Exists(folder + "/prefs.prop.damaged-2"));
    EXPECT_EQ(mTree.Read(folder + "/prefs.prop.damaged-3"), whole.substr(0, whole.size() - 3));
    EXPECT_EQ(mTree.Read(folder + "/prefs.prop.damaged-4"), "");
    EXPECT_FALSE(mTree.Exists(folder + "/prefs.prop.damaged-5"));
}

// The registry store's file while the start writes the end of its guard:
// a folder in its place, so that the write fails once.
std::string sStore;

void FailTheGuardsEnd()
{
    std::filesystem::rename(sStore, sStore + ".aside");
    std::filesystem::create_directory(sStore);
}

// One failed write of the guard's end (the store could not be written as
// the start ended) does not make the next start take this one for a start
// that did not end: the shutdown writes it again.
TEST_F(PreferencesTest, AStartThatEndedIsNotTakenForOneThatDidNotWhenItsGuardFailedToClear)
{
    Run(mTree);
    sStore = OS::GetRegistryFilePath();
    ASSERT_TRUE(std::filesystem::is_regular_file(sStore));
    // The last hook of the start, run just before the guard's end.
    EngineHooks::Get().mpTouchGameLangDB = &FailTheGuardsEnd;
    ASSERT_TRUE(mTree.Start());
    EngineHooks::Get().mpTouchGameLangDB = nullptr;
    std::filesystem::remove(sStore);
    std::filesystem::rename(sStore + ".aside", sStore);
    // Read from the file, as the next start reads it.
    const auto stored = [] { return TestSupport::ScratchFolder::ReadDisk(sStore); };
    EXPECT_NE(stored().find("initializationInProgress = \"true\""), std::string::npos);
    GameEngine::Shutdown();
    EXPECT_NE(stored().find("initializationInProgress = \"false\""), std::string::npos);
}

// With the documents folder read-only, a look at its "prefs.prop" that fails
// (a link that leads to itself) leaves the game folder's copy, which may be
// the older, played as it is and never saved over.
TEST_F(PreferencesTest, ACopyLeftUnknownIsPlayedAndNotSavedOver)
{
    Run(mTree);
    const std::string relative = UserPrefsPath();
    const std::string folder = std::filesystem::path(relative).parent_path().string();
    const std::string stale = mTree.Read(relative);
    mTree.Write("Game/Pack/prefs.prop", stale);
    std::filesystem::remove(mTree.Path(relative));
    std::filesystem::create_symlink("prefs.prop", mTree.Path(relative));
    {
        TestSupport::UnwritableFolder readOnly(mTree.Path(folder));
        EngineLines().clear();
        ASSERT_TRUE(mTree.Start());
        EXPECT_EQ(LaunchCount(), 2) << "the copy it has";
        EXPECT_EQ(CountEngineLines("GameEngine::LoadPreferences: Warning, \"prefs.prop\" may not be the newest copy "
                                   "(a look at another failed), so it stays in place: this run's preferences are not "
                                   "saved."),
                  1);
        GameEngine::Shutdown();
    }
    EXPECT_EQ(mTree.Read("Game/Pack/prefs.prop"), stale);
    std::filesystem::remove(mTree.Path(relative));
}

// A "prefs.prop" the loader cannot open (here a named pipe) is neither
// damaged nor missing: it stays as it is, the run plays fresh preferences
// and writes none, and one line says so.
TEST_F(PreferencesTest, PreferencesThatCannotBeReadStayAsTheyAre)
{
    Run(mTree);
    const std::string relative = UserPrefsPath();
    const std::string folder = std::filesystem::path(relative).parent_path().string();
    const std::string path = mTree.Path(relative);
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EngineLines().clear();
    ASSERT_TRUE(mTree.Start());
    EXPECT_EQ(LaunchCount(), 1) << "fresh preferences";
    const std::string line = "GameEngine::LoadPreferences: Warning, \"prefs.prop\" could not be read (" +
                             OS::GetErrorText(OS::kErrorNotRegularFile) +
                             "), so it stays in place: this run's preferences are not saved.";
    EXPECT_EQ(CountEngineLines(line), 1) << line;
    EXPECT_FALSE(GameEngine::SavePreferences());
    GameEngine::Shutdown();
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_FALSE(mTree.Exists(folder + "/prefs.prop.damaged"));
    std::filesystem::remove(path);
}

// Another user's "prefs.prop" (in a game folder others can write; here the
// rule takes another id for the running user's, so the user folder's file is
// another user's) is not played: the run plays fresh preferences and writes
// none over it, and one line says whose it is.
TEST_F(PreferencesTest, AnotherUsersPreferencesAreNotPlayed)
{
    Run(mTree);
    const std::string relative = UserPrefsPath();
    const std::string before = mTree.Read(relative);
    EngineLines().clear();
    OS::SetRunningUserForTests(geteuid() + 1);
    const bool started = mTree.Start();
    const bool saved = started && GameEngine::SavePreferences();
    OS::SetRunningUserForTests(-1);
    ASSERT_TRUE(started);
    EXPECT_EQ(LaunchCount(), 1) << "fresh preferences";
    EXPECT_FALSE(saved);
    EXPECT_EQ(CountEngineLines("GameEngine::LoadPreferences: Warning, \"prefs.prop\" is another user's, so it stays "
                               "in place: this run's preferences are not saved."),
              1);
    GameEngine::Shutdown();
    EXPECT_EQ(mTree.Read(relative), before);
}

// A "prefs.prop" whose look fails is not missing: in a user folder the
// player can write and pass but not list (mode 0300), the file in other
// letter case ("Prefs.prop") can be neither found as spelled nor listed. It
// stays as it is, the run plays fresh preferences and writes none, and one
// line says so; no file is made in its place. As a player (a root run drops
// to an ordinary user in a process of its own).
TEST_F(PreferencesTest, PreferencesWhoseLookFailsAreNotTakenForMissing)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    Run(mTree);
    const std::string relative = UserPrefsPath();
    const std::string folder = mTree.Path(std::filesystem::path(relative).parent_path().string());
    std::filesystem::rename(mTree.Path(relative), folder + "/Prefs.prop");
    const std::string before = mTree.Read(std::filesystem::path(relative).parent_path().string() + "/Prefs.prop");
    auto run = [&] {
        if (!TestSupport::BecomeOrdinaryUser(mTree.Path("")) || chmod(folder.c_str(), 0300) != 0) {
            std::fprintf(stderr, "the case cannot be set up here\n");
            std::_Exit(2);
        }
        EngineLines().clear();
        const bool started = mTree.Start();
        const std::string line = "GameEngine::LoadPreferences: Warning, \"prefs.prop\" could not be looked at (" +
                                 OS::GetErrorText(EACCES) + "), so it stays in place: this run's preferences are not "
                                 "saved.";
        std::fprintf(stderr, "\nstarted %d, said %d, saved %d\n", started ? 1 : 0, CountEngineLines(line),
                     started && GameEngine::SavePreferences() ? 1 : 0);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), testing::HasSubstr("\nstarted 1, said 1, saved 0\n"));
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(mTree.Read(std::filesystem::path(relative).parent_path().string() + "/Prefs.prop"), before);
    EXPECT_FALSE(mTree.Exists(relative));
}

// The reader the user folders decide by says unknown, never "not whole", of a
// file it could not open or read to its end.
TEST(UserFileReader, AFileThatCannotBeOpenedOrReadIsUnknown)
{
    EXPECT_EQ(GameEngine::IsUserFileWhole("/no such folder/A.save"), UserFiles::Reading::eUnknown);
    EXPECT_EQ(OS::GetLastError(), ENOENT);

    TestSupport::ScratchFolder scratch;
    for (const char* name : {"A.save", "prefs.prop"}) {
        SCOPED_TRACE(name);
        scratch.Write(name, std::string(4096, 'x'));
        const std::string path = scratch.Path(name);
        EXPECT_EQ(GameEngine::IsUserFileWhole(path.c_str()), UserFiles::Reading::eNotWhole);
        // In a process of its own: the failure cannot be lifted.
        auto run = [&] {
            if (!TestSupport::FailFileReads()) {
                std::fprintf(stderr, "reads cannot be made to fail here\n");
                std::_Exit(2);
            }
            const UserFiles::Reading reading = GameEngine::IsUserFileWhole(path.c_str());
            std::fprintf(stderr, "\nreading %d, error %d\n", static_cast<int>(reading), OS::GetLastError());
            std::fflush(nullptr);
            std::_Exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                    "\nreading " + std::to_string(static_cast<int>(UserFiles::Reading::eUnknown)) + ", error " +
                        std::to_string(EIO) + "\n");
    }
}

// The copies the preference loader keeps over a sequence of starts, each
// after a start that did not end (it died before saving: the file it left is
// what it found or the fresh preferences it wrote) or a damaged file. Copies
// equal in bytes are one copy, and the bound on copies takes neither the
// player's own file (at every spell of starts that did not end, the newest:
// the one the spell's first start found) nor a readable copy while a damaged
// one stays.
TEST_F(PreferencesTest, TheCopiesKeptOverManyStartsKeepThePlayersOwnFile)
{
    enum Start {
        // Ends; the player's own setting is saved.
        ePlays,
        // Ends, with a setting changed: run after run, the files differ.
        ePlaysAndSets,
        // Does not end: the file on disk stays as the start left it, and so
        // does the start-up guard.
        eDies,
        // As eDies, having saved a setting of its own run: after a start
        // that did not end, the fresh preferences differ start by start.
        eDiesChanged,
        // Starts over a damaged file, "damaged <n>" with n its count, or
        // always the same bytes, and ends.
        eDamaged,
        eSameDamage,
    };
    struct Case {
        const char* mLabel;
        std::vector<Start> mStarts;
        // Each kept copy by what it holds: "player" (the file the first start
        // after one that did not end finds), "fresh" (the preferences such a
        // start makes), "damaged <n>", "damage"; the player's file under its
        // name.
        std::vector<std::string> mKept;
        // The player's copy carries the label of a start that did not end.
        bool mbPlayersMarked;
        // A folder holds the first name of that label.
        bool mbFolderAtTheMark = false;
    };
    const Case cases[] = {
        {"starts that did not end, four times over",
         {ePlays, eDies, eDies, eDies, eDies, eDies, ePlays},
         {"fresh", "player"},
         true},
        {"starts that did not end with played runs between, five times over",
         {ePlays, eDies, ePlaysAndSets, eDies, ePlaysAndSets, eDies, ePlaysAndSets, eDies, ePlaysAndSets, eDies,
          ePlaysAndSets},
         {"other", "other", "player"},
         true},
        {"a second spell of starts that did not end, whose fresh preferences differ",
         {ePlays, eDies, eDies, ePlaysAndSets, eDies, eDiesChanged, eDiesChanged, eDiesChanged, ePlays},
         {"other", "other", "player"},
         true},
        {"a second spell, a folder at the label's first name",
         {ePlays, eDies, eDies, ePlaysAndSets, eDies, eDiesChanged, eDiesChanged, eDiesChanged, ePlays},
         {"other", "other", "player"},
         true,
         true},
        {"the same damage again and again",
         {ePlays, eSameDamage, eSameDamage, eSameDamage, eSameDamage},
         {"damage"},
         false},
        {"damaged files after a start that did not end",
         {ePlays, eDies, ePlays, eDamaged, eDamaged, eDamaged},
         {"damaged 2", "damaged 3", "player"},
         true},
        {"damaged files on starts that do not end",
         {ePlays, eDies, eDies, eDamaged, eDamaged, eDamaged, eDamaged},
         {"damaged 3", "damaged 4", "player"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        EngineDataTree tree;
        tree.WriteData("prefs_general.prop", PropFile({FloatKey("Volume Master", 0.5f)}));
        EngineDataTree::SetStartupGuard("false");
        std::string player;
        std::string fresh;
        std::string folder;
        bool inSpell = false;
        int damages = 0;
        for (size_t index = 0; index < c.mStarts.size(); ++index) {
            SCOPED_TRACE(index);
            const Start start = c.mStarts[index];
            if (start == eDamaged)
                tree.Write(folder + "/prefs.prop", "damaged " + std::to_string(++damages));
            else if (start == eSameDamage)
                tree.Write(folder + "/prefs.prop", "damage");
            // The file the first start after one that did not end finds, in
            // each spell of such starts, is the player's.
            const bool afterOneThatDied = EngineDataTree::GetStartupGuard() == "true";
            if (afterOneThatDied && !inSpell)
                player = tree.Read(folder + "/prefs.prop");
            inSpell = afterOneThatDied;
            ASSERT_TRUE(tree.Start());
            const std::vector<std::string> found = tree.FindUserPrefs();
            ASSERT_EQ(found.size(), 1u);
            folder = std::filesystem::path(found.front()).parent_path().string();
            if (index == 0 && c.mbFolderAtTheMark)
                std::filesystem::create_directory(tree.Path(folder + "/prefs.prop.interrupted"));
            if (start == eDiesChanged) {
                const float voice = 0.7f + 0.01f * static_cast<float>(index);
                RuntimePrefs()->SetKeyValue<float>(Symbol("Volume Voice"), &voice, true);
                ASSERT_TRUE(GameEngine::SavePreferences());
            }
            const std::string left = tree.Read(found.front());
            if (index == 0 || start == ePlaysAndSets) {
                const float voice = 0.3f + 0.01f * static_cast<float>(index);
                RuntimePrefs()->SetKeyValue<float>(Symbol("Volume Voice"), &voice, true);
            }
            GameEngine::Shutdown();
            if (start == eDies || start == eDiesChanged) {
                if (afterOneThatDied && start == eDies)
                    fresh = left;
                tree.Write(found.front(), left);
                EngineDataTree::SetStartupGuard("true");
            }
        }
        std::vector<std::string> kept;
        std::string playersName;
        for (const auto& entry : std::filesystem::directory_iterator(tree.Path(folder))) {
            const std::string name = entry.path().filename().string();
            if (name == "prefs.prop" || name.rfind("prefs.prop.", 0) != 0)
                continue;
            if (entry.is_directory()) {
                EXPECT_TRUE(c.mbFolderAtTheMark) << name;
                continue;
            }
            const std::string bytes = tree.Read(folder + "/" + name);
            std::string what = "other";
            if (bytes == player) {
                what = "player";
                playersName = name;
            } else if (bytes == fresh) {
                what = "fresh";
            } else if (bytes.rfind("damage", 0) == 0) {
                what = bytes;
            }
            kept.push_back(what);
        }
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.mKept);
        EXPECT_EQ(playersName.rfind("prefs.prop.interrupted", 0) == 0, c.mbPlayersMarked) << playersName;
    }
    EngineDataTree::SetStartupGuard("false");
}

} // namespace
