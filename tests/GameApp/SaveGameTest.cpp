// Save games end to end inside one process: the file the writer makes, read
// from its layout by hand; a save made by hand from the same layout brought
// back into the running game (run-time sets refilled, scripts restarted,
// agents placed as they reappear); a save that cannot be read leaving the
// game as it was; start-script requests; and the run-time sets' clean-up.
#include "SaveGameTestSupport.h"

#include "GameApp/GameEngine.h"
#include "filesys/FileMemory.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgGraph.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsTestSupport.h"
#include "scene/Node.h"

#include <cmath>

#include <unistd.h>

namespace {

using namespace SaveGameTest;
using SaveGameWriter = SaveFixture;
using SaveGameRestore = SaveFixture;

constexpr float kEpsilon = 1e-6f;

TEST_F(SaveGameWriter, TheFileFollowsTheLayout)
{
    Scene* yard = MakeScene("yard.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    yard->AddAgent("cart", props);
    yard->AddAgent("hero", props);
    yard->AddAgent("crate", props);
    yard->AddAgent("ghost", props);
    const bool yes = true;
    yard->GetAgentInfo(Symbol("ghost"))->mAgentSceneProps.SetKeyValue(AgentKeys::kTransient, &yes, true);
    yard->Initialize();
    Agent* cart = Agent::FindAgent(Symbol("cart"));
    Agent* hero = Agent::FindAgent(Symbol("hero"));
    Agent* crate = Agent::FindAgent(Symbol("crate"));
    ASSERT_TRUE(cart && hero && crate);
    Ptr<Node> seat = Node::Create();
    seat->mName = Symbol("seat");
    seat->SetAgent(cart);
    ASSERT_TRUE(seat->AttachTo(cart->mpNode.Get(), false));
    hero->mpNode->SetLocalPosition(Vector3(1.5f, -2.0f, 3.0f));
    hero->mpNode->SetLocalRotation(Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
    ASSERT_TRUE(hero->mpNode->AttachTo(cart->mpNode.Get(), false));
    ASSERT_TRUE(crate->mpNode->AttachTo(seat.Get(), false));

    RuntimeSet("quest.prop", {{"coins", 7}, {"keys", 2}});
    RuntimeSet("empty.prop", {});
    Handle<PropertySet> hidden = RuntimeSet("hidden.prop", {{"secret", 1}});
    hidden->mPropertyFlags.Set(PropertySet::eNotInSaveGames);
    // A stored set carries no parents; the live one keeps them.
    Handle<PropertySet> child = RuntimeSet("child.prop", {{"level", 3}});
    child->AddParent(props, false);
    SaveGame::CacheImage();

    ASSERT_TRUE(SaveGame::Write(String("saves\\story.dat"), true));
    EXPECT_EQ(child->mParentList.size(), 1u);
    const Bytes file = ReadUserFile("story.save");
    const SaveRecord save = ReadSaveFile(file);
    ASSERT_TRUE(save.mbOk);
    EXPECT_EQ(save.mLuaDoFile, "chapter1.lua");

    // Not the transient one.
    std::vector<std::string> names;
    for (const AgentRecord& agent : save.mAgents)
        names.push_back(agent.mName);
    ASSERT_EQ(names, (std::vector<std::string>{"cart", "hero", "crate"}));
    const AgentRecord& heroRecord = save.mAgents[1];
    EXPECT_EQ(heroRecord.mPosition[0], 1.5f);
    EXPECT_EQ(heroRecord.mPosition[1], -2.0f);
    EXPECT_EQ(heroRecord.mPosition[2], 3.0f);
    EXPECT_NEAR(heroRecord.mQuaternion[1], 0.6f, kEpsilon);
    EXPECT_NEAR(heroRecord.mQuaternion[3], 0.8f, kEpsilon);
    EXPECT_TRUE(heroRecord.mbAttached);
    EXPECT_EQ(heroRecord.mAttachedToAgent, "cart");
    EXPECT_EQ(heroRecord.mAttachedToNode, Symbol().mCrc64); // the root node
    const AgentRecord& crateRecord = save.mAgents[2];
    EXPECT_TRUE(crateRecord.mbAttached);
    EXPECT_EQ(crateRecord.mAttachedToAgent, "cart");
    EXPECT_EQ(crateRecord.mAttachedToNode, Symbol("seat").mCrc64);
    EXPECT_FALSE(save.mAgents[0].mbAttached);
    EXPECT_EQ(save.mAgents[0].mAttachedToAgent, "");

    EXPECT_EQ(save.mRuntimeNames, (std::vector<std::string>{"child.prop", "quest.prop"}));
    EXPECT_TRUE(save.mAdditionalNames.empty());
    ASSERT_EQ(save.mSets.size(), 2u);
    EXPECT_TRUE(save.mSets[0].mParents.empty());
    EXPECT_EQ(save.mSets[0].mIntKeys, (std::vector<std::pair<uint64_t, int32_t>>{{Symbol("level").mCrc64, 3}}));
    EXPECT_EQ(save.mSets[0].mFlags & PropertySet::eRuntimeSet, uint32_t(PropertySet::eRuntimeSet));
    EXPECT_EQ(save.mSets[1].mIntKeys.size(), 2u);
    EXPECT_EQ(save.mPadding, Bytes(SaveGame::kPaddingSize, 0));

    // The picture's own stream sits at the trailer's offset, right after the
    // body, and reads back as the cached picture.
    ASSERT_FALSE(save.mPicture.empty());
    const Layout::Parsed picture = Layout::Parse(save.mPicture);
    ASSERT_TRUE(picture.mbOk);
    EXPECT_EQ(picture.mpKind->mMagic, Layout::kScrambledMTRE.mMagic);
    EXPECT_EQ(ToText(Bytes(file.end() - 4, file.end())), "EVAS");
    Handle<Z4Texture> thumbnail = SaveGame::ReadThumbnail(String((UserPath() + "story").c_str()));
    ASSERT_NE(thumbnail.Get(), nullptr);
    EXPECT_EQ(thumbnail->mWidth, 256u);
    EXPECT_EQ(thumbnail->mName, String("screen"));

    crate->mpNode->Detach(false);
    hero->mpNode->Detach(false);
    seat->Detach(false);
}

// The picture is appended only when asked for and when one is cached; a save
// without one ends with its body, and no thumbnail is found in it.
TEST_F(SaveGameWriter, APictureOnlyWhenAskedForAndCached)
{
    struct Case {
        const char* mName;
        bool mbCache;
        bool mbAsk;
        bool mbPicture;
    } cases[] = {
        {"none", false, true, false},
        {"unasked", true, false, false},
        {"both", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        if (c.mbCache)
            SaveGame::CacheImage();
        ASSERT_TRUE(SaveGame::Write(String(c.mName), c.mbAsk));
        const Bytes file = ReadUserFile(std::string(c.mName) + ".save");
        const SaveRecord save = ReadSaveFile(file);
        ASSERT_TRUE(save.mbOk);
        EXPECT_EQ(!save.mPicture.empty(), c.mbPicture);
        if (!c.mbPicture) {
            EXPECT_EQ(Bytes(file.end() - 8, file.end()), Bytes(8, 0));
        }
        Handle<Z4Texture> thumbnail = SaveGame::ReadThumbnail(String((UserPath() + c.mName).c_str()));
        EXPECT_EQ(thumbnail.Get() != nullptr, c.mbPicture);
    }
    // A bare name that no directory turns into a path gives no picture.
    EXPECT_EQ(SaveGame::ReadThumbnail(String("nowhere")).Get(), nullptr);
}

// A save reads whole only as the writer made it: cut anywhere, a byte of its
// padding changed, or a byte after its end, and it does not; the picture
// counts with it.
TEST_F(SaveGameWriter, ASaveReadsWholeOnlyAsItWasWritten)
{
    SaveGame::CacheImage();
    auto readsWhole = [](const Bytes& bytes) {
        FileMemory file;
        file.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        return SaveGame::ReadsWhole(file);
    };
    for (const bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "with a picture" : "without a picture");
        ASSERT_TRUE(SaveGame::Write(String("slot"), picture));
        const Bytes whole = ReadUserFile("slot.save");
        const SaveRecord save = ReadSaveFile(whole);
        ASSERT_TRUE(save.mbOk);
        ASSERT_EQ(!save.mPicture.empty(), picture);
        const size_t bodyEnd = picture ? save.mPictureOffset : whole.size();
        EXPECT_TRUE(readsWhole(whole));
        auto cut = [&](size_t size) { return Bytes(whole.begin(), whole.begin() + size); };
        auto flipped = [&](size_t at) {
            Bytes bytes = whole;
            bytes[at] ^= 0x5A;
            return bytes;
        };
        Bytes longer = whole;
        longer.push_back(0);
        const struct {
            const char* mLabel;
            Bytes mBytes;
        } damaged[] = {
            {"empty", Bytes()},
            {"cut to 200 bytes", cut(200)},
            {"cut in its padding", cut(bodyEnd - 100)},
            {"cut by one byte", cut(whole.size() - 1)},
            {"a byte after its end", longer},
            {"a padding byte changed", flipped(bodyEnd - 100)},
            {"a picture byte changed", flipped(picture ? bodyEnd + 40 : 0)},
        };
        for (const auto& d : damaged) {
            SCOPED_TRACE(d.mLabel);
            EXPECT_FALSE(readsWhole(d.mBytes));
        }
    }
}

TEST_F(SaveGameWriter, AnEmptyGameStillMakesAValidSave)
{
    ASSERT_TRUE(SaveGame::Write(String("empty"), true));
    const SaveRecord save = ReadSaveFile(ReadUserFile("empty.save"));
    ASSERT_TRUE(save.mbOk);
    EXPECT_TRUE(save.mAgents.empty());
    EXPECT_TRUE(save.mRuntimeNames.empty());
    EXPECT_EQ(save.mPadding.size(), size_t(SaveGame::kPaddingSize));
}

// While a save is written, system exits wait (the data-screen one is not
// held) and storage access is open; afterwards both are as before, also when
// the save could not be written, which leaves the old file alone.
TEST_F(SaveGameWriter, TheSaveBracketClosesOnEveryOutcome)
{
    ASSERT_TRUE(SaveGame::Write(String("kept"), false));
    const Bytes kept = ReadUserFile("kept.save");
    const int32_t access = GameEngine::sStorageAccessCount;
    SaveGame::BeginSave();
    EXPECT_EQ(GameEngine::sStorageAccessCount, access + 1);
    EXPECT_FALSE(GameEngine::GetHardwareExitReset().IsExitAllowed());
    EXPECT_FALSE(GameEngine::GetHardwareExitManual().IsExitAllowed());
    EXPECT_TRUE(GameEngine::GetHardwareExitDataScreen().IsExitAllowed());
    SaveGame::EndSave();
    EXPECT_EQ(GameEngine::sStorageAccessCount, access);

    RuntimeSet("quest.prop", {{"coins", 1}});
    mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, nullptr);
    EXPECT_FALSE(SaveGame::Write(String("kept"), false));
    mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mUser.get());
    EXPECT_FALSE(SaveGame::Write(String(""), false));
    EXPECT_EQ(ReadUserFile("kept.save"), kept);
    EXPECT_EQ(GameEngine::sStorageAccessCount, access);
    for (GameEngine::HardwareExit* exit :
         std::initializer_list<GameEngine::HardwareExit*>{&GameEngine::GetHardwareExitReset(), &GameEngine::GetHardwareExitPower(),
                                                          &GameEngine::GetHardwareExitChannel(), &GameEngine::GetHardwareExitManual()})
        EXPECT_TRUE(exit->IsExitAllowed());
}

// A save made by hand from the layout: the run-time sets are refilled before
// the scripts restart with the saved script, and the agents are placed when
// their scene brings them back.
TEST_F(SaveGameRestore, AHandMadeSaveComesBack)
{
    SaveRecord save;
    save.mLuaDoFile = "chapter2.lua";
    AgentRecord hero;
    hero.mName = "hero";
    hero.mPosition[0] = 1.0f;
    hero.mPosition[1] = 2.0f;
    hero.mPosition[2] = 3.0f;
    hero.mQuaternion[1] = 0.6f;
    hero.mQuaternion[3] = 0.8f;
    hero.mbAttached = true;
    hero.mAttachedToAgent = "cart";
    AgentRecord crate;
    crate.mName = "crate";
    crate.mbAttached = true;
    crate.mAttachedToAgent = "nobody";
    save.mAgents = {hero, crate};
    save.mRuntimeNames = {"fresh.prop", "quest.prop"};
    save.mAdditionalNames = {"missing.prop", "prefs.prop"};
    for (const char* key : {"made", "coins", "lost", "volume"}) {
        SetRecord set;
        set.mVersion = 1;
        set.mIntKeys = {{Symbol(key).mCrc64, std::string(key) == "coins" ? 7 : 9}};
        save.mSets.push_back(set);
    }
    WriteUserFile("hand.save", MakeSaveFile(save));

    // Held elsewhere, so it survives the tear-down emptied and is refilled.
    Handle<PropertySet> quest = RuntimeSet("quest.prop", {{"coins", 1}, {"old", 4}});
    Handle<PropertySet> prefs = CacheProps("prefs.prop");
    const int keep = 2;
    prefs->SetKeyValue<int>(Symbol("kept"), &keep, true);

    SaveGame::SetPendingRestore(String("hand")); // no extension: the save
    ASSERT_TRUE(SaveGame::Restore());
    EXPECT_TRUE(SaveGame::GetPendingRestore().empty());
    EXPECT_EQ(sHookCalls, (std::vector<std::string>{"scripts down", "load chapter2.lua loaded"}));
    int value = 0;
    EXPECT_TRUE(quest->GetKeyValue<int>(Symbol("coins"), &value, false));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(quest->ExistKey(Symbol("old"), false));
    Handle<PropertySet> fresh(String("fresh.prop"));
    ASSERT_NE(fresh.Get(), nullptr);
    EXPECT_TRUE(fresh->mPropertyFlags.Has(PropertySet::eRuntimeSet));
    EXPECT_TRUE(fresh.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNeverPurged));
    // An additional set is merged into the set of its name; one that does not
    // exist is read past.
    EXPECT_TRUE(prefs->GetKeyValue<int>(Symbol("volume"), &value, false));
    EXPECT_EQ(value, 9);
    EXPECT_TRUE(prefs->ExistKey(Symbol("kept"), false));

