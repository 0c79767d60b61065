// The chore module, run from scripts on agents of an open scene: playing
// (priority, remap pairs, the controller's chore and its end), the global
// remap, roles, length, attachments, control values, voice tracks and forced look-at constraints.
#include "ScriptFolderFixture.h"
#include "anim/AnimationMixer.h"
#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "scene/Agent.h"
#include "scene/ChoreInst.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "script/ScriptManager.h"

namespace {

// Opens a scene with agents A and G and caches one chore, "wave.chore", with four tracks and the
// roles A and B. Tests change the chore by script and check the same object through mpChore, or
// play it and inspect the controller. No agent is called B, so that role needs a remap to be
// played by an agent of the scene.
class ScriptChoreTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptChoreTest() : ScriptFolderFixture("script_chores") {}
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        Run("assert(SceneCreate('Yard.scene', 'thing.prop'))");
        Run("SceneOpen('Yard')");
        Scene::ProcessSceneRequests();
        Run("a = AgentCreate('A', 'thing.prop') g = AgentCreate('G', 'thing.prop')");

        auto* chore = new Chore();
        // The length of 2 differs on purpose from the end of the tracks' blocks at 1.5, so a
        // length taken from the blocks can be recognised.
        chore->mName = "wave.chore";
        chore->mLength = 2.0f;
        chore->mFlags.Set(Chore::eEndPause);
        // The order fixes the track numbers used by the tests: 0 and 1 are voices, 2 has an
        // upper-case extension, and 3 is an animation.
        for (const char* name : {"hello.vox", "hi.vox", "HEY.VOX", "step.anm"}) {
            ChoreResource* track = chore->AddResource();
            track->mResName = name;
            track->mBlocks.Add(ChoreResource::Block{0.0f, 1.5f});
        }
        // Track 3 alone starts with an animated control value; the removal tests look for it by
        // the name "contribution".
        auto* contribution = new KeyframedValue<float>();
        contribution->mName = Symbol("contribution");
        chore->GetResource(3)->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(contribution));
        // Both roles list all four tracks, so removing one role leaves every track in use by the
        // other.
        for (const char* name : {"A", "B"}) {
            ChoreAgent* role = chore->AddAgent();
            role->mAgentName = name;
            for (int32_t i = 0; i < 4; ++i)
                role->AddResource(i);
        }
        mCache->AddCachedObject<Chore>(String("wave.chore"), chore);
        mpChore = chore;
    }
    // The script's controller variables are dropped before the controllers are killed, and both
    // happen while the scene still exists. The agent remap is static to Chore, so it would affect
    // later tests if it were not cleared.
    void TearDown() override
    {
        Run("c = nil c2 = nil");
        PlaybackController::KillAll();
        Chore::SetAgentRemap(nullptr);
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
    }

    // Not owned: the object was handed to the cache, and the pointer is valid as long as the cache
    // keeps it.
    Chore* mpChore = nullptr;
};

TEST_F(ScriptChoreTest, PlayingBindsRolesAndTheControllerKnowsItsChore)
{
    // The priority 7.9 is cut to 7. The names after it are read in pairs, role then agent: B is
    // played by G, and the single 'A' left over forms no pair.
    Run("c = ChorePlay('wave', 7.9, 'B', 'G', 'A')");
    PlaybackController* controller = PlaybackController::GetFirst();
    // Not every controller need belong to a chore; ChoreInst::Of gives null for the others, so the
    // loop walks on to the first one that does.
    while (controller != nullptr && ChoreInst::Of(controller) == nullptr)
        controller = PlaybackController::GetNext(controller);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->mPriority, 7);
    EXPECT_TRUE(controller->IsActive());
    EXPECT_EQ(controller->mFlags & ePlaybackLooping, 0u);
    EXPECT_NE(controller->mFlags & ePlaybackEndPause, 0u) << "the chore's flag 8";
    ChoreInst* inst = ChoreInst::Of(controller);
    EXPECT_NE(inst->FindAgentInstByName("G"), nullptr) << "B plays on G";
    EXPECT_NE(inst->FindAgentInstByName("A"), nullptr) << "the unpaired name is ignored";
    EXPECT_EQ(Eval("ResourceGetName(ControllerGetChore(c))"), "wave.chore");
    EXPECT_EQ(Eval("ChorePlay('missing')"), "nil");
    // The waiting form returns no values for a missing chore, where ChorePlay returns a nil. It
    // also returns at once, with nothing to wait for.
    EXPECT_EQ(Eval("select('#', ChorePlayAndWait('missing'))"), "0");

    // A global remap applies to plays without pairs of their own; one pair
    // replaces it whole, an odd call clears it.
    Run("ChoreSetAgentRemap('A', 'G')");
    EXPECT_EQ(Chore::GetAgentRemap().size(), 1u);
    Run("c2 = ChorePlay('wave')");
    // Three names hold one full pair and one left over. Unlike in ChorePlay, the odd count clears
    // the whole remap instead of dropping just the last name.
    Run("ChoreSetAgentRemap('A', 'G', 'B')");
    EXPECT_TRUE(Chore::GetAgentRemap().empty());
}

