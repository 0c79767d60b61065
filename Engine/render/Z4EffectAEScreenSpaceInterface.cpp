/*
 * Carries the parameters of the full-screen effects from the published scene settings to an
 * effect. SetFromRenderSettings takes a clamped copy of the settings and the slots' textures,
 * GetStateKey folds that copy into the state key and picks the shader variance, and Apply sends
 * the values to an effect. Key and variance describe the fields as they stand at the call, so
 * GetStateKey has to follow any change of them. The pass id and the depth-of-field values are not
 * copied but read from the shared Z4ScreenSpaceFrame, which must be up to date when GetStateKey
 * and Apply run.
 */
#include "render/Z4EffectAEScreenSpaceInterface.h"

#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderObjectInterface.h"
#include "render/RenderTargetCache.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4RenderTarget.h"

#include <algorithm>

namespace {

// The parameter each entry of mSlotTexture binds, in the entries' order.
constexpr int32_t kSlotParameters[Z4EffectAEScreenSpaceInterface::kSlotTextureCount] = {
    eParamGaussX1Map,        eParamGaussX2Map,      eParamGaussX3Map,        eParamGaussX4Map,
    eParamRenderTargetMap,   eParamGlowMap,         eParam2DShadowTexture,   eParam2DShadowMaskTexture,
    eParamDepthtTargetMap,   eParamNormalTargetMap, eParamOutlineTargetMap,  eParamSortedAlphaMap,
    eParamLinearDepthMap,    eParamEdgesMap,        eParamEdgeLengthMap,     eParamTempTextureMap,
    eParamVelocityMap,       eParamVelocityMapPrev,
};

// Entries of mSlotTexture that only the toon outlines fill: slots 21, 19, 20.
constexpr int32_t kOutlineEntries[] = {8, 9, 10};

// Indexed by outline mode: 0 gives HQ, 1 MQ, 2 LQ. Mode 3 (off) has no entry, so the mode is
// range-checked before it is used as an index.
constexpr uint32_t kOutlineVariance[3] = {eVarianceHQ, eVarianceMQ, eVarianceLQ};
constexpr int32_t kOutlineModeOff = 3;

// Takes an index into mSlotTexture, not a slot number: entry 8 (slot 21) gives true, 21 itself
// gives false.
bool IsOutlineEntry(int32_t entry)
{
    return std::find(std::begin(kOutlineEntries), std::end(kOutlineEntries), entry) != std::end(kOutlineEntries);
}

} // namespace

Z4ScreenSpaceFrame& Z4ScreenSpaceFrame::Get()
{
    static Z4ScreenSpaceFrame sFrame;
    return sFrame;
}

// The texture is part of its render target, so the pointer is good only as long as that target
// lives. Null when the slot has no input target.
Z4Texture* Z4EffectAEScreenSpaceInterface::GetSlotTexture(int32_t slot) const
{
    Z4RenderTarget* target = RenderTargetCache::Get().GetInputTarget(slot);
    return target != nullptr ? &target->mTexture : nullptr;
}

