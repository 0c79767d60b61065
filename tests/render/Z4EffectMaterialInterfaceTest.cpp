// The material parameter interface: what it takes from the shader parameters,
// the render object, the scene and the camera, the specular-power fit, its
// key and variance, and the constants it uploads.
#include "render/Z4EffectMaterialInterface.h"

#include "ParameterRecordingEffect.h"
#include "render/RenderDevice.h"
#include "render/Z4RenderInst.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4Texture.h"
#include "scene/ShaderParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using RenderTest::AllParameters;
using RenderTest::ParameterRecordingEffect;
using RenderTest::ReferenceKey;

// Shader parameters whose answers the tests set.
class TestShaderParams : public ShaderParams {
public:
    // The overrides return the public fields below, so a test changes an answer between two fills
    // by assigning to a field.
    float GetBumpHeight() const override { return mBumpHeight; }
    float GetEccentricity() const override { return mEccentricity; }
    Color GetSpecularColor() const override { return mSpecularColor; }
    Color GetAmbientColor() const override { return mAmbientColor; }
    bool IsSelfIlluminated() const override { return mbSelfIlluminated; }
    bool HasLightMap() const override { return mbLightMap; }
    Z4Texture* GetSpecularColorMap() const override { return mpSpecularColorMap; }
    float GetReflectivity() const override { return mReflectivity; }
    bool UsesToonSphericalNormals() const override { return mbSphericalNormals; }
    Vector3 GetToonSphericalNormalCenter() const override { return mSphericalNormalCenter; }
    Vector3 GetBoundingSphereCenter() const override { return mBoundingSphereCenter; }
    float GetReceiveShadowIntensity() const override { return mReceiveShadowIntensity; }
    Color GetToonOutlineColor() const override { return mToonOutlineColor; }
    float GetToonOutlineHalfSize() const override { return mToonOutlineHalfSize; }
    float GetToonMaxZConstOutlineSize() const override { return mToonMaxDepth; }
    float GetToonMinZConstOutlineSize() const override { return mToonMinDepth; }
    bool IsToonRendering() const override { return mbToon; }
    float GetSubsurfaceScatteringRadius() const override { return mScattering; }
    float GetGlowIntensity() const override { return mGlow; }
    float GetSpecularOnAlpha() const override { return mSpecularOnAlpha; }

    float mBumpHeight = 0.5f;
    // The specular power is 1/e², so this default stands for a power of 16.
    float mEccentricity = 0.25f;
    Color mSpecularColor{0.5f, 0.25f, 1.0f, 1.0f};
    Color mAmbientColor{0.1f, 0.2f, 0.3f, 0.9f};
    bool mbSelfIlluminated = false;
    bool mbLightMap = false;
    // Null means there is no map, and the specular colour is then taken from mSpecularColor.
    Z4Texture* mpSpecularColorMap = nullptr;
    float mReflectivity = 0.5f;
    bool mbSphericalNormals = true;
    Vector3 mSphericalNormalCenter{1.0f, 2.0f, 3.0f};
    Vector3 mBoundingSphereCenter{1.0f, 0.0f, 0.0f};
    // Any value but -1 tested here wins over the object's own intensity; -1 hands the choice to
    // the object.
    float mReceiveShadowIntensity = 0.75f;
    Color mToonOutlineColor{0.2f, 0.4f, 0.6f, 1.0f};
    float mToonOutlineHalfSize = 2.0f;
    float mToonMaxDepth = 0.0f;
    float mToonMinDepth = 0.0f;
    bool mbToon = false;
    float mScattering = 0.5f;
    float mGlow = 0.125f;
    float mSpecularOnAlpha = 0.375f;
};

// A light group with at most one local ambient light; records where it was
// asked.
class TestAmbientLookup : public Z4LocalAmbientLookup {
public:
    // Notes the position and counts the call before deciding, so a lookup that finds nothing is
    // recorded too. On false the two output arguments are left untouched, and the caller must not
    // rely on them.
    bool FindNearestLocalAmbient(const Vector3& world, Color& color, bool& dynamicOnLightMap) const override
    {
        mAskedAt = world;
        ++mAsked;
        if (!mbHasLight)
            return false;
        color = mColor;
        dynamicOnLightMap = mbDynamicOnLightMap;
        return true;
    }

    bool mbHasLight = true;
    Color mColor{0.25f, 0.5f, 0.75f, 0.5f};
    bool mbDynamicOnLightMap = false;
    // Mutable because the lookup is const and still has to record how it was called.
    mutable Vector3 mAskedAt;
    mutable int mAsked = 0;
};

