// Lip sync: phoneme keys select the phoneme table's animations, each faded
// in, held and faded out along the three curve pieces (contribution checked
// at a table of frame times), later keys at higher priorities; switching
// lip sync off and on; the priorities starting again once all fades ended;
// on a talking agent, only the face's targets taken from the animations.
#include "support/ResourceBytes.h"

#include "anim/AnimationMixerBase.h"
#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/GameClock.h"
#include "scene/LipSync.h"
#include "scene/Mover.h"
#include "scene/Node.h"
#include "scene/SkeletonDescriptions.h"

#include <gtest/gtest.h>

namespace {

// 1/16 s frames: every fade boundary below falls on a frame exactly.
constexpr float kFrame = 0.0625f;

class LipSyncTest : public ResourceBytes::Fixture {
protected:
    void SetUp() override
    {
        ResourceBytes::Fixture::SetUp();
        for (const char* name : {"aa.anm", "ee.anm"}) {
            auto* animation = new Animation();
            animation->mLength = 2.0f;
            auto* value = new KeyframedValue<float>();
            value->mName = Symbol("mouth open");
            KeyframedSample<float> sample;
            sample.mValue = 1.0f;
            value->mSamples.Add(sample);
            animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
            ObjCacheMgr::Get()->AddCachedObject(name, animation);
        }
        auto* table = new PhonemeTable();
        table->SetAnimation(Symbol("AA"), Handle<Animation>(String("aa.anm")));
        table->SetAnimation(Symbol("EE"), Handle<Animation>(String("ee.anm")));
        mhTable = Handle<PhonemeTable>(ObjCacheMgr::Get()->AddCachedObject("mouth.ptable", table));
    }
    void TearDown() override
    {
        PhonemeTable::spCreateChoreAnimation = nullptr;
        mLipSync.reset();
        mhTable.Clear();
        PlaybackController::DeleteUnreferenced();
        ResourceBytes::Fixture::TearDown();
    }

    static PhonemeKey Key(const char* phoneme, float in, float hold, float out, float target)
    {
        PhonemeKey key;
        key.mPhoneme = Symbol(phoneme);
        key.mFadeInTime = in;
        key.mHoldTime = hold;
        key.mFadeOutTime = out;
        key.mTargetContribution = target;
        return key;
    }
    void Frame()
    {
        GameClock::Set(0.0f, kFrame);
        mLipSync->Update();
    }
    LipSync::PhonemeFade* Active(size_t newest) const
    {
        auto it = mLipSync->mpCurrentTable->mActiveFades.begin();
        std::advance(it, newest);
        return *it;
    }

