// The textures parameter interface: its setters (static fallbacks, toon
// ramps, the texture-coordinate transform), its key, and the textures and
// constants it uploads in both coordinate modes.
#include "render/Z4EffectTexturesInterface.h"

#include "ParameterRecordingEffect.h"
#include "RenderDeviceSupport.h"
#include "render/D3DMesh.h"
#include "render/RenderCameraInterface.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4RenderTarget.h"
#include "render/Z4Texture.h"
#include "scene/ShaderParams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using RenderTest::AllParameters;
using RenderTest::ParameterRecordingEffect;
using RenderTest::ReferenceKey;

// Each component has its own check that doesn't stop the test, so one failing component still
// leaves the other three reported. The tolerance is absolute, not relative to the size of the
// values.
void ExpectVector(const Vector4& actual, const Vector4& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// ---- The texture-coordinate transform ------------------------------------------------

struct Transform2D {
    // The order of these fields matters: kCases fills the struct by position, and most of them are
    // Vector2, so swapping two would still compile and feed, say, a shear pivot in as the shear.
    Vector2 mOffset, mScale{1.0f, 1.0f}, mScalePivot, mShear, mShearPivot;
    float mDegrees = 0.0f;
    Vector2 mRotationPivot;

    // The transform applied to one point step by step, as the artist's tool
    // describes it: scale about its pivot, shear about its pivot, rotate
    // about its pivot, then offset.
    Vector2 Apply(Vector2 p) const
    {
        // Moving the pivot to the origin first makes it the fixed point of the scale: with scale
        // (2, 0.5) about (0.5, 0.5), the point (0, 0) becomes (-0.5, -0.5), then (-1, -0.25), and
        // ends at (-0.5, 0.25).
        p = p - mScalePivot;
        p = Vector2(p.x * mScale.x, p.y * mScale.y) + mScalePivot;
        // Both components read the point as it was before the shear, because the new vector is
        // built before it is assigned. Shearing x first and then y from the new x would be a
        // different transform. With shear (0.5, 0.25) about (0.5, 1), the point (0, 0) goes to
        // (-0.5, -0.125).
        p = Vector2(p.x + (p.y - mShearPivot.y) * mShear.x, p.y + (p.x - mShearPivot.x) * mShear.y);
        // The angle and its sine and cosine are worked out in double, so the reference adds little
        // rounding of its own to the 1e-5 comparison.
        const double a = mDegrees * 3.14159265358979 / 180.0;
        const Vector2 r = p - mRotationPivot;
        // A positive angle takes the x axis towards the y axis. For 90 degrees about (0.5, 0.5),
        // the point (0, 0) has r = (-0.5, -0.5), which turns into (0.5, -0.5) and lands on (1, 0)
        // once the pivot is added back.
        p = Vector2(float(r.x * std::cos(a) - r.y * std::sin(a)), float(r.x * std::sin(a) + r.y * std::cos(a)));
        return p + mRotationPivot + mOffset;
    }
};

// What the uploaded rows do to a point.
Vector2 ByRows(const Z4EffectTexturesInterface& t, const Vector2& p)
{
    // The first vector packs the 2x2 part: x and y are where the u axis goes, z and w where the v
    // axis goes. The translation sits in x and y of the second vector.
    const Vector4& m = t.mTextureMatrix0;
    return Vector2(p.x * m.x + p.y * m.z + t.mTextureMatrix1.x, p.x * m.y + p.y * m.w + t.mTextureMatrix1.y);
}

TEST(Z4EffectTexturesInterfaceTest, TextureTransformMatchesThePointByPointTransform)
{
    // Each case but the first and last turns on a single part of the transform, so a failure there
    // points at that part; the last one combines them all and so also depends on their order.
    struct Case {
        const char* mName;
        Transform2D mTransform;
    };
    const Vector2 o{}, one{1.0f, 1.0f};
    // Offset, scale, scale pivot, shear, shear pivot, degrees, rotation pivot.
    const Case kCases[] = {
        {"identity", {o, one, o, o, o, 0.0f, o}},
        {"offset", {{0.25f, -0.5f}, one, o, o, o, 0.0f, o}},
        {"scale about a pivot", {o, {2.0f, 0.5f}, {0.5f, 0.5f}, o, o, 0.0f, o}},
        {"shear about a pivot", {o, one, o, {0.5f, 0.25f}, {0.5f, 1.0f}, 0.0f, o}},
        {"quarter turn about the centre", {o, one, o, o, o, 90.0f, {0.5f, 0.5f}}},
        {"everything", {{0.1f, 0.2f}, {1.5f, 0.75f}, {0.25f, 0.5f}, {0.2f, -0.3f}, {0.5f, 0.25f}, 30.0f, {0.4f, 0.6f}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        const Transform2D& x = c.mTransform;
        Z4EffectTexturesInterface t;
        // Set beforehand so that the zero checked below has to come from SetTextureTransform,
        // which switches the object back to coordinate-transform mode.
        t.mbScreenSpaceProjection = 1;
        t.SetTextureTransform(x.mOffset, x.mScale, x.mScalePivot, x.mShear, x.mShearPivot, x.mDegrees,
                              x.mRotationPivot, Vector2(0.125f, 0.25f), Vector2(2.0f, 4.0f));
        EXPECT_EQ(t.mbScreenSpaceProjection, 0u);
        EXPECT_EQ(t.mTextureMatrix1.z, 0.0f);
        EXPECT_EQ(t.mTextureMatrix1.w, 0.0f);
        // The last two arguments are stored as they are, offset in x and y, scale in z and w; the
        // rotation, shear and pivots of the main transform don't touch them.
        ExpectVector(t.mLightmapMatrix, {0.125f, 0.25f, 2.0f, 4.0f});
        // An affine map is fixed by three points not on a line: the origin gives the translation,
        // and the two unit points give one axis each. The fourth point checks that the parts add
        // up.
        for (const Vector2& p : {Vector2(0.0f, 0.0f), Vector2(1.0f, 0.0f), Vector2(0.0f, 1.0f), Vector2(0.3f, 0.7f)}) {
            const Vector2 expected = x.Apply(p);
            const Vector2 actual = ByRows(t, p);
            EXPECT_NEAR(actual.x, expected.x, 1e-5f);
            EXPECT_NEAR(actual.y, expected.y, 1e-5f);
        }
    }

    // Identity arguments give the defaults exactly.
    Z4EffectTexturesInterface t;
    t.SetTextureTransform({}, {1.0f, 1.0f}, {}, {}, {}, 0.0f, {}, {}, {1.0f, 1.0f});
    EXPECT_EQ(t.mTextureMatrix0, Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(t.mTextureMatrix1, Vector4());
    EXPECT_EQ(t.mLightmapMatrix, Vector4(0.0f, 0.0f, 1.0f, 1.0f));
}

// ---- Setters that need device textures -----------------------------------------------

class TestShaderParams : public ShaderParams {
public:
    // Each getter hands out the public field of the same purpose, so a test changes what the
    // interface sees by assigning a field. The fields start null and toon rendering starts off,
    // which is the state the fallback checks need.
    Z4Texture* GetBumpMap() const override { return mpBump; }
    Z4Texture* GetOutlineDiscontinuityMap() const override { return mpOutline; }
    Z4Texture* GetEnvMap() const override { return mpEnv; }
    Z4Texture* GetSpecularColorMap() const override { return mpSpecular; }
    Z4Texture* GetAmbientMap() const override { return mpAmbient; }
    Z4Texture* GetToonLightQuantizedMap() const override { return mpQuantized; }
    bool IsToonRendering() const override { return mbToon; }
    Z4Texture* GetSubsurfaceScatteringMap() const override { return mpScattering; }

    Z4Texture* mpBump = nullptr;
    Z4Texture* mpOutline = nullptr;
    Z4Texture* mpEnv = nullptr;
    Z4Texture* mpSpecular = nullptr;
    Z4Texture* mpAmbient = nullptr;
    Z4Texture* mpQuantized = nullptr;
    bool mbToon = false;
    Z4Texture* mpScattering = nullptr;
};

class TexturesInterfaceDeviceTest : public RenderTest::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetWindowed(64, 64);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // These two are the expected fallbacks in the tests below. Were either null, a setter that
        // stored null instead of a fallback would still compare equal.
        ASSERT_NE(RenderDevice::mpBlackTexture, nullptr);
        ASSERT_NE(RenderDevice::mpWhiteTexture, nullptr);
        mTexture.Create(4, 4, true, false);
        ASSERT_NE(mTexture.GetD3DTexture(), nullptr);
        for (int32_t ramp = 0; ramp < 8; ++ramp)
            sRamps[ramp] = &mRamps[ramp];
        // The hook is replaced so that each ramp index yields its own texture and the chosen index
        // can be read from the address. The lambda captures nothing, which is why it goes through
        // the static array.
        Z4EffectTexturesInterface::spGetToonTexture = [](int32_t ramp) { return sRamps[ramp]; };
    }
    void TearDown() override
    {
        // The hooks and the frame parameters are static and outlive the test. The replaced hooks
        // would otherwise keep handing out textures that belonged to a finished test, and the HDR
        // settings would leak into the next one.
        Z4EffectTexturesInterface::spGetToonTexture = &RenderDevice::GetToonTexture;
        Z4EffectTexturesInterface::spGetBeckmannLookupTexture = &RenderDevice::GetBeckmannLookupTexture;
        SceneFrameParams::Get() = SceneFrameParams();
        mTexture.Clear();
        DeviceFixture::TearDown();
    }

    Z4Texture mTexture;
    Z4Texture mRamps[8];
    // Static for the sake of the hook; SetUp points it at the current fixture's ramps each time,
    // since those are rebuilt with every test.
    static inline Z4Texture* sRamps[8] = {};
};

TEST_F(TexturesInterfaceDeviceTest, DiffuseAndLightMapFallBackToBlack)
{
    Z4EffectTexturesInterface t;
    // Never given a Create call, so it has no device texture behind it. The setters treat such a
    // texture like null and store the black one.
    Z4Texture noDevice;
    struct Case {
        Z4Texture* mpGiven;
        Z4Texture* mpExpected;
    };
    for (const Case& c : {Case{nullptr, RenderDevice::mpBlackTexture}, Case{&noDevice, RenderDevice::mpBlackTexture},
                          Case{&mTexture, &mTexture}}) {
        t.SetDiffuseMap(c.mpGiven);
        EXPECT_EQ(t.mpDiffuseMap, c.mpExpected);
        t.SetLightMap(c.mpGiven);
        EXPECT_EQ(t.mpLightMap, c.mpExpected);
    }
    // Only the texture that was accepted ends up with the flag; the rejected one is replaced
    // before anything is changed on it.
    EXPECT_TRUE(mTexture.mbAlphaHDR) << "a light map is prepared once";
    EXPECT_FALSE(noDevice.mbAlphaHDR);
}

class TestMovie : public Z4MovieTextures {
public:
    // The interface asks for a non-const pointer from a const method, where the array member is
    // const, hence the cast.
    Z4Texture* GetPlaneTexture(int32_t plane) const override { return const_cast<Z4Texture*>(&mPlanes[plane]); }
    Z4Texture mPlanes[kPlaneCount];
};

TEST_F(TexturesInterfaceDeviceTest, MovieAndDiffuseMapReplaceEachOther)
{
    TestMovie movie;
    Z4EffectTexturesInterface t;
    t.SetDiffuseMap(&mTexture);
    // A movie and a diffuse map exclude each other: setting either one nulls the other, so
    // whichever was set last wins.
    t.SetMovie(&movie);
    EXPECT_EQ(t.mpDiffuseMap, nullptr);
    EXPECT_EQ(t.mpMovie, &movie);

    // The planes are bound whatever the effect uses; no diffuse map is.
    ParameterRecordingEffect effect;
    // An empty parameter set says that the effect uses nothing, yet the three planes still arrive,
    // plane 0 to 2 in parameters Tex0 to Tex2.
    t.Apply(effect, Z4EffectParameterSet(), nullptr);
    EXPECT_EQ(effect.mTextures[eParamMovieTex0], &movie.mPlanes[0]);
    EXPECT_EQ(effect.mTextures[eParamMovieTex1], &movie.mPlanes[1]);
    EXPECT_EQ(effect.mTextures[eParamMovieTex2], &movie.mPlanes[2]);
    // A fresh recorder is given every parameter, so the missing diffuse write can't be put down to
    // an unused parameter; the cause is the null map.
    ParameterRecordingEffect all;
    t.Apply(all, AllParameters(), nullptr);
    EXPECT_FALSE(all.Wrote(eParamDiffuseMap));

    t.SetDiffuseMap(&mTexture);
    EXPECT_EQ(t.mpMovie, nullptr);
}

TEST_F(TexturesInterfaceDeviceTest, ShaderParamsMapsAndFallbacks)
{
    Z4Texture bump, specular, ambient, env, outline, scattering;
    // Only the bump texture gets a device texture, because a normal map has to be made from it.
    // The others are compared by address alone and are accepted without one, unlike in
    // SetDiffuseMap.
    bump.Create(4, 4, false, false);
    TestShaderParams sp;
    SceneFrameParams::Get().mbHDRLightmapsEnabled = true;
    SceneFrameParams::Get().mHDRLightmapsIntensity = 2.5f;

    Z4EffectTexturesInterface t;
    t.SetFromShaderParams(sp, D3DMesh::TriangleSet::kNumToonShades4);
    // The intensity counts only while HDR light maps are enabled. Further down the flag goes off
    // with the intensity still at 2.5, and the stored value becomes 0.
    EXPECT_EQ(t.mLightMapHDR, 2.5f);
    // Missing maps don't share one fallback: normal and reflection become black, scattering
    // becomes white, and specular, ambient and outline stay null.
    EXPECT_EQ(t.mpNormalMap, RenderDevice::mpBlackTexture);
    EXPECT_EQ(t.mpSpecularMap, nullptr);
    EXPECT_EQ(t.mpCartoonLightingMap, nullptr) << "no toon rendering";
    EXPECT_EQ(t.mpAmbientMap, nullptr);
    EXPECT_EQ(t.mpReflectionMap, RenderDevice::mpBlackTexture);
    EXPECT_EQ(t.mpOutlineDiscontinuityMap, nullptr);
    EXPECT_EQ(t.mpSubsurfaceScatteringMap, RenderDevice::mpWhiteTexture);

    sp.mpBump = &bump;
    sp.mpSpecular = &specular;
    sp.mpAmbient = &ambient;
    sp.mpEnv = &env;
    sp.mpOutline = &outline;
    sp.mpScattering = &scattering;
    SceneFrameParams::Get().mbHDRLightmapsEnabled = false;
    // The same object is filled again, so each fallback stored by the first call has to be
    // overwritten by the map now present.
    t.SetFromShaderParams(sp, D3DMesh::TriangleSet::kNumToonShades4);
    EXPECT_EQ(t.mLightMapHDR, 0.0f);
    EXPECT_EQ(t.mpNormalMap, bump.mpBumpMap.get()) << "the normal map made from the bump texture";
    // Needed beside the check above, which would also hold if no normal map had been made and both
    // sides were null.
    EXPECT_NE(t.mpNormalMap, nullptr);
    EXPECT_EQ(t.mpSpecularMap, &specular);
    EXPECT_EQ(t.mpAmbientMap, &ambient);
    EXPECT_EQ(t.mpReflectionMap, &env);
    EXPECT_EQ(t.mpOutlineDiscontinuityMap, &outline);
    EXPECT_EQ(t.mpSubsurfaceScatteringMap, &scattering);
}

TEST_F(TexturesInterfaceDeviceTest, ToonRampOfTheShadeCount)
{
    Z4Texture quantized;
    // States 0 and 1 start at 3, so the zeros checked after the loop show that SetFromShaderParams
    // itself writes them to the quantization map.
    quantized.mSamplerState.SetState(0, 3);
    quantized.mSamplerState.SetState(1, 3);
    TestShaderParams sp;
    sp.mbToon = true;
    struct Case {
        int32_t mShades;
        int32_t mRamp;  // -1: the quantization map
    };
    // For 0 to 5 shades the ramp is 7 minus the count, so 0 takes ramp 7 and 5 takes ramp 2. A
    // count of 6 takes the texture from the shader parameters, and counts outside 0 to 6, such as
    // 7 and -1, take ramp 4, the same as 3 shades.
    const Case kCases[] = {{0, 7}, {1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, -1}, {7, 4}, {-1, 4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mShades);
        sp.mpQuantized = &quantized;
        Z4EffectTexturesInterface t;
        t.SetFromShaderParams(sp, c.mShades);
        EXPECT_EQ(t.mpCartoonLightingMap, c.mRamp < 0 ? &quantized : &mRamps[c.mRamp]);
    }
    EXPECT_EQ(quantized.mSamplerState.GetState(0), 0u) << "clamped in u";
    EXPECT_EQ(quantized.mSamplerState.GetState(1), 0u) << "clamped in v";

    // Without a texture: the white one.
    sp.mpQuantized = nullptr;
    Z4EffectTexturesInterface t;
    t.SetFromShaderParams(sp, D3DMesh::TriangleSet::kNumToonShadesUseTexture);
    EXPECT_EQ(t.mpCartoonLightingMap, RenderDevice::mpWhiteTexture);
    // A null hook is allowed: a count that would normally pick ramp 7 then gives the white
    // texture.
    Z4EffectTexturesInterface::spGetToonTexture = nullptr;
    t.SetFromShaderParams(sp, 0);
    EXPECT_EQ(t.mpCartoonLightingMap, RenderDevice::mpWhiteTexture);
}

TEST_F(TexturesInterfaceDeviceTest, TexturesBoundWhenUsed)
{
    Z4Texture normal, specular, reflection, light, ambient, cartoon, scattering, beckmann;
    // Static so that the lambda, which captures nothing, can reach it; it is pointed at this run's
    // local texture on the next line.
    static Z4Texture* sBeckmann = nullptr;
    sBeckmann = &beckmann;
    Z4EffectTexturesInterface::spGetBeckmannLookupTexture = [] { return sBeckmann; };
    Z4EffectTexturesInterface t;
    // The fields are assigned directly because the setters would interfere: the light texture has
    // no device texture, so SetLightMap would store the black one in its place.
    t.mpDiffuseMap = &mTexture;
    t.mpNormalMap = &normal;
    t.mpSpecularMap = &specular;
    t.mpReflectionMap = &reflection;
    t.mpLightMap = &light;
    t.mpAmbientMap = &ambient;
    t.mpCartoonLightingMap = &cartoon;
    t.mpSubsurfaceScatteringMap = &scattering;
    t.mLightMapHDR = 1.5f;

    ParameterRecordingEffect effect;
    t.Apply(effect, AllParameters(), nullptr);
    EXPECT_EQ(effect.mTextures[eParamDiffuseMap], &mTexture);
    EXPECT_EQ(effect.mTextures[eParamNormalMap], &normal);
    EXPECT_EQ(effect.mTextures[eParamSpecularMap], &specular);
    EXPECT_EQ(effect.mTextures[eParamReflectionMap], &reflection);
    EXPECT_EQ(effect.mTextures[eParamLightMap], &light);
    EXPECT_EQ(effect.mTextures[eParamAmbientTexTexture], &ambient);
    EXPECT_EQ(effect.mTextures[eParamCartoonLightingMap], &cartoon);
    EXPECT_EQ(effect.mTextures[eParamSubsurfaceScatteringMap], &scattering);
    // This texture belongs to the device and the Beckmann one comes from the hook, so neither has
    // a field on the interface to fill.
    EXPECT_EQ(effect.mTextures[eParamBumpLightmapLookup], RenderDevice::mpBumpLookupTexture);
    EXPECT_EQ(effect.mTextures[eParamBeckmannLookup], &beckmann);
    // The outline map was left null above. Apply then binds the diffuse map in its place rather
    // than skipping the parameter.
    EXPECT_EQ(effect.mTextures[eParamOutlineDiscontinuityMap], &mTexture) << "the diffuse map stands in";
    EXPECT_EQ(effect.mFloats[eParamLightMapHDR], 1.5f);
    EXPECT_FALSE(effect.Wrote(eParamShadowAccumulationBuffer)) << "no accumulation buffer";
    ExpectVector(effect.mVectors[eParamTextureMatrix0], {1.0f, 0.0f, 0.0f, 1.0f});
    ExpectVector(effect.mVectors[eParamTextureMatrix1], {});
    ExpectVector(effect.mVectors[eParamLightmapMatrix], {0.0f, 0.0f, 1.0f, 1.0f});

    // Unused: only the coordinate transform goes.
    ParameterRecordingEffect none;
    t.Apply(none, Z4EffectParameterSet(), nullptr);
    EXPECT_TRUE(none.mTextures.empty());
    EXPECT_TRUE(none.mFloats.empty());
    // Comparing the whole write order pins both the set of writes and their sequence; an extra
    // upload for an effect that uses nothing would fail here.
    EXPECT_EQ(none.mOrder, (std::vector<int32_t>{eParamTextureMatrix0, eParamTextureMatrix1, eParamLightmapMatrix}));
}

TEST_F(TexturesInterfaceDeviceTest, ShadowAccumulationBufferWithItsSize)
{
    // Allocated on the heap because it is given back through Destroy at the end. The sizes are
    // written by hand, as Apply reads them from the texture's fields.
    Z4RenderTarget* target = new Z4RenderTarget;
    target->mTexture.mWidth = 320;
    target->mTexture.mHeight = 200;
    Z4EffectTexturesInterface t;
    t.mpShadowAccumulation = target;

    ParameterRecordingEffect unused;
    t.Apply(unused, Z4EffectParameterSet(), nullptr);
    EXPECT_FALSE(unused.Wrote(eParamShadowAccumulationBuffer));
    EXPECT_FALSE(unused.Wrote(eParamShadowAccTexWidth));

    Z4EffectParameterSet used;
    // Marking the buffer alone is enough: its width and height are uploaded along with it,
    // although neither size parameter is in the set.
    used.Set(eParamShadowAccumulationBuffer);
    ParameterRecordingEffect effect;
    t.Apply(effect, used, nullptr);
    EXPECT_EQ(effect.mTextures[eParamShadowAccumulationBuffer], &target->mTexture);
    EXPECT_EQ(effect.mFloats[eParamShadowAccTexWidth], 320.0f);
    EXPECT_EQ(effect.mFloats[eParamShadowAccTexHeight], 200.0f);
    Z4RenderTarget::Destroy(target);
}

// ---- Screen-space projection ----------------------------------------------------------

class TestCamera : public RenderCameraInterface {
public:
    // Both matrices are returned by reference to members that the test fills in, so the camera has
    // to stay alive until Apply has read them.
    const Matrix4& GetViewMatrix() override { return mView; }
    const Matrix4& GetProjectionMatrix() override { return mProjection; }
    void GetFieldOfView(float& horizontal, float& vertical) const override { horizontal = vertical = 1.0f; }
    Transform GetRenderWorldTransform() override { return Transform(); }
    void Get2DShadowRange(float& zMin, float& zMax) override { zMin = zMax = 0.0f; }
    Matrix4 mView, mProjection;
};

class TestAgent : public Z4ProjectionAgent {
public:
    Transform GetRenderWorldTransform() override { return mPlacement; }
    Transform mPlacement;
};

// A row vector times a matrix, written out.
Vector4 Times(const Vector4& p, const Matrix4& m)
{
    // Entry 4 * row + column holds the matrix by rows, so the translation lies in entries 12 to 14
    // and takes effect through p.w, which is 1 for a point.
    float out[4];
    for (int column = 0; column < 4; ++column)
        out[column] = p.x * m.mEntries[column] + p.y * m.mEntries[4 + column] + p.z * m.mEntries[8 + column] +
                      p.w * m.mEntries[12 + column];
    return Vector4(out[0], out[1], out[2], out[3]);
}

TEST(Z4EffectTexturesInterfaceTest, ScreenSpaceProjectionAnchorsAtTheAgentsPoint)
{
    TestCamera camera;
    // The camera sits at z = 10 and looks towards negative z. In this right-handed view, points in
    // front of it have a negative view-space z, which matters for the depth below.
    camera.mView.SetLookAtRH(Vector3(0.0f, 1.0f, 10.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    camera.mProjection.SetPerspectiveFovRH(0.8f, 16.0f / 9.0f, 0.1f, 100.0f);
    TestAgent agent;
    // A quaternion holds the half angle: these are the sine and cosine of 22.5 degrees.
    agent.mPlacement.mRot = Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f);  // 45 degrees about y
    agent.mPlacement.mTrans = Vector3(1.0f, 2.0f, -3.0f);
    // The agent's world matrix, written out: rotation rows, then position.
    const float c = std::sqrt(0.5f);
    Matrix4 world;
    world.SetIdentity();
    // For row vectors the rows are the images of the axes, so the agent's x axis goes to (c, 0,
    // -c). Swapping the two signs would turn the other way.
    world(0, 0) = c;
    world(0, 2) = -c;
    world(2, 0) = c;
    world(2, 2) = c;
    world(3, 0) = 1.0f;
    world(3, 1) = 2.0f;
    world(3, 2) = -3.0f;

    struct Case {
        float mUVScaling;
        bool mbDepthScaling;
    };
    for (const Case& c : {Case{0.25f, false}, Case{0.25f, true}, Case{1.0f, true}}) {
        SCOPED_TRACE(std::to_string(c.mUVScaling) + (c.mbDepthScaling ? " with depth" : ""));
        Z4EffectTexturesInterface t;
        // The aspect ratio 1.5 differs from the projection's 16:9, so the checks below can tell
        // that the argument is used and not the camera's own ratio.
        t.SetScreenSpaceProjection(&camera, &agent, 1.5f, c.mUVScaling, Vector3(0.5f, 0.25f, 0.0f), c.mbDepthScaling);
        EXPECT_EQ(t.mbScreenSpaceProjection, 1u);
        EXPECT_EQ(t.mProjectionPoint, Vector4(0.5f, 0.25f, 0.0f, 1.0f));

        // The point goes from the agent's space to the world, then to the view. It lands near
        // (1.354, 2.25, -3.354) in the world and, seen from z = 10, at a view depth of about
        // -13.35.
        const Vector4 inView = Times(Times(Vector4(0.5f, 0.25f, 0.0f, 1.0f), world), camera.mView);
        const Vector4 clip = Times(inView, camera.mProjection);
        const float depth = c.mbDepthScaling ? inView.z : 1.0f;
        // The shift grows as the UV scaling moves away from 1. A scaling of 0.25 gives 0.75
        // without depth and about -10.02 with it, the sign coming from the negative view z; a
        // scaling of 1 gives 0 whatever the depth.
        const float g = (1.0f - c.mUVScaling) * depth;

        ParameterRecordingEffect effect;
        t.Apply(effect, AllParameters(), nullptr);
        EXPECT_FLOAT_EQ(effect.mFloats[eParamScreenSpaceUVDepthScaling], depth);
        EXPECT_EQ(effect.mFloats[eParamScreenSpaceUVScaling], c.mUVScaling);
        // The clip position is divided by w first, and only the y part is then divided by the
        // aspect ratio.
        ExpectVector(effect.mVectors[eParamScreenSpaceUVTranslation],
                     {g * clip.x / clip.w, g * clip.y / clip.w / 1.5f, 0.0f, 0.0f}, 1e-5f);
        EXPECT_EQ(effect.mFloats[eParamScreenAspectRatio], 1.5f);
        // In this mode both texture rows go up as all ones instead of the stored transform, and
        // the light map row isn't sent.
        ExpectVector(effect.mVectors[eParamTextureMatrix0], {1.0f, 1.0f, 1.0f, 1.0f});
        ExpectVector(effect.mVectors[eParamTextureMatrix1], {1.0f, 1.0f, 1.0f, 1.0f});
        EXPECT_FALSE(effect.Wrote(eParamLightmapMatrix));
        // With a scaling of 1 the anchor drops out, so the shift is held to zero at the tighter
        // default tolerance.
        if (c.mUVScaling == 1.0f)
            ExpectVector(effect.mVectors[eParamScreenSpaceUVTranslation], {});
    }
}

// ---- Key --------------------------------------------------------------------------

TEST(Z4EffectTexturesInterfaceTest, KeyFoldsTheFieldsOfItsModeInOrder)
{
    // Distinct stand-in addresses; the key only takes their identity.
    char objects[16];
    // The addresses are only compared and hashed, not followed, so plain chars serve for objects
    // of every type.
    auto at = [&](int i) { return reinterpret_cast<Z4Texture*>(&objects[i]); };
    Z4EffectTexturesInterface t;
    // Each field gets a value of its own, so leaving one out or folding two in the wrong order
    // changes the key.
    t.mpDiffuseMap = at(0);
    t.mpNormalMap = at(1);
    t.mpSpecularMap = at(2);
    t.mpReflectionMap = at(3);
    t.mpLightMap = at(4);
    t.mpAmbientMap = at(5);
    t.mpShadowAccumulation = reinterpret_cast<Z4RenderTarget*>(&objects[6]);
    t.mpMovie = reinterpret_cast<const Z4MovieTextures*>(&objects[7]);
    t.mpCartoonLightingMap = at(8);
    t.mpOutlineDiscontinuityMap = at(9);
    t.mLightMapHDR = 2.0f;
    t.mpSubsurfaceScatteringMap = at(10);
    t.mTextureMatrix0 = Vector4(1.0f, 2.0f, 3.0f, 4.0f);
    t.mTextureMatrix1 = Vector4(5.0f, 6.0f, 7.0f, 8.0f);
    t.mLightmapMatrix = Vector4(9.0f, 10.0f, 11.0f, 12.0f);
    t.mpCamera = reinterpret_cast<RenderCameraInterface*>(&objects[11]);
    t.mpProjectionAgent = reinterpret_cast<Z4ProjectionAgent*>(&objects[12]);
    t.mScreenAspectRatio = 13.0f;
    t.mScreenSpaceUVScaling = 14.0f;
    t.mbScreenSpaceDepthScaling = true;
    t.mProjectionPoint = Vector4(15.0f, 16.0f, 17.0f, 1.0f);
    // Set to something other than zero so that the check after the first GetStateKey shows the
    // call resetting it.
    t.mVariance = 0x8000;

    // Both modes share this opening: eight pointers in the order assigned above, from the diffuse
    // map to the movie, then the mode flag, then the remaining maps around the HDR value. What
    // follows depends on the mode.
    auto common = [&](ReferenceKey& k, uint32_t screenSpace) {
        for (int i = 0; i < 8; ++i)
            k.Pointer(&objects[i]);
        k.Whole(screenSpace);
        k.Pointer(&objects[8]);
        k.Pointer(&objects[9]);
        k.Real(2.0f);
        k.Pointer(&objects[10]);
    };

    // The camera, agent and projection values are already set here but must not enter the key
    // while the mode flag is 0.
    t.GetStateKey();
    ReferenceKey transform;
    common(transform, 0);
    transform.Reals({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f});
    EXPECT_EQ(t.mStateKey, transform.Get());
    EXPECT_EQ(t.mVariance, 0u);

    // Only the flag changes. The matrices still hold 1 to 12, and the expected key below leaves
    // them out.
    t.mbScreenSpaceProjection = 1;
    t.GetStateKey();
    ReferenceKey screen;
    common(screen, 1);
    screen.Pointer(&objects[11]);
    screen.Pointer(&objects[12]);
    screen.Reals({13.0f, 14.0f});
    // The depth flag is folded as a single byte, unlike the mode flag, which goes in as a whole
    // word; the width is part of the key.
    screen.Byte(1);
    screen.Reals({15.0f, 16.0f, 17.0f, 1.0f});
    EXPECT_EQ(t.mStateKey, screen.Get());
}

} // namespace
