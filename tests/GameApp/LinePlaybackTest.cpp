// Spoken lines as the running engine connects them: a game-database record's
// voice played on its own, outside any chore, and the mouth that a project
// line without a lip-sync animation takes from the speaker's own chore track
// (keyed at the line's start) or from the speaker's properties.
#include "scene/SceneTestSupport.h"
#include "sound/SoundFileFixtures.h"
#include "sound/SoundTestEnvironment.h"
#include "support/GamePrefs.h"

#include "GameApp/GameEngine.h"
#include "anim/ActingPalette.h"
#include "anim/ActorAgentMapper.h"
#include "anim/AnimOrChore.h"
#include "anim/Chore.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "anim/StyleGuide.h"
#include "lang/LanguageRes.h"
#include "lang/LanguageResource.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "sound/play/Sound.h"
#include "sound/play/SoundSystemFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The hooks the shell fills, put back after each test.
struct LineHooks {
    // The initializers copy the hooks when the fixture object is constructed, which is before its
    // SetUp calls ConnectLines. A LineHooks made later would save the connected hooks instead.
    decltype(LanguageResource::spAddToChoreInst) mRecordAdd = LanguageResource::spAddToChoreInst;
    decltype(LanguageRes::spAddToChoreInst) mLineAdd = LanguageRes::spAddToChoreInst;
    decltype(LanguageResource::spAttachVoice) mAttach = LanguageResource::spAttachVoice;
    decltype(LanguageResource::spPlayLipSyncOnSpeaker) mLipSync = LanguageResource::spPlayLipSyncOnSpeaker;
    decltype(ChoreAgentInst::spAddSound) mAddSound = ChoreAgentInst::spAddSound;

    // Has to be called from TearDown; there is no destructor that does it.
    void Restore() const
    {
        LanguageResource::spAddToChoreInst = mRecordAdd;
        LanguageRes::spAddToChoreInst = mLineAdd;
        LanguageResource::spAttachVoice = mAttach;
        LanguageResource::spPlayLipSyncOnSpeaker = mLipSync;
        ChoreAgentInst::spAddSound = mAddSound;
    }
};

// An animation of one value of that name.
Animation* MouthAnimation(const char* valueName)
{
    // The value's name is what tells the mouths apart later: a test looks for it among the
    // animated values of the role to see which animation was played.
    auto* value = new KeyframedValue<float>();
    value->mName = Symbol(valueName);
    KeyframedSample<float> key;
    key.mValue = 1.0f;
    value->mSamples.Add(key);
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
    return animation;
}

// The game's actor map (named by the preferences) with one actor; the
// caller clears the preferences hook.
void UseActorMap(ObjCacheMgr& cache, const char* actor, const char* agent)
{
    // The preferences are reached through a static cache hook, which outlives the test unless it
    // is set back to null.
    GamePrefs::AddActorMap(cache, *GamePrefs::Install(cache), {{actor, agent}});
}

// ---- a record's voice outside a chore --------------------------------------------

class RecordVoiceTest : public SoundTestEnvironment::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // Comes after the base SetUp, and after mHooks has saved the hooks as they were.
        GameEngine::ConnectLines();
        Sound::SetClock(1.0f, 1.0f / 30.0f);
        std::vector<int16_t> pcm(22050);
        // A square wave that flips every 25 samples: samples 0 to 24 are -8000, 25 to 49 are 8000.
        // With a period of 50 samples at 22050 Hz that is 441 Hz.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t((i / 25) % 2 ? 8000 : -8000);
        SoundFixture::WriteWav(mScratch.Path("Data/hello.wav"), pcm, 22050); // 1 s
    }
    void TearDown() override
    {
        // The test's own reference goes first; while it is held, DeleteUnreferenced would have to
        // keep the controller.
        mPlayed = nullptr;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        // Puts the frame time that SetUp gave the sound clock back to zero.
        Sound::SetClock(1.0f, 0.0f);
        mHooks.Restore();
        Fixture::TearDown();
    }

    // Advances one frame in a fixed order: the controllers first, then the sound system, so that
    // sounds are updated against controllers already moved to this frame.
    static void Frame(float dt = 1.0f / 30.0f)
    {
        PlaybackController::UpdateAll(dt, dt);
        SoundSystem::Update();
    }

    LineHooks mHooks;
    Ptr<PlaybackController> mPlayed;
};