    // Nobody is there yet: the entries wait.
    Agent::SetupPendingAgents();
    EXPECT_FALSE(SaveGame::GetRestoredRecord().mAgentInfo[0].mbApplied);

    Scene* yard = MakeScene("yard.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    yard->AddAgent("cart", props);
    yard->AddAgent("hero", props);
    yard->AddAgent("crate", props);
    yard->Initialize();
    Agent* heroAgent = Agent::FindAgent(Symbol("hero"));
    Agent* cart = Agent::FindAgent(Symbol("cart"));
    ASSERT_TRUE(heroAgent && cart);
    EXPECT_EQ(heroAgent->mpNode->mLocalPos, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(heroAgent->mpNode->mLocalQuat.y, 0.6f, kEpsilon);
    EXPECT_EQ(heroAgent->mpNode->mpParent, cart->mpNode.Get());
    // A missing attachment target: placed, not attached, and done with.
    Agent* crateAgent = Agent::FindAgent(Symbol("crate"));
    EXPECT_EQ(crateAgent->mpNode->mpParent, nullptr);
    EXPECT_TRUE(SaveGame::GetRestoredRecord().mAgentInfo[1].mbApplied);
    heroAgent->mpNode->Detach(false);
}

// The engine's own save goes back in through the same path.
TEST_F(SaveGameRestore, TheWritersSaveRoundTrips)
{
    Handle<PropertySet> quest = RuntimeSet("quest.prop", {{"coins", 11}});
    ASSERT_TRUE(SaveGame::Write(String("round"), false));
    const int changed = 0;
    quest->SetKeyValue<int>(Symbol("coins"), &changed, true);
    quest = Handle<PropertySet>();

    SaveGame::SetPendingRestore(String("round.save"));
    ASSERT_TRUE(SaveGame::Restore());
    Handle<PropertySet> back(String("quest.prop"));
    int value = 0;
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_TRUE(back->GetKeyValue<int>(Symbol("coins"), &value, false));
    EXPECT_EQ(value, 11);
    EXPECT_EQ(sHookCalls.back(), "load chapter1.lua loaded");
}

// A save that is missing or cannot be read is refused before anything is
// torn down: scenes, scripts and run-time sets stay as they were.
TEST_F(SaveGameRestore, AnUnreadableSaveLeavesTheGameRunning)
{
    ASSERT_TRUE(SaveGame::Write(String("good"), false));
    const Bytes good = ReadUserFile("good.save");
    WriteUserFile("cut.save", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3)));
    WriteUserFile("noise.save", ToBytes("this is not a save game at all"));
    WriteUserFile("empty.save", Bytes());

