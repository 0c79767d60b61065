// The spot-light group: which spots of a light group take a slot, the
// variance they raise, their projections checked against an independent
// computation, the texture transforms, what Apply binds and the state key.
#include "render/Z4EffectSpotLightInterface.h"

#include "ParameterRecordingEffect.h"
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderStateBlock.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using RenderTest::ParameterRecordingEffect;
using RenderTest::ReferenceKey;

namespace {

// Any non-null agent: the group only asks whether the spot has one.
Agent* SomeAgent()
{
    // The static int only lends a non-null address that lasts for the whole run. The result must
    // never be dereferenced as an Agent.
    static int sAgent;
    return reinterpret_cast<Agent*>(&sAgent);
}

// Multiplies a row vector by a matrix, so each output component is the dot product of p with one
// column and translation sits in row 3. For p = (1, 2, 3, 1) and an identity matrix with m(3, 0) =
// 5, x becomes 1 + 5 = 6. Swapping the indices would test the transpose instead.
Vector4 RowTimes(const Vector4& p, const Matrix4& m)
{
    Vector4 out;
    // Indexing from x relies on Vector4 holding x, y, z and w as four consecutive floats.
    float* o = &out.x;
    const float* in = &p.x;
    for (int c = 0; c < 4; ++c)
        o[c] = in[0] * m(0, c) + in[1] * m(1, c) + in[2] * m(2, c) + in[3] * m(3, c);
    return out;
}

struct SpotSpec {
    int32_t mType;
    float mOuterRadius;
    bool mbAgent;
};

// The variance is compared as a whole mask, so an extra bit fails a case just as a missing one
// does. The order of mSpots is the order in which the lights join the group.
struct GroupCase {
    const char* mName;
    std::vector<SpotSpec> mSpots;
    int32_t mExpectedCount;
    uint32_t mExpectedVariance;
};

TEST(Z4EffectSpotLightInterfaceTest, SpotsTakeSlotsAndRaiseTheirVariance)
{
    const int32_t spot = LightType::eSpotLight;
    const int32_t multiply = LightType::eSpotLightMultiply;
    // In the five-spot case the multiplying light comes last and gets no slot, so the expected 0
    // also shows that a light left out must not raise eVarianceMUL. In the no-agent case the
    // multiplying light does take the one slot, so both bits are expected.
    const GroupCase cases[] = {
        {"one spot", {{spot, 0.9f, true}}, 1, eVariance1SPL},
        {"two spots", {{spot, 0.9f, true}, {spot, 0.5f, true}}, 2, eVariance2SPL},
        {"three spots, one multiplying", {{spot, 0.9f, true}, {multiply, 0.9f, true}, {spot, 0.9f, true}}, 3,
         eVariance3SPL | eVarianceMUL},
        {"four spots: no count variance", {{spot, 1, true}, {spot, 1, true}, {spot, 1, true}, {spot, 1, true}}, 4, 0},
        {"five spots: the first four",
         {{spot, 1, true}, {spot, 1, true}, {spot, 1, true}, {spot, 1, true}, {multiply, 1, true}}, 4, 0},
        {"radius 0 takes no slot", {{spot, 0.0f, true}, {spot, 0.9f, true}}, 1, eVariance1SPL},
        {"no agent takes no slot", {{spot, 0.9f, false}, {multiply, 0.9f, true}}, 1, eVariance1SPL | eVarianceMUL},
        {"point lights are not spots", {{LightType::ePointLight, 0.9f, true}, {spot, 0.9f, true}}, 1, eVariance1SPL},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The vector owns the lights while the group is handed plain pointers. Holding each light
        // through unique_ptr keeps its address fixed as the vector grows, and declaring the vector
        // before the group means the lights are destroyed after it.
        std::vector<std::unique_ptr<LightInstance>> lights;
        LightGroup group;
        for (size_t i = 0; i < c.mSpots.size(); ++i) {
            lights.push_back(std::make_unique<LightInstance>(c.mSpots[i].mbAgent ? SomeAgent() : nullptr));
            LightInstance& light = *lights.back();
            light.mLightType.mLightType = c.mSpots[i].mType;
            light.mSpotOuterRadius = c.mSpots[i].mOuterRadius;
            light.mIntensity = float(i + 1);
            group.AddLight(&light);
        }
        Z4EffectSpotLightInterface spots;
        EXPECT_TRUE(spots.SetFromLightGroup(&group));
        EXPECT_EQ(spots.mSpotCount, c.mExpectedCount);
        // The returned key is dropped; the call is here so that mVariance is settled before it is
        // read.
        spots.GetStateKey();
        EXPECT_EQ(spots.mVariance, c.mExpectedVariance);
    }
}

TEST(Z4EffectSpotLightInterfaceTest, NoGroupOrNoSpotGivesFalse)
{
    Z4EffectSpotLightInterface spots;
    // A leftover count shows that a null group resets it to 0 rather than just returning false.
    spots.mSpotCount = 2;
    EXPECT_FALSE(spots.SetFromLightGroup(nullptr));
    EXPECT_EQ(spots.mSpotCount, 0);
    // The light keeps its default type and radius, and the test relies on those defaults taking no
    // slot.
    LightInstance point(SomeAgent());
    LightGroup group;
    group.AddLight(&point);
    EXPECT_FALSE(spots.SetFromLightGroup(&group));
    spots.GetStateKey();
    EXPECT_EQ(spots.mVariance, 0u);
}

TEST(Z4EffectSpotLightInterfaceTest, MatricesViewFromTheSpotThroughItsCone)
{
    LightInstance light(SomeAgent());
    light.mLightType.mLightType = LightType::eSpotLight;
    // The outer radius serves as the full cone angle in radians, so the projection scale below
    // uses half of it: 1 / tan(0.4), about 2.365.
    light.mSpotOuterRadius = 0.8f;
    light.mIntensity = 2.5f;
    const float s = std::sin(0.35f);
    // A quaternion holds the sine and cosine of half the angle, so this is a turn of 0.7 radians
    // about the y axis.
    light.mCachedTransform.mRot = Quaternion(0.0f, s, 0.0f, std::cos(0.35f));
    light.mCachedTransform.mTrans = Vector3(2.0f, 3.0f, -1.0f);
    LightGroup group;
    group.AddLight(&light);
    Z4EffectSpotLightInterface spots;
    ASSERT_TRUE(spots.SetFromLightGroup(&group));

    // Right-handed perspective, field of view 0.8, aspect 1, near 1, far 100.
    const float scale = 1.0f / std::tan(0.4f);
    const float n = 1.0f;
    const float f = 100.0f;
    // The last point lies 8 units along world -z from the light, giving a local z of about -6.12,
    // in front of it. The second lies behind it. Comparing clip coordinates before the divide by w
    // lets both be checked the same way.
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1.0f, -2.0f, 5.0f), Vector3(2.0f, 3.0f, -9.0f)}) {
        const Vector3 local = light.mCachedTransform.ToLocal(p);
        const Vector4 view = RowTimes(Vector4(p, 1.0f), spots.mSpotViewMatrix[0]);
        EXPECT_NEAR(view.x, local.x, 1e-4f);
        EXPECT_NEAR(view.y, local.y, 1e-4f);
        EXPECT_NEAR(view.z, local.z, 1e-4f);
        const Vector4 clip = RowTimes(Vector4(p, 1.0f), spots.mSpotMatrix[0]);
        EXPECT_NEAR(clip.x, scale * local.x, 1e-3f);
        EXPECT_NEAR(clip.y, scale * local.y, 1e-3f);
        // Depth runs from 0 to 1 after the divide by w. At local z = -1 the two terms cancel to 0;
        // at local z = -100 the sum is 100 and w is 100, giving 1.
        EXPECT_NEAR(clip.z, f / (n - f) * local.z + n * f / (n - f), 1e-3f);
        EXPECT_NEAR(clip.w, -local.z, 1e-4f);
    }
    EXPECT_EQ(spots.mSpotIntensity[0], 2.5f);
    // Unused slots keep their defaults.
    EXPECT_TRUE(spots.mSpotMatrix[1].IsIdentity(1e-6f));
    EXPECT_EQ(spots.mSpotTextureMatrix0[1], Vector4(1, 0, 0, 1));
    EXPECT_EQ(spots.mSpotTextureMatrix1[1], Vector4(0, 0, 1, 1));
}