    Handle<PhonemeTable> mhTable;
    std::unique_ptr<LipSync> mLipSync = std::make_unique<LipSync>();
};

TEST_F(LipSyncTest, AKeyFadesItsPhonemesAnimationInHoldsAndFadesItOut)
{
    mLipSync->OnPhonemeTable(mhTable);
    ASSERT_NE(mLipSync->mpCurrentTable, nullptr);
    // One idle fade per phoneme of the table, and one mixer per value name.
    EXPECT_EQ(mLipSync->mpCurrentTable->mIdleFades.size(), 2u);
    EXPECT_EQ(mLipSync->mpCurrentTable->mAnimation.mValues.GetSize(), 1);
    EXPECT_EQ(mLipSync->mpCurrentTable->mpController->mPriority, 11000);

    const float T = 0.8f;
    mLipSync->OnPhonemeKey(Key("EE", 0.25f, 0.25f, 0.5f, T));
    ASSERT_EQ(mLipSync->mpCurrentTable->mActiveFades.size(), 1u);
    LipSync::PhonemeFade* fade = Active(0);
    PlaybackController* controller = fade->mpController.Get();
    EXPECT_EQ(controller->mName, Symbol("ee.anm")) << "the table's animation of the phoneme";
    EXPECT_EQ(controller->mPriority, 11100);
    EXPECT_EQ(controller->GetParent().Get(), mLipSync->mpCurrentTable->mpController.Get());

    // The contribution each frame sets is the curve at the time before the
    // frame's step: rising -T u³ + 1.5 T u² + 0.5 T u, held
    // -0.5 T u² + 0.5 T u + T, falling T u³ - 1.5 T u² - 0.5 T u + T.
    auto rise = [&](double u) { return -T * u * u * u + 1.5 * T * u * u + 0.5 * T * u; };
    auto hold = [&](double u) { return -0.5 * T * u * u + 0.5 * T * u + T; };
    auto fall = [&](double u) { return T * u * u * u - 1.5 * T * u * u - 0.5 * T * u + T; };
    const struct {
        int frame;
        double contribution;
    } table[] = {{0, 0.0},         {1, rise(0.25)},  {2, rise(0.5)},   {3, rise(0.75)}, {4, T},
                 {6, hold(0.5)},   {7, hold(0.75)},  {8, T},           {10, fall(0.25)}, {12, fall(0.5)},
                 {14, fall(0.75)}};
    int frame = 0;
    for (const auto& row : table) {
        while (frame <= row.frame) {
            Frame();
            ++frame;
        }
        EXPECT_NEAR(controller->mContribution, row.contribution, 1e-5) << "frame " << row.frame;
    }
    EXPECT_NEAR(hold(0.5), 1.125 * T, 1e-9) << "the hold bulges to 1.125 T";
    // The sixteenth frame's step completes the second: the fade ends and
    // waits idle.
    Frame();
    EXPECT_TRUE(mLipSync->mpCurrentTable->mActiveFades.empty());
    EXPECT_EQ(controller->mContribution, 0.0f);
    EXPECT_EQ(controller->mPriority, 11000);
    EXPECT_EQ(mLipSync->mpCurrentTable->mIdleFades.count(Symbol("EE")), 1u);
}

TEST_F(LipSyncTest, LaterKeysWinAndPrioritiesStartAgainOnceAllFadesEnd)
{
    mLipSync->OnPhonemeTable(mhTable);
    mLipSync->OnPhonemeKey(Key("AA", 0.125f, 0.0f, 0.125f, 1.0f));
    mLipSync->OnPhonemeKey(Key("AA", 0.125f, 0.0f, 0.125f, 1.0f));
    mLipSync->OnPhonemeKey(Key("EE", 0.0f, 0.0f, 0.0f, 1.0f));
    mLipSync->OnPhonemeKey(Key("OO", 0.5f, 0.5f, 0.5f, 1.0f));
    ASSERT_EQ(mLipSync->mpCurrentTable->mActiveFades.size(), 3u) << "a phoneme without animation plays nothing";
    EXPECT_EQ(Active(0)->mpController->mPriority, 11300);
    EXPECT_EQ(Active(1)->mpController->mPriority, 11200);
    EXPECT_EQ(Active(2)->mpController->mPriority, 11100);
    EXPECT_NE(Active(1)->mpController.Get(), Active(2)->mpController.Get()) << "the same phoneme fades twice";

    Frame();
    EXPECT_EQ(mLipSync->mpCurrentTable->mActiveFades.size(), 2u) << "no fade times: ends at once, never raised";
    EXPECT_EQ(mLipSync->mNextPriority, 11400);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_TRUE(mLipSync->mpCurrentTable->mActiveFades.empty());
    EXPECT_EQ(mLipSync->mNextPriority, 11100);
    EXPECT_EQ(mLipSync->mpCurrentTable->mIdleFades.count(Symbol("AA")), 2u);
}

TEST_F(LipSyncTest, EnablingSetsEveryTableControllersContribution)
{
    mLipSync->OnPhonemeTable(mhTable);
    PlaybackController* entry = mLipSync->mpCurrentTable->mpController.Get();
    EXPECT_EQ(entry->mContribution, 1.0f);
    mLipSync->OnPhonemeEnable(false);
    EXPECT_EQ(entry->mContribution, 0.0f);
    mLipSync->OnPhonemeEnable(true);
    EXPECT_EQ(entry->mContribution, 1.0f);
    // The same table again changes nothing; no table: none current.
    LipSync::TableEntry* before = mLipSync->mpCurrentTable;
    mLipSync->OnPhonemeTable(mhTable);
    EXPECT_EQ(mLipSync->mpCurrentTable, before);
    mLipSync->OnPhonemeTable(Handle<PhonemeTable>());
    EXPECT_EQ(mLipSync->mpCurrentTable, nullptr);
    // No longer current and not fading: the entry goes at the update.
    Frame();
    EXPECT_TRUE(mLipSync->mTables.empty());
}

// A phoneme mapped to a chore plays the chore's role for the agent, here
// its "default" role: a chore instance under the phoneme's controller, whose
// part mixes the role's "mouth open" into the table's mixer. A chore with
// neither role gives the phoneme nothing to play.
TEST_F(LipSyncTest, APhonemeChorePlaysItsRoleForTheAgent)
{
    PhonemeTable::spCreateChoreAnimation = &ChoreInst::CreatePhonemeAnimation;
    for (const char* role : {"default", "someone"}) {
        auto* chore = new Chore();
        chore->mName = String(role) + ".chore";
        chore->mLength = 2.0f;
        ChoreResource* track = chore->AddResource();
        track->mResName = "aa.anm";
        track->mResLength = 2.0f;
        track->mhObject.SetObjectByName(track->mResName, MetaClassDescriptionStore<Animation>::Get());
        chore->AddAgent()->mAgentName = role;
        chore->GetAgent(0)->AddResource(0);
        ObjCacheMgr::Get()->AddCachedObject(chore->mName, chore);
    }
    PhonemeTable* table = mhTable.Get();
    table->SetChore(Symbol("U"), Handle<Chore>(String("default.chore")));
    table->SetChore(Symbol("O"), Handle<Chore>(String("someone.chore")));
    mLipSync->OnPhonemeTable(mhTable);
    ASSERT_NE(mLipSync->mpCurrentTable, nullptr);
    auto& fades = mLipSync->mpCurrentTable->mIdleFades;
    ASSERT_EQ(fades.count(Symbol("U")), 1u);
    LipSync::PhonemeFade* fade = fades.find(Symbol("U"))->second;
    ASSERT_NE(fade, nullptr) << "the chore's default role plays";
    ChoreInst* inst = ChoreInst::Of(fade->mpController.Get());
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(inst->GetAgentInsts().GetHead(), nullptr);
    auto* mixer = dynamic_cast<AnimationMixerBase*>(mLipSync->mpCurrentTable->mAnimation.FindAnimatedValue(
        Symbol("mouth open")));
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->GetActiveValues().GetCount() + mixer->GetPendingValues().GetCount(), 3) << "aa, ee and the chore's part";
    ASSERT_EQ(fades.count(Symbol("O")), 1u);
    EXPECT_EQ(fades.find(Symbol("O"))->second, nullptr) << "no role for the agent";
}