TEST_F(ScriptChoreTest, APlayingChoreKeepsItsAnimatedValues)
{
    Run("c = ChorePlay('wave')");
    {
        // The capture is limited to this block, so it holds only the messages of the refused
        // removal.
        ConsoleCaptureBase console;
        Run("ChoreResourceRemoveAnimatedValue('wave', 3, 'contribution')");
        EXPECT_EQ(mpChore->GetResource(3)->mControlAnimation.mValues.GetSize(), 1);
        EXPECT_TRUE(console.Has("ChoreResourceRemoveAnimatedValue: \"wave.chore\" is playing"));
    }
    // The chore stops counting as playing once its controller is killed, released by the script
    // and deleted; the same removal then goes through.
    Run("ControllerKill(c) c = nil");
    PlaybackController::DeleteUnreferenced();
    Run("ChoreResourceRemoveAnimatedValue('wave', 3, 'contribution')");
    EXPECT_EQ(mpChore->GetResource(3)->mControlAnimation.mValues.GetSize(), 0) << "once nothing plays it";
}

TEST_F(ScriptChoreTest, RolesLengthAndAttachmentsAreReadAndChanged)
{
    // The returned table counts from 0, not from 1 as Lua lists do. The tostring is needed because
    // joining a nil to a string is a Lua error.
    EXPECT_EQ(Eval("(function() local t = ChoreGetAgents('wave') return t[0] .. t[1] .. tostring(t[2]) end)()"),
              "ABnil");
    EXPECT_EQ(Eval("ChoreGetLength('wave')"), "2");
    // A length of 0 asks for the chore to be fitted to its tracks: the blocks all end at 1.5, so
    // that becomes the length.
    EXPECT_EQ(Eval("ChoreSetLength('wave', 0)"), "true");
    EXPECT_EQ(mpChore->mLength, 1.5f) << "the last block's end";
    EXPECT_EQ(Eval("ChoreSetLength('missing', 3)"), "false");
    EXPECT_EQ(Eval("ChoreGetLength('missing')"), "0");

    // The lower-case 'a' finds role A, so role names are matched without regard to case.
    Run("ChoreSetAttachmentAgent('wave', 'a', 'G', 'hand')");
    // This is a reference into the role, so each script call below shows through it without
    // another lookup. It must not be used after a role is removed.
    const ChoreAgent::Attachment& attachment = mpChore->GetAgent(0)->mAttachment;
    EXPECT_TRUE(attachment.mbDoAttach);
    EXPECT_EQ(attachment.mAttachTo, "G");
    EXPECT_EQ(attachment.mAttachToNode, "hand");
    Run("ChoreSetAttachmentPosition('wave', 'A', 1, 2, 3)");
    EXPECT_EQ(attachment.mAttachPos, Vector3(1, 2, 3));
    // Angles are in degrees. A turn of 90 about y has y = sin(45) and w = cos(45), both the square
    // root of 0.5.
    Run("ChoreSetAttachmentRotation('wave', 'A', 0, 90, 0)");
    EXPECT_NEAR(attachment.mAttachQuat.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(attachment.mAttachQuat.w, std::sqrt(0.5f), 1e-5f);
    // The quaternion is normalised when stored: (0, 0, 2, 0) has length 2 and becomes (0, 0, 1,
    // 0).
    Run("ChoreSetAttachmentQuaternion('wave', 'A', 0, 0, 2, 0)");
    EXPECT_EQ(attachment.mAttachQuat, Quaternion(0, 0, 1, 0));
    Run("ChoreSetAttachmentPreserveWorldPos('wave', 'A', false) ChoreSetAttachmentLeaveAttached('wave', 'A', true)");
    EXPECT_FALSE(attachment.mbAttachPreserveWorldPos);
    EXPECT_TRUE(attachment.mbLeaveAttachedWhenComplete);
    // An empty agent name switches the attachment off.
    Run("ChoreSetAttachmentAgent('wave', 'A', '', '')");
    EXPECT_FALSE(attachment.mbDoAttach);

    Run("ChoreResourceRemoveAnimatedValue('wave', 3, 'contribution')");
    EXPECT_EQ(mpChore->GetResource(3)->mControlAnimation.mValues.GetSize(), 0);
    // Only tracks 0 to 3 exist; a number past the end is ignored without a script error.
    Run("ChoreResourceRemoveAnimatedValue('wave', 9, 'contribution')");
    // A number no int holds names no track, not the first one.
    auto* first = new KeyframedValue<float>();
    first->mName = Symbol("contribution");
    mpChore->GetResource(0)->mControlAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(first));
    // Track 0 was given a value of the same name, so if 1e30 were turned into 0 the value would
    // disappear and the count would drop.
    Run("ChoreResourceRemoveAnimatedValue('wave', 1e30, 'contribution')");
    EXPECT_EQ(mpChore->GetResource(0)->mControlAnimation.mValues.GetSize(), 1);

    // One voice track of the role stays on; the upper-case one is not a voice.
    Run("ChoreAgentEnableRandomSFX('wave', a)");
    // Which of the two voices stays on is random, so the test counts the enabled ones instead of
    // naming one.
    const int enabled = int(mpChore->GetResource(0)->mbEnabled) + int(mpChore->GetResource(1)->mbEnabled);
    EXPECT_EQ(enabled, 1);
    EXPECT_TRUE(mpChore->GetResource(2)->mbEnabled);

    EXPECT_EQ(Eval("ChoreRemoveAgent('wave', 'b')"), "true");
    EXPECT_EQ(Eval("ChoreRemoveAgent('wave', 'b')"), "false");
    EXPECT_EQ(mpChore->GetNumResources(), 4) << "its tracks stay";
}