    Scene* yard = MakeScene("yard.scene");
    yard->AddAgent("hero", CacheProps("thing.prop"));
    yard->Initialize();
    Handle<PropertySet> quest = RuntimeSet("quest.prop", {{"coins", 3}});

    OsTest::EnglishSession english;
    for (const char* name : {"absent", "cut", "noise", "empty"}) {
        SCOPED_TRACE(name);
        ConsoleCaptureBase console;
        SaveGame::SetPendingRestore(String(name));
        EXPECT_FALSE(SaveGame::Restore());
        EXPECT_TRUE(SaveGame::GetPendingRestore().empty());
        EXPECT_TRUE(sHookCalls.empty());
        EXPECT_TRUE(Scene::IsOpen(String("yard.scene")));
        EXPECT_NE(Agent::FindAgent(Symbol("hero")), nullptr);
        EXPECT_TRUE(quest->ExistKey(Symbol("coins"), false));
        // The player's line; the engine's own on the refusal and on a file
        // that does not open are details.
        const std::string line =
            "The saved game \"" + std::string(name) + ".save\" could not be loaded; the game goes on as it was.";
        EXPECT_EQ(console.Count(line), 1);
        for (const CapturedLine& captured : console.Captured()) {
            if (captured.mText.find("SaveGame::") != std::string::npos ||
                captured.mText.find("MetaStream::") != std::string::npos) {
                EXPECT_GE(captured.mLevel, 2) << captured.mText;
            }
        }
        EXPECT_TRUE(console.Has("SaveGame::Restore: Unable to restore"));
    }
}

