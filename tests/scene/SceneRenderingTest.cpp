// Scene rendering without a device: the lists a frame fills for its
// features, the passes an after-effect scene asks for at each effect level,
// the camera continuity behind the motion-blur hold, and a frame with no
// visible scene.
#include "CameraTestSupport.h"

#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderObjectInterface.h"
#include "render/RenderPassTree.h"
#include "render/SceneRenderState.h"
#include "render/Z4EffectTypes.h"
#include "scene/SceneRendering.h"

#include <cmath>

namespace {

constexpr float kPiF = 3.14159265f;

// The current technique and outline mode of a quality level, every
// technique passing its test.
void SetQuality(int32_t level)
{
    // The probe has to be installed before the level is set, as it decides which techniques count
    // as usable when the level picks one. It is removed again straight away, so no test runs with
    // it in place.
    Z4EffectTypes::SetTechniqueProbe([](int32_t) { return true; });
    Z4EffectTypes::SetQualityLevel(level);
    Z4EffectTypes::SetTechniqueProbe(nullptr);
}

class SceneRenderingTest : public CameraTest::Fixture {
protected:
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        ASSERT_TRUE(CreatePassDefinitions());
        ResetSceneRenderingForTests();
        SetQuality(9);
        mSavedEngine = RenderEngine::Get();
        // The callback reads a static variable each time it is called, so a test can change the
        // time step between two steadiness checks. SetUp puts the variable back to a thirtieth of
        // a second.
        RenderEngine::Get().mpGetFrameTime = [] { return sFrameTime; };
        sFrameTime = 1.0f / 30.0f;
        mScene->mbAfterEffectEnabled = true;
    }
    void TearDown() override
    {
        // Besides the pass definitions, the tests change process-wide switches: quality level,
        // after effects, antialiasing, dim selection, feature bits and frame parameters. Each is
        // returned to its starting value here, so the order of the tests does not matter.
        DestroyPassDefinitions();
        ResetSceneRenderingForTests();
        SetQuality(9);
        RenderEngine::Get() = mSavedEngine;
        RenderDevice::mbAfterEffectsEnabled = true;
        RenderDevice::mbFXAntiAliasing = false;
        SetDimSelectionAmount(0.0f);
        ClearFrameFeatures();
        SceneFrameParams::Get() = SceneFrameParams();
        CameraTest::Fixture::TearDown();
    }

    // The roots of the trees the queued requests make, in request order.
    static std::vector<int32_t> Requested()
    {
        // The ids are copied out before the trees are cleared. Building and clearing on each call
        // means that a later call reports just the requests queued since, so the tests pair each
        // feature update with one call whenever they compare the list.
        std::vector<int32_t> ids;
        BuildPassTrees();
        for (int32_t i = 0; i < GetMainPassTreeCount(); ++i)
            ids.push_back(GetMainPassTree(i)->mpDefinition->mId);
        ClearPassTrees();
        return ids;
    }

    Agent* PushCamera(const char* name)
    {
        Agent* agent = MakeCameraAgent(name);
        mScene->PushCamera(CameraOf(agent));
        return agent;
    }

    RenderEngine mSavedEngine;
    static inline float sFrameTime = 0.0f;
};