// A role's look-at values in its rotation mixer solve within the forced
// constraint until -1 releases it; another value name changes nothing.
TEST_F(ScriptChoreTest, ALookAtConstraintIsForcedAndReleasedOnTheRolesMixer)
{
    Run("c = ChorePlay('wave')");
    Agent* agent = Agent::FindAgent(Symbol("A"));
    ASSERT_NE(agent, nullptr);
    PlaybackController* controller = PlaybackController::GetFirst();
    while (controller != nullptr && ChoreInst::Of(controller) == nullptr)
        controller = PlaybackController::GetNext(controller);
    ASSERT_NE(controller, nullptr);
    // The role is found through the agent that plays it; the mixer below has to be added to this
    // instance, where the script function looks.
    ChoreAgentInst* role = ChoreInst::Of(controller)->FindAgentInst(agent);
    ASSERT_NE(role, nullptr);

    Procedural_LookAt look;
    look.GetValue()->mName = Symbol("head");
    // The mixer belongs to the role once it is wrapped in a Ptr, while the look-at object lives on
    // this function's stack. Both carry the name "head", by which the script call selects them.
    auto* mixer = new AnimationMixer<Transform>();
    mixer->mName = Symbol("head");
    role->mValues.Add(Ptr<AnimationValueInterfaceBase>(mixer));
    mixer->AddValue(controller, look.GetValue(), 1.0f);

    struct Step {
        const char* mCall;
        int32_t mExpected;
    };
    // The steps build on one another. The first stores 2, cut from 2.7; the next three ask for 0
    // with a wrong value name, a wrong chore and no agent, so a wrongly accepted call would show
    // as 0; the last releases the constraint.
    const Step steps[] = {
        {"ChoreForceLookAtConstraint(a, 'wave.chore', 'head', 2.7)", 2},
        {"ChoreForceLookAtConstraint(a, 'wave.chore', 'tail', 0)", 2},
        {"ChoreForceLookAtConstraint(a, 'other.chore', 'head', 0)", 2},
        {"ChoreForceLookAtConstraint(nil, 'wave.chore', 'head', 0)", 2},
        {"ChoreForceLookAtConstraint(a, 'wave.chore', 'head', -1)", -1},
    };
    for (const Step& step : steps) {
        Run(step.mCall);
        EXPECT_EQ(look.mForcedConstraint, step.mExpected) << step.mCall;
    }
    // The controller's values are taken out of the mixer before the function ends, because the
    // mixer may outlive the look-at object that it refers to.
    mixer->RemovePlaybackController(controller);
}

} // namespace