// Another user's save (in a game folder others can write; here the rule
// takes another id for the running user's, so the user folder's save is
// another user's) is not played: the running game stays, and one line says
// whose it is.
TEST_F(SaveGameRestore, AnotherUsersSaveIsNotPlayed)
{
    ASSERT_TRUE(SaveGame::Write(String("theirs"), false));
    Handle<PropertySet> quest = RuntimeSet("quest.prop", {{"coins", 3}});
    OsTest::EnglishSession english;
    ConsoleCaptureBase console;
    OS::SetRunningUserForTests(geteuid() + 1);
    SaveGame::SetPendingRestore(String("theirs.save"));
    const bool restored = SaveGame::Restore();
    OS::SetRunningUserForTests(-1);
    EXPECT_FALSE(restored);
    EXPECT_TRUE(sHookCalls.empty());
    EXPECT_TRUE(quest->ExistKey(Symbol("coins"), false));
    EXPECT_EQ(console.Count("theirs.save\" is another user's: it is left where it is, and not used as this "
                            "player's."),
              1);
    EXPECT_EQ(console.Count("The saved game \"theirs.save\" could not be loaded; the game goes on as it was."), 1);
    // The player's own save plays.
    SaveGame::SetPendingRestore(String("theirs.save"));
    EXPECT_TRUE(SaveGame::Restore());
}

