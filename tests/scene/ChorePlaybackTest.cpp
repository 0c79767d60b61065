// Chores played on agents, frame by frame: a two-role chore (a figure whose
// walk plays inside one block, carried by a blocking curve; a ball whose
// track time and contribution follow control curves; a sound track that a
// contribution curve switches on) against a schedule computed here from the
// chore's own times: the track contributions, the block's start and end, the
// sound's start and the movers' placements. Then binding (remaps, skips,
// missing agents), the end of the chore and the agent mover on its own.
#include "SceneTestSupport.h"
#include "support/ConsoleCapture.h"

#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/GameClock.h"
#include "scene/Mover.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Plays a small chore made of a walk, a roll and a chime, and compares what the controllers,
// tracks and movers report with values computed from the constants below. SetUp caches the
// animations and the sound and puts a recorder in place of the sound layer; MakeDuet caches the
// chore, Play starts it by name, and Frame sets its time and runs the update steps in order. Other
// tests drive the controllers' own update, or put animations on an agent without a chore. The
// sound hook, game clock, agent remap and controllers are shared by the whole process, so TearDown
// puts them back.
constexpr uint32_t kMoverKind = uint32_t(eAnimKindMover) << 24;
// The kind occupies the top byte of a value's flags, which leaves the lower 24 bits for flags that
// are or-ed in beside it.
constexpr uint32_t kControlKind = 7u << 24;

// The chore's times.
constexpr float kChoreLength = 4.0f;
constexpr float kWalkBlockStart = 1.0f;
// The block runs one second past the walk's last key at 2, so the schedule also covers a walk that
// has reached its end and holds there.
constexpr float kWalkBlockEnd = 3.0f;
constexpr float kWalkKeyEnd = 2.0f;       // the walk reaches kWalkDistance here
constexpr float kWalkDistance = 2.0f;     // along z
constexpr float kBlockingShift = 2.0f;    // along x
constexpr float kBallTrackLength = 2.0f;
constexpr float kBallKeyEnd = 2.0f;
constexpr float kBallDistance = 4.0f;     // along x at the ball animation's end
constexpr float kBallContribution = 0.5f;
constexpr float kChimeStart = 1.0f;
// A quarter is exact in binary, so multiples of it hit 1, 3 and 4 exactly. The block limits and
// the chime's start can therefore be compared without a tolerance.
constexpr float kFrame = 0.25f;

// Builds a curve from (time, value) pairs. It needs at least one key, since the first and last are
// read below, and the times must rise strictly, because neighbouring times are subtracted and
// divided by. The caller takes over the returned object, here by wrapping it in a Ptr.
template <class T>
KeyframedValue<T>* Curve(const char* name, uint32_t flags, const std::vector<std::pair<float, T>>& keys)
{
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = flags;
    for (const auto& [time, v] : keys) {
        KeyframedSample<T> sample;
        sample.mTime = time;
        sample.mTangentMode = eTangentKnot;
        sample.mValue = v;
        value->mSamples.Add(sample);
    }
    // Keys at 0 and 2 give the first sample 0.5. The last sample has no successor and keeps its
    // constructed value, and a curve of one key skips the loop.
    for (int i = 0; i + 1 < value->mSamples.GetSize(); ++i)
        value->mSamples[i].mRecipTimeToNextSample = 1.0f / (value->mSamples[i + 1].mTime - value->mSamples[i].mTime);
    // The range is taken from the end keys without a search: keys of 0 and 1 give 0 and 1. A curve
    // whose extreme lies between its ends needs its range set separately.
    value->mMinVal = value->mSamples[0].mValue;
    value->mMaxVal = value->mSamples[value->mSamples.GetSize() - 1].mValue;
    return value;
}

// Counts its calls in an integer owned by the test, which must outlive any call. Equality is
// identity, so two counters never pass for the same callback.
class CountingCallback : public FunctionBase {
public:
    explicit CountingCallback(int* count) : mpCount(count) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { ++*mpCount; }

private:
    int* mpCount;
};