TEST_F(RecordVoiceTest, TheVoicePlaysOnAStartedVoiceControllerThatOwnsItsSound)
{
    LanguageResource record;
    record.SetID(7);
    record.SetVoiceData(Handle<SoundData>(String("hello.wav")));
    // The argument comes back below as the controller's contribution, 0.5.
    mPlayed = record.PlayVoice(0.5f);
    ASSERT_TRUE(mPlayed);
    PlaybackController& controller = *mPlayed;
    EXPECT_NE(controller.mFlags & ePlaybackVoice, 0u);
    EXPECT_NE(controller.mFlags & ePlaybackPlaying, 0u) << "started";
    EXPECT_NEAR(controller.mLength, 1.0f, 0.001f) << "the voice's length";
    EXPECT_EQ(controller.mName, Symbol("hello.wav"));
    EXPECT_FLOAT_EQ(controller.mContribution, 0.5f);

    ASSERT_EQ(Sound::GetAll().GetCount(), 1);
    Sound* sound = Sound::GetAll().GetHead();
    EXPECT_EQ(sound->GetController(), &controller);
    EXPECT_EQ(sound->GetSoundData().GetObjectName(), "hello.wav");
    char name[32];
    // The expected name repeats how the sound names itself: "anon" and the low 32 bits of its
    // address in eight hex digits. The cast cuts a 64-bit address on purpose. Four letters, eight
    // digits and the terminator take 13 of the 32 characters.
    std::snprintf(name, sizeof(name), "anon%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(sound)));
    EXPECT_EQ(controller.GetObjData<Sound>(Symbol(name)), sound) << "owned under its own name";

    // PlayVoice makes the sound and its controller; the channel is checked after one update, when
    // the sound layer has picked the sound up.
    Frame();
    ASSERT_TRUE(sound->HasChannel()) << "the sound layer plays it";
    EXPECT_EQ(sound->GetGroupId(), eSoundGroupVoice);
}

TEST_F(RecordVoiceTest, TheLipSyncPlaysOnTheAgentOfTheSpeakingActor)
{
    // The link from speaker to agent: the record's prefix NARRATOR is looked up in this map and
    // leads to the agent "Figure" created below.
    UseActorMap(*mCache, "NARRATOR", "Figure");
    // Cached under its name, so the record's animation handle finds it without a file on disk.
    mCache->AddCachedObject<Animation>("talk.anm", MouthAnimation("mouth"));
    Scene scene;
    scene.SetName("yard.scene");
    Ptr<Agent> figure = Agent::Create("Figure", &scene);
    AnimationManager* manager = AnimationManager::Get(*figure);
    ASSERT_NE(manager, nullptr);

    LanguageResource record;
    record.SetID(7);
    record.SetPrefix("NARRATOR");
    record.SetVoiceData(Handle<SoundData>(String("hello.wav")));
    record.SetAnimation(Handle<Animation>(String("talk.anm")));
    mPlayed = record.PlayVoice(1.0f);
    ASSERT_TRUE(mPlayed);
    // The figure's animation manager knows the very controller that PlayVoice returned, so the
    // mouth and the voice run on one clock and end together.
    EXPECT_EQ(manager->FindController(Symbol("hello.wav")), mPlayed.Get()) << "under the voice's controller";

    // The scene is local and dies when this test returns, before TearDown runs. The controllers
    // that animate the figure therefore have to go here, and before the agent itself.
    mPlayed = nullptr;
    PlaybackController::KillAll();
    PlaybackController::DeleteUnreferenced();
    Agent::Delete(figure);
    // Undoes the hook that UseActorMap installed, so that later tests do not see this test's
    // preferences.
    ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
}

TEST_F(RecordVoiceTest, AVoiceNamedByTheIdPlaysWhenTheRecordNamesNone)
{
    std::vector<int16_t> pcm(11025);
    SoundFixture::WriteWav(mScratch.Path("Data/12.wav"), pcm, 22050); // 0.5 s
    LanguageResource record;
    // No voice is set, so the name comes from the id: 12 gives "12.wav".
    record.SetID(12);
    mPlayed = record.PlayVoice(1.0f);
    ASSERT_TRUE(mPlayed);
    EXPECT_EQ(mPlayed->mName, Symbol("12.wav"));
    EXPECT_NEAR(mPlayed->mLength, 0.5f, 0.001f);
}

TEST_F(RecordVoiceTest, WithoutAVoiceNothingPlays)
{
    struct Case {
        const char* what;
        const char* voice;
    };
    // The empty voice stands for a record that never had one set; with id 9 the fallback name
    // would be "9.wav", which was not written.
    for (const Case& c : {Case{"no voice and no <id>.wav", ""}, Case{"a voice whose file is missing", "gone.wav"}}) {
        SCOPED_TRACE(c.what);
        LanguageResource record;
        record.SetID(9);
        if (*c.voice != '\0')
            record.SetVoiceData(Handle<SoundData>(String(c.voice)));
        // Compared with the count before the call, so the check holds even if other controllers
        // exist.
        const int controllersBefore = PlaybackController::GetCount();
        EXPECT_FALSE(record.PlayVoice(1.0f));
        EXPECT_EQ(Sound::GetAll().GetCount(), 0);
        EXPECT_EQ(PlaybackController::GetCount(), controllersBefore) << "no controller made";
    }
}

// ---- the mouth of a project line without lip-sync --------------------------------

constexpr float kMouthKeyA = 0.0f;
constexpr float kMouthKeyB = 2.0f;

// Builds a keyed value for a chore track. Samples are added in the order given, so callers list
// the times in ascending order; an empty list gives a value that exists but has no keys, a case of
// its own below.
template <class T>
KeyframedValue<T>* Keys(const char* name, const std::vector<std::pair<float, T>>& keys)
{
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    for (const auto& [time, v] : keys) {
        KeyframedSample<T> sample;
        sample.mTime = time;
        sample.mValue = v;
        value->mSamples.Add(sample);
    }
    return value;
}

AnimOrChore Mouth(const char* animation)
{
    AnimOrChore value;
    value.SetFromString(String(animation));
    return value;
}

// Sets up a chore with one role and two tracks: the speaker's own, where tests put mouth or mood
// keys, and the line's. Play sends the line through the connected hook, and the results are read
// from the role instance (mouths), from sVoices (voice) and from the controller (subtitle).
class LineMouthTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        GameEngine::ConnectLines();
        ChoreAgentInst::spAddSound = [](const HandleBase& sound, PlaybackController*, AnimationValueInterfaceBase*,
                                        AnimationValueInterfaceBase*) {
            sVoices.push_back(sound.GetObjectName());
            return true;
        };
        sVoices.clear();
        // Cached under their names, so the handles in tracks and properties resolve without files.
        mCache->AddCachedObject<Animation>("mouth_a.anm", MouthAnimation("mouthA"));
        mCache->AddCachedObject<Animation>("mouth_b.anm", MouthAnimation("mouthB"));
        mCache->AddCachedObject<Animation>("mouth_prop.anm", MouthAnimation("mouthProp"));
        mCache->AddCachedObject<Animation>("phoneme_base.anm", MouthAnimation("phonemeBase"));
        mCache->AddCachedObject<SoundData>("line.wav", new SoundData());
        mpScene = MakeScene("yard.scene");
        mpFigure = Agent::Create("Figure", mpScene);
        mpFigure->mhProps = CacheProps("figure.prop");

        mChore.mName = "talk.chore";
        mpRole = mChore.AddAgent();
        mpRole->mAgentName = "Figure";
        mpOwnTrack = mChore.AddResource();
        // The own track is the one named after the role's agent; here the names differ in case
        // ("figure" and "Figure").
        mpOwnTrack->mResName = "figure";
        mpLineTrack = mChore.AddResource();
        // The line's track, named by the same id 12 that mLine gets below.
        mpLineTrack->mResName = "12.lang";

        mLine.mID = 12;
        mLine.mIDAlias = 0;
        // Marks the line as having no lip-sync animation, which is what makes the engine look for
        // a mouth elsewhere.
        mLine.mFlags.Set(LanguageRes::eNoAnim);
        mLine.mhVoiceData = Handle<SoundData>(String("line.wav"));
    }
    void TearDown() override
    {
        // The role instance goes before the controller it points to, and both before the
        // controllers are killed and swept. The agent is deleted after them.
        mInst.reset();
        mController = nullptr;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        mHooks.Restore();
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        // Set by the mood test alone, but cleared here so that it is undone even if that test
        // stops early.
        ActorAgentMapper::spListStyleFiles = nullptr;
        Agent::Delete(mpFigure);
        SceneTest::Fixture::TearDown();
    }

    // Replaces the track's blocks with one of 1 s for each start. With a single block its start is
    // the time at which the own track's keys are read; with none or several there is no such time.
    void LineStartsAt(std::vector<float> starts)
    {
        mpLineTrack->mBlocks.ClearElements();
        for (float start : starts) {
            ChoreResource::Block block;
            block.mStartTime = start;
            block.mEndTime = start + 1.0f;
            mpLineTrack->mBlocks.Add(block);
        }
    }
    void SetAgentProp(const char* key, const AnimOrChore& value)
    {
        ASSERT_NE(mpFigure->GetProps(), nullptr);
        mpFigure->GetProps()->SetKeyValue<AnimOrChore>(Symbol(key), &value, true);
    }

    // Plays the line on a fresh role instance, played by the figure unless
    // the role is kept without an agent.
    int Play(bool withAgent = true)
    {
        // A new instance for each call, since Plays searches everything added to it and a mouth
        // from an earlier case would count again.
        mInst = std::make_unique<ChoreAgentInst>();
        mController = Ptr<PlaybackController>(new PlaybackController());
        mInst->SetAgent(mpRole, withAgent ? mpFigure.Get() : nullptr);
        // The line's hook gets just the line and this instance, so the track with its blocks and
        // flags, and the controller to play on, have to be in place before the call.
        mInst->mpCurrentResource = mpLineTrack;
        mInst->mpCurrentResourceController = mController;
        return LanguageRes::spAddToChoreInst(mLine, mInst.get());
    }
    // True if an animation holding a value of that name was added to the current instance; call
    // Play first, as there is no instance before it.
    bool Plays(const char* valueName) const { return mInst->FindAnimatedValue(Symbol(valueName)) != nullptr; }

    inline static std::vector<String> sVoices;
    LineHooks mHooks;
    Scene* mpScene = nullptr;
    Ptr<Agent> mpFigure;
    Chore mChore;
    ChoreAgent* mpRole = nullptr;
    ChoreResource* mpOwnTrack = nullptr;
    ChoreResource* mpLineTrack = nullptr;
    LanguageRes mLine;
    std::unique_ptr<ChoreAgentInst> mInst;
    Ptr<PlaybackController> mController;
};