// mExpected0 holds the two-by-two part row by row, and x and y of mExpected1 hold the translation.
// mRotate is in degrees. The cases fill the members by position, so their order matters.
struct TransformCase {
    const char* mName;
    Vector2 mTranslate, mScale, mShear, mShearOrigin;
    float mRotate;
    Vector2 mRotateOrigin;
    Vector4 mExpected0, mExpected1;
};

TEST(Z4EffectSpotLightInterfaceTest, TextureTransformTakesTheTwoByTwoPartAndTheTranslation)
{
    // Scale, then shear about its origin, then rotation about its origin:
    // row vectors, so M = S × K × T(−o) × R × T(o).
    const TransformCase cases[] = {
        {"identity", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 0.0f, {0, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}},
        {"scale and translate", {0.25f, -0.5f}, {2, 3}, {0, 0}, {0, 0}, 0.0f, {0, 0}, {2, 0, 0, 3},
         {0.25f, -0.5f, 1, 1}},
        // K: row 0 column 1 = shear.y, row 1 column 0 = shear.x, row 3 =
        // (−origin.y × shear.x, −origin.x × shear.y).
        {"shear about an origin", {0, 0}, {1, 1}, {0.5f, 0.25f}, {2, 4}, 0.0f, {0, 0}, {1, 0.25f, 0.5f, 1},
         {-2.0f, -0.5f, 1, 1}},
        // A quarter turn about (1, 0): (x, y) → (−y, x) about the origin,
        // then the origin moves (1, 0) → (0, −1) and back: translation (1, −1).
        {"quarter turn about an origin", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 90.0f, {1, 0}, {0, 1, -1, 0},
         {1, -1, 1, 1}},
    };
    // The scale case expects the translation unscaled, (0.25, -0.5), so it must be applied after
    // the scale. The quarter turn can be checked by its fixed point: (1, 0) turns to (0, 1), and
    // adding (1, -1) brings it back to (1, 0).
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Z4EffectSpotLightInterface spots;
        spots.SetSpotTextureTransform(c.mTranslate, c.mScale, c.mShear, c.mShearOrigin, c.mRotate, c.mRotateOrigin,
                                      2);
        const Vector4& m0 = spots.mSpotTextureMatrix0[2];
        const Vector4& m1 = spots.mSpotTextureMatrix1[2];
        EXPECT_NEAR(m0.x, c.mExpected0.x, 1e-5f);
        EXPECT_NEAR(m0.y, c.mExpected0.y, 1e-5f);
        EXPECT_NEAR(m0.z, c.mExpected0.z, 1e-5f);
        EXPECT_NEAR(m0.w, c.mExpected0.w, 1e-5f);
        EXPECT_NEAR(m1.x, c.mExpected1.x, 1e-5f);
        EXPECT_NEAR(m1.y, c.mExpected1.y, 1e-5f);
        // These two are constants rather than computed results, hence the exact comparison.
        EXPECT_EQ(m1.z, 1.0f);
        EXPECT_EQ(m1.w, 1.0f);
    }
    // Valid slots are 0 to 3, and the two calls try the indices just outside. No expectation
    // follows; the check is that they return normally.
    Z4EffectSpotLightInterface spots;
    spots.SetSpotTextureTransform({1, 1}, {2, 2}, {0, 0}, {0, 0}, 0, {0, 0}, 4); // past the slots: ignored
    spots.SetSpotTextureTransform({1, 1}, {2, 2}, {0, 0}, {0, 0}, 0, {0, 0}, -1);
}

class SpotApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Z4SamplerStateBlock::InitLayout();
        // These pointers are static and outlive the fixture, so they are saved before being
        // replaced. Without the restore in TearDown they would point at destroyed members once a
        // test ends.
        mSavedWhite = RenderDevice::mpWhiteTexture;
        mSavedSpotWhite = RenderDevice::mpSpotLightWhiteTexture;
        RenderDevice::mpWhiteTexture = &mWhite;
        RenderDevice::mpSpotLightWhiteTexture = &mSpotWhite;
    }
    void TearDown() override
    {
        RenderDevice::mpWhiteTexture = mSavedWhite;
        RenderDevice::mpSpotLightWhiteTexture = mSavedSpotWhite;
    }

    // Two separate textures let a test tell by address which fallback was bound.
    Z4Texture mWhite;
    Z4Texture mSpotWhite;
    Z4Texture* mSavedWhite = nullptr;
    Z4Texture* mSavedSpotWhite = nullptr;
};

TEST_F(SpotApplyTest, BindsSpotsClampedAndWhiteWhereThereIsNone)
{
    Z4Texture projected;
    Z4EffectSpotLightInterface spots;
    // Slot 1 is within the count but has no texture, so it covers the white fallback for an active
    // spot, while slots 2 and 3 cover it for unused ones.
    spots.mSpotCount = 2;
    spots.mpSpotTexture[0] = &projected;
    spots.mSpotIntensity[0] = 0.5f;
    spots.mSpotIntensity[1] = 0.75f;
    spots.mSpotIntensity[2] = 9.0f; // past the count: not uploaded
    spots.mSpotMatrix[1].mEntries[3] = 7.0f;

    ParameterRecordingEffect effect;
    spots.Apply(effect, effect.mUsedParameters, nullptr);
    // The map parameters count from 1 and the intensity and matrix parameters from 0, so slot 0
    // pairs eParamSpotLight1Map with eParamLightSpot0Intensity.
    EXPECT_EQ(effect.mTextures[eParamSpotLight1Map], &projected);
    EXPECT_EQ(projected.mSamplerState.GetState(0), 1u);
    EXPECT_EQ(projected.mSamplerState.GetState(1), 1u);
    // Every map slot is bound, whatever the count.
    for (int32_t id : {eParamSpotLight2Map, eParamSpotLight3Map, eParamSpotLight4Map})
        EXPECT_EQ(effect.mTextures[id], &mWhite) << id;
    EXPECT_EQ(effect.mTextures[eParamSpotMaskTexture], &mSpotWhite);
    EXPECT_EQ(effect.mFloats[eParamLightSpot0Intensity], 0.5f);
    EXPECT_EQ(effect.mFloats[eParamLightSpot1Intensity], 0.75f);
    EXPECT_FALSE(effect.Wrote(eParamLightSpot2Intensity));
    EXPECT_EQ(effect.mMatrices[eParamLightSpot1Matrix].mEntries[3], 7.0f);
    EXPECT_FALSE(effect.Wrote(eParamLightSpot2Matrix));
    EXPECT_EQ(effect.mVectors[eParamSpotTextureMatrix1_1], Vector4(0, 0, 1, 1));

    // Only what the effect uses.
    ParameterRecordingEffect few;
    // The recorder starts with parameters already marked as used, which the first half relies on,
    // so the set is emptied before one is added.
    few.mUsedParameters.Clear();
    few.mUsedParameters.Set(eParamLightSpot1Intensity);
    spots.Apply(few, few.mUsedParameters, nullptr);
    // Comparing the whole write list proves that nothing else was written and that this parameter
    // was written once.
    EXPECT_EQ(few.mOrder, std::vector<int32_t>{eParamLightSpot1Intensity});
}

