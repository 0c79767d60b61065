// The screen-space parameter interface: what it copies and clamps from the
// values a scene publishes, the render-target slots it binds, the variance
// it raises, and what it uploads into an effect, seen through an effect that
// records its setters.
#include "ParameterRecordingEffect.h"
#include "RenderDeviceSupport.h"

#include "render/RenderObjectInterface.h"
#include "render/RenderTargetCache.h"
#include "render/Z4EffectAEScreenSpaceInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4RenderTarget.h"


using namespace RenderTest;

namespace {

// Each test starts from default frame settings, a 320 by 180 window and an initialized device.
// SceneFrameParams, Z4ScreenSpaceFrame, the quality level and the target cache are reached through
// static accessors and outlive a test, so whatever a test writes there has to be undone before the
// next one runs.
class Z4EffectAEScreenSpaceInterfaceTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the state block layouts and the defaults, and the
        // device last, because it is initialized for the window size chosen here.
        DeviceFixture::SetUp();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        SceneFrameParams::Get() = SceneFrameParams();
        Z4ScreenSpaceFrame::Get() = Z4ScreenSpaceFrame();
        // Read before any test body calls SetQualityLevel, so TearDown can put back the level that
        // was in force.
        mSavedQuality = Z4EffectTypes::GetQualityLevel();
        // The slot test expects texel deltas of 1/320 and 1/180, so this size and those
        // expectations have to change together.
        SetWindowed(320, 180);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }
    void TearDown() override
    {
        Z4EffectTypes::SetQualityLevel(mSavedQuality);
        SceneFrameParams::Get() = SceneFrameParams();
        Z4ScreenSpaceFrame::Get() = Z4ScreenSpaceFrame();
        // The cached targets are let go before the base fixture's own teardown runs.
        RenderTargetCache::Get().Release();
        DeviceFixture::TearDown();
    }

    // The 9 is only a starting value; SetUp overwrites it with the current level.
    int32_t mSavedQuality = 9;
};