TEST_F(LineMouthTest, TheOwnTracksMouthKeyInForceAtTheLinesStartPlays)
{
    // Keys at 0 s (mouth_a) and 2 s (mouth_b), each in force until the next.
    mpOwnTrack->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(Keys<AnimOrChore>(
        "Mumble Mouth Animation", {{kMouthKeyA, Mouth("mouth_a.anm")}, {kMouthKeyB, Mouth("mouth_b.anm")}})));
    SetAgentProp("Mumble Mouth Animation", Mouth("mouth_prop.anm"));
    SetAgentProp("Phoneme Base Animation", Mouth("phoneme_base.anm"));
    struct Case {
        float start;
        const char* mouth;
    };
    // At 1.5 the key of 0 s holds; at 2.0 the second key already counts, since its time is
    // included. Before the first key, at -1.0, the first one is used, and at 3.0 the last one
    // still holds.
    for (const Case& c : {Case{1.5f, "mouthA"}, Case{2.0f, "mouthB"}, Case{-1.0f, "mouthA"}, Case{3.0f, "mouthB"}}) {
        SCOPED_TRACE(c.start);
        sVoices.clear();
        LineStartsAt({c.start});
        EXPECT_EQ(Play(), 1);
        EXPECT_TRUE(Plays(c.mouth));
        EXPECT_FALSE(Plays(std::string(c.mouth) == "mouthA" ? "mouthB" : "mouthA"));
        EXPECT_FALSE(Plays("mouthProp")) << "the track's keys come before the property";
        // The phoneme base is played in addition to the mouth and does not compete with it.
        EXPECT_TRUE(Plays("phonemeBase"));
        EXPECT_EQ(sVoices, std::vector<String>{String("line.wav")});
    }
}

