// Z4EffectAEScreenSpaceInterface: the parameters of the full-screen after
// effects: the frame's render-target slots as input textures and the post
// effect settings the scene and its camera publish before their passes (dim
// selection, 2D shadow strengths, colour tint, levels, toon outlines, radial
// and motion blur). Its variance picks the outline quality of the effect
// system, or the depth-of-field variant during that pass.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>

class Z4Texture;

// What the render frame sets while it runs its passes, for the screen-space
// effects: the pass being drawn and the depth-of-field values of the frame.
struct Z4ScreenSpaceFrame {
    // The effect type of the pass-tree pass being drawn; -1 outside passes.
    int32_t mCurrentPassId = -1;
    // The first output slot of the pass being drawn; -1 outside passes.
    int32_t mCurrentOutputSlot = -1;
    // Far, near, far fall-off, near fall-off.
    float mDepthOfField[4] = {};

    static Z4ScreenSpaceFrame& Get();
};

class Z4EffectAEScreenSpaceInterface : public Z4EffectParameterInterface {
public:
    static constexpr int32_t kSlotTextureCount = 18;
    // The render-target slot of each entry of mSlotTexture. The temporary
    // slot ("sTempTextureMap") is 5, the one full-size slot no pass names.
    static constexpr int32_t kTextureSlots[kSlotTextureCount] = {1,  2,  3,  4,  0,  6,  7,  8, 21,
                                                                 19, 20, 22, 23, 24, 25, 5, 28, 29};
    // The pass id of the depth-of-field pass ("FX_DepthOfField").
    static constexpr int32_t kDepthOfFieldPass = 30;
    // The device's anti-aliasing lookup texture; tests put their own in. A
    // null answer leaves "sMLAALookup" unbound.
    static inline Z4Texture* (*spGetMLAALookupTexture)() = &RenderDevice::GetMLAALookupTexture;

    // Zeroes every field and copies the settings published for the scene
    // being drawn, clamped; binds the slots' current input targets.
    void SetFromRenderSettings();

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
               const Z4EffectParameterInterface* previous) override;

    float mDimSelectionIntensity = 0.0f;
    float mDeltaU = 0.0f;
    float mDeltaV = 0.0f;
    float mBackgroundStrength = 0.0f;
    float mContourStrength = 0.0f;
    Z4Texture* mSlotTexture[kSlotTextureCount] = {};
    Color mFXTint{0.0f, 0.0f, 0.0f, 0.0f};
    float mFXTintOpacity = 0.0f;
    float mLevelsBlack = 0.0f;
    float mLevelsWhite = 0.0f;
    float mLevelsIntensity = 0.0f;
    // R, G, B, RGB: kept and keyed, but no effect parameter takes them.
    float mLevelsSaturation[4] = {};
    float mCartoonFarZ = 0.0f;
    float mCartoonNearZ = 0.0f;
    float mOutlineDistFader = 0.0f;
    float mOutlineDistFaderColors = 0.0f;
    float mOutlineAlpha = 0.0f;
    float mRadialBlurIntensity = 0.0f;
    float mRadialBlurInRadius = 0.0f;
    float mRadialBlurOutRadius = 0.0f;
    Color mRadialBlurTint{0.0f, 0.0f, 0.0f, 0.0f};
    float mRadialBlurTintIntensity = 0.0f;
    float mRadialBlurScale = 0.0f;
    float mMotionBlurScale = 0.0f;
    float mMotionBlurIntensity = 0.0f;

private:
    Z4Texture* GetSlotTexture(int32_t slot) const;
};