class TestPixelScale : public Z4PixelScaleSource {
public:
    // Returns a fixed scale of 4 whatever the arguments, so the silhouette size can be worked out
    // by hand, and keeps the arguments to show that they are passed on in the right order.
    float GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth) const override
    {
        mWorld = world;
        mMaxDepth = maxDepth;
        mMinDepth = minDepth;
        return 4.0f;
    }
    mutable Vector3 mWorld;
    // Starts at a value the tests do not pass, so a call that was never made cannot look like a
    // correct one.
    mutable float mMaxDepth = -1.0f;
    mutable float mMinDepth = -1.0f;
};

// EXPECT_FLOAT_EQ allows four units in the last place, a tolerance that grows with the value.
// Against an expected zero it is practically an exact comparison.
void ExpectColor(const Color& actual, const Color& expected)
{
    EXPECT_FLOAT_EQ(actual.r, expected.r);
    EXPECT_FLOAT_EQ(actual.g, expected.g);
    EXPECT_FLOAT_EQ(actual.b, expected.b);
    EXPECT_FLOAT_EQ(actual.a, expected.a);
}

void ExpectVector(const Vector4& actual, const Vector4& expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
    EXPECT_FLOAT_EQ(actual.w, expected.w);
}

// ---- The specular fit ---------------------------------------------------------------

// The largest error below and above x^n of max(0, c·x + d)^2 on a fine
// grid: an independent check that the fit balances its errors.
void FitErrors(double n, double c, double d, double& below, double& above)
{
    // Both start at zero, so below ends at zero or less and above at zero or more. A curve that
    // errs to one side leaves the other at zero.
    below = 0.0;
    above = 0.0;
    for (int i = 0; i <= 200000; ++i) {
        const double x = i / 200000.0;
        // The clamp matters: with c above 1 and d = 1 − c the line is negative for x below (c −
        // 1)/c, and squaring it there would add a false bump near zero.
        const double line = std::max(0.0, c * x + d);
        const double error = line * line - std::pow(x, n);
        below = std::min(below, error);
        above = std::max(above, error);
    }
}

// A power n is approximated by squaring a clamped line that is fixed at (1, 1). That leaves the
// slope as the one free value, and the best slope is where the largest error below the curve
// equals the largest error above it.
TEST(Z4EffectMaterialInterfaceTest, SpecularFitBalancesItsErrorsThroughOneOne)
{
    // (Far higher powers fit within the last 0.0001 below 1, finer than the
    // search width; the line then only keeps its end at (1, 1).)
    for (float n : {2.5f, 8.0f, 16.0f, 100.0f}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const auto fit = Z4EffectMaterialInterface::FitSpecularPower(n, 2.0f);
        EXPECT_NEAR(fit.mScale + fit.mOffset, 1.0f, 1e-5f) << "the line passes through (1, 1)";
        // Powers above 2 drop faster than the plain square, so the line has to be steeper than the
        // identity and reach zero before x does.
        EXPECT_GT(fit.mScale, 1.0f);
        double below = 0.0, above = 0.0;
        FitErrors(n, fit.mScale, fit.mOffset, below, above);
        // Both errors must be real before they are compared, or two zeros would pass as balanced.
        EXPECT_LT(below, 0.0);
        EXPECT_GT(above, 0.0);
        // 0.0001 by the bisection's stop, plus what float c and d and the
        // grid give away.
        EXPECT_NEAR(-below, above, 5e-4);
    }
}

// Below the exponent 2 of the square the fit is not attempted. Scale 1 and offset 0 leave x as it
// is, so the result is x² whatever the power, even for 1.99.
TEST(Z4EffectMaterialInterfaceTest, SpecularFitOfAPowerBelowTheSquareIsTheIdentityLine)
{
    for (float n : {0.5f, 1.0f, 1.99f}) {
        const auto fit = Z4EffectMaterialInterface::FitSpecularPower(n, 2.0f);
        EXPECT_EQ(fit.mScale, 1.0f);
        EXPECT_EQ(fit.mOffset, 0.0f);
    }
}