Transform At(float x, float y, float z)
{
    return Transform{Quaternion(), Vector3(x, y, z)};
}

// Gives each test one scene with two agents, the cached resources and the sound recorder. The
// recorder captures nothing, so what it hears goes into static vectors that outlive a single test
// and have to be emptied around each one.
class ChorePlaybackTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        mpScene = MakeScene("yard.scene");
        mpFigure = Agent::Create("Figure", mpScene);
        mpBall = Agent::Create("Ball", mpScene);
        // The ball starts off the roll's path, which has z = 0, so a track with half contribution
        // can be seen pulling it in a little more each frame.
        mpBall->mpNode->SetLocalPosition(Vector3(0, 0, 5));
        // Records what the chore hands to the sound layer and reports success. Holding the
        // controller in a Ptr keeps the track alive for the test to inspect.
        ChoreAgentInst::spAddSound = [](const HandleBase&, PlaybackController* controller, AnimationValueInterfaceBase* pan,
                                        AnimationValueInterfaceBase* pitch) {
            sSoundControllers.push_back(Ptr<PlaybackController>(controller));
            sSoundValues.push_back({pan, pitch});
            return true;
        };
        sSoundControllers.clear();
        sSoundValues.clear();

        auto* walk = new Animation();
        walk->mLength = kWalkKeyEnd;
        walk->mValues.Add(Ptr<AnimationValueInterfaceBase>(Curve<Transform>(
            "absoluteNode", kMoverKind, {{0.0f, At(0, 0, 0)}, {kWalkKeyEnd, At(0, 0, kWalkDistance)}})));
        mCache->AddCachedObject<Animation>("figure_walk.anm", walk);
        auto* roll = new Animation();
        roll->mLength = kBallKeyEnd;
        roll->mValues.Add(Ptr<AnimationValueInterfaceBase>(Curve<Transform>(
            "absoluteNode", kMoverKind, {{0.0f, At(0, 0, 0)}, {kBallKeyEnd, At(kBallDistance, 0, 0)}})));
        mCache->AddCachedObject<Animation>("ball_roll.anm", roll);
        mCache->AddCachedObject<SoundData>("chime.aud", new SoundData());
    }
    void TearDown() override
    {
        // The fixture's references go first, so that the controllers ended next can be deleted.
        // The sound recorder still holds tracks at that point, which is why its list is cleared
        // afterwards and a second deletion pass follows.
        mControllers.clear();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        sSoundControllers.clear();
        PlaybackController::DeleteUnreferenced();
        ChoreAgentInst::spAddSound = nullptr;
        GameClock::SetTimeScale(1.0f);
        GameClock::SetBeforeFirstPositiveFrame(false);
        Agent::Delete(mpFigure);
        Agent::Delete(mpBall);
        // The remap test registers a map that lives on its own stack; clearing the pointer keeps
        // later tests from reading a map that is gone.
        Chore::SetAgentRemap(nullptr);
        SceneTest::Fixture::TearDown();
    }

    // Walk (figure), roll (ball), chime (figure), as the tool writes them.
    Chore* MakeDuet()
    {
        // The order of the AddResource calls fixes the indices used by the agents below: walk 0,
        // roll 1, chime 2.
        auto* chore = new Chore();
        chore->mName = "duet.chore";
        chore->mLength = kChoreLength;

        ChoreResource* walk = chore->AddResource();
        walk->mResName = "figure_walk.anm";
        walk->mResLength = kWalkKeyEnd;
        walk->mPriority = 5;
        // The handle is bound by name and type, so the resource must already be in the cache under
        // that name; SetUp has put it there.
        walk->mhObject.SetObjectByName(walk->mResName, MetaClassDescriptionStore<Animation>::Get());
        ChoreResource::Block block;
        block.mStartTime = kWalkBlockStart;
        block.mEndTime = kWalkBlockEnd;
        walk->mBlocks.Add(block);
        // A single key makes the shift constant, and the additive flag makes it add to the walk: a
        // walk placement of (0, 0, 1) becomes (2, 0, 1).
        walk->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(Curve<Transform>(
            "absoluteNode", kControlKind | eAnimValueAdditive, {{0.0f, At(kBlockingShift, 0, 0)}})));

        ChoreResource* roll = chore->AddResource();
        roll->mResName = "ball_roll.anm";
        roll->mResLength = kBallTrackLength;
        roll->mhObject.SetObjectByName(roll->mResName, MetaClassDescriptionStore<Animation>::Get());
        // The curve gives a fraction of the track's length, not seconds: at chore time 3 it is
        // 0.75, and times the length of 2 that puts the roll at 1.5.
        roll->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(
            Curve<float>("time", kControlKind, {{0.0f, 0.0f}, {kChoreLength, 1.0f}})));
        roll->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(
            Curve<float>("contribution", kControlKind, {{0.0f, kBallContribution}})));

        ChoreResource* chime = chore->AddResource();
        chime->mResName = "chime.aud";
        chime->mResLength = kChoreLength;
        chime->mhObject.SetObjectByName(chime->mResName, MetaClassDescriptionStore<SoundData>::Get());
        auto* on = Curve<float>("contribution", kControlKind, {{0.0f, 0.0f}, {kChimeStart, 1.0f}});
        // Stepping holds the first key's 0 until the next key. With an interpolated start the
        // contribution would rise above 0 before time 1 and the chime would count as audible too
        // early.
        on->mSamples[0].mTangentMode = eTangentStepped;
        chime->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(on));
        chime->mControlAnimation.mValues.Add(
            Ptr<AnimationValueInterfaceBase>(Curve<float>("pitch", kControlKind, {{0.0f, 1.25f}})));

        ChoreAgent* figure = chore->AddAgent();
        figure->mAgentName = "figure";  // roles bind by name, ignoring case
        figure->AddResource(0);
        // The figure holds walk and then chime, and its track controllers come out in that order,
        // so the chime is its track 1.
        figure->AddResource(2);
        ChoreAgent* ball = chore->AddAgent();
        ball->mAgentName = "Ball";
        ball->AddResource(1);
        // Play finds the chore in the cache by this name. The returned pointer is the same object,
        // so a test can still change its flags or roles, provided it does so before Play.
        mCache->AddCachedObject<Chore>("duet.chore", chore);
        return chore;
    }

    PlaybackController* Play(const char* name, const Map<String, String>* remap = nullptr)
    {
        Handle<Chore> handle{String(name)};
        // The vector holds a reference, which keeps the returned raw pointer usable until TearDown
        // or until a test drops it. The local reference is good only until the next emplace_back,
        // which may move the elements.
        Ptr<PlaybackController>& controller = mControllers.emplace_back(new PlaybackController());
        // The instance is built into the controller before it starts, so the tracks are already
        // there to follow the Play below.
        handle->CreateInstance(100, remap, controller.Get());
        controller->Play();
        return controller.Get();
    }

    // One frame with the chore at time t: the frame's chore, animation and
    // mover steps.
    void Frame(PlaybackController* controller, float t)
    {
        // The time is set by hand and the controllers' own update is not run, so the chore stands
        // at exactly t. The chore step comes before the movers because they place the agents from
        // the track times and contributions it sets.
        controller->SetTime(t);
        GameClock::Set(t, kFrame);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
        Mover::UpdateAll();
    }

    Scene* mpScene = nullptr;
    Ptr<Agent> mpFigure;
    Ptr<Agent> mpBall;
    std::vector<Ptr<PlaybackController>> mControllers;
    static inline std::vector<Ptr<PlaybackController>> sSoundControllers;
    // The pan and pitch values handed with each.
    static inline std::vector<std::pair<AnimationValueInterfaceBase*, AnimationValueInterfaceBase*>> sSoundValues;
};