TEST(Z4EffectSpotLightInterfaceTest, StateKeyFoldsCountTexturesMultiplyMatricesIntensities)
{
    Z4Texture texture;
    Z4EffectSpotLightInterface spots;
    spots.mSpotCount = 3;
    spots.mpSpotTexture[2] = &texture;
    spots.mbMultiply = true;
    spots.mSpotMatrix[1].mEntries[5] = 2.0f;
    // With a count of 3 the active slots are 0 to 2, so this value sits in an unused slot and
    // still has to reach the key.
    spots.mSpotViewMatrix[3].mEntries[12] = -1.0f;
    spots.mSpotIntensity[0] = 0.5f;
    // The reference is fed in the same order as the key: count, texture pointers, multiply flag,
    // spot matrices, view matrices, intensities. A field added to GetStateKey needs a matching
    // step at the same place here.
    ReferenceKey h;
    h.Whole(3);
    for (Z4Texture* t : spots.mpSpotTexture)
        h.Pointer(t);
    h.Whole(1);
    for (const Matrix4& m : spots.mSpotMatrix)
        for (float v : m.mEntries)
            h.Real(v);
    for (const Matrix4& m : spots.mSpotViewMatrix)
        for (float v : m.mEntries)
            h.Real(v);
    for (float v : spots.mSpotIntensity)
        h.Real(v);
    EXPECT_EQ(spots.GetStateKey(), h.Get());
    // The texture transforms are not part of it.
    spots.mSpotTextureMatrix0[0] = Vector4(5, 5, 5, 5);
    // Two states that differ only in their texture transforms share a key, so the key cannot be
    // used to notice such a change.
    EXPECT_EQ(spots.GetStateKey(), h.Get());
}

} // namespace
