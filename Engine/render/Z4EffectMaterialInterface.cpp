// The material parameter interface: filling from the shader parameters and
// the render object, the specular-power fit, the key and the upload.
#include "render/Z4EffectMaterialInterface.h"

#include "render/Z4Effect.h"
#include "render/Z4EffectTypes.h"
#include "scene/ShaderParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Alpha is 0 as well, like the other ambient colours built in SetFromRenderObject.
constexpr Color kBlack{0.0f, 0.0f, 0.0f, 0.0f};

Color Scaled(const Color& c, float s)
{
    return Color(c.r * s, c.g * s, c.b * s, c.a * s);
}

Color Sum(const Color& a, const Color& b)
{
    return Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a);
}

Color WithAlpha(Color c, float a)
{
    c.a = a;
    return c;
}

// Treats p as a row vector with the translation in row 3. There is no division by w, so m has to
// be affine.
Vector3 TransformPoint(const Vector3& p, const Matrix4& m)
{
    return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
}

// The error of the fitted line against x^n, and its derivative, for
// g(x) = max(0, c·x + d)^m.
struct FitError {
    // n is the exponent to imitate and m the exponent of the fit; c and d are the slope and offset
    // of the line, which FitSpecularPower changes on every step.
    double n, m, c, d;

    // The clamp keeps a negative base out of pow, which would give NaN for a fractional m.
    double Line(double x) const { return std::max(0.0, d + c * x); }
    double Error(double x) const { return std::pow(Line(x), m) - std::pow(x, n); }
    double Slope(double x) const
    {
        const double line = Line(x);
        // Where the line is clamped the fit is flat, so its slope is 0. The test also avoids
        // raising 0 to a negative power when m is below 1.
        const double fitted = line > 0.0 ? m * c * std::pow(line, m - 1.0) : 0.0;
        return fitted - n * std::pow(x, n - 1.0);
    }
    // Where the slope vanishes between a and b (to a width of 0.0001); the
    // error has one extreme there, a maximum when rising is true.
    double FindExtreme(double a, double b, bool rising) const
    {
        // From an interval of width 1 this takes at most 14 halvings, since 1/2^14 is about
        // 0.00006.
        while (b - a > 0.0001) {
            const double mid = (a + b) / 2.0;
            // Before a maximum the slope is positive and before a minimum it is negative; in both
            // cases the extreme then lies to the right of mid.
            if ((Slope(mid) > 0.0) == rising)
                a = mid;
            else
                b = mid;
        }
        return (a + b) / 2.0;
    }
};

} // namespace

// Finds c and d so that max(0, c·x + d)^m stays close to x^n on 0 to 1. The line always passes
// through (1, 1), which keeps the peak exact, and the fit crosses x^n once more at t. Below t the
// fit is too low and above t too high; moving t trades one error for the other, so the search
// stops when both are about equal. An m that is above n or not positive returns the default fit.
Z4EffectMaterialInterface::SpecularFit Z4EffectMaterialInterface::FitSpecularPower(float n, float m)
{
    SpecularFit fit;
    if (m > n || !(m > 0.0f))
        return fit;
    FitError f{n, m, 1.0, 0.0};
    double lower = 0.0, upper = 1.0;
    // The bisection halves the interval each time; the bound only guards
    // against a tolerance that double precision cannot reach.
    for (int i = 0; i < 200; ++i) {
        const double t = (lower + upper) / 2.0;
        // Solves c·t + d = t^(n/m) together with c + d = 1. For n = 4 and m = 2 the first t = 0.5
        // gives c = 1.5 and d = −0.5. The errors are then about 0.016 below t and 0.081 above it,
        // so lower becomes 0.5 and the next t is 0.75.
        f.c = (std::pow(t, f.n / f.m) - 1.0) / (t - 1.0);
        f.d = 1.0 - f.c;
        const double u = f.FindExtreme(0.0, t, false);
        const double v = f.FindExtreme(t, 1.0, true);
        const double e1 = std::fabs(f.Error(u));
        const double e2 = std::fabs(f.Error(v));
        if (std::fabs(e1 - e2) <= 0.0001)
            break;
        if (e2 > e1)
            lower = t;
        else
            upper = t;
    }
    fit.mScale = float(f.c);
    fit.mOffset = float(f.d);
    return fit;
}