TEST_F(LineMouthTest, AKeyedTrackThatCannotBeTimedLeavesTheSubtitleAlone)
{
    struct Case {
        const char* what;
        const char* trackValue;
        std::vector<float> blocks;
        bool keys;
    };
    // Each row has a value on the own track but lacks something needed to read it: a single block
    // to give the time, a key, or a style guide that explains the mood.
    const Case cases[] = {
        {"mouth keys, two blocks", "Mumble Mouth Animation", {0.0f, 2.0f}, true},
        {"mouth keys, no block", "Mumble Mouth Animation", {}, true},
        {"a mouth value without keys", "Mumble Mouth Animation", {1.0f}, false},
        {"mood keys, two blocks", "Style Idle", {0.0f, 2.0f}, true},
        {"mood keys, no style guide for the role", "Style Idle", {1.0f}, true},
    };
    // Both properties could supply a mouth, so their absence below shows that the engine stops
    // here and does not fall back to them.
    SetAgentProp("Mumble Mouth Animation", Mouth("mouth_prop.anm"));
    SetAgentProp("Phoneme Base Animation", Mouth("phoneme_base.anm"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sVoices.clear();
        // Removes the previous row's value; otherwise a mouth value could still be found when a
        // mood row is tried.
        mpOwnTrack->mControlAnimation.Clear();
        if (std::string(c.trackValue) == "Style Idle")
            mpOwnTrack->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(
                Keys<String>(c.trackValue, {{0.0f, String("happy")}})));
        else
            mpOwnTrack->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(Keys<AnimOrChore>(
                c.trackValue, c.keys ? std::vector<std::pair<float, AnimOrChore>>{{0.0f, Mouth("mouth_a.anm")}}
                                     : std::vector<std::pair<float, AnimOrChore>>{})));
        LineStartsAt(c.blocks);
        // Still 1, although neither mouth nor voice was added: the subtitle alone counts as a line
        // played.
        EXPECT_EQ(Play(), 1);
        EXPECT_FALSE(Plays("mouthA"));
        EXPECT_FALSE(Plays("mouthProp"));
        EXPECT_FALSE(Plays("phonemeBase")) << "no phoneme base either";
        EXPECT_TRUE(sVoices.empty()) << "nor the voice";
        // The subtitle is attached to the controller as object data, so a count other than zero
        // shows that it is there.
        EXPECT_NE(mController->GetObjDataCount(), 0) << "the subtitle plays";
    }
}