// The time only labels a failure and does not enter the comparison; the mover tests pass made-up
// times to tell their steps apart.
void ExpectAt(const Vector3& actual, const Vector3& expected, const char* who, float t)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << who << " at " << t;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << who << " at " << t;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << who << " at " << t;
}

TEST_F(ChorePlaybackTest, FrameByFrameTheTracksBlocksSoundAndMoversFollowTheChoresTimes)
{
    MakeDuet();
    PlaybackController* controller = Play("duet.chore");
    EXPECT_EQ(controller->mName, Symbol("duet.chore"));
    EXPECT_EQ(controller->mPriority, 100);
    EXPECT_EQ(controller->mLength, kChoreLength);
    ChoreInst* inst = ChoreInst::Of(controller);
    ASSERT_NE(inst, nullptr);
    ChoreAgentInst* figure = inst->FindAgentInst(mpFigure.Get());
    ChoreAgentInst* ball = inst->FindAgentInstByName("Ball");
    ASSERT_NE(figure, nullptr);
    ASSERT_NE(ball, nullptr);
    // These sizes are asserted because the code below indexes into both lists.
    ASSERT_EQ(figure->GetTrackControllers().size(), 2u);
    ASSERT_EQ(ball->GetTrackControllers().size(), 1u);
    PlaybackController* rollTrack = ball->GetTrackControllers()[0].Get();
    ASSERT_EQ(sSoundControllers.size(), 1u) << "the chime is handed to the sound layer once";
    PlaybackController* chimeTrack = sSoundControllers[0].Get();
    EXPECT_EQ(chimeTrack, figure->GetTrackControllers()[1].Get());
    EXPECT_EQ(sSoundValues[0].first, nullptr) << "the chime has no pan value";
    ASSERT_NE(sSoundValues[0].second, nullptr);
    EXPECT_EQ(sSoundValues[0].second->mName, Symbol("pitch"));

    // The schedule, from the chore's times.
    Vector3 figureAt = mpFigure->mpNode->mLocalPos;
    // The ball's expected place is carried from frame to frame, because its half contribution
    // makes each placement depend on the one before.
    Vector3 ballAt = mpBall->mpNode->mLocalPos;
    bool chimeStarted = false;
    float chimeStartedAt = -1.0f;
    // Runs 17 frames, k = 0 to 16, so that the chore's last moment at time 4 is included.
    for (int k = 0; k * kFrame <= kChoreLength; ++k) {
        const float t = k * kFrame;
        Frame(controller, t);

        // The figure's walk plays inside its block only, shifted by the
        // blocking curve; outside it the figure stays where it was.
        if (t >= kWalkBlockStart && t <= kWalkBlockEnd)
            figureAt = Vector3(kBlockingShift, 0, kWalkDistance * std::min(t, kWalkKeyEnd) / kWalkKeyEnd);
        // The walk's time is the chore's time, not the time since the block began: the figure
        // stands at the origin at 0.75, jumps to (2, 0, 1) at 1, reaches (2, 0, 2) at 2 and stays
        // there, also after the block closes at 3.
        ExpectAt(mpFigure->mpNode->mLocalPos, figureAt, "figure", t);

        // The roll's time follows its time curve (0 to 1 over the chore, times
        // its length); its contribution curve halves its pull each frame.
        const float rollTime = t / kChoreLength * kBallTrackLength;
        EXPECT_NEAR(rollTrack->mTime, rollTime, 1e-5f) << t;
        EXPECT_NEAR(rollTrack->mActiveContribution, kBallContribution, 1e-6f) << t;
        const Vector3 target(kBallDistance * std::min(rollTime, kBallKeyEnd) / kBallKeyEnd, 0, 0);
        // At t = 0 the target is the origin and z goes from 5 to 2.5. At t = 0.25 the roll stands
        // at 0.125, the target is x = 0.25, and the ball moves to x = 0.125, z = 1.25.
        ballAt = ballAt + (target - ballAt) * kBallContribution;
        ExpectAt(mpBall->mpNode->mLocalPos, ballAt, "ball", t);

        // The chime is silent until its contribution curve steps up.
        const bool audible = chimeTrack->mActiveContribution > 0.0f;
        EXPECT_EQ(audible, t >= kChimeStart) << t;
        // Keeps the first audible frame only, so the check after the loop is on the start and not
        // on a later frame.
        if (audible && !chimeStarted) {
            chimeStarted = true;
            chimeStartedAt = t;
        }
    }
    EXPECT_EQ(chimeStartedAt, kChimeStart);

    // The end: every track ends with the chore, the roles let their agents
    // go, and the movers keep the last placement.
    const Vector3 figureLast = mpFigure->mpNode->mLocalPos;
    controller->EndPlayback();
    EXPECT_EQ(inst->GetController(), nullptr);
    EXPECT_EQ(figure->GetAgent(), nullptr);
    EXPECT_TRUE((rollTrack->mFlags & ePlaybackEnded) != 0);
    EXPECT_TRUE((chimeTrack->mFlags & ePlaybackEnded) != 0);
    // One more frame after the end would show a mover that still had something to apply.
    Frame(controller, 0.0f);
    ExpectAt(mpFigure->mpNode->mLocalPos, figureLast, "figure after the end", 0.0f);
    EXPECT_EQ(ChoreInst::GetAll().GetHead(), nullptr) << "a completed chore leaves the list";
}