// What a save says to the player, in the player's language: the file
// written, or the saved game that cannot be loaded; the engine's own lines
// stay details.
TEST_F(SaveGameRestore, TheSavesLinesAreThePlayers)
{
    const struct {
        const char* mLanguage;
        const char* mSaved;
        const char* mNotLoaded;
    } cases[] = {
        {"C", "The game was saved as \"kept.save\".",
         "The saved game \"absent.save\" could not be loaded; the game goes on as it was."},
        {"de_DE.UTF-8", "Das Spiel wurde als \"kept.save\" gespeichert.",
         "Der Spielstand \"absent.save\" ließ sich nicht laden; das Spiel läuft weiter wie bisher."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLanguage);
        OsTest::LanguageSession session(c.mLanguage);
        ConsoleCaptureBase console;
        ASSERT_TRUE(SaveGame::Write(String("kept"), false));
        SaveGame::SetPendingRestore(String("absent"));
        EXPECT_FALSE(SaveGame::Restore());
        const CapturedLine* saved = console.Find(c.mSaved);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->mLevel, 0);
        const CapturedLine* notLoaded = console.Find(c.mNotLoaded);
        ASSERT_NE(notLoaded, nullptr);
        EXPECT_EQ(notLoaded->mLevel, 0);
        const CapturedLine* created = console.Find("Created \"");
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->mLevel, 2);
    }
}