// BuildPassFlags gets everything it depends on as arguments, so this test needs neither the
// fixture nor a scene.
TEST(ScenePassFlagsTest, ListsFilledForEachFeatureCombination)
{
    const uint32_t kBase = 0x4209; // lists 0, 3, 9, 14
    struct Case {
        const char* mName;
        uint32_t mFeatures;
        bool mbFullShadows, mbShadowsRendered, mbCartoon;
        int32_t mOutlineMode;
        // Bit n stands for list n. The glow row's 0x30100 is bits 8, 16 and 17, and the cartoon
        // row's 0x7E00000 is bits 21 to 26. With cartoon on and outline mode 3, bit 24 alone
        // remains of those, and an outline mode without cartoon adds nothing.
        uint32_t mFlags;
    } const kCases[] = {
        {"nothing", 0, false, false, false, 0, kBase},
        {"full shadows", 0, true, false, false, 0, kBase | 0x2},
        {"shadows rendered", 0, true, true, false, 0, kBase | 0x2 | 0x4 | 0x9800},
        {"motion blur", eFrameFeatureMotionBlur, true, false, false, 0, kBase | 0x2 | 0x30},
        {"motion blur, lower level", eFrameFeatureMotionBlur, false, false, false, 0, kBase},
        {"glow", eFrameFeatureGlow, true, false, false, 0, kBase | 0x2 | 0x30100},
        // Dim selection takes list 18 instead of the glow lists.
        {"dim and glow", eFrameFeatureDimSelection | eFrameFeatureGlow, true, false, false, 0, kBase | 0x2 | 0x40000},
        {"dim, lower level", eFrameFeatureDimSelection, false, false, false, 0, kBase},
        {"2D shadow", eFrameFeature2DShadow, true, false, false, 0, kBase | 0x2 | 0x80000},
        {"sorted alpha at any level", eFrameFeatureSortedAlpha, false, false, false, 0, kBase | 0xC0},
        {"cartoon", 0, false, false, true, 0, kBase | 0x7E00000},
        {"cartoon without outlines", 0, false, false, true, 3, kBase | 0x1000000},
        {"outline mode without cartoon", 0, false, false, false, 2, kBase},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(BuildPassFlags(c.mFeatures, c.mbFullShadows, c.mbShadowsRendered, c.mbCartoon, c.mOutlineMode),
                  c.mFlags);
    }
}