TEST_F(LineMouthTest, TheMoodKeyedAtTheLinesStartGivesItsDefaultGroupsMouth)
{
    // The role's actor, Narrator, has the style guide Narrator.style, where
    // "happy" mumbles with mouth_b and "calm" has no mouth of its own.
    UseActorMap(*mCache, "Narrator", "Figure");
    // Stands in for a listing of style files and offers the one guide, which is then found in the
    // cache.
    ActorAgentMapper::spListStyleFiles = [](Set<String>& names) { names.insert(String("Narrator.style")); };
    auto* guide = new StyleGuide();
    ActingPaletteClass* happy = guide->AddPaletteClass(true);
    happy->mName = "happy";
    happy->GetDefaultPaletteGroup()->mMumbleMouth = Mouth("mouth_b.anm");
    // Its default group's mouth is left unset, so this mood is known but gives no mouth.
    guide->AddPaletteClass(true)->mName = "calm";
    mCache->AddCachedObject<StyleGuide>("Narrator.style", guide);
    // The mood is looked up in the guide of the role's actor, so the role has to be bound to one;
    // without this the mood row of the test above applies.
    mpRole->mAABinding.mActorName = Symbol("Narrator");

    // Three moods in force from 0, 2 and 4 s; "sad" has no class in the guide.
    mpOwnTrack->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(
        Keys<String>("Style Idle", {{0.0f, String("calm")}, {2.0f, String("happy")}, {4.0f, String("sad")}})));
    SetAgentProp("Mumble Mouth Animation", Mouth("mouth_prop.anm"));
    struct Case {
        float start;
        const char* mouth;
    };
    // 2.5 falls under "happy" and gives mouth_b. 1.0 falls under "calm", which has no mouth, and
    // 5.0 under "sad", which the guide lacks; both go on to the speaker's property, and the voice
    // plays as well.
    for (const Case& c : {Case{2.5f, "mouthB"}, Case{1.0f, "mouthProp"}, Case{5.0f, "mouthProp"}}) {
        SCOPED_TRACE(c.start);
        sVoices.clear();
        LineStartsAt({c.start});
        EXPECT_EQ(Play(), 1);
        EXPECT_TRUE(Plays(c.mouth));
        // The two answers are added as 0 or 1, so a sum of 1 means that exactly one of the mouths
        // plays.
        EXPECT_EQ(Plays("mouthB") + Plays("mouthProp"), 1);
        EXPECT_EQ(sVoices, std::vector<String>{String("line.wav")});
    }
}