// Values go in through the shared frame settings and are read back from the interface's own
// fields, so this covers the copy and its clamps without an effect.
TEST_F(Z4EffectAEScreenSpaceInterfaceTest, LevelsAreClampedAndWhiteKeptAboveBlack)
{
    // One row holds the raw settings and then what must come out of them; the saturations are
    // ordered R, G, B, RGB.
    struct Case {
        float mBlack, mWhite, mIntensity;
        float mSaturation[4];
        float mExpectedBlack, mExpectedWhite, mExpectedIntensity;
        float mExpectedSaturation[4];
    };
    // The last row fixes the order of the steps. Black 2 is clamped to 1, white 2 is clamped to 1
    // as well, and only then is white lifted to black + 0.1 = 1.1. White may therefore end above
    // 1, and the gap is measured from the clamped black, not from the raw 2. Intensity is held to
    // 0.1 to 10, saturation to 0 to 1.
    const Case kCases[] = {
        // Inside the ranges: kept.
        {0.1f, 0.8f, 2.0f, {0.5f, 0.25f, 1.0f, 0.0f}, 0.1f, 0.8f, 2.0f, {0.5f, 0.25f, 1.0f, 0.0f}},
        // White too close above black, then below it: black + 0.1.
        {0.95f, 0.9f, 1.0f, {1, 1, 1, 1}, 0.95f, 1.05f, 1.0f, {1, 1, 1, 1}},
        {0.5f, 0.55f, 1.0f, {1, 1, 1, 1}, 0.5f, 0.6f, 1.0f, {1, 1, 1, 1}},
        // Out of range on both sides.
        {-1.0f, 3.0f, 0.0f, {-0.5f, 1.5f, 0.3f, 2.0f}, 0.0f, 1.0f, 0.1f, {0.0f, 1.0f, 0.3f, 1.0f}},
        {2.0f, 2.0f, 50.0f, {1, 1, 1, 1}, 1.0f, 1.1f, 10.0f, {1, 1, 1, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mBlack << " " << c.mWhite << " " << c.mIntensity);
        SceneFrameParams& params = SceneFrameParams::Get();
        params.mFXLevelsBlack = c.mBlack;
        params.mFXLevelsWhite = c.mWhite;
        params.mFXLevelsIntensity = c.mIntensity;
        params.mFXLevelsSaturationR = c.mSaturation[0];
        params.mFXLevelsSaturationG = c.mSaturation[1];
        params.mFXLevelsSaturationB = c.mSaturation[2];
        params.mFXLevelsSaturationRGB = c.mSaturation[3];
        // A new interface for each row, so no result can be left over from the row before.
        Z4EffectAEScreenSpaceInterface screenSpace;
        screenSpace.SetFromRenderSettings();
        EXPECT_FLOAT_EQ(screenSpace.mLevelsBlack, c.mExpectedBlack);
        EXPECT_FLOAT_EQ(screenSpace.mLevelsWhite, c.mExpectedWhite);
        EXPECT_FLOAT_EQ(screenSpace.mLevelsIntensity, c.mExpectedIntensity);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(screenSpace.mLevelsSaturation[i], c.mExpectedSaturation[i]) << i;
    }
}

// Follows the settings all the way: into the frame globals, through SetFromRenderSettings, then
// through Apply into the recorder's maps, which are keyed by parameter id.
TEST_F(Z4EffectAEScreenSpaceInterfaceTest, ApplyUploadsTheSettingsByParameter)
{
    // The expected floats all differ from one another, so two settings sent to each other's
    // parameter would show up as wrong values.
    SceneFrameParams& params = SceneFrameParams::Get();
    params.mDimSelectionIntensity = 0.4f;
    params.m2DShadowBackgroundIntensity = 0.25f;
    params.m2DShadowContourIntensity = 0.75f;
    // The alpha of 1 here must not reach the effect: the opacity of 0.6 takes its place. The
    // radial blur tint below keeps its own alpha of 0.5.
    params.mFXColor = Color(1.0f, 0.5f, 0.25f, 1.0f);
    params.mFXColorOpacity = 0.6f;
    params.mFXLevelsBlack = 0.2f;
    params.mFXLevelsWhite = 0.9f;
    params.mFXLevelsIntensity = 1.5f;
    params.mFXRadialBlurIntensity = 0.3f;
    params.mFXRadialBlurInnerRadius = 0.1f;
    params.mFXRadialBlurOuterRadius = 0.8f;
    params.mFXRadialBlurTint = Color(0.0f, 1.0f, 0.0f, 0.5f);
    params.mFXRadialBlurTintIntensity = 0.7f;
    params.mFXRadialBlurScale = 0.45f;
    params.mFXMotionBlurAmount = 0.35f;
    // The four entries are told apart by position alone: far, near, far ramp, near ramp.
    Z4ScreenSpaceFrame::Get().mDepthOfField[0] = 40.0f;
    Z4ScreenSpaceFrame::Get().mDepthOfField[1] = 2.0f;
    Z4ScreenSpaceFrame::Get().mDepthOfField[2] = 0.0f; // raised to 1e-6
    Z4ScreenSpaceFrame::Get().mDepthOfField[3] = 3.0f;
    // A frame of 0.025 s is 0.025 * 60 = 1.5 frames at 60 per second, so the motion blur scale
    // expected below is 1 / 1.5, about 0.667.
    RenderEngine::Get().mpGetFrameTime = [] { return 0.025f; };

    Z4EffectAEScreenSpaceInterface screenSpace;
    screenSpace.SetFromRenderSettings();
    ParameterRecordingEffect effect;
    screenSpace.Apply(effect, AllParameters(), nullptr);

    const std::map<int32_t, float> kFloats = {
        {eParamDimSelectionIntensity, 0.4f},
        {eParamBackgroundStrenght, 0.25f},
        {eParamContourStrenght, 0.75f},
        {eParamLevelsWhite, 0.9f},
        {eParamLevelsBlack, 0.2f},
        {eParamLevelsIntensity, 1.5f},
        {eParamDepthOfFieldFar, 40.0f},
        {eParamDepthOfFieldNear, 2.0f},
        {eParamDepthOfFieldFarRamp, 1e-6f},
        {eParamDepthOfFieldNearRamp, 3.0f},
        {eParamRadialBlurIntensity, 0.3f},
        {eParamRadialBlurInRadius, 0.1f},
        {eParamRadialBlurOutRadius, 0.8f},
        {eParamRadialBlurTintIntensity, 0.7f},
        {eParamRadialBlurScale, 0.45f},
        {eParamMotionBlurScale, 1.0f / (0.025f * 60.0f)},
        {eParamMotionBlurIntensity, 0.35f},
    };
    for (const auto& [id, value] : kFloats) {
        // Presence is checked before indexing, because operator[] on a map would insert a 0 for a
        // missing id and hide that it was never set.
        ASSERT_TRUE(effect.mFloats.count(id)) << Z4EffectParameterTable::GetName(id);
        EXPECT_FLOAT_EQ(effect.mFloats[id], value) << Z4EffectParameterTable::GetName(id);
    }
    // The tint goes as one colour with the opacity as alpha.
    ASSERT_TRUE(effect.mVectors.count(eParamFXColorPlaneColor));
    EXPECT_EQ(effect.mVectors[eParamFXColorPlaneColor], Vector4(1.0f, 0.5f, 0.25f, 0.6f));
    EXPECT_EQ(effect.mVectors[eParamRadialBlurTint], Vector4(0.0f, 1.0f, 0.0f, 0.5f));
    // The saturations are kept but have no parameter to go to.
    for (int32_t id = eParamLevelsSatR; id <= eParamLevelsSatRGB; ++id)
        EXPECT_FALSE(effect.mFloats.count(id) || effect.mVectors.count(id)) << id;
    EXPECT_FALSE(effect.mTextures.count(eParamMLAALookup)) << "no lookup bound yet";
    // The getter is swapped after SetFromRenderSettings and the same interface is applied again,
    // so the lookup texture has to be asked for during Apply.
    Z4EffectAEScreenSpaceInterface::spGetMLAALookupTexture = [] { return RenderDevice::mpBlackTexture; };
    ParameterRecordingEffect withLookup;
    screenSpace.Apply(withLookup, AllParameters(), nullptr);
    // The getter is a static pointer, so it is put back at once, before the check, to keep later
    // tests on the real lookup.
    Z4EffectAEScreenSpaceInterface::spGetMLAALookupTexture = &RenderDevice::GetMLAALookupTexture;
    EXPECT_EQ(withLookup.mTextures[eParamMLAALookup], RenderDevice::mpBlackTexture);
    // No dynamic light map slot: the static white texture stands in.
    ASSERT_NE(RenderDevice::mpWhiteTexture, nullptr);
    EXPECT_EQ(effect.mTextures[eParamDynamicLightMap], RenderDevice::mpWhiteTexture);

    // An effect that uses none of them gets only the five that always go.
    ParameterRecordingEffect bare;
    // The same settings with an empty parameter set: what still arrives is sent without asking
    // whether the effect uses it. The exact count fails if a further float starts to skip that
    // question.
    screenSpace.Apply(bare, Z4EffectParameterSet(), nullptr);
    EXPECT_EQ(bare.mFloats.size(), 5u);
    EXPECT_TRUE(bare.mFloats.count(eParamDeltaV));
    EXPECT_TRUE(bare.mVectors.empty());
    EXPECT_TRUE(bare.mTextures.empty());
}

// Targets are created in the cache for chosen slots only, so both the bound and the unbound case
// can be seen.
TEST_F(Z4EffectAEScreenSpaceInterfaceTest, SlotsBindTheirTargetsAndOutlineSlotsOnlyWithToonOutlines)
{
    RenderTargetCache& cache = RenderTargetCache::Get();
    Z4RenderTarget* blur = cache.GetTarget(1);
    Z4RenderTarget* glow = cache.GetTarget(6);
    Z4RenderTarget* depth = cache.GetTarget(21);
    Z4RenderTarget* light = cache.GetTarget(26);
    ASSERT_TRUE(blur != nullptr && glow != nullptr && depth != nullptr && light != nullptr);
    ASSERT_NE(cache.GetTarget(0), nullptr);
    // Slot 0 is created just above, before this call; the deltas checked at the end of the loop
    // are those of the 320 by 180 window.
    cache.SetTexelSize(0);

    // Outlines need both the scene's cartoon flag and a quality level whose outline mode is not
    // off.
    struct Case {
        bool mbCartoon;
        int32_t mQuality; // 9: outline mode 0, 2: outline mode 3 (off)
        bool mbOutlines;
    };
    // The first row meets both conditions, and each of the others takes away exactly one.
    const Case kCases[] = {{true, 9, true}, {false, 9, false}, {true, 2, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mbCartoon << " " << c.mQuality);
        // Quality and scene flags are set before SetFromRenderSettings, which is where the
        // interface picks up the frame's values.
        Z4EffectTypes::SetQualityLevel(c.mQuality);
        SceneFrameParams::Get().mbFXCartoonEnabled = c.mbCartoon;
        SceneFrameParams::Get().mCartoonNearZ = 0.5f;
        Z4EffectAEScreenSpaceInterface screenSpace;
        screenSpace.SetFromRenderSettings();
        ParameterRecordingEffect effect;
        screenSpace.Apply(effect, AllParameters(), nullptr);

        EXPECT_EQ(effect.mTextures[eParamGaussX1Map], &blur->mTexture);
        EXPECT_EQ(effect.mTextures[eParamGlowMap], &glow->mTexture);
        EXPECT_EQ(effect.mTextures[eParamDynamicLightMap], &light->mTexture);
        EXPECT_FALSE(effect.mTextures.count(eParamGaussX2Map)) << "slot 2 has no target";
        // The depth target exists in every row, so only the outline condition decides whether it
        // is bound. The near Z falls to 0 along with it.
        EXPECT_EQ(effect.mTextures.count(eParamDepthtTargetMap), c.mbOutlines ? 1u : 0u);
        EXPECT_FLOAT_EQ(effect.mFloats[eParamCartoonNearZ], c.mbOutlines ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(screenSpace.mDeltaU, 1.0f / 320.0f);
        EXPECT_FLOAT_EQ(screenSpace.mDeltaV, 1.0f / 180.0f);
    }
}

// Quality levels 9, 7, 4 and 2 stand for the high, medium, low and switched-off outline modes.
TEST_F(Z4EffectAEScreenSpaceInterfaceTest, VarianceFollowsTheOutlineModeExceptInTheDepthOfFieldPass)
{
    struct Case {
        int32_t mQuality;
        int32_t mPass;
        uint32_t mVariance;
    };
    // Pass 30 gives the depth-of-field variance even at quality 2, where outlines are off. Its
    // neighbour 29 goes back to the outline mode, which shows that the test is for that one pass
    // id.
    const Case kCases[] = {
        {9, -1, eVarianceHQ}, {7, -1, eVarianceMQ}, {4, -1, eVarianceLQ}, {2, -1, 0},
        {9, 30, eVarianceDPT}, {2, 30, eVarianceDPT}, {9, 29, eVarianceHQ},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mQuality << " " << c.mPass);
        Z4EffectTypes::SetQualityLevel(c.mQuality);
        Z4ScreenSpaceFrame::Get().mCurrentPassId = c.mPass;
        Z4EffectAEScreenSpaceInterface screenSpace;
        screenSpace.SetFromRenderSettings();
        // The returned key is not needed here; mVariance is read only after the call has run.
        screenSpace.GetStateKey();
        EXPECT_EQ(screenSpace.mVariance, c.mVariance);
    }
}

TEST_F(Z4EffectAEScreenSpaceInterfaceTest, TheKeyCoversTheKeptSaturationsAndNotTheUnkeyedState)
{
    Z4EffectAEScreenSpaceInterface a;
    a.SetFromRenderSettings();
    // A plain copy must give an equal key first; otherwise the differences below would prove
    // nothing about the one field changed.
    Z4EffectAEScreenSpaceInterface b = a;
    EXPECT_EQ(a.GetStateKey(), b.GetStateKey());
    b.mLevelsSaturation[3] = 0.5f;
    EXPECT_NE(a.GetStateKey(), b.GetStateKey());
    // Starting again from a undoes the saturation change, so the next difference can come only
    // from the slot texture.
    b = a;
    b.mSlotTexture[15] = RenderDevice::mpWhiteTexture;
    EXPECT_NE(a.GetStateKey(), b.GetStateKey());
    // A stall (a frame time of 0) leaves no motion to blur.
    RenderEngine::Get().mpGetFrameTime = [] { return 0.0f; };
    // The scale is 1 / (time * 60), which has no finite value at time 0, so a stalled frame must
    // give 0 instead.
    a.SetFromRenderSettings();
    EXPECT_EQ(a.mMotionBlurScale, 0.0f);
}

} // namespace