// A talking agent: one joint, "jaw", a property set with the key "Blush",
// placed away from the origin.
class LipSyncOnAgentTest : public LipSyncTest {
protected:
    void SetUp() override
    {
        LipSyncTest::SetUp();
        SkeletonInstance::spGetFrameNumber = [] { return sFrameNumber; };
        auto* skeleton = new Skeleton();
        Skeleton::Entry joint;
        joint.mJointName = Symbol("jaw");
        joint.mParentIndex = -1;
        joint.mAnimTranslationScale = Vector3(1.0f, 1.0f, 1.0f);
        skeleton->mEntries.Add(joint);
        mhSkeleton = Handle<Skeleton>(ObjCacheMgr::Get()->AddCachedObject("face.skl", skeleton));
        skeleton->ComputeHomogeneousInfo();
        auto* props = new PropertySet();
        props->SetKeyValue(kBlush, &kPale, true);
        mhProps = Handle<PropertySet>(ObjCacheMgr::Get()->AddCachedObject("talker.prop", props));

        mpAgent = new Agent("Talker");
        mpAgent->mpNode = Node::Create();
        mpAgent->mpNode->SetAgent(mpAgent);
        mpAgent->mpNode->SetLocalPosition(kStanding);
        mpAgent->SetProps(mhProps);
        mpFace = skeleton->CreateInstance(mpAgent, mpAgent->mpNode.Get(), mhSkeleton);
    }
    void TearDown() override
    {
        mLipSync.reset();
        // The node takes the manager and the skeleton instance with it.
        mpAgent->mpNode = nullptr;
        delete mpAgent;
        mhProps.Clear();
        mhSkeleton.Clear();
        SkeletonInstance::spGetFrameNumber = nullptr;
        LipSyncTest::TearDown();
    }
    // The frame's lip sync, animation and mover passes, and the pose.
    void AgentFrame()
    {
        ++sFrameNumber;
        Frame();
        AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
        Mover::UpdateAll();
        mpFace->Update();
    }

