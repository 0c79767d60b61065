// The lights group: spherical harmonics of the worked case, the falloff of
// point lights into the harmonics, the features it raises, the slot
// parameters it uploads and its state key.
#include "render/Z4EffectLightsInterface.h"

#include "ParameterRecordingEffect.h"
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using RenderTest::ParameterRecordingEffect;
using RenderTest::ReferenceKey;

namespace {

// An absolute tolerance, which suits values around one. The checks on values near 1000 further
// down use wider ones, because neighbouring floats there are already about 6e-5 apart.
constexpr float kTolerance = 1e-5f;

// A rotation of angle radians about a unit axis.
Quaternion AxisAngle(const Vector3& axis, float angle)
{
    // A unit quaternion stores the sine and cosine of half the angle, so the axis must have length
    // one for the result to be a pure rotation. A turn of -90° about x gives (-0.7071, 0, 0,
    // 0.7071).
    const float s = std::sin(angle / 2.0f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

// Holds the four channels against a single number, so it suits lights whose channels are equal, as
// MakeWhite leaves them, and coefficients expected to be zero.
void ExpectColor(const Color& c, float expected)
{
    EXPECT_NEAR(c.r, expected, kTolerance);
    EXPECT_NEAR(c.g, expected, kTolerance);
    EXPECT_NEAR(c.b, expected, kTolerance);
    EXPECT_NEAR(c.a, expected, kTolerance);
}

// Sets the factors of the light's colour to one, alpha's colour correction included, so that a
// coefficient is just its constant times the band factor and the falloff.
void MakeWhite(LightInstance& light)
{
    light.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    light.mIntensity = 1.0f;
    light.mDimmer = 1.0f;
    light.mColorCorrection = 1.0f;
}

class LightsInterfaceTest : public ::testing::Test {
protected:
    // The flag is static, and the slot parameter test turns it on. Clearing it here works even if
    // a test leaves early; left on, it would linearise the colours of later tests.
    void TearDown() override { RenderDevice::mbSRGBWrite = false; }
};

// The worked case: one directional light straight above the object, seen in
// the object's space whatever the object's and the light's rotations.
struct WorkedCase {
    const char* mName;
    Quaternion mObjectRotation;
    Quaternion mLightRotation;
};

// Both cases must end in the same object-space direction, +y. A directional light shines along its
// own z axis turned by its rotation, and the inverse of the object's rotation then brings that
// direction into the object's space.
TEST_F(LightsInterfaceTest, DirectionalLightAboveGivesTheWorkedCoefficients)
{
    const float kHalfPi = 1.5707963f;
    const WorkedCase cases[] = {
        // (0, 0, 1) turned -90° about x is (0, 1, 0).
        {"object unturned", Quaternion(), AxisAngle(Vector3(1, 0, 0), -kHalfPi)},
        // The light points along world x; the object turned -90° about z
        // sees that as its own y.
        {"object turned", AxisAngle(Vector3(0, 0, 1), -kHalfPi), AxisAngle(Vector3(0, 1, 0), kHalfPi)},
    };
    for (const WorkedCase& c : cases) {
        SCOPED_TRACE(c.mName);
        LightInstance light;
        MakeWhite(light);
        light.mLightType.mLightType = LightType::eDirectional;
        light.mCachedTransform.mRot = c.mLightRotation;
        LightGroupInstance group;
        group.mSHLights.push_back(&light);

        Z4EffectLightsInterface lights;
        Transform xf;
        xf.mRot = c.mObjectRotation;
        // The translation is arbitrary: a directional light's harmonics depend on direction alone,
        // so the expected coefficients stay the same with it.
        xf.mTrans = Vector3(3.0f, -2.0f, 7.0f);
        lights.SetLights(nullptr, xf, group, false, false);

        ASSERT_TRUE(lights.mbHasSH);
        // With the direction (0, 1, 0) four basis terms remain: the constant 1, y = 1, 3z² − 1 =
        // -1 and x² − y² = -1. Without wrap-around the band factors are 1, 2/3 and 1/4, so
        // coefficient 6 is 5/17 · 1/4 · (-1), about -0.0735.
        const float expected[9] = {4.0f / 17.0f, 12.0f / 17.0f * 2.0f / 3.0f, 0, 0, 0, 0, -5.0f / 17.0f / 4.0f, 0,
                                   -15.0f / 17.0f / 4.0f};
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            ExpectColor(lights.mSH[i], expected[i]);
        }

        // Uploaded with the 3z² − 1 constant folded into vector 0.
        ParameterRecordingEffect effect;
        lights.Apply(effect, effect.mUsedParameters, nullptr);
        const std::vector<Vector4>& sh = effect.mVectorArrays[eParamSHParam];
        // This has to be an ASSERT, because the checks below index up to element 8 and would read
        // past the end of a shorter array.
        ASSERT_EQ(sh.size(), 9u);
        // c6 · (3z² − 1) splits into 3 · c6 · z² and the constant -c6. Vector 0 therefore holds
        // 4/17 + 5/68, about 0.3088, and vector 6 holds three times its coefficient. The four
        // checks read a different component each time, which works because the light is white.
        EXPECT_NEAR(sh[0].x, expected[0] - expected[6], kTolerance);
        EXPECT_NEAR(sh[1].y, expected[1], kTolerance);
        EXPECT_NEAR(sh[6].z, 3.0f * expected[6], kTolerance);
        EXPECT_NEAR(sh[8].w, expected[8], kTolerance);
    }
}

// The squared normalizations are 1/(4π) for the constant, 3/(4π) for the linear terms, 15/(4π) for
// xy, yz and xz, 5/(16π) for 3z² − 1 and 15/(16π) for x² − y². Times 16π/17 they become the
// fractions below, for example 16/4 = 4 seventeenths for the first.
TEST_F(LightsInterfaceTest, ConstantsAreTheNormalizationsSquaredTimesSixteenPiOverSeventeen)
{
    const float expected[9] = {4 / 17.f, 12 / 17.f, 12 / 17.f, 12 / 17.f, 60 / 17.f,
                               60 / 17.f, 5 / 17.f, 60 / 17.f, 15 / 17.f};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(Z4EffectLightsInterface::GetSHConstants()[i], expected[i], 1e-5f) << i;
}

// A point light on the object's y axis at distance dist from the bounding
// sphere's centre: what goes into coefficient 0.
struct FalloffCase {
    const char* mName;
    float mDistance;
    float mRadius;
    float mNear;
    float mFar;
    float mWeight;        // < 0: not in a slot but in the further point lights
    bool mbLightmapped;
    bool mbDynamicOnLightMap;
};

// Averages the squared linear falloff at the near and far side of a sphere of half the radius. For
// distance 2, radius 1, near 0.5 and far 4 the sides give 1 − 1/3.5 = 0.7143 and 1 − 2/3.5 =
// 0.4286, so the result is 0.3469.
float ExpectedFalloff(float dist, float radius, float nearDistance, float farDistance)
{
    const float inv = 1.0f / std::max(farDistance - nearDistance, 0.001f);
    // The inner max gives full strength inside the near distance. The outer one must come before
    // the squaring, since a negative value past the far distance would otherwise turn positive
    // again.
    const float a = std::max(1.0f - std::max(dist - radius / 2 - nearDistance, 0.0f) * inv, 0.0f);
    const float b = std::max(1.0f - std::max(dist + radius / 2 - nearDistance, 0.0f) * inv, 0.0f);
    return (a * a + b * b) / 2;
}

// A slot light passes 1 − weight of itself to the harmonics, the rest being shown by the slot,
// while a further point light goes in whole. The first case thus adds 0.3469 · 0.75, about 0.2602,
// of a white light.
TEST_F(LightsInterfaceTest, PointLightsAddTheirFalloffScaledRemainder)
{
    const FalloffCase cases[] = {
        {"slot light, weight 0.25", 2.0f, 1.0f, 0.5f, 4.0f, 0.25f, false, false},
        {"slot light, weight 0", 1.0f, 2.0f, 0.0f, 3.0f, 0.0f, false, false},
        {"slot light, weight 1 adds nothing", 1.0f, 1.0f, 0.0f, 4.0f, 1.0f, false, false},
        {"further point light", 3.0f, 1.0f, 1.0f, 5.0f, -1.0f, false, false},
        {"beyond far plus R/2 adds nothing", 4.6f, 1.0f, 1.0f, 4.0f, -1.0f, false, false},
        {"light-mapped object ignores a static light", 1.0f, 1.0f, 0.0f, 4.0f, 0.25f, true, false},
        {"light-mapped object takes a dynamic light", 1.0f, 1.0f, 0.0f, 4.0f, 0.25f, true, true},
        {"inside near", 0.2f, 0.2f, 1.0f, 2.0f, -1.0f, false, false},
    };
    for (const FalloffCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // Off the object's origin, so that measuring the distance from the origin instead of the
        // sphere centre would change the result.
        const Vector3 center(0.5f, 0.25f, -1.0f);
        LightInstance light;
        MakeWhite(light);
        light.mMinDistance = c.mNear;
        light.mMaxDistance = c.mFar;
        light.mbDynamicOnLightMap = c.mbDynamicOnLightMap;
        // The object sits at (10, 0, 0) unturned; its sphere centre is in
        // its own space.
        Transform xf;
        xf.mTrans = Vector3(10.0f, 0.0f, 0.0f);
        // Adding the centre directly is correct because the object is neither turned nor scaled.
        // The light lies along +y from the centre, which is why coefficient 1 is filled and
        // coefficient 3 stays zero below.
        light.mCachedTransform.mTrans = xf.mTrans + center + Vector3(0.0f, c.mDistance, 0.0f);

        LightGroupInstance group;
        group.mBoundingSphereCenter = center;
        group.mBoundingSphereRadius = c.mRadius;
        if (c.mWeight >= 0.0f)
            group.mSlots[2] = {&light, c.mWeight};
        else
            group.mPointLights.push_back(&light);

        Z4EffectLightsInterface lights;
        lights.SetLights(nullptr, xf, group, c.mbLightmapped, false);

        const bool ignored = c.mbLightmapped && !c.mbDynamicOnLightMap;
        const float share = c.mWeight >= 0.0f ? 1.0f - c.mWeight : 1.0f;
        const float f = ignored ? 0.0f : ExpectedFalloff(c.mDistance, c.mRadius, c.mNear, c.mFar) * share;
        // The flag follows what was really added: a light that is ignored, out of range or fully
        // taken by its slot leaves it false, and the coefficients must then read zero as well.
        EXPECT_EQ(lights.mbHasSH, f > 0.0f);
        ExpectColor(lights.mSH[0], 4.0f / 17.0f * f);
        ExpectColor(lights.mSH[1], 12.0f / 17.0f * 2.0f / 3.0f * f);
        ExpectColor(lights.mSH[3], 0.0f);
    }
}

TEST_F(LightsInterfaceTest, WrapAroundScalesTheBands)
{
    Z4EffectLightsInterface lights;
    // AddSHLight adds to what the coefficients already hold, so they are cleared first.
    lights.ClearSH();
    lights.AddSHLight(Vector3(0, 0, 1), Color(1, 0.5f, 0, 2), 0.5f);
    // Band factors 1 + x/2, 2/3 − x/6 and (1 − x)/4 at x = 0.5.
    EXPECT_NEAR(lights.mSH[0].r, 4 / 17.f * 1.25f, kTolerance);
    // The direction is +z, so coefficients 2 and 6 carry the linear and quadratic bands. In
    // coefficient 6 the first factor 2 is 3z² − 1 and the second is the light's alpha. The
    // channels differ to show that they are scaled separately.
    EXPECT_NEAR(lights.mSH[2].g, 12 / 17.f * (2 / 3.f - 0.5f / 6) * 0.5f, kTolerance);
    EXPECT_NEAR(lights.mSH[6].a, 5 / 17.f * 0.125f * 2.0f * 2, kTolerance);
    EXPECT_NEAR(lights.mSH[6].b, 0.0f, kTolerance);
}

struct FeatureCase {
    const char* mName;
    int mSlotLights;
    bool mbSH;
    bool mbLightmapped;
    bool mbDynamicOnLightMap;
    uint32_t mExpected;
};

// eVarianceVNLGT stands for no slot light and eVarianceVNSH for no harmonics. eVarianceVND needs a
// light-mapped object with slot lights of which none is dynamic on light maps, so the light-mapped
// case with empty slots does not raise it.
TEST_F(LightsInterfaceTest, FeaturesFollowSlotsLightMapAndHarmonics)
{
    const FeatureCase cases[] = {
        {"no light at all", 0, false, false, false, eVarianceVNLGT | eVarianceVNSH},
        {"harmonics only", 0, true, false, false, eVarianceVNLGT},
        {"slot lights and harmonics", 2, true, false, false, 0},
        {"slot light without harmonics", 1, false, false, false, eVarianceVNSH},
        {"light-mapped, static slot light", 1, true, true, false, eVarianceVND},
        {"light-mapped, static, no harmonics", 3, false, true, false, eVarianceVND | eVarianceVNSH},
        {"light-mapped, dynamic slot light", 1, true, true, true, 0},
        {"light-mapped, nothing", 0, false, true, false, eVarianceVNLGT | eVarianceVNSH},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The slots keep plain pointers to these, so they are declared before the interface and
        // outlive it.
        LightInstance slotLights[4];
        Z4EffectLightsInterface lights;
        lights.mbLightmapped = c.mbLightmapped;
        for (int k = 0; k < c.mSlotLights; ++k) {
            slotLights[k].mbDynamicOnLightMap = c.mbDynamicOnLightMap && k == c.mSlotLights - 1;
            lights.mLightSlot[k] = {&slotLights[k], 1.0f};
        }
        if (c.mbSH)
            lights.AddSHLight(Vector3(0, 1, 0), Color(1, 1, 1, 1), 0.0f);
        // mVariance is worked out as part of the key, so this call must come before the check
        // although its result is not used.
        lights.GetStateKey();
        EXPECT_EQ(lights.mVariance, c.mExpected);
    }
}

TEST_F(LightsInterfaceTest, SlotParametersGoToComponentThreeMinusSlotInObjectSpace)
{
    RenderDevice::mbSRGBWrite = true;
    LightInstance first;
    first.mColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
    first.mIntensity = 2.0f;
    first.mDimmer = 0.5f;
    first.mColorCorrection = 0.75f;
    first.mMinDistance = 1.0f;
    first.mMaxDistance = 3.0f;
    first.mWrapAround = 1.0f;
    first.mCachedTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    LightInstance second;
    second.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    second.mMinDistance = 2.0f;
    second.mMaxDistance = 2.0f;
    second.mbDynamicOnLightMap = true;
    second.mLightType.mLightType = LightType::eDirectional;
    second.mCachedTransform.mTrans = Vector3(0.0f, 0.0f, 10.0f);

    LightGroupInstance group;
    group.mSlots[0] = {&first, 0.5f};
    group.mSlots[3] = {&second, 1.0f};
    Transform xf;
    xf.mTrans = Vector3(1.0f, 1.0f, 1.0f);
    xf.mRot = AxisAngle(Vector3(0, 0, 1), 1.5707963f);
    Z4EffectLightsInterface lights;
    lights.SetLights(nullptr, xf, group, false, false);

    ParameterRecordingEffect effect;
    lights.Apply(effect, effect.mUsedParameters, nullptr);

    // First light at (1, 2, 3): (0, 1, 2) from the object, turned back by
    // -90° about z: (1, 0, 2). Second: directional, shining from 1000 units
    // behind (0, 0, 10) along +z: (0, 0, -990) → (0, 0, -991) from the object.
    const Vector4& px = effect.mVectors[eParamLightPositionX];
    // Slot k is stored in component 3 − k: slot 0 in w and slot 3 in x. The checks below read the
    // two filled slots there, and y and z belong to the empty slots 2 and 1.
    const Vector4& py = effect.mVectors[eParamLightPositionY];
    const Vector4& pz = effect.mVectors[eParamLightPositionZ];
    EXPECT_NEAR(px.w, 1.0f, kTolerance);
    EXPECT_NEAR(py.w, 0.0f, kTolerance);
    EXPECT_NEAR(pz.w, 2.0f, kTolerance);
    EXPECT_NEAR(pz.x, -991.0f, 1e-3f);
    EXPECT_NEAR(effect.mVectors[eParamLight0Position].x, 1.0f, kTolerance);
    EXPECT_EQ(effect.mVectors[eParamLight0Position].w, 1.0f);
    EXPECT_FALSE(effect.Wrote(eParamLight1Position)); // slot 1 is empty

    EXPECT_EQ(effect.mVectors[eParamLightMinDistance], Vector4(2.0f, 0.0f, 0.0f, 1.0f));
    // Slot 3 has far = near: the difference is held at 0.001.
    EXPECT_NEAR(effect.mVectors[eParamLightInvDeltaDistance].x, 1000.0f, 1e-2f);
    // An empty slot holds 1 here, unlike the zeros it has in the minimum distance and the
    // intensity.
    EXPECT_EQ(effect.mVectors[eParamLightInvDeltaDistance].y, 1.0f);
    EXPECT_NEAR(effect.mVectors[eParamLightInvDeltaDistance].w, 0.5f, kTolerance);
    EXPECT_EQ(effect.mVectors[eParamLightIntensity], Vector4(1.0f, 0.0f, 0.0f, 2.0f));
    EXPECT_EQ(effect.mVectors[eParamLightLightMapSpecularOnly], Vector4(1.0f, 0.0f, 0.0f, 0.0f));
    // A wrap-around of 0 gives the pair (1, 0) and a wrap-around of 1 gives (0.5, 0.5). Empty
    // slots take the values of no wrap-around.
    EXPECT_EQ(effect.mVectors[eParamLightWrapAroundA], Vector4(1.0f, 1.0f, 1.0f, 0.5f));
    EXPECT_EQ(effect.mVectors[eParamLightWrapAroundB], Vector4(0.0f, 0.0f, 0.0f, 0.5f));

    // The slot colour: linear once (not twice), times dimmer, intensity and
    // weight; alpha the colour correction times the weight.
    const Vector4& c0 = effect.mVectors[eParamLight0Color];
    // Dimmer 0.5, intensity 2 and weight 0.5 multiply to 0.5. Red is then 0.5^2.2 · 0.5, about
    // 0.1088; alpha skips the gamma curve, the dimmer and the intensity.
    const float scale = 0.5f * 2.0f * 0.5f;
    EXPECT_NEAR(c0.x, std::pow(0.5f, 2.2f) * scale, 1e-4f);
    EXPECT_NEAR(c0.y, std::pow(0.25f, 2.2f) * scale, 1e-4f);
    EXPECT_NEAR(c0.z, scale, 1e-4f);
    EXPECT_NEAR(c0.w, 0.75f * 0.5f, 1e-5f);
    // Empty slots are black on the pass's first upload.
    EXPECT_EQ(effect.mVectors[eParamLight1Color], Vector4(0, 0, 0, 1));
    EXPECT_EQ(effect.mVectors[eParamLight2Color], Vector4(0, 0, 0, 1));
}

TEST_F(LightsInterfaceTest, EmptySlotColoursAreWrittenOnlyWhenThePreviousGroupHadALightThere)
{
    LightInstance light;
    Z4EffectLightsInterface previous;
    previous.mLightSlot[1] = {&light, 1.0f};
    Z4EffectLightsInterface current;
    current.mLightSlot[2] = {&light, 1.0f};

    ParameterRecordingEffect effect;
    // Slot 1 lost its light, so its old colour must be blacked out. Slots 0 and 3 were empty
    // before and still are, so the effect already holds black for them and the write is saved.
    current.Apply(effect, effect.mUsedParameters, &previous);
    EXPECT_FALSE(effect.Wrote(eParamLight0Color));
    EXPECT_EQ(effect.mVectors[eParamLight1Color], Vector4(0, 0, 0, 1));
    EXPECT_TRUE(effect.Wrote(eParamLight2Color));
    EXPECT_FALSE(effect.Wrote(eParamLight3Color));

    // Without the harmonics in use they are not uploaded; the nine vectors are.
    ParameterRecordingEffect unused;
    unused.mUsedParameters.Clear();
    current.Apply(unused, unused.mUsedParameters, nullptr);
    EXPECT_FALSE(unused.Wrote(eParamSHParam));
    // The ids are written as numbers, so this list must be kept in step if the light parameters
    // are renumbered.
    for (int32_t id : {0, 1, 2, 3, 4, 5, 10, 11, 12})
        EXPECT_TRUE(unused.Wrote(id)) << id;
}

TEST_F(LightsInterfaceTest, StateKeyFoldsTransformSlotsThenHarmonicsWhenPresent)
{
    LightInstance light;
    Z4EffectLightsInterface lights;
    lights.mObjectTransform.mRot = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    lights.mObjectTransform.mTrans = Vector3(1.5f, -2.0f, 0.25f);
    lights.mLightSlot[1] = {&light, 0.75f};
    lights.mSH[4] = Color(0.5f, 0.5f, 0.5f, 0.5f); // not in the key without mbHasSH

    // Rebuilds the key independently from the same fields, so order matters as much as content.
    // Empty slots are folded too, and a light enters through its pointer and weight, not its
    // colour or position.
    auto expectedKey = [&](bool withSH) {
        ReferenceKey h;
        const Transform& xf = lights.mObjectTransform;
        for (float v : {xf.mRot.x, xf.mRot.y, xf.mRot.z, xf.mRot.w, xf.mTrans.x, xf.mTrans.y, xf.mTrans.z})
            h.Real(v);
        for (const auto& slot : lights.mLightSlot) {
            h.Pointer(slot.mpLight);
            h.Real(slot.mWeight);
        }
        if (withSH)
            for (const Color& c : lights.mSH)
                for (float v : {c.r, c.g, c.b, c.a})
                    h.Real(v);
        return h.Get();
    };
    EXPECT_EQ(lights.GetStateKey(), expectedKey(false));
    EXPECT_EQ(lights.mStateKey, expectedKey(false));
    lights.mbHasSH = true;
    EXPECT_EQ(lights.GetStateKey(), expectedKey(true));
    // Guards the two checks above: if both reference keys were equal, they could not tell whether
    // the harmonics were folded.
    EXPECT_NE(expectedKey(true), expectedKey(false));
}

} // namespace