// A saved value of a type this program does not know is skipped with a
// message naming the key and the save; the scrambled stream still reads on
// in step, so the sets stored after it come back whole.
TEST_F(SaveGameRestore, AValueOfAnUnknownTypeIsSkippedAndTheRestReadsOn)
{
    SaveRecord save;
    save.mLuaDoFile = "chapter2.lua";
    save.mRuntimeNames = {"a.prop", "b.prop"};
    SetRecord first;
    first.mVersion = 1;
    first.mIntKeys = {{Symbol("coins").mCrc64, 7}};
    Bytes unknown;
    PutSymbol(unknown, 0x1234567890ABCDEFull); // no such type
    Layout::PutU32(unknown, 1);
    PutSymbol(unknown, Symbol("gadget").mCrc64);
    for (uint32_t word = 0; word < 100; ++word) // its value: 400 bytes
        Layout::PutU32(unknown, 0xA5A5A5A5u ^ word);
    first.mOtherGroups = {unknown};
    SetRecord second;
    second.mVersion = 1;
    second.mIntKeys = {{Symbol("lives").mCrc64, 3}};
    save.mSets = {first, second};
    WriteUserFile("odd.save", MakeSaveFile(save));

    ConsoleCaptureBase console;
    SaveGame::SetPendingRestore(String("odd"));
    ASSERT_TRUE(SaveGame::Restore());
    EXPECT_EQ(sHookCalls.back(), "load chapter2.lua loaded");
    int value = 0;
    Handle<PropertySet> a(String("a.prop"));
    Handle<PropertySet> b(String("b.prop"));
    ASSERT_TRUE(a.Get() != nullptr && b.Get() != nullptr);
    EXPECT_TRUE(a->GetKeyValue<int>(Symbol("coins"), &value, false));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(a->ExistKey(Symbol("gadget"), false));
    EXPECT_TRUE(b->GetKeyValue<int>(Symbol("lives"), &value, false));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(console.Has("odd.save"));
    EXPECT_TRUE(console.Has("is of a type that is not known"));
}

// A restore that could start no script is refused before the tear-down: a
// start script that cannot be loaded, and a save that names none (or one
// that cannot be loaded).
TEST_F(SaveGameRestore, ARestoreWithoutAScriptToStartLeavesTheGameRunning)
{
    EngineHooks::Get().mpCanLoadScript = [](const String& name) { return name == String("chapter1.lua"); };
    SaveRecord unnamed;
    WriteUserFile("unnamed.save", MakeSaveFile(unnamed));
    SaveRecord elsewhere;
    elsewhere.mLuaDoFile = "gone.lua";
    WriteUserFile("elsewhere.save", MakeSaveFile(elsewhere));
    SaveRecord good;
    good.mLuaDoFile = "chapter1.lua";
    WriteUserFile("good.save", MakeSaveFile(good));

    Scene* yard = MakeScene("yard.scene");
    yard->Initialize();
    for (const char* name : {"missing.lua", "../outside.lua", "unnamed", "elsewhere"}) {
        SCOPED_TRACE(name);
        ConsoleCaptureBase console;
        SaveGame::SetPendingRestore(String(name));
        EXPECT_FALSE(SaveGame::Restore());
        EXPECT_TRUE(sHookCalls.empty());
        EXPECT_TRUE(Scene::IsOpen(String("yard.scene")));
        EXPECT_TRUE(console.Has("Unable to restore"));
    }
    SaveGame::SetPendingRestore(String("good"));
    EXPECT_TRUE(SaveGame::Restore());
    EXPECT_EQ(sHookCalls.back(), "load chapter1.lua loaded");
}