// A chore whose controller pauses at its end still completes there: the
// instance lets its controller and roles go, and the controller is deleted
// once nobody holds it.
TEST_F(ChorePlaybackTest, AChoreWithTheEndPauseCompletesAtItsEnd)
{
    // The flag goes on the chore before Play, since the controller receives it when the instance
    // is created; the assertion below confirms that it arrived.
    MakeDuet()->mFlags.Set(Chore::eEndPause);
    PlaybackController* controller = Play("duet.chore");
    ASSERT_NE(controller->mFlags & ePlaybackEndPause, 0u);
    ChoreInst* inst = ChoreInst::Of(controller);
    ChoreAgentInst* figure = inst->FindAgentInst(mpFigure.Get());
    ASSERT_NE(figure, nullptr);
    int completions = 0;
    controller->AddCompletionCallback(new CountingCallback(&completions));

    PlaybackController::UpdateAll(kFrame, kFrame); // a new controller's first frame only starts it
    // The step overshoots the length of 4 on purpose, to show that the time stops at the end.
    PlaybackController::UpdateAll(kChoreLength + 1.0f, kChoreLength + 1.0f);
    EXPECT_EQ(controller->mTime, kChoreLength);
    EXPECT_NE(controller->mFlags & ePlaybackPaused, 0u) << "paused at its end for the frame";
    // Completion takes this further update: the one before only brought the controller to its end
    // and paused it.
    PlaybackController::UpdateAll(kFrame, kFrame);
    EXPECT_EQ(completions, 1);
    // An exact comparison, so the playing, paused and end-pause bits must be gone as well.
    EXPECT_EQ(controller->mFlags, uint32_t(ePlaybackEnded));
    EXPECT_EQ(inst->GetController(), nullptr);
    EXPECT_EQ(figure->GetAgent(), nullptr);
    EXPECT_EQ(ChoreInst::GetAll().GetHead(), nullptr) << "a completed chore leaves the list";

    Ptr<PlaybackController>* held = nullptr;
    // Finds the fixture's own reference by address. Dropping it leaves the controller
    // unreferenced, as the deletion pass requires.
    for (Ptr<PlaybackController>& c : mControllers)
        if (c.Get() == controller)
            held = &c;
    ASSERT_NE(held, nullptr);
    *held = nullptr;
    PlaybackController::DeleteUnreferenced();
    // The controller may no longer exist here, so its address is compared but never followed.
    for (PlaybackController* c = PlaybackController::GetFirst(); c != nullptr; c = PlaybackController::GetNext(c))
        EXPECT_NE(c, controller) << "the ended chore's controller is deleted";
}