void Z4EffectMaterialInterface::SetSpecular(float eccentricity, const Color& specularColor)
{
    // Stored before the early return, because the colour can change while the eccentricity stays
    // the same.
    mSpecularColor = specularColor;
    // A fresh interface has no fit yet even when the eccentricity matches
    // the default 0; the power is never 0 once fitted.
    if (eccentricity == mEccentricity && mSpecularPower != 0.0f)
        return;
    mEccentricity = eccentricity;
    // An eccentricity of 0.25 gives a power of 16. The floor caps the power at about a million,
    // which also covers an eccentricity of 0.
    mSpecularPower = 1.0f / std::max(eccentricity * eccentricity, 1e-6f);
    // Each draw fills a fresh interface, and a frame's materials have few
    // powers: their fits are kept rather than bisected again every draw.
    struct Fitted {
        // 0 marks an unused entry; a computed power is never 0, so the first lookup of an entry
        // always misses.
        float mPower = 0.0f;
        SpecularFit mFit;
    };
    // Each thread has its own table and needs no lock. An entry holds one power, and another power
    // that lands on it simply replaces the fit.
    static thread_local Fitted sFitted[64];
    uint32_t bits;
    std::memcpy(&bits, &mSpecularPower, sizeof bits);
    // The shifts bring the exponent bits down into the index. Powers such as 4 and 16 have an
    // empty mantissa and would otherwise share entry 0; with them they land on entries 2 and 16's
    // own entry 6.
    Fitted& slot = sFitted[(bits ^ (bits >> 11) ^ (bits >> 22)) % 64];
    if (slot.mPower != mSpecularPower) {
        slot.mPower = mSpecularPower;
        // The fit has exponent 2, so a power below 2, from an eccentricity above about 0.71, takes
        // the default fit.
        slot.mFit = FitSpecularPower(mSpecularPower, 2.0f);
    }
    mSpecularFitScale = slot.mFit.mScale;
    mSpecularFitOffset = slot.mFit.mOffset;
}

void Z4EffectMaterialInterface::SetFromShaderParams(const ShaderParams& sp)
{
    SetShaderValues(sp, 1.0f, 1.0f, 1.0f);
}

void Z4EffectMaterialInterface::SetShaderValues(const ShaderParams& sp, float exponentMultiplier,
                                                float intensityMultiplier, float colorMultiplier)
{
    const float r = sp.GetReflectivity();
    const bool colorMap = sp.GetSpecularColorMap() != nullptr;
    // With a specular colour map, only the reflectivity goes into the colour, and the colour
    // multiplier below is left out too.
    Color specular = colorMap ? Color(r, r, r, 0.0f) : Scaled(sp.GetSpecularColor(), r);
    specular = Scaled(specular, colorMap ? intensityMultiplier : intensityMultiplier * colorMultiplier);
    // The power is 1 / eccentricity², so dividing by the root multiplies the power itself. An
    // eccentricity of 0.5 with a multiplier of 4 becomes 0.25, and the power goes from 4 to 16.
    SetSpecular(sp.GetEccentricity() / std::max(std::sqrt(exponentMultiplier), 1e-6f), specular);
    mReflectivity = r;
    mSilhouetteColor = sp.GetToonOutlineColor();
    mBumpDepth = sp.GetBumpHeight() * 2.6f;
    mGlowIntensity = sp.GetGlowIntensity();
    mEnvLightUseSphericalNormals = sp.UsesToonSphericalNormals() ? 1.0f : 0.0f;
    mEnvLightPivot = sp.GetToonSphericalNormalCenter();
    mSpecularOnAlpha = sp.GetSpecularOnAlpha();
}