    static inline int32_t sFrameNumber = 0;
    const Symbol kBlush{"Blush"};
    const float kPale = 0.0f;
    const Vector3 kStanding{3.0f, 0.0f, 4.0f};
    Handle<Skeleton> mhSkeleton;
    Handle<PropertySet> mhProps;
    Agent* mpAgent = nullptr;
    SkeletonInstance* mpFace = nullptr;
};

template <class T>
Ptr<AnimationValueInterfaceBase> Constant(const char* name, uint32_t flags, const T& sample)
{
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = flags;
    KeyframedSample<T> key;
    key.mValue = sample;
    value->mSamples.Add(key);
    return Ptr<AnimationValueInterfaceBase>(value);
}

// A phoneme animation made for a face may carry other values too: the
// agent's placement ("absoluteNode") and a key of its property set. Lip sync
// drives the skeleton (and the mesh) only, so the jaw opens while the agent
// stays where it stands, gets no mover, and keeps its key.
TEST_F(LipSyncOnAgentTest, APhonemeDrivesTheFaceButNeitherTheAgentsPlacementNorItsProperties)
{
    auto* oh = new Animation();
    oh->mLength = 2.0f;
    oh->mValues.Add(Constant("jaw", uint32_t(eAnimKindSkeletonJoint) << 24,
                             Transform{Quaternion(), Vector3(0.0f, -0.5f, 0.0f)}));
    oh->mValues.Add(Constant("absoluteNode", uint32_t(eAnimKindMover) << 24, Transform{Quaternion(), Vector3()}));
    oh->mValues.Add(Constant("Blush", eAnimValueAgentProperty, 1.0f));
    ObjCacheMgr::Get()->AddCachedObject("oh.anm", oh);
    mhTable->SetAnimation(Symbol("OH"), Handle<Animation>(String("oh.anm")));

    mLipSync->SetAgent(mpAgent);
    mLipSync->OnPhonemeTable(mhTable);
    ASSERT_NE(mLipSync->mpCurrentTable, nullptr);
    mLipSync->OnPhonemeKey(Key("OH", 0.0f, 1.0f, 0.0f, 1.0f));
    for (int frame = 0; frame < 4; ++frame)
        AgentFrame();

    EXPECT_NEAR(mpFace->mNodes[0].mNode->mLocalPos.y, -0.5f, 1e-5f) << "the jaw follows the phoneme";
    EXPECT_EQ(mpAgent->mpNode->GetObjData<Mover>(Symbol()), nullptr) << "the talking agent got a mover";
    EXPECT_EQ(mpAgent->mpNode->mLocalPos, kStanding) << "the talking agent was moved";
    float blush = -1.0f;
    ASSERT_TRUE(mhProps->GetKeyValue(kBlush, &blush, true));
    EXPECT_EQ(blush, kPale) << "the phoneme wrote the agent's key";
}

} // namespace