// Each track plays while its chore is active: its playing flag and its own
// play-state listeners (a nested chore's roles, for one) follow the chore's
// starts and stops.
TEST_F(ChorePlaybackTest, TracksPlayAndStopWithTheirChore)
{
    MakeDuet();
    PlaybackController* controller = Play("duet.chore");
    ChoreInst* inst = ChoreInst::Of(controller);
    std::vector<PlaybackController*> tracks;
    // Collects the figure's walk and chime and then the ball's roll, so index 1 below is the
    // chime.
    for (const char* role : {"Figure", "Ball"})
        for (const Ptr<PlaybackController>& track : inst->FindAgentInstByName(role)->GetTrackControllers())
            tracks.push_back(track.Get());
    ASSERT_EQ(tracks.size(), 3u);
    int heard = 0;
    // The listener is added after Play, so the first start is not counted: Stop makes it 1 and the
    // next Play makes it 2.
    tracks[1]->AddPlayStateCallback(new CountingCallback(&heard));
    for (size_t i = 0; i < tracks.size(); ++i)
        EXPECT_NE(tracks[i]->mFlags & ePlaybackPlaying, 0u) << "track " << i << " plays with the chore";

    controller->Stop();
    for (size_t i = 0; i < tracks.size(); ++i)
        EXPECT_EQ(tracks[i]->mFlags & ePlaybackPlaying, 0u) << "track " << i << " stops with the chore";
    EXPECT_EQ(heard, 1);
    controller->Play();
    EXPECT_NE(tracks[1]->mFlags & ePlaybackPlaying, 0u);
    EXPECT_EQ(heard, 2);
    controller->Pause();
    EXPECT_EQ(heard, 2) << "pausing an active chore changes no track";

    controller->EndPlayback();
    EXPECT_EQ(tracks[1]->mFlags & ePlaybackPlaying, 0u);
    EXPECT_NE(tracks[1]->mFlags & ePlaybackEnded, 0u);
    EXPECT_EQ(controller->mPlayStateCallbacks.GetHead(), nullptr) << "the ended tracks are unhooked";
}