TEST_F(LineMouthTest, WithoutAnOwnTrackValueTheSpeakersPropertyGivesTheMouth)
{
    LineStartsAt({0.0f, 2.0f}); // the blocks matter only to keyed tracks
    SetAgentProp("Phoneme Base Animation", Mouth("phoneme_base.anm"));
    EXPECT_EQ(Play(), 1);
    EXPECT_FALSE(Plays("mouthProp")) << "no property, no mouth";
    // The phoneme base does not need a mouth to go with it.
    EXPECT_TRUE(Plays("phonemeBase"));
    EXPECT_EQ(sVoices, std::vector<String>{String("line.wav")});

    // The same line and blocks again, now with the property, so the mouth that appears is due to
    // it alone.
    SetAgentProp("Mumble Mouth Animation", Mouth("mouth_prop.anm"));
    sVoices.clear();
    EXPECT_EQ(Play(), 1);
    EXPECT_TRUE(Plays("mouthProp"));
    EXPECT_EQ(sVoices, std::vector<String>{String("line.wav")});
}

TEST_F(LineMouthTest, TheLinesNoMouthBitsKeepEveryMouthStillButNotTheVoice)
{
    mpOwnTrack->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(
        Keys<AnimOrChore>("Mumble Mouth Animation", {{0.0f, Mouth("mouth_a.anm")}})));
    SetAgentProp("Phoneme Base Animation", Mouth("phoneme_base.anm"));
    LineStartsAt({0.0f, 2.0f}); // would stop the line before its voice
    // The bits are set on the line's track in the chore, not on the line. Either one is enough:
    // the own track is then not consulted, so its keys and the two blocks no longer hold the voice
    // back.
    for (uint32_t bit : {0x2u, 0x400u}) {
        SCOPED_TRACE(bit);
        sVoices.clear();
        // Starts from empty flags so that each bit is tried by itself.
        mpLineTrack->mFlags = Flags();
        mpLineTrack->mFlags.Set(bit);
        EXPECT_EQ(Play(), 1);
        EXPECT_FALSE(Plays("mouthA"));
        EXPECT_FALSE(Plays("phonemeBase"));
        EXPECT_EQ(sVoices, std::vector<String>{String("line.wav")});
    }
}

// A speaker who is not in the scene (an exchange's generated chore keeps
// that role), or a line whose alias no database holds, shows its subtitle
// alone: no mouth and no voice.
TEST_F(LineMouthTest, WithoutASpeakerOrASpeakingLineOnlyTheSubtitlePlays)
{
    // Both properties are present, so a still mouth cannot be put down to missing data.
    SetAgentProp("Mumble Mouth Animation", Mouth("mouth_prop.anm"));
    SetAgentProp("Phoneme Base Animation", Mouth("phoneme_base.anm"));
    LineStartsAt({0.0f});
    struct Case {
        const char* what;
        bool withAgent;
        uint32_t alias;
    };
    // The first row takes away the speaker and keeps the line, with alias 0 for none; the second
    // keeps the speaker but points the line at an id that cannot be found.
    const Case cases[] = {
        {"a role without an agent", false, 0},
        {"an alias that no database holds", true, 987654},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sVoices.clear();
        mLine.mIDAlias = c.alias;
        EXPECT_EQ(Play(c.withAgent), 1);
        EXPECT_TRUE(sVoices.empty()) << "no voice";
        EXPECT_FALSE(Plays("mouthProp"));
        EXPECT_FALSE(Plays("phonemeBase"));
        EXPECT_NE(mController->GetObjDataCount(), 0) << "the subtitle plays";
        // The controller is marked as voice even though no sound was added to it.
        EXPECT_NE(mController->mFlags & ePlaybackVoice, 0u) << "in the voice group";
    }
}

} // namespace