TEST_F(SceneRenderingTest, AnAfterEffectSceneWithoutCameraAsksOnlyForCameraFreePasses)
{
    mScene->mbSortedAlphaEnabled = true;
    mScene->mb2DShadowEnabled = true;
    SceneFrameParams::Get().mbFXCartoonEnabled = true;
    // The nines are marker values. Finding 0, 0, 1, 1 at the end shows that the update itself
    // wrote neutral parameters for a scene with no camera, rather than leaving old ones in place.
    SetDepthOfFieldParams(9.0f, 9.0f, 9.0f, 9.0f);
    UpdateFrameFeatures(*mScene);
    // The cartoon flag has no bit among these features, yet it adds the two outline passes at the
    // end of the requests below. Checking the feature bits alone would miss them.
    EXPECT_EQ(GetFrameFeatures(), uint32_t(eFrameFeatureSortedAlpha | eFrameFeature2DShadow | eFrameFeatureGlow));
    EXPECT_EQ(Requested(), (std::vector<int32_t>{eEffectFX_SortedAlpha, eEffectFX_2DShadowFinal, eEffectFX_Glow,
                                                 eEffectFX_Outline, eEffectFX_FinalOutline}));
    const float* dof = GetDepthOfFieldParams();
    EXPECT_EQ(std::vector<float>(dof, dof + 4), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST_F(SceneRenderingTest, TheCamerasEffectsAreAskedForAtTheirLevels)
{
    Agent* agent = PushCamera("cam");
    SetKey(agent, "Depth Of Field Enabled", true);
    SetKey(agent, "Depth Of Field - Near", 2.0f);
    SetKey(agent, "Depth Of Field - Far", 40.0f);
    SetKey(agent, "FX Levels Enabled", true);
    SetKey(agent, "FX Radial Blur Enabled", true);
    SetKey(agent, "FX Motion Blur Enabled", true);
    SetKey(agent, "FX Color Enabled", true);

    // Full level: dim selection shuts glow out; the colour tint waits for
    // the lowest level.
    SetDimSelectionAmount(0.5f);
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(GetFrameFeatures(), uint32_t(eFrameFeatureDimSelection | eFrameFeatureDepthOfField |
                                           eFrameFeatureLevels | eFrameFeatureRadialBlur | eFrameFeatureMotionBlur));
    EXPECT_EQ(Requested(), (std::vector<int32_t>{eEffectFX_DimSelection, eEffectFX_DepthOfField, eEffectFX_Levels,
                                                 eEffectFX_RadialBlur, eEffectFX_MotionBlur}));
    float farDistance = 0, nearDistance = 0, farRamp = 0, nearRamp = 0;
    CameraOf(agent)->GetDepthOfField(farDistance, nearDistance, farRamp, nearRamp);
    const float* dof = GetDepthOfFieldParams();
    EXPECT_EQ(std::vector<float>(dof, dof + 4), (std::vector<float>{farDistance, nearDistance, farRamp, nearRamp}));
    // The comparison above would still pass if the camera and the update swapped near and far in
    // the same way. These fixed numbers pin the order down: far comes first, then near.
    EXPECT_EQ(dof[0], 40.0f);
    EXPECT_EQ(dof[1], 2.0f);

    // A middle level keeps only the levels.
    SetQuality(5);
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(Requested(), std::vector<int32_t>{eEffectFX_Levels});

    // The lowest level: the tint alone, from the camera or the scene.
    SetQuality(2);
    // The rest of the test is about the lowest technique, so it stops here if level 2 should ever
    // map to another one.
    ASSERT_EQ(Z4EffectTypes::GetCurrentTechnique(), eTechniqueLow);
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(GetFrameFeatures(), uint32_t(eFrameFeatureColorTint));
    EXPECT_EQ(Requested(), std::vector<int32_t>{eEffectFX_Color});
    // The two sources of the tint are tried apart: first neither is on and nothing is requested,
    // then the scene's own flag is enough with the camera's key still off.
    SetKey(agent, "FX Color Enabled", false);
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(Requested(), std::vector<int32_t>{});
    mScene->mFXColorActive = true;
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(Requested(), std::vector<int32_t>{eEffectFX_Color});
}

TEST_F(SceneRenderingTest, SwitchesThatTurnFullLevelEffectsOff)
{
    mScene->mb2DShadowEnabled = true;
    SetDimSelectionAmount(0.5f);
    // The 2D shadow and the dim selection are both asked for, so the empty result shows that the
    // global switch overrides the scene's settings.
    RenderDevice::mbAfterEffectsEnabled = false;
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(GetFrameFeatures(), 0u);
    EXPECT_EQ(Requested(), std::vector<int32_t>{});

    RenderDevice::mbAfterEffectsEnabled = true;
    // Dim selection shuts glow out, so it has to return to zero before glow can appear in the next
    // list.
    SetDimSelectionAmount(0.0f);
    mScene->mb2DShadowEnabled = false;
    RenderDevice::mbFXAntiAliasing = true;
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(Requested(), (std::vector<int32_t>{eEffectFX_Glow, eEffectFX_Antialias}));
    // Outlines need a level above the lowest and a mode that draws them.
    SceneFrameParams::Get().mbFXCartoonEnabled = true;
    // Glow and antialiasing are still switched on from the step before, and they vanish at this
    // level along with the outlines.
    SetQuality(2);
    UpdateFrameFeatures(*mScene);
    EXPECT_EQ(Requested(), std::vector<int32_t>{});
}

TEST_F(SceneRenderingTest, MovementBeyondTheThresholdHoldsMotionBlurOffForTenFrames)
{
    Agent* agent = PushCamera("cam");
    SetKey(agent, "FX Motion Blur Enabled", true);
    SetKey(agent, "FX Motion Blur Movement Threshold Enabled", true);
    SetKey(agent, "FX Motion Blur Movement Threshold", 1.0f);
    Node* node = agent->mpNode.Get();

    // A new camera is never steady; its place is recorded from its second
    // frame on, compared with what was recorded before (nothing here).
    RenderScenes();
    EXPECT_EQ(GetMotionBlurHoldCounter(), 10);
    RenderScenes();
    EXPECT_EQ(GetMotionBlurHoldCounter(), 10);
    for (int frame = 1; frame <= 10; ++frame) {
        // Each step of 0.5 is below the threshold of 1, although the camera travels 5 in total, so
        // movement is measured from frame to frame. The hold falls by one per steady frame, and
        // motion blur returns in the same frame in which it reaches 0, the tenth.
        node->SetWorldPosition(Vector3(0.5f * float(frame), 0.0f, 0.0f));
        RenderScenes();
        EXPECT_EQ(GetMotionBlurHoldCounter(), 10 - frame);
        EXPECT_EQ(HasFrameFeature(eFrameFeatureMotionBlur), frame == 10) << frame;
    }

    node->SetWorldPosition(Vector3(7.0f, 0.0f, 0.0f)); // 2 beyond the last place
    RenderScenes();
    EXPECT_EQ(GetMotionBlurHoldCounter(), 10);
    EXPECT_FALSE(HasFrameFeature(eFrameFeatureMotionBlur));
}

TEST_F(SceneRenderingTest, TurnsBeyondTheRotationThresholdBreakSteadiness)
{
    Agent* agent = PushCamera("cam");
    SetKey(agent, "FX Motion Blur Rotation Threshold Enabled", true);
    Node* node = agent->mpNode.Get();
    // The first call meets the camera and the second records its pose, so the cases start from a
    // known record. Both results are ignored.
    IsCameraSteady();
    IsCameraSteady();
    struct Case {
        float mThreshold;
        float mTurnDegrees;
        bool mbSteady;
    } const kCases[] = {
        // 270 is clamped to 180 (k = 2): only a turn past 90 degrees breaks.
        {270.0f, 60.0f, true},
        {270.0f, 89.0f, true},
        {270.0f, 120.0f, false},
        {-30.0f, 20.0f, true},  // |1 - cos 20| < 1 - cos 30, at 30 frames a second
        {30.0f, 40.0f, false},
        {1.0f, 2.0f, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mThreshold << " " << c.mTurnDegrees);
        SetKey(agent, "FX Motion Blur Rotation Threshold", c.mThreshold);
        // Turning back to the start is itself a turn and may count as unsteady, so one call
        // absorbs it. The next must report steady, which proves that the result after the new turn
        // comes from that turn alone.
        node->SetWorldRotation(Quaternion());
        IsCameraSteady();
        EXPECT_TRUE(IsCameraSteady()) << "not turned";
        Quaternion turned;
        turned.SetEuler(0.0f, c.mTurnDegrees * kPiF / 180.0f, 0.0f);
        node->SetWorldRotation(turned);
        EXPECT_EQ(IsCameraSteady(), c.mbSteady);
    }
    // The turn is measured per frame: half the time step doubles it.
    SetKey(agent, "FX Motion Blur Rotation Threshold", 30.0f);
    node->SetWorldRotation(Quaternion());
    IsCameraSteady();
    Quaternion turned;
    turned.SetEuler(0.0f, 25.0f * kPiF / 180.0f, 0.0f);
    node->SetWorldRotation(turned);
    // The step is shortened after the unturned pose was recorded, so it affects just the final
    // check. A turn of 25 degrees is smaller than the 30-degree threshold as an angle, and still
    // breaks steadiness at this step.
    sFrameTime = 1.0f / 60.0f;
    EXPECT_FALSE(IsCameraSteady());
}

TEST_F(SceneRenderingTest, ACameraChangeOrADelayRequestIsNotSteady)
{
    Agent* first = PushCamera("first");
    EXPECT_FALSE(IsCameraSteady()) << "first sight";
    EXPECT_FALSE(IsCameraSteady()) << "turned from the empty record";
    EXPECT_TRUE(IsCameraSteady());
    Agent* second = PushCamera("second");
    // The second camera needs one unsteady call where the first needed two. By now a pose is on
    // record, left by a camera made with the same defaults, so the next call finds no turn.
    EXPECT_FALSE(IsCameraSteady());
    EXPECT_TRUE(IsCameraSteady());

    SetKey(second, "FX Delay Motion Blur", true);
    EXPECT_FALSE(IsCameraSteady());
    // The request is cleared by the steadiness check that honours it, and pending property updates
    // are run before the camera is asked again. One request therefore costs one unsteady frame.
    PropertySet::UpdateAll();
    EXPECT_FALSE(CameraOf(second)->IsFXDelayMotionBlur()) << "the request is used up";
    EXPECT_TRUE(IsCameraSteady());
    (void)first;
}

TEST_F(SceneRenderingTest, AFrameWithoutAVisibleSceneAsksForNothing)
{
    Agent* agent = PushCamera("cam");
    SetKey(agent, "FX Motion Blur Enabled", true);
    // Two calls get past the first sight and the empty record, so that the third can be steady.
    // Without that starting point, the unsteady result at the end would prove nothing about the
    // camera being forgotten.
    IsCameraSteady();
    IsCameraSteady();
    EXPECT_TRUE(IsCameraSteady());
    mScene->SetHidden(true);
    EXPECT_TRUE(RenderScenes());
    EXPECT_EQ(GetMotionBlurHoldCounter(), 10);
    // The camera asks for motion blur, so a scene that was still being considered could leave a
    // request in the queue or a tree behind.
    EXPECT_TRUE(IsMainPassQueueEmpty());
    EXPECT_EQ(GetMainPassTreeCount(), 0);
    // The last camera was forgotten: seeing it again is a change.
    mScene->SetHidden(false);
    EXPECT_FALSE(IsCameraSteady());
}

} // namespace