TEST_F(ChorePlaybackTest, RolesAreRemappedSkippedOrReportedWhenTheirAgentIsMissing)
{
    Chore* chore = MakeDuet();
    // This role has no resources and no agent of its name in the scene, so it should give a
    // message and no role instance.
    chore->AddAgent()->mAgentName = "Ghost";
    Map<String, String> global;
    global[String("Ball")] = String("Figure");
    Chore::SetAgentRemap(&global);

    // The capture has to exist before Play, because the messages are written while the chore is
    // being bound.
    ConsoleCaptureBase console;
    PlaybackController* controller = Play("duet.chore");
    ChoreInst* inst = ChoreInst::Of(controller);
    EXPECT_TRUE(console.Has("duet.chore: Chore agent \"Ghost\" could not be found in the world."));
    EXPECT_TRUE(console.Has("Remapping chore agent \"Ball\" to world agent \"Figure\""));
    int count = 0;
    for (ChoreAgentInst* i = inst->GetAgentInsts().GetHead(); i != nullptr;
         i = LinkedList<ChoreAgentInst, 0>::GetNext(i)) {
        EXPECT_EQ(i->GetAgent(), mpFigure.Get()) << "both roles play on the figure";
        ++count;
    }
    // Three roles were asked for, but the ghost found no agent, so the figure's role and the
    // remapped ball role remain.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(inst->GetBoundAgentName("Ball"), "Figure");

    // A remap of the call's own replaces the global one; "__skip" leaves a
    // role out, "__Skip" is an ordinary (missing) name.
    Map<String, String> own;
    own[String("Ball")] = String("__skip");
    own[String("Ghost")] = String("__Skip");
    // Without this, the messages of the first Play could satisfy or spoil the checks on the
    // second.
    console.Clear();
    ChoreInst* second = ChoreInst::Of(Play("duet.chore", &own));
    EXPECT_EQ(second->FindAgentInstByName("Ball"), nullptr);
    EXPECT_NE(second->FindAgentInst(mpFigure.Get()), nullptr);
    // The message gives the remapped name, not the role's own name "Ghost".
    EXPECT_TRUE(console.Has("Chore agent \"__Skip\" could not be found"));
    EXPECT_FALSE(console.Has("\"Ball\" to world agent \"Figure\""));
}