void Z4EffectMaterialInterface::SetFromRenderObject(const ShaderParams& sp, const Z4LocalAmbientLookup* group,
                                                    float alpha, const Z4MaterialSource& object)
{
    if (object.mbSpecularMultiplierEnabled)
        SetShaderValues(sp, object.mSpecularExponentMultiplier, object.mSpecularIntensityMultiplier,
                        object.mSpecularColorMultiplier);
    else
        SetShaderValues(sp, 1.0f, 1.0f, 1.0f);

    mSpecularFresnel = object.mSpecularFresnel;
    const float receive = sp.GetReceiveShadowIntensity();
    // Exactly −1 in the shader parameters means that the object's own value applies.
    mShadowIntensity = receive == -1.0f ? object.mReceiveShadowIntensity : receive;

    // The override replaces the whole fog setting, including whether there is fog at all; the two
    // sets are never mixed.
    if (object.mbFogOverride) {
        mbFog = object.mbFogMeshEnabled;
        mFogColor = object.mFogMeshColor;
        mFogNear = object.mFogMeshNear;
        mFogFar = object.mFogMeshFar;
    } else {
        mbFog = object.mbFogEnabled;
        mFogColor = object.mFogColor;
        mFogNear = object.mFogNear;
        mFogFar = object.mFogFar;
    }

    // Cleared first so that a reused interface does not keep an earlier tint. An active camera
    // tint wins over the object's own, and neither applies unless the object has tinting enabled.
    mbColorPlane = false;
    if (object.mbRenderFXColorEnabled) {
        if (object.mbHasCamera && object.mbCameraFXColorActive) {
            mColorPlaneColor = WithAlpha(object.mCameraFXColor, object.mCameraFXColorOpacity);
            mbColorPlane = true;
        } else if (object.mbFXColorEnabled) {
            mColorPlaneColor = WithAlpha(object.mFXColorTint, object.mFXColorOpacity);
            mbColorPlane = true;
        }
    }

    mSubsurfaceScattering = sp.GetSubsurfaceScatteringRadius();
    mShadowColor = object.mShadowColor;

    const Color sceneAmbient = WithAlpha(object.mAmbientColor, 0.0f);
    // The order matters: self-illumination beats toon rendering, and both skip the search for a
    // local ambient.
    if (sp.IsSelfIlluminated()) {
        mAmbientColor = Color(1.0f, 1.0f, 1.0f, 0.0f);
    } else if (sp.IsToonRendering()) {
        mAmbientColor = sceneAmbient;
    } else {
        Color local;
        bool localDynamicOnLightMap = false;
        // A null group counts as nothing found. The search point is the bounding-sphere centre
        // moved into world space.
        const bool found =
            group != nullptr && group->FindNearestLocalAmbient(TransformPoint(sp.GetBoundingSphereCenter(), object.mObjectToWorld),
                                                               local, localDynamicOnLightMap);
        // A light-mapped object gets no scene ambient, only a local one that is flagged as dynamic
        // on light maps. Other objects add the local ambient to the scene's, or their own ambient
        // colour when no local one is found.
        if (sp.HasLightMap())
            mAmbientColor = found && localDynamicOnLightMap ? local : kBlack;
        else if (found)
            mAmbientColor = Sum(sceneAmbient, local);
        else
            mAmbientColor = Sum(sceneAmbient, WithAlpha(sp.GetAmbientColor(), 0.0f));
    }

    mAlpha = alpha;
}

void Z4EffectMaterialInterface::SetSilhouetteSize(const ShaderParams& sp, const Vector3& position,
                                                  const Z4PixelScaleSource* camera)
{
    // Without a camera the scale stays 0 and the size comes out as exactly 1. A half size of 2 at
    // scale 1 gives 1 − 0.06 = 0.94.
    float scale = 0.0f;
    if (camera != nullptr)
        scale = camera->GetPixelScaleClamped(position, sp.GetToonMaxZConstOutlineSize(),
                                             sp.GetToonMinZConstOutlineSize());
    mSilhouetteSize = 1.0f - 0.03f * sp.GetToonOutlineHalfSize() * scale;
}

// Run this after the fill methods, since it also sets mVariance from the fog and colour-plane
// flags. The specular power and fit are not hashed because they follow from the eccentricity,
// which is.
uint32_t Z4EffectMaterialInterface::GetStateKey()
{
    Z4StateKeyHash h;
    h.FoldReal(mAlpha);
    h.FoldReal(mEccentricity);
    h.FoldReal(mSpecularFresnel);
    h.FoldColor(mSpecularColor);
    h.FoldColor(mDiffuseColor);
    h.FoldColor(mAmbientColor);
    h.FoldReal(mReflectivity);
    h.FoldReal(mBumpDepth);
    h.FoldReal(mShadowIntensity);
    h.FoldReal(mGlowIntensity);
    h.FoldColor(mSilhouetteColor);
    h.FoldReal(mSilhouetteSize);
    h.FoldBool(mbFog);
    h.FoldColor(mFogColor);
    h.FoldReal(mFogNear);
    h.FoldReal(mFogFar);
    h.FoldReal(mSpecularOnAlpha);
    h.FoldReal(mEnvLightUseSphericalNormals);
    h.FoldVector3(mEnvLightPivot);
    h.FoldReal(mSubsurfaceScattering);
    h.FoldBool(mbColorPlane);
    h.FoldColor(mColorPlaneColor);
    mStateKey = h.Get();
    mVariance = (mbFog ? uint32_t(eVarianceFOG) : 0u) | (mbColorPlane ? uint32_t(eVarianceCC) : 0u);
    return mStateKey;
}

