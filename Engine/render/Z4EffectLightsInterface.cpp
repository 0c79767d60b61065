/*
 * Turns an object's lighting-group instance into effect parameters. SetLights copies the four
 * slots and folds the remaining light into nine harmonic coefficients; GetStateKey then hashes
 * that state and picks the variance bits, and Apply uploads it. The harmonics accumulate, so they
 * are cleared before a new set of lights is added. The flags and the object transform are stored
 * first because the helpers that add lights read them.
 */
#include "render/Z4EffectLightsInterface.h"

#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectTypes.h"

#include <algorithm>

namespace {

// Ki = 16π/17 × Yi² over the real SH normalizations.
struct SHConstants {
    float mByCoefficient[Z4EffectLightsInterface::kSHCount];

    SHConstants()
    {
        // Folding the squared normalizations in here lets the harmonics be evaluated with plain
        // polynomials. For the first one, 2.95679 × 0.28209² = 0.2353, which is 4/17.
        constexpr float kScale = 2.9567930698394775f;
        constexpr float kNorm[5] = {0.2820948f, 0.4886025f, 1.0925484f, 0.3153916f, 0.5462742f};
        float k[5];
        for (int i = 0; i < 5; ++i)
            k[i] = kScale * kNorm[i] * kNorm[i];
        // Maps each coefficient to its normalization. The order is 1, y, z, x, xy, yz, 3z² − 1,
        // xz, x² − y² and must match the terms in AddSHLight.
        const int order[Z4EffectLightsInterface::kSHCount] = {0, 1, 1, 1, 2, 2, 3, 2, 4};
        for (int i = 0; i < Z4EffectLightsInterface::kSHCount; ++i)
            mByCoefficient[i] = k[order[i]];
    }
};

const SHConstants sSHConstants;

Color Scaled(const Color& c, float s)
{
    return Color(c.r * s, c.g * s, c.b * s, c.a * s);
}

float InvDeltaDistance(const LightInstance& light)
{
    // The floor keeps the result finite, at most 1000, when the maximum distance equals or lies
    // below the minimum.
    return 1.0f / std::max(light.mMaxDistance - light.mMinDistance, 0.001f);
}

} // namespace

const float* Z4EffectLightsInterface::GetSHConstants()
{
    return sSHConstants.mByCoefficient;
}

void Z4EffectLightsInterface::ClearSH()
{
    for (Color& c : mSH)
        c = Color();
    mbHasSH = false;
}

void Z4EffectLightsInterface::AddSHLight(const Vector3& d, const Color& c, float x)
{
    // Wrap-around moves weight out of the higher bands: x = 0 gives 1, 2/3 and 1/4, while x = 1
    // gives 1.5, 0.5 and 0. With x = 0 and d = (0, 0, 1), coefficients 0, 2 and 6 become 4/17,
    // 8/17 and 2.5/17. Evaluated towards the light, where 3z² − 1 is 2, they add up to 4/17 + 8/17
    // + 5/17 = 1.
    const float band0 = 1.0f + x / 2.0f;
    const float band1 = 2.0f / 3.0f - x / 6.0f;
    const float band2 = (1.0f - x) / 4.0f;
    const float terms[kSHCount] = {
        band0,
        band1 * d.y,
        band1 * d.z,
        band1 * d.x,
        band2 * d.x * d.y,
        band2 * d.y * d.z,
        band2 * (3.0f * d.z * d.z - 1.0f),
        band2 * d.x * d.z,
        band2 * (d.x * d.x - d.y * d.y),
    };
    const float* k = GetSHConstants();
    for (int i = 0; i < kSHCount; ++i) {
        const float s = k[i] * terms[i];
        mSH[i].r += c.r * s;
        mSH[i].g += c.g * s;
        mSH[i].b += c.b * s;
        mSH[i].a += c.a * s;
    }
    mbHasSH = true;
}

// Without a light map every light counts; with one, only lights flagged as dynamic on light maps
// do.
bool Z4EffectLightsInterface::Contributes(const LightInstance& light) const
{
    return !mbLightmapped || light.mbDynamicOnLightMap;
}