TEST_F(ChorePlaybackTest, TheMoverFollowsRelativeValuesAlongTheAgentsFacingAndStopsWithTheScene)
{
    // The animation lives on the stack while a controller plays it, so playback is ended before
    // the test returns.
    Animation drift;
    drift.mValues.Add(Ptr<AnimationValueInterfaceBase>(
        Curve<Transform>("relativeNode", kMoverKind, {{0.0f, At(0, 0, 1)}})));
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.0f);
    controller->Play();
    Quaternion facing;
    // A quarter turn about y carries +z to +x, so an offset along the agent's facing must show up
    // in x.
    facing.SetEuler(0.0f, float(M_PI / 2), 0.0f);
    mpBall->mpNode->SetLocalRotation(facing);
    AnimationManager::Get(*mpBall)->AddAnimation(controller.Get(), &drift);
    Mover* mover = mpBall->mpNode->GetObjData<Mover>(Symbol());
    ASSERT_NE(mover, nullptr);

    const Vector3 start = mpBall->mpNode->mLocalPos;
    // The frame of 0.5 stays in force for the later updates too, so any of them that was not held
    // back would move the ball by another half unit.
    GameClock::Set(0.0f, 0.5f);
    Mover::UpdateAll();
    // The relative value acts as a speed: 1 unit along the facing times 0.5 gives (0.5, 0, 0),
    // taking the ball from (0, 0, 5) to (0.5, 0, 5).
    const Vector3 step = Quaternion::RotateVector(Vector3(0, 0, 1), facing) * 0.5f;
    ExpectAt(mpBall->mpNode->mLocalPos, start + step, "ball", 0.5f);

    mpScene->mTimeScale = 0.0f;
    Mover::UpdateAll();
    ExpectAt(mpBall->mpNode->mLocalPos, start + step, "frozen ball", 1.0f);
    // The scene's time is restored before the mover is disabled, so that each check has a single
    // reason for the ball to stand still. The mover is enabled again below for the same purpose.
    mpScene->mTimeScale = 1.0f;
    mover->SetEnabled(false);
    Mover::UpdateAll();
    ExpectAt(mpBall->mpNode->mLocalPos, start + step, "disabled ball", 1.5f);
    mover->SetEnabled(true);

    controller->EndPlayback();
    Mover::UpdateAll();
    ExpectAt(mpBall->mpNode->mLocalPos, start + step, "ball after the end", 2.0f);
    EXPECT_TRUE(mover->mControllers.empty());
}

// The frame time carries the game's time scale already; the mover applies
// it once more. Until the engine's first frame with time, a stop-motion
// scene holds its agents where they stand (relative motion aside).
TEST_F(ChorePlaybackTest, TheMoverScalesByTheGameTimeAgainAndAStopMotionSceneHoldsPlacements)
{
    Animation drift;
    drift.mValues.Add(Ptr<AnimationValueInterfaceBase>(
        Curve<Transform>("relativeNode", kMoverKind, {{0.0f, At(0, 0, 1)}})));
    Animation place;
    place.mValues.Add(Ptr<AnimationValueInterfaceBase>(
        Curve<Transform>("absoluteNode", kMoverKind, {{0.0f, At(5, 0, 0)}})));
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.0f);
    controller->Play();
    // One controller drives both agents, so the relative and the absolute motion are tested under
    // the same clock and the same scene flags.
    AnimationManager::Get(*mpBall)->AddAnimation(controller.Get(), &drift);
    AnimationManager::Get(*mpFigure)->AddAnimation(controller.Get(), &place);

    const Vector3 start = mpBall->mpNode->mLocalPos;
    GameClock::SetTimeScale(2.0f);
    GameClock::Set(0.0f, 0.5f);
    mpScene->mSceneFlags |= Scene::eEnableStopMotion;
    GameClock::SetBeforeFirstPositiveFrame(true);
    Mover::UpdateAll();
    // The step is 1 * 0.5 * 2 = 1, with the time scale of 2 applied by the mover to the frame of
    // 0.5.
    ExpectAt(mpBall->mpNode->mLocalPos, start + Vector3(0, 0, 1), "ball at twice the frame's step", 0.5f);
    ExpectAt(mpFigure->mpNode->mLocalPos, Vector3(), "figure held by stop motion", 0.5f);

    GameClock::SetBeforeFirstPositiveFrame(false);
    Mover::UpdateAll();
    ExpectAt(mpFigure->mpNode->mLocalPos, Vector3(5, 0, 0), "figure placed once time runs", 1.0f);
    controller->EndPlayback();
}