TEST(Z4EffectMaterialInterfaceTest, FitIsKeptWhileTheEccentricityStays)
{
    TestShaderParams sp;
    Z4EffectMaterialInterface material;

    // A fresh interface holds eccentricity 0 already; the first fill still fits.
    sp.mEccentricity = 0.0f;
    // The stored eccentricity equals the new one here, so a plain comparison would skip the fit
    // and leave scale and offset unset. At 0 the power 1/e² is held at 1e6 instead of dividing by
    // zero.
    material.SetFromShaderParams(sp);
    EXPECT_FLOAT_EQ(material.mSpecularPower, 1e6f);
    const auto fit = Z4EffectMaterialInterface::FitSpecularPower(1e6f, 2.0f);
    EXPECT_EQ(material.mSpecularFitScale, fit.mScale);
    EXPECT_EQ(material.mSpecularFitOffset, fit.mOffset);

    // The same eccentricity on the next draw does not fit again.
    material.mSpecularFitScale = 123.0f;
    material.SetFromShaderParams(sp);
    EXPECT_EQ(material.mSpecularFitScale, 123.0f);

    // Above about 0.71 the power is below 2: the identity line.
    sp.mEccentricity = 0.8f;
    material.SetFromShaderParams(sp);
    // 1/0.64 is 1.5625, below 2. The changed eccentricity also forces a new fit, which replaces
    // the marker.
    EXPECT_FLOAT_EQ(material.mSpecularPower, 1.0f / (0.8f * 0.8f));
    EXPECT_EQ(material.mSpecularFitScale, 1.0f);
    EXPECT_EQ(material.mSpecularFitOffset, 0.0f);
}

// ---- Filling from the render object ----------------------------------------------