float Z4EffectLightsInterface::Falloff(const LightInstance& light, const Vector3& v, float r)
{
    const float dist = v.Length();
    const float inv = InvDeltaDistance(light);
    const float near = light.mMinDistance;
    const float a = std::max(1.0f - std::max(dist - r / 2.0f - near, 0.0f) * inv, 0.0f);
    const float b = std::max(1.0f - std::max(dist + r / 2.0f - near, 0.0f) * inv, 0.0f);
    return (a * a + b * b) / 2.0f;
}

void Z4EffectLightsInterface::AddPointLightSH(const LightInstance& light, const Vector3& center, float radius,
                                              float scale)
{
    const Vector3 v = mObjectTransform.ToLocal(light.GetShadingPosition()) - center;
    // A light out of range returns below without calling AddSHLight, so it leaves mbHasSH alone
    // and the variant without harmonics can still be chosen.
    const float f = Falloff(light, v, radius);
    const float dist = v.Length();
    // A light at the very centre has no direction to shine from: it adds
    // nothing rather than a direction of NaNs.
    if (f <= 0.0f || dist < kMathZeroLength)
        return;
    AddSHLight(v / dist, Scaled(light.GetShaderColor(mbSeparateIntensity), f * scale), light.mWrapAround);
}

void Z4EffectLightsInterface::SetLights(RenderCameraInterface* camera, const Transform& xf, LightGroupInstance& instance,
                                        bool lightmapped, bool separateIntensity)
{
    mpCamera = camera;
    mbLightmapped = lightmapped;
    mbSeparateIntensity = separateIntensity;
    mObjectTransform = xf;
    for (int k = 0; k < kSlotCount; ++k) {
        mLightSlot[k].mpLight = instance.mSlots[k].mpLight;
        mLightSlot[k].mWeight = instance.mSlots[k].mWeight;
    }
    ClearSH();

    const Vector3 center = instance.GetBoundingSphereCenter();
    const float radius = instance.GetBoundingSphereRadius();
    // The conjugate of a unit quaternion is its inverse, so it takes world directions into object
    // space.
    const Quaternion toObject = xf.mRot.Conjugate();

    for (LightInstance* light : instance.mSHLights) {
        if (light == nullptr || !Contributes(*light))
            continue;
        AddSHLight(Quaternion::RotateVector(light->GetDirection(), toObject),
                   light->GetShaderColor(mbSeparateIntensity), light->mWrapAround);
    }
    // What a slot light does not draw per pixel goes into the harmonics.
    for (const LightSlot& slot : mLightSlot) {
        if (slot.mpLight == nullptr || slot.mWeight >= 1.0f || !Contributes(*slot.mpLight))
            continue;
        // A slot light of weight 0.25 gives 0.75 of its colour to the harmonics here, and Apply
        // scales its per-pixel colour by the other 0.25. At weight 1 nothing is left over, so such
        // slots are skipped.
        AddPointLightSH(*slot.mpLight, center, radius, 1.0f - slot.mWeight);
    }
    for (LightInstance* light : instance.mPointLights) {
        if (light == nullptr || !Contributes(*light))
            continue;
        AddPointLightSH(*light, center, radius, 1.0f);
    }
}

// Also sets mVariance, so it has to run after SetLights and before the variance is read.
uint32_t Z4EffectLightsInterface::GetStateKey()
{
    Z4StateKeyHash hash;
    hash.FoldQuaternion(mObjectTransform.mRot);
    hash.FoldVector3(mObjectTransform.mTrans);
    int32_t lightCount = 0;
    bool anyDynamicOnLightMap = false;
    for (const LightSlot& slot : mLightSlot) {
        hash.FoldPointer(slot.mpLight);
        hash.FoldReal(slot.mWeight);
        if (slot.mpLight != nullptr) {
            ++lightCount;
            anyDynamicOnLightMap = anyDynamicOnLightMap || slot.mpLight->mbDynamicOnLightMap;
        }
    }
    // The coefficients are hashed only when a light was added; otherwise they are all cleared and
    // tell nothing apart.
    if (mbHasSH) {
        for (const Color& c : mSH)
            hash.FoldColor(c);
    }
    mStateKey = hash.Get();

    if (lightCount == 0)
        mVariance = eVarianceVNLGT;
    else if (mbLightmapped && !anyDynamicOnLightMap)
        mVariance = eVarianceVND;
    else
        mVariance = 0;
    if (!mbHasSH)
        mVariance |= eVarianceVNSH;
    return mStateKey;
}