// Every controller is killed: its completion callbacks run, also for one a
// script still holds.
TEST_F(SaveGameRestore, TheTearDownKillsEveryController)
{
    struct Counting : FunctionBase {
        bool IsEqual(const FunctionBase* other) const override { return other == this; }
        void Call(void*, MetaClassDescription*) override { sHookCalls.push_back("completed"); }
    };
    Ptr<PlaybackController> held(new PlaybackController());
    held->AddCompletionCallback(new Counting());
    held->Play();
    SaveGame::SetPendingRestore(String("start.lua"));
    EXPECT_TRUE(SaveGame::Restore());
    EXPECT_EQ(sHookCalls, (std::vector<std::string>{"scripts down", "completed", "load start.lua fresh"}));
    EXPECT_FALSE(held->IsActive());
    held = nullptr;
    PlaybackController::DeleteUnreferenced();
}

// A start script is requested fresh after the tear-down; no file is read.
TEST_F(SaveGameRestore, AStartScriptRestartsTheScripts)
{
    Scene* yard = MakeScene("yard.scene");
    yard->AddAgent("hero", CacheProps("thing.prop"));
    yard->Initialize();
    SaveGame::SetPendingRestore(String("start.lua"));
    EXPECT_TRUE(SaveGame::Restore());
    EXPECT_EQ(sHookCalls, (std::vector<std::string>{"scripts down", "load start.lua fresh"}));
    EXPECT_FALSE(Scene::IsOpen(String("yard.scene")));
    EXPECT_FALSE(SaveGame::Restore()); // nothing pending any more
}

// With graph dialogs the running graph dialogs are stopped instead of the
// classic dialog manager being reset, before the scenes go: a running
// dialog's end callback still sees the scene, and the exchange chore agent
// remap is emptied.
TEST_F(SaveGameRestore, GraphDialogsAreStoppedInsteadOfClassicOnes)
{
    class SceneWatch : public FunctionBase {
    public:
        bool IsEqual(const FunctionBase* other) const override { return other == this; }
        void Call(void*, MetaClassDescription*) override
        {
            sHookCalls.push_back(Scene::IsOpen(String("yard.scene")) ? "graph dialog ended, scene open"
                                                                     : "graph dialog ended");
        }
    };
    EngineHooks& hooks = EngineHooks::Get();
    hooks.mpIsDlg20SystemEnabled = [] { return true; };
    DlgSystem::ResetVersion();
    DlgSystem::EnableDlg20System(true);
    DlgManager::Initialize();
    ASSERT_NE(DlgManager::Get(), nullptr);
    auto* dlg = new Dlg();
    auto* node = new DlgNodeMarker();
    node->mDlgObjID = DlgObjID(77);
    dlg->AddNode(node);
    Handle<Dlg> graph(mCache->AddCachedObject(String("talk.dlog"), dlg));
    Ptr<DlgContext> context(new DlgContext(graph, DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    ASSERT_GT(DlgManager::Get()->StartInstance(context, DlgObjID(77), false), 0);
    DlgManager::Get()->AddDialogEndCallback(new SceneWatch());
    GetExchangeChoreAgentRemap()[String("Guard")] = String("Smith");

    Scene* yard = MakeScene("yard.scene");
    yard->Initialize();
    SaveGame::SetPendingRestore(String("start.lua"));
    EXPECT_TRUE(SaveGame::Restore());
    EXPECT_EQ(sHookCalls,
              (std::vector<std::string>{"graph dialog ended, scene open", "scripts down", "load start.lua fresh"}));
    EXPECT_FALSE(DlgManager::Get()->HasInstances());
    EXPECT_TRUE(GetExchangeChoreAgentRemap().empty());
    context = nullptr;
    graph = Handle<Dlg>();
    DlgManager::Shutdown();
    DlgSystem::ResetVersion();
}

TEST_F(SaveGameRestore, ClearingRuntimeSetsDropsOrEmptiesThem)
{
    Handle<PropertySet> held = RuntimeSet("held.prop", {{"a", 1}});
    RuntimeSet("loose.prop", {{"b", 2}});
    SaveGame::ClearRuntimeProperties(false);
    EXPECT_FALSE(mCache->HasCachedObject(String("loose.prop")));
    ASSERT_NE(held.Get(), nullptr);
    EXPECT_FALSE(held->ExistKey(Symbol("a"), false));
    EXPECT_TRUE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNeverPurged));
    SaveGame::ClearRuntimeProperties(true);
    EXPECT_FALSE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNeverPurged));
}

} // namespace