// An animation track brings the companions that the agent's name prefixes
// find; a voice's track holds its animation twice, alone, and lets go of
// both locks together.
TEST_F(ChorePlaybackTest, ATrackBringsItsCompanionsAndAVoiceHoldsItsAnimationTwice)
{
    auto* companion = new Animation();
    companion->mLength = kWalkKeyEnd;
    companion->mValues.Add(Ptr<AnimationValueInterfaceBase>(Curve<float>("shadow", 0, {{0.0f, 1.0f}})));
    HandleObjectInfo* companionRecord = mCache->AddCachedObject<Animation>("shadow_walk.anm", companion);
    // The prefix must be registered before Play, because companions join when the chore's
    // animations are added. It leads from figure_walk to shadow_walk.
    AnimationManager::Get(*mpFigure)->mAnimationPrefixes.insert(String("shadow"));
    MakeDuet();
    // Read after the chore is built and before it plays, so the one extra lock below comes from
    // playing.
    const int32_t companionLocks = companionRecord->GetLockCount();
    PlaybackController* controller = Play("duet.chore");
    ChoreAgentInst* figure = ChoreInst::Of(controller)->FindAgentInst(mpFigure.Get());
    ASSERT_NE(figure, nullptr);
    EXPECT_NE(figure->FindAnimatedValue(Symbol("shadow")), nullptr) << "the companion's value plays";
    EXPECT_EQ(companionRecord->GetLockCount(), companionLocks + 1);

    HandleObjectInfo* walkRecord = Handle<Animation>(String("figure_walk.anm")).GetHandleObjectInfo();
    // Both counts are read again while the duet is playing, so its locks are part of the baseline
    // and the checks below see just the voice's share.
    const int32_t walkLocks = walkRecord->GetLockCount();
    const int32_t companionBefore = companionRecord->GetLockCount();
    // A role instance without a chore: the agent is set directly and the voice's controller is put
    // in place by hand.
    ChoreAgentInst voicePart;
    voicePart.SetAgent(nullptr, mpFigure.Get());
    Ptr<PlaybackController> voice(new PlaybackController());
    // The flag is set before the animation is added, since adding it is where the second lock is
    // taken and the companions are left out.
    voice->mFlags |= ePlaybackVoice;
    voicePart.mpCurrentResourceController = voice;
    voicePart.AddAnimation(*Handle<Animation>(walkRecord).Get());
    EXPECT_EQ(walkRecord->GetLockCount(), walkLocks + 2);
    EXPECT_EQ(companionRecord->GetLockCount(), companionBefore) << "a voice plays its animation alone";
    EXPECT_EQ(voicePart.FindAnimatedValue(Symbol("shadow")), nullptr);
    voice->ReleaseResources();
    EXPECT_EQ(walkRecord->GetLockCount(), walkLocks);
    // Drops the part's reference, leaving the local Ptr to hold the voice.
    voicePart.mpCurrentResourceController = nullptr;
}

} // namespace