void Z4EffectLightsInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
                                    const Z4EffectParameterInterface* previous)
{
    // These defaults stay in the lanes of empty slots. Each vector holds one property of all four
    // lights, and the lane writes below rely on x, y, z and w lying next to each other in memory.
    Vector4 minDistance(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4 invDeltaDistance(1.0f, 1.0f, 1.0f, 1.0f);
    Vector4 intensity(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4 lightMapSpecularOnly(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4 wrapAroundA(1.0f, 1.0f, 1.0f, 1.0f);
    Vector4 wrapAroundB(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4 positionX(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4 positionY(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4 positionZ(0.0f, 0.0f, 0.0f, 0.0f);
    // Only an interface of this kind is ever applied before this one.
    const auto* last = static_cast<const Z4EffectLightsInterface*>(previous);

    for (int k = 0; k < kSlotCount; ++k) {
        // Slot 0 goes to w, slot 3 to x.
        const int j = 3 - k;
        const LightInstance* light = mLightSlot[k].mpLight;
        if (light == nullptr) {
            // An empty slot only needs its colour set to black, and that is skipped when the
            // previously applied interface had the same slot empty, since it is black already.
            if (last == nullptr || last->mLightSlot[k].mpLight != nullptr)
                effect.SetColor(eParamLight0Color + k, Color(0.0f, 0.0f, 0.0f, 1.0f), true);
            continue;
        }
        const Vector3 p = mObjectTransform.ToLocal(light->GetShadingPosition());
        (&positionX.x)[j] = p.x;
        (&positionY.x)[j] = p.y;
        (&positionZ.x)[j] = p.z;
        if (k == 0)
            effect.SetVector(eParamLight0Position, Vector4(p, 1.0f));
        else if (k == 1)
            effect.SetVector(eParamLight1Position, Vector4(p, 1.0f));
        // The two factors make A·t + B run from 0 at t = −x to 1 at t = 1. For x = 1 both are 0.5;
        // for x = 0 they are 1 and 0, which leaves t unchanged.
        const float x = light->mWrapAround;
        (&minDistance.x)[j] = light->mMinDistance;
        (&invDeltaDistance.x)[j] = InvDeltaDistance(*light);
        (&intensity.x)[j] = light->mIntensity;
        (&lightMapSpecularOnly.x)[j] = light->mbDynamicOnLightMap ? 1.0f : 0.0f;
        (&wrapAroundA.x)[j] = 1.0f / (x + 1.0f);
        (&wrapAroundB.x)[j] = x / (x + 1.0f);
        effect.SetColor(eParamLight0Color + k,
                        Scaled(light->GetShaderColor(mbSeparateIntensity), mLightSlot[k].mWeight), true);
    }

    effect.SetVector(eParamLightMinDistance, minDistance);
    effect.SetVector(eParamLightInvDeltaDistance, invDeltaDistance);
    effect.SetVector(eParamLightIntensity, intensity);
    effect.SetVector(eParamLightLightMapSpecularOnly, lightMapSpecularOnly);
    effect.SetVector(eParamLightWrapAroundA, wrapAroundA);
    effect.SetVector(eParamLightWrapAroundB, wrapAroundB);
    effect.SetVector(eParamLightPositionX, positionX);
    effect.SetVector(eParamLightPositionY, positionY);
    effect.SetVector(eParamLightPositionZ, positionZ);

    if (used.Contains(eParamSHParam)) {
        // The constant part of the 3z² − 1 term is folded into vector 0.
        Vector4 sh[kSHCount];
        auto toVector = [](const Color& c) { return Vector4(c.r, c.g, c.b, c.a); };
        sh[0] = toVector(Color(mSH[0].r - mSH[6].r, mSH[0].g - mSH[6].g, mSH[0].b - mSH[6].b, mSH[0].a - mSH[6].a));
        for (int i = 1; i <= 5; ++i)
            sh[i] = toVector(mSH[i]);
        // This is the 3z² part of the term; the shader side gets the factor 3 already multiplied
        // in.
        sh[6] = toVector(Scaled(mSH[6], 3.0f));
        sh[7] = toVector(mSH[7]);
        sh[8] = toVector(mSH[8]);
        effect.SetVectorArray(eParamSHParam, kSHCount, sh);
    }
}