void Z4EffectMaterialInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
                                      const Z4EffectParameterInterface* /*previous*/)
{
    if (used.Contains(eParamMaterialParams))
        effect.SetVector(eParamMaterialParams, Vector4(0.0f, 0.0f, 0.0f, mAlpha));
    // Both vectors go up if either is used, because the fit is split between them: its scale is in
    // w of the first and its offset in w of the second.
    if (used.Contains(eParamMaterialSpecularParams0) || used.Contains(eParamMaterialSpecularParams1)) {
        effect.SetVector(eParamMaterialSpecularParams0,
                         Vector4(mSpecularOnAlpha, mEccentricity, mSpecularFresnel, mSpecularFitScale));
        effect.SetVector(eParamMaterialSpecularParams1,
                         Vector4(mSpecularColor.r, mSpecularColor.g, mSpecularColor.b, mSpecularFitOffset));
    }
    if (used.Contains(eParamMaterialSilhouetteColor))
        effect.SetColor(eParamMaterialSilhouetteColor, mSilhouetteColor, false);
    if (used.Contains(eParamMaterialSilhouetteSize))
        effect.SetFloat(eParamMaterialSilhouetteSize, mSilhouetteSize);

    // From here to the bump depth the values are set without asking whether the effect uses them.
    effect.SetFloat(eParamMaterialShadowIntensity, mShadowIntensity);
    effect.SetFloat(eParamGlowIntensity, mGlowIntensity);
    // The two lower techniques have no reflection blur and take less of it.
    const int32_t technique = Z4EffectTypes::GetCurrentTechnique();
    const float r = technique == eTechniqueMedium2 || technique == eTechniqueLow ? mReflectivity * 0.6f : mReflectivity;
    effect.SetVector(eParamMaterialReflectivity, Vector4(r, r, r, r));
    effect.SetColor(eParamMaterialDiffuseColor, mDiffuseColor, false);
    effect.SetVector(eParamMaterialBumpDepth, Vector4(mBumpDepth, mBumpDepth, 1.0f, 0.0f));

    if (used.Contains(eParamFogColor))
        effect.SetColor(eParamFogColor, mFogColor, false);
    // Sends the inverse of the range, so fog from 10 to 60 gives 0.02. The floor keeps it finite
    // when far is not beyond near.
    if (used.Contains(eParamFogParameters))
        effect.SetVector(eParamFogParameters,
                         Vector4(mFogNear, 1.0f / std::max(mFogFar - mFogNear, 1e-6f), 0.0f, 0.0f));
    if (used.Contains(eParamEnvLightUseSphericalNormals))
        effect.SetFloat(eParamEnvLightUseSphericalNormals, mEnvLightUseSphericalNormals);
    if (used.Contains(eParamEnvLightPivotPoint))
        effect.SetVector(eParamEnvLightPivotPoint, Vector4(mEnvLightPivot, 1.0f));
    if (used.Contains(eParamSubsurfaceScatteringParameters)) {
        // The radius itself goes to w and a fraction of it to each of x, y and z; a radius of 2
        // gives 1.1, 0.7, 0.6 and 2.
        const float s = mSubsurfaceScattering;
        effect.SetVector(eParamSubsurfaceScatteringParameters, Vector4(s * 0.55f, s * 0.35f, s * 0.3f, s));
    }
    if (used.Contains(eParamAmbientLightColor))
        effect.SetColor(eParamAmbientLightColor, mAmbientColor, false);

    effect.SetColor(eParamShadowColor, mShadowColor, false);
    // The same flag selects the colour-plane variant in GetStateKey, so the colour is sent only
    // when that variant is asked for.
    if (mbColorPlane)
        effect.SetColor(eParamColorPlaneColor, mColorPlaneColor, false);
}