void Z4EffectAEScreenSpaceInterface::SetFromRenderSettings()
{
    // The assignment below replaces the whole object, the inherited key and variance included.
    // Both are put back so that they last until GetStateKey works them out again.
    const uint32_t key = mStateKey;
    const uint32_t variance = mVariance;
    *this = Z4EffectAEScreenSpaceInterface();
    mStateKey = key;
    mVariance = variance;

    const SceneFrameParams& scene = SceneFrameParams::Get();
    mDimSelectionIntensity = scene.mDimSelectionIntensity;
    const Vector2& texel = RenderTargetCache::Get().GetTexelSize();
    mDeltaU = texel.x;
    mDeltaV = texel.y;
    mBackgroundStrength = scene.m2DShadowBackgroundIntensity;
    mContourStrength = scene.m2DShadowContourIntensity;
    mFXTint = scene.mFXColor;
    mFXTintOpacity = scene.mFXColorOpacity;
    mLevelsBlack = std::clamp(scene.mFXLevelsBlack, 0.0f, 1.0f);
    mLevelsWhite = std::clamp(scene.mFXLevelsWhite, 0.0f, 1.0f);
    mLevelsIntensity = std::clamp(scene.mFXLevelsIntensity, 0.1f, 10.0f);
    // Keeps white at least 0.1 above black, even when the two come in reversed: black 0.5 and
    // white 0.3 give white 0.6. This runs after the clamps, so white may pass 1 (black 1 gives
    // 1.1).
    if (mLevelsWhite - mLevelsBlack < 0.1f)
        mLevelsWhite = mLevelsBlack + 0.1f;
    const float saturations[4] = {scene.mFXLevelsSaturationR, scene.mFXLevelsSaturationG, scene.mFXLevelsSaturationB,
                                  scene.mFXLevelsSaturationRGB};
    for (int32_t i = 0; i < 4; ++i)
        mLevelsSaturation[i] = std::clamp(saturations[i], 0.0f, 1.0f);
    mRadialBlurIntensity = scene.mFXRadialBlurIntensity;
    mRadialBlurInRadius = scene.mFXRadialBlurInnerRadius;
    mRadialBlurOutRadius = scene.mFXRadialBlurOuterRadius;
    mRadialBlurTint = scene.mFXRadialBlurTint;
    mRadialBlurTintIntensity = scene.mFXRadialBlurTintIntensity;
    mRadialBlurScale = scene.mFXRadialBlurScale;
    mMotionBlurIntensity = scene.mFXMotionBlurAmount;

    // Needs both the scene's switch and an outline mode other than off. Otherwise the outline
    // entries and the cartoon values keep the null and zero of the reset, whatever the scene
    // holds.
    const bool outlines = scene.mbFXCartoonEnabled && Z4EffectTypes::GetOutlineMode() != kOutlineModeOff;
    for (int32_t i = 0; i < kSlotTextureCount; ++i) {
        if (outlines || !IsOutlineEntry(i))
            mSlotTexture[i] = GetSlotTexture(kTextureSlots[i]);
    }
    if (outlines) {
        mCartoonNearZ = scene.mCartoonNearZ;
        mCartoonFarZ = scene.mCartoonFarZ;
        mOutlineDistFader = scene.mOutlineDistFader;
        mOutlineDistFaderColors = scene.mOutlineDistFaderColors;
        mOutlineAlpha = scene.mOutlineAlpha;
    }

    // 1 / (frame time x 60); a frame that took no time (a stall counts as
    // none) would make it infinite: no motion to blur then.
    const float frameTime =
        RenderEngine::Get().mpGetFrameTime != nullptr ? RenderEngine::Get().mpGetFrameTime() : 0.0f;
    // A frame of 1/60 s gives 1, one of 1/30 s gives 0.5.
    mMotionBlurScale = frameTime > 0.0f ? 1.0f / (frameTime * 60.0f) : 0.0f;
}

// A new field that Apply sends has to be folded here as well, or two settings that differ only in
// it would get the same key. Textures count by pointer, so new contents in the same texture leave
// the key as it is.
uint32_t Z4EffectAEScreenSpaceInterface::GetStateKey()
{
    Z4StateKeyHash hash;
    for (float value : {mDimSelectionIntensity, mDeltaU, mDeltaV, mBackgroundStrength, mContourStrength})
        hash.FoldReal(value);
    for (Z4Texture* texture : mSlotTexture)
        hash.FoldPointer(texture);
    hash.FoldColor(mFXTint);
    for (float value : {mFXTintOpacity, mLevelsBlack, mLevelsWhite, mLevelsIntensity})
        hash.FoldReal(value);
    for (float value : mLevelsSaturation)
        hash.FoldReal(value);
    for (float value : {mCartoonFarZ, mCartoonNearZ, mOutlineDistFader, mOutlineDistFaderColors, mOutlineAlpha,
                        mRadialBlurIntensity, mRadialBlurInRadius, mRadialBlurOutRadius})
        hash.FoldReal(value);
    hash.FoldColor(mRadialBlurTint);
    for (float value : {mRadialBlurTintIntensity, mRadialBlurScale, mMotionBlurScale, mMotionBlurIntensity})
        hash.FoldReal(value);
    mStateKey = hash.Get();

    // The depth-of-field pass takes its own variant whatever the outline mode; elsewhere a mode
    // outside 0 to 2 gives 0. The variance is stored beside the key and not folded into it.
    if (Z4ScreenSpaceFrame::Get().mCurrentPassId == kDepthOfFieldPass) {
        mVariance = eVarianceDPT;
    } else {
        const int32_t mode = Z4EffectTypes::GetOutlineMode();
        mVariance = mode >= 0 && mode < 3 ? kOutlineVariance[mode] : 0;
    }
    return mStateKey;
}

void Z4EffectAEScreenSpaceInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
                                           const Z4EffectParameterInterface* previous)
{
    auto setFloat = [&](int32_t id, float value) {
        if (used.Contains(id))
            effect.SetFloat(id, value);
    };

    // These five go out without a look at used.
    effect.SetFloat(eParamDimSelectionIntensity, mDimSelectionIntensity);
    effect.SetFloat(eParamDeltaU, mDeltaU);
    effect.SetFloat(eParamDeltaV, mDeltaV);
    effect.SetFloat(eParamBackgroundStrenght, mBackgroundStrength);
    effect.SetFloat(eParamContourStrenght, mContourStrength);

    setFloat(eParamOutlineDistFader, mOutlineDistFader);
    setFloat(eParamOutlineDistFaderColors, mOutlineDistFaderColors);
    setFloat(eParamOutlineAlpha, mOutlineAlpha);
    setFloat(eParamCartoonNearZ, mCartoonNearZ);
    setFloat(eParamCartoonFarZ, mCartoonFarZ);
    // kTextureSlots, mSlotTexture and kSlotParameters run in parallel: entry 4 is slot 0 and goes
    // to eParamRenderTargetMap. Reordering one means reordering the others.
    for (int32_t i = 0; i < kSlotTextureCount; ++i) {
        if (used.Contains(kSlotParameters[i]))
            effect.BindTexture(kSlotParameters[i], mSlotTexture[i]);
    }
    // Slot 26 is not in kTextureSlots, so its texture is looked up here rather than taken from the
    // copy. With no target in the slot, the white texture is bound instead.
    if (used.Contains(eParamDynamicLightMap)) {
        Z4Texture* lightMap = GetSlotTexture(26);
        effect.BindTexture(eParamDynamicLightMap, lightMap != nullptr ? lightMap : RenderDevice::mpWhiteTexture);
    }
    if (used.Contains(eParamMLAALookup) && spGetMLAALookupTexture != nullptr)
        effect.BindTexture(eParamMLAALookup, spGetMLAALookupTexture());

    // The opacity travels as the alpha component; the tint's own alpha is not sent. False marks r,
    // g, b as not yet linear.
    if (used.Contains(eParamFXColorPlaneColor))
        effect.SetColor(eParamFXColorPlaneColor, Color(mFXTint.r, mFXTint.g, mFXTint.b, mFXTintOpacity), false);
    setFloat(eParamLevelsWhite, mLevelsWhite);
    setFloat(eParamLevelsBlack, mLevelsBlack);
    setFloat(eParamLevelsIntensity, mLevelsIntensity);

    // One parameter of the set in use is enough to send all four. The fall-offs are raised to at
    // least 1e-6, so a stored 0 never reaches the shader as zero.
    if (used.Intersects(Z4EffectParameterTable::kParamSetDepthOfField)) {
        const float* dof = Z4ScreenSpaceFrame::Get().mDepthOfField;
        effect.SetFloat(eParamDepthOfFieldFar, dof[0]);
        effect.SetFloat(eParamDepthOfFieldNear, dof[1]);
        effect.SetFloat(eParamDepthOfFieldFarRamp, std::max(dof[2], 1e-6f));
        effect.SetFloat(eParamDepthOfFieldNearRamp, std::max(dof[3], 1e-6f));
    }

    setFloat(eParamRadialBlurIntensity, mRadialBlurIntensity);
    setFloat(eParamRadialBlurInRadius, mRadialBlurInRadius);
    setFloat(eParamRadialBlurOutRadius, mRadialBlurOutRadius);
    if (used.Contains(eParamRadialBlurTint))
        effect.SetColor(eParamRadialBlurTint, mRadialBlurTint, false);
    setFloat(eParamRadialBlurTintIntensity, mRadialBlurTintIntensity);
    setFloat(eParamRadialBlurScale, mRadialBlurScale);
    setFloat(eParamMotionBlurScale, mMotionBlurScale);
    setFloat(eParamMotionBlurIntensity, mMotionBlurIntensity);
}