TEST(Z4EffectMaterialInterfaceTest, ShaderValuesWithAndWithoutSpecularMap)
{
    TestShaderParams sp;
    Z4EffectMaterialInterface material;
    material.SetFromShaderParams(sp);
    // The specular colour is multiplied by the reflectivity of 0.5 in all four channels, alpha
    // included.
    ExpectColor(material.mSpecularColor, Color(0.25f, 0.125f, 0.5f, 0.5f));
    EXPECT_EQ(material.mEccentricity, 0.25f);
    EXPECT_FLOAT_EQ(material.mSpecularPower, 16.0f);
    EXPECT_EQ(material.mReflectivity, 0.5f);
    ExpectColor(material.mSilhouetteColor, sp.mToonOutlineColor);
    // The bump height is scaled by 2.6, so 0.5 becomes 1.3.
    EXPECT_FLOAT_EQ(material.mBumpDepth, 0.5f * 2.6f);
    EXPECT_EQ(material.mGlowIntensity, 0.125f);
    // The switch for spherical normals is kept as a float, 1 for on, since it is uploaded as one.
    EXPECT_EQ(material.mEnvLightUseSphericalNormals, 1.0f);
    EXPECT_EQ(material.mEnvLightPivot, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(material.mSpecularOnAlpha, 0.375f);

    Z4Texture map;
    sp.mpSpecularColorMap = &map;
    material.SetFromShaderParams(sp);
    // With a map the colour comes from the texture, so the material keeps the reflectivity in r, g
    // and b. The shader's specular colour is dropped, and alpha 0 sets this case apart from the
    // one without a map.
    ExpectColor(material.mSpecularColor, Color(0.5f, 0.5f, 0.5f, 0.0f));
}

TEST(Z4EffectMaterialInterfaceTest, SceneSpecularMultipliers)
{
    TestShaderParams sp;
    Z4MaterialSource object;
    object.mbSpecularMultiplierEnabled = true;
    object.mSpecularExponentMultiplier = 4.0f;
    object.mSpecularIntensityMultiplier = 2.0f;
    object.mSpecularColorMultiplier = 3.0f;
    Z4EffectMaterialInterface material;
    material.SetFromRenderObject(sp, nullptr, 1.0f, object);
    // The exponent multiplier acts on the power, so the eccentricity is divided by its square
    // root: 0.25/√4 = 0.125, and 1/0.125² = 64 is four times the former 16.
    EXPECT_FLOAT_EQ(material.mEccentricity, 0.125f);
    EXPECT_FLOAT_EQ(material.mSpecularPower, 64.0f);
    // Red is 0.5 · reflectivity 0.5 · intensity 2 · colour 3 = 1.5. The other channels follow the
    // same product.
    ExpectColor(material.mSpecularColor, Color(1.5f, 0.75f, 3.0f, 3.0f));

    // With a specular colour map the colour multiplier does not apply.
    Z4Texture map;
    sp.mpSpecularColorMap = &map;
    material.SetFromRenderObject(sp, nullptr, 1.0f, object);
    // Reflectivity 0.5 times the intensity multiplier 2 gives 1, and alpha stays 0.
    ExpectColor(material.mSpecularColor, Color(1.0f, 1.0f, 1.0f, 0.0f));

    object.mbSpecularMultiplierEnabled = false;
    material.SetFromRenderObject(sp, nullptr, 1.0f, object);
    // The values are taken afresh from the shader parameters on each fill, so multipliers of an
    // earlier fill do not linger or pile up.
    EXPECT_EQ(material.mEccentricity, 0.25f);
}

TEST(Z4EffectMaterialInterfaceTest, ObjectFogShadowAndScattering)
{
    TestShaderParams sp;
    Z4MaterialSource object;
    object.mSpecularFresnel = 0.3f;
    // Differs from the shader parameters' 0.75, so the checks can tell which of the two was used.
    object.mReceiveShadowIntensity = 0.2f;
    object.mbFogEnabled = true;
    object.mFogColor = Color(0.1f, 0.1f, 0.1f, 1.0f);
    object.mFogNear = 1.0f;
    object.mFogFar = 2.0f;
    object.mFogMeshColor = Color(0.9f, 0.8f, 0.7f, 1.0f);
    object.mFogMeshNear = 5.0f;
    object.mFogMeshFar = 6.0f;
    object.mShadowColor = Color(0.3f, 0.2f, 0.1f, 0.5f);

    Z4EffectMaterialInterface material;
    material.SetFromRenderObject(sp, nullptr, 0.5f, object);
    EXPECT_EQ(material.mAlpha, 0.5f);
    EXPECT_EQ(material.mSpecularFresnel, 0.3f);
    EXPECT_EQ(material.mShadowIntensity, 0.75f) << "the shader parameters' value";
    EXPECT_TRUE(material.mbFog);
    ExpectColor(material.mFogColor, object.mFogColor);
    EXPECT_EQ(material.mFogNear, 1.0f);
    EXPECT_EQ(material.mFogFar, 2.0f);
    EXPECT_EQ(material.mSubsurfaceScattering, 0.5f);
    ExpectColor(material.mShadowColor, object.mShadowColor);

    // -1 leaves it to the object; the object's fog settings override the scene's.
    sp.mReceiveShadowIntensity = -1.0f;
    object.mbFogOverride = true;
    material.SetFromRenderObject(sp, nullptr, 0.5f, object);
    EXPECT_EQ(material.mShadowIntensity, 0.2f);
    // The scene's fog is still enabled at this point, so the false shows that the override takes
    // over the switch as well as the colour and the distances.
    EXPECT_FALSE(material.mbFog);
    ExpectColor(material.mFogColor, object.mFogMeshColor);
    EXPECT_EQ(material.mFogNear, 5.0f);
    EXPECT_EQ(material.mFogFar, 6.0f);
}

// The object's own switch comes first. A camera that exists and has its colour active wins next,
// then the scene's colour, and if neither applies the plane is off.
TEST(Z4EffectMaterialInterfaceTest, ColorPlaneFromCameraSceneOrNone)
{
    struct Case {
        const char* mName;
        bool mbRenderFX, mbHasCamera, mbCameraActive, mbSceneEnabled;
        bool mbExpected;
        Color mExpected;
    };
    const Color camera{0.1f, 0.2f, 0.3f, 1.0f};
    const Color scene{0.4f, 0.5f, 0.6f, 1.0f};
    // The expected alpha is the opacity of the chosen source, 0.25 or 0.75, and not the alpha of 1
    // in its colour.
    const Case kCases[] = {
        {"camera first", true, true, true, true, true, {0.1f, 0.2f, 0.3f, 0.25f}},
        {"scene without camera", true, false, true, true, true, {0.4f, 0.5f, 0.6f, 0.75f}},
        {"scene when camera off", true, true, false, true, true, {0.4f, 0.5f, 0.6f, 0.75f}},
        {"neither", true, true, false, false, false, {}},
        {"object off", false, true, true, true, false, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        TestShaderParams sp;
        Z4MaterialSource object;
        object.mbRenderFXColorEnabled = c.mbRenderFX;
        object.mbHasCamera = c.mbHasCamera;
        object.mbCameraFXColorActive = c.mbCameraActive;
        object.mCameraFXColor = camera;
        object.mCameraFXColorOpacity = 0.25f;
        object.mbFXColorEnabled = c.mbSceneEnabled;
        object.mFXColorTint = scene;
        object.mFXColorOpacity = 0.75f;
        Z4EffectMaterialInterface material;
        // Starts as on, so the cases that expect no plane pass only if the fill really turns it
        // off.
        material.mbColorPlane = true;
        material.SetFromRenderObject(sp, nullptr, 1.0f, object);
        EXPECT_EQ(material.mbColorPlane, c.mbExpected);
        // The colour is compared only when the plane is on; without a plane the test sets no
        // demand on it.
        if (c.mbExpected)
            ExpectColor(material.mColorPlaneColor, c.mExpected);
    }
}

// The kinds are tried in the order of the table. Self-illumination gives white, toon gives the
// scene's ambient alone, and a light map admits nothing but a local light that is dynamic on light
// maps. Otherwise the scene's ambient is added to the local light, or to the object's ambient if
// no local light is found.
TEST(Z4EffectMaterialInterfaceTest, AmbientByLightingKind)
{
    struct Case {
        const char* mName;
        bool mbSelfIlluminated, mbToon, mbLightMap, mbGroup, mbLocal, mbDynamic;
        Color mExpected;
    };
    // Scene ambient (0.5, 0.5, 0.5), the object's (0.1, 0.2, 0.3), the local
    // light (0.25, 0.5, 0.75, 0.5).
    const Case kCases[] = {
        {"self-illuminated", true, true, true, true, true, true, {1.0f, 1.0f, 1.0f, 0.0f}},
        {"toon", false, true, false, true, true, false, {0.5f, 0.5f, 0.5f, 0.0f}},
        {"light map, dynamic local", false, false, true, true, true, true, {0.25f, 0.5f, 0.75f, 0.5f}},
        {"light map, static local", false, false, true, true, true, false, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"light map, no local", false, false, true, true, false, false, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"scene plus local", false, false, false, true, true, false, {0.75f, 1.0f, 1.25f, 0.5f}},
        {"scene plus object", false, false, false, true, false, false, {0.6f, 0.7f, 0.8f, 0.0f}},
        {"no group", false, false, false, false, true, false, {0.6f, 0.7f, 0.8f, 0.0f}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        TestShaderParams sp;
        sp.mbSelfIlluminated = c.mbSelfIlluminated;
        sp.mbToon = c.mbToon;
        sp.mbLightMap = c.mbLightMap;
        TestAmbientLookup group;
        group.mbHasLight = c.mbLocal;
        group.mbDynamicOnLightMap = c.mbDynamic;
        Z4MaterialSource object;
        object.mAmbientColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
        object.mObjectToWorld.SetTranslation(Vector3(0.0f, 10.0f, 0.0f));
        Z4EffectMaterialInterface material;
        // A null group must behave like a group that finds no local light: both end in the scene
        // plus the object's ambient.
        material.SetFromRenderObject(sp, c.mbGroup ? &group : nullptr, 1.0f, object);
        ExpectColor(material.mAmbientColor, c.mExpected);
    }

    // The group is asked at the world position of the bounding-sphere centre.
    TestShaderParams sp;
    TestAmbientLookup group;
    Z4MaterialSource object;
    // The centre (1, 0, 0) is doubled by the scale and then moved up by 10, which gives (2, 10,
    // 0). Leaving out the scale or the translation would show in the recorded position.
    object.mObjectToWorld.Compose(Vector3(2.0f, 2.0f, 2.0f), Quaternion(), Vector3(0.0f, 10.0f, 0.0f));
    Z4EffectMaterialInterface material;
    material.SetFromRenderObject(sp, &group, 1.0f, object);
    EXPECT_EQ(group.mAsked, 1);
    EXPECT_EQ(group.mAskedAt, Vector3(2.0f, 10.0f, 0.0f));
}

TEST(Z4EffectMaterialInterfaceTest, SilhouetteSizeFromThePixelScale)
{
    TestShaderParams sp;
    sp.mToonMaxDepth = 8.0f;
    sp.mToonMinDepth = 2.0f;
    TestPixelScale camera;
    Z4EffectMaterialInterface material;
    material.SetSilhouetteSize(sp, Vector3(1.0f, 2.0f, 3.0f), &camera);
    // 0.03 times the outline's half size of 2 times the pixel scale of 4 is 0.24, taken from 1 to
    // give 0.76.
    EXPECT_FLOAT_EQ(material.mSilhouetteSize, 1.0f - 0.03f * 2.0f * 4.0f);
    EXPECT_EQ(camera.mWorld, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(camera.mMaxDepth, 8.0f);
    EXPECT_EQ(camera.mMinDepth, 2.0f);
    // Without a camera there is no pixel scale, and the size returns to 1 instead of keeping the
    // 0.76 of the call before.
    material.SetSilhouetteSize(sp, Vector3(), nullptr);
    EXPECT_EQ(material.mSilhouetteSize, 1.0f);
}

// ---- Key and variance --------------------------------------------------------------

// Every keyed field a distinct value, in the order of the key.
Z4EffectMaterialInterface FilledMaterial()
{
    // Serves both the key test and the upload tests. A new keyed field needs a value here and its
    // place in the reference key below.
    Z4EffectMaterialInterface m;
    m.mAlpha = 0.5f;
    m.mEccentricity = 0.25f;
    m.mSpecularFresnel = 0.125f;
    m.mSpecularColor = Color(1.0f, 2.0f, 3.0f, 4.0f);
    m.mDiffuseColor = Color(5.0f, 6.0f, 7.0f, 8.0f);
    m.mAmbientColor = Color(9.0f, 10.0f, 11.0f, 12.0f);
    m.mReflectivity = 13.0f;
    m.mBumpDepth = 14.0f;
    m.mShadowIntensity = 15.0f;
    m.mGlowIntensity = 16.0f;
    m.mSilhouetteColor = Color(17.0f, 18.0f, 19.0f, 20.0f);
    m.mSilhouetteSize = 21.0f;
    m.mbFog = true;
    m.mFogColor = Color(22.0f, 23.0f, 24.0f, 25.0f);
    m.mFogNear = 26.0f;
    m.mFogFar = 27.0f;
    m.mSpecularOnAlpha = 28.0f;
    m.mEnvLightUseSphericalNormals = 1.0f;
    m.mEnvLightPivot = Vector3(29.0f, 30.0f, 31.0f);
    m.mSubsurfaceScattering = 32.0f;
    m.mbColorPlane = true;
    m.mColorPlaneColor = Color(33.0f, 34.0f, 35.0f, 36.0f);
    // These last three are not part of the key. They are set so that the upload test can recognise
    // them.
    m.mShadowColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
    m.mSpecularFitScale = 37.0f;
    m.mSpecularFitOffset = 38.0f;
    return m;
}

TEST(Z4EffectMaterialInterfaceTest, KeyFoldsTheFieldsInOrder)
{
    // The reference key repeats the fold by hand. The two switches go in as single bytes ahead of
    // their colours, and the runs of floats between them must keep this order, because changing it
    // changes the hash.
    Z4EffectMaterialInterface m = FilledMaterial();
    m.GetStateKey();

    ReferenceKey k;
    k.Reals({0.5f, 0.25f, 0.125f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f,
             14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 21.0f});
    k.Byte(1);
    k.Reals({22.0f, 23.0f, 24.0f, 25.0f, 26.0f, 27.0f, 28.0f, 1.0f, 29.0f, 30.0f, 31.0f, 32.0f});
    k.Byte(1);
    k.Reals({33.0f, 34.0f, 35.0f, 36.0f});
    EXPECT_EQ(m.mStateKey, k.Get());
    EXPECT_EQ(m.mVariance, uint32_t(eVarianceFOG | eVarianceCC));

    // The shadow colour and the fit are not keyed.
    const uint32_t key = m.mStateKey;
    m.mShadowColor = Color();
    m.mSpecularFitScale = 0.0f;
    m.mSpecularFitOffset = 0.0f;
    // The power and the fit are derived from the eccentricity, which is in the key, so folding
    // them as well would add nothing.
    m.mSpecularPower = 3.0f;
    m.GetStateKey();
    EXPECT_EQ(m.mStateKey, key);

    struct Case {
        bool mbFog, mbColorPlane;
        uint32_t mVariance;
    };
    // The variance bits are written as numbers here, which pins the values of eVarianceFOG and
    // eVarianceCC and not just their names.
    for (const Case& c : {Case{false, false, 0u}, Case{true, false, 0x8000u}, Case{false, true, 0x10000u}}) {
        m.mbFog = c.mbFog;
        m.mbColorPlane = c.mbColorPlane;
        m.GetStateKey();
        EXPECT_EQ(m.mVariance, c.mVariance);
        // The key from above had both switches on, so turning off either one or both must give a
        // different key.
        EXPECT_NE(m.mStateKey, key);
    }
}

// ---- Upload ---------------------------------------------------------------------------

class MaterialApplyTest : public ::testing::Test {
protected:
    // Write flag, technique and quality level are static and would carry over into later tests.
    // The accepting probe has to be in place while the level is set and is removed afterwards.
    void TearDown() override
    {
        RenderDevice::mbSRGBWrite = false;
        // Back to the best technique and level, as at start-up.
        Z4EffectTypes::SetTechniqueProbe([](int32_t) { return true; });
        Z4EffectTypes::SetQualityLevel(9);
        Z4EffectTypes::SetTechniqueProbe(nullptr);
    }
};

TEST_F(MaterialApplyTest, EveryParameterWhenUsed)
{
    Z4EffectMaterialInterface m = FilledMaterial();
    // The filled material's fog range is 1, whose inverse is also 1 and would hide a missing
    // division. With 2 and 6 the second fog parameter is 1/(6 − 2) = 0.25.
    m.mFogNear = 2.0f;
    m.mFogFar = 6.0f;
    ParameterRecordingEffect effect;
    m.Apply(effect, AllParameters(), nullptr);

    // The material's alpha of 0.5 travels in w.
    ExpectVector(effect.mVectors[eParamMaterialParams], {0.0f, 0.0f, 0.0f, 0.5f});
    // The two specular vectors also carry the fitted line: its scale in w of the first and its
    // offset in w of the second. The specular colour's alpha of 4 therefore has no place and is
    // not uploaded.
    ExpectVector(effect.mVectors[eParamMaterialSpecularParams0], {28.0f, 0.25f, 0.125f, 37.0f});
    ExpectVector(effect.mVectors[eParamMaterialSpecularParams1], {1.0f, 2.0f, 3.0f, 38.0f});
    ExpectVector(effect.mVectors[eParamMaterialSilhouetteColor], {17.0f, 18.0f, 19.0f, 20.0f});
    EXPECT_EQ(effect.mFloats[eParamMaterialSilhouetteSize], 21.0f);
    EXPECT_EQ(effect.mFloats[eParamMaterialShadowIntensity], 15.0f);
    EXPECT_EQ(effect.mFloats[eParamGlowIntensity], 16.0f);
    ExpectVector(effect.mVectors[eParamMaterialReflectivity], {13.0f, 13.0f, 13.0f, 13.0f});
    ExpectVector(effect.mVectors[eParamMaterialDiffuseColor], {5.0f, 6.0f, 7.0f, 8.0f});
    // The depth goes into x and y, with z fixed at 1 and w at 0.
    ExpectVector(effect.mVectors[eParamMaterialBumpDepth], {14.0f, 14.0f, 1.0f, 0.0f});
    ExpectVector(effect.mVectors[eParamFogColor], {22.0f, 23.0f, 24.0f, 25.0f});
    ExpectVector(effect.mVectors[eParamFogParameters], {2.0f, 0.25f, 0.0f, 0.0f});
    EXPECT_EQ(effect.mFloats[eParamEnvLightUseSphericalNormals], 1.0f);
    ExpectVector(effect.mVectors[eParamEnvLightPivotPoint], {29.0f, 30.0f, 31.0f, 1.0f});
    // The radius of 32 is scaled separately for three components, to 17.6, 11.2 and 9.6, and is
    // kept unscaled in w.
    ExpectVector(effect.mVectors[eParamSubsurfaceScatteringParameters], {32.0f * 0.55f, 32.0f * 0.35f, 32.0f * 0.3f, 32.0f});
    ExpectVector(effect.mVectors[eParamAmbientLightColor], {9.0f, 10.0f, 11.0f, 12.0f});
    ExpectVector(effect.mVectors[eParamShadowColor], {0.5f, 0.5f, 0.5f, 1.0f});
    ExpectVector(effect.mVectors[eParamColorPlaneColor], {33.0f, 34.0f, 35.0f, 36.0f});
}

TEST_F(MaterialApplyTest, UnusedParametersAreLeftOutButTheAlwaysSetOnesAreNot)
{
    Z4EffectMaterialInterface m = FilledMaterial();
    m.mbColorPlane = false;
    ParameterRecordingEffect effect;
    // An empty set means the effect claims to use nothing. The first list must then stay
    // unwritten, while the second is written without asking the set.
    m.Apply(effect, Z4EffectParameterSet(), nullptr);
    for (int32_t id : {eParamMaterialParams, eParamMaterialSpecularParams0, eParamMaterialSpecularParams1,
                       eParamMaterialSilhouetteColor, eParamMaterialSilhouetteSize, eParamFogColor,
                       eParamFogParameters, eParamEnvLightUseSphericalNormals, eParamEnvLightPivotPoint,
                       eParamSubsurfaceScatteringParameters, eParamAmbientLightColor, eParamColorPlaneColor})
        EXPECT_FALSE(effect.Wrote(id)) << Z4EffectParameterTable::GetName(id);
    for (int32_t id : {eParamMaterialShadowIntensity, eParamGlowIntensity, eParamMaterialReflectivity,
                       eParamMaterialDiffuseColor, eParamMaterialBumpDepth, eParamShadowColor})
        EXPECT_TRUE(effect.Wrote(id)) << Z4EffectParameterTable::GetName(id);

    // Either specular id brings both.
    Z4EffectParameterSet one;
    // The fitted line is split over both vectors, so uploading one alone would pair a new offset
    // with an old scale. Asking for the second must bring the first too.
    one.Set(eParamMaterialSpecularParams1);
    ParameterRecordingEffect second;
    m.Apply(second, one, nullptr);
    EXPECT_TRUE(second.Wrote(eParamMaterialSpecularParams0));
    EXPECT_TRUE(second.Wrote(eParamMaterialSpecularParams1));
}

TEST_F(MaterialApplyTest, ColoursAreLinearisedUnderSRGBWrite)
{
    Z4EffectMaterialInterface m;
    m.mDiffuseColor = Color(0.5f, 0.25f, 1.0f, 0.5f);
    m.mSilhouetteColor = m.mDiffuseColor;
    m.mFogColor = m.mDiffuseColor;
    m.mAmbientColor = m.mDiffuseColor;
    m.mShadowColor = m.mDiffuseColor;
    m.mColorPlaneColor = m.mDiffuseColor;
    m.mbColorPlane = true;
    m.mSpecularColor = m.mDiffuseColor;
    // Set after the colours are filled: the conversion happens during the upload, and the material
    // itself keeps its colours unconverted.
    RenderDevice::mbSRGBWrite = true;
    ParameterRecordingEffect effect;
    m.Apply(effect, AllParameters(), nullptr);
    // The exponent 2.2 applies to r, g and b, so 0.5 becomes about 0.2176 and 1 stays 1. Alpha is
    // passed through.
    const Vector4 linear{std::pow(0.5f, 2.2f), std::pow(0.25f, 2.2f), 1.0f, 0.5f};
    for (int32_t id : {eParamMaterialDiffuseColor, eParamMaterialSilhouetteColor, eParamFogColor,
                       eParamAmbientLightColor, eParamShadowColor, eParamColorPlaneColor}) {
        SCOPED_TRACE(Z4EffectParameterTable::GetName(id));
        ExpectVector(effect.mVectors[id], linear);
    }
    // The specular colour is a plain vector.
    EXPECT_EQ(effect.mVectors[eParamMaterialSpecularParams1].x, 0.5f);
}

TEST_F(MaterialApplyTest, EdgeValues)
{
    Z4EffectMaterialInterface m;
    // Equal distances would divide by zero in the inverse fog range, which is held at 1e6 instead.
    m.mFogNear = 3.0f;
    m.mFogFar = 3.0f;
    m.mReflectivity = 0.5f;
    struct Case {
        int32_t mQualityLevel;
        float mReflectivity;
    };
    // Quality levels 2 and 3 take the low technique, 4 the second lowest.
    for (const Case& c : {Case{9, 0.5f}, Case{6, 0.5f}, Case{4, 0.3f}, Case{3, 0.3f}}) {
        SCOPED_TRACE(c.mQualityLevel);
        // Installed before the level is set, so the choice of technique does not depend on the
        // machine that runs the test.
        Z4EffectTypes::SetTechniqueProbe([](int32_t) { return true; });
        Z4EffectTypes::SetQualityLevel(c.mQualityLevel);
        ParameterRecordingEffect effect;
        m.Apply(effect, AllParameters(), nullptr);
        EXPECT_FLOAT_EQ(effect.mVectors[eParamMaterialReflectivity].x, c.mReflectivity);
        EXPECT_FLOAT_EQ(effect.mVectors[eParamFogParameters].y, 1e6f);
    }
}

// ---- Through a render item ---------------------------------------------------------

TEST_F(MaterialApplyTest, ItemsTakeTheVarianceAndShareEqualStates)
{
    Z4EffectMaterialInterface first = FilledMaterial();
    first.mbColorPlane = false;
    // Must run before the copy, so that key and variance are worked out and both materials hold
    // the same ones.
    first.GetStateKey();
    Z4EffectMaterialInterface equal = first;
    Z4RenderInst item;
    item.mpMaterial = &first;
    EXPECT_EQ(item.GetVariance(), uint32_t(eVarianceFOG));

    ParameterRecordingEffect effect;
    effect.mUsedParameters = Z4EffectParameterSet();
    // With a single gated set the check stays on the diffuse colour, which the material writes
    // whenever it is applied.
    effect.mUsedParameters.Set(eParamMaterialDiffuseColor);
    // The last applied state is shared by the whole program. Without clearing it, an earlier
    // test's state could match this key and suppress the first upload.
    Z4EffectParameterInterface::ClearAppliedState();
    EXPECT_TRUE(Z4EffectParameterInterface::ApplyAll(effect, item));
    EXPECT_TRUE(effect.Wrote(eParamMaterialDiffuseColor));

    // Another object with the same material state uploads nothing again.
    item.mpMaterial = &equal;
    // Drops the record of the first upload, so a later Wrote can be true only through the second
    // call.
    effect.Forget();
    // The item now points to a different object with an equal key. False shows that the comparison
    // goes by the key and not by the address.
    EXPECT_FALSE(Z4EffectParameterInterface::ApplyAll(effect, item));
    EXPECT_FALSE(effect.Wrote(eParamMaterialDiffuseColor));
    // Leaves no applied state behind that later tests would be compared with.
    Z4EffectParameterInterface::ClearAppliedState();
}

} // namespace
