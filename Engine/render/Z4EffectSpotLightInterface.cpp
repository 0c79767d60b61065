/*
 * Turns the spot lights of a light group into projector matrices, texture transforms, textures and
 * intensities, one slot per light. SetFromLightGroup fills slots from 0 upward, and mSpotCount
 * tells how many hold a light. GetStateKey derives the variance as well as the key, so it must run
 * after the lights are set for the two to agree with them. Apply then uploads matrices and
 * intensities for the filled slots, while its texture loop covers all the slots.
 */
#include "render/Z4EffectSpotLightInterface.h"

#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderStateBlock.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectTexturesInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4Texture.h"

#include <cmath>
#include <list>

Z4EffectSpotLightInterface::Z4EffectSpotLightInterface()
{
    Reset();
}

void Z4EffectSpotLightInterface::Reset()
{
    mbMultiply = false;
    for (int32_t k = 0; k < kMaxSpots; ++k) {
        mSpotMatrix[k].SetIdentity();
        mSpotViewMatrix[k].SetIdentity();
        mSpotIntensity[k] = 0.0f;
        mpSpotTexture[k] = nullptr;
        // An identity transform in the packing of SetSpotTextureTransform: the 2x2 part here, then
        // a zero translation followed by two ones.
        mSpotTextureMatrix0[k] = Vector4(1.0f, 0.0f, 0.0f, 1.0f);
        mSpotTextureMatrix1[k] = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    }
    mSpotCount = 0;
}

bool Z4EffectSpotLightInterface::SetFromLightGroup(LightGroup* group)
{
    std::list<LightInstance*> spots;
    if (group != nullptr)
        group->CollectSpotLights(spots);
    if (spots.empty()) {
        mSpotCount = 0;
        return false;
    }
    Reset();
    for (LightInstance* spot : spots) {
        if (mSpotCount >= kMaxSpots)
            break;
        const float radius = spot->mSpotOuterRadius;
        // Written as a negated test so that a NaN radius is rejected too. A skipped light takes no
        // slot: with radii 0, 0.5 and 0.7, the second light lands in slot 0 and the third in slot
        // 1.
        if (spot->GetAgent() == nullptr || !(radius > 0.0f))
            continue;
        const int32_t k = mSpotCount;
        Matrix4 projection;
        projection.SetPerspectiveFovRH(radius, 1.0f, 1.0f, 100.0f);
        const Transform& placement = spot->GetWorldTransform();
        Matrix4 world;
        world.SetRotationTranslation(placement.mRot, placement.mTrans);
        // The inverse of the light's placement takes world points into the light's space. Vectors
        // are rows, so the view matrix stands on the left of the projection.
        world.Inverse(mSpotViewMatrix[k]);
        mSpotViewMatrix[k].Multiply(projection, mSpotMatrix[k]);
        // One multiplying light sets the flag for the whole group, not just for its slot.
        if (spot->mLightType.mLightType == LightType::eSpotLightMultiply)
            mbMultiply = true;
        mSpotIntensity[k] = spot->mIntensity;
        mpSpotTexture[k] = spot->mSpotTexture.Get();
        SetSpotTextureTransform(spot->mSpotTextureTranslate, spot->mSpotTextureScale, spot->mSpotTextureShear,
                                spot->mSpotTextureShearOrigin, spot->mSpotTextureRotate,
                                spot->mSpotTextureRotateOrigin, k);
        ++mSpotCount;
    }
    // True means the group had spot lights; mSpotCount can still be 0 if every one was skipped.
    return true;
}

void Z4EffectSpotLightInterface::SetSpotTextureTransform(Vector2 translate, Vector2 scale, Vector2 shear,
                                                         Vector2 shearOrigin, float rotateDegrees,
                                                         Vector2 rotateOrigin, int32_t slot)
{
    if (slot < 0 || slot >= kMaxSpots)
        return;
    const Matrix4 m = Z4TextureTransform2D(scale, Vector2(0.0f, 0.0f), shear, shearOrigin, rotateDegrees, rotateOrigin);
    mSpotTextureMatrix0[slot] = Vector4(m(0, 0), m(0, 1), m(1, 0), m(1, 1));
    // The translation is added after scale, shear and rotation, so none of them affects it: with
    // scale 2 and translate 0.25, u = 0.5 becomes 1.25, not 1.5.
    mSpotTextureMatrix1[slot] = Vector4(m(3, 0) + translate.x, m(3, 1) + translate.y, 1.0f, 1.0f);
}

uint32_t Z4EffectSpotLightInterface::GetStateKey()
{
    Z4StateKeyHash hash;
    hash.FoldS32(mSpotCount);
    for (Z4Texture* texture : mpSpotTexture)
        hash.FoldPointer(texture);
    hash.FoldBool(mbMultiply);
    // All slots are hashed, filled or not. The Reset before a refill keeps matrices of an earlier,
    // larger set of lights from changing the key.
    for (const Matrix4& m : mSpotMatrix)
        hash.FoldMatrix(m);
    for (const Matrix4& m : mSpotViewMatrix)
        hash.FoldMatrix(m);
    for (float intensity : mSpotIntensity)
        hash.FoldReal(intensity);
    mStateKey = hash.Get();

    switch (mSpotCount) {
    case 1:
        mVariance = eVariance1SPL;
        break;
    case 2:
        mVariance = eVariance2SPL;
        break;
    case 3:
        mVariance = eVariance3SPL;
        break;
    default:
        mVariance = 0;
        break;
    }
    // Added on top of the count's variance: two lights, one of them multiplying, give
    // eVariance2SPL | eVarianceMUL.
    if (mbMultiply)
        mVariance |= eVarianceMUL;
    return mStateKey;
}

void Z4EffectSpotLightInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
                                       const Z4EffectParameterInterface*)
{
    // mSpotCount is a public field, so it is clamped before it serves as an array bound. Adding k
    // to a parameter id relies on the ids of the slots being consecutive.
    const int32_t count = mSpotCount < 0 ? 0 : (mSpotCount > kMaxSpots ? kMaxSpots : mSpotCount);
    for (int32_t k = 0; k < count; ++k) {
        if (used.Contains(eParamLightSpot0Matrix + k))
            effect.SetMatrix(eParamLightSpot0Matrix + k, mSpotMatrix[k]);
        if (used.Contains(eParamLightSpot0ViewMatrix + k))
            effect.SetMatrix(eParamLightSpot0ViewMatrix + k, mSpotViewMatrix[k]);
    }
    if (used.Contains(eParamSpotMaskTexture))
        effect.BindTexture(eParamSpotMaskTexture, RenderDevice::mpSpotLightWhiteTexture);
    // Runs over all slots rather than count, so an effect that samples more spot maps than there
    // are lights gets the white texture for slots whose pointer is null.
    for (int32_t k = 0; k < kMaxSpots; ++k) {
        if (!used.Contains(eParamSpotLight1Map + k))
            continue;
        Z4Texture* texture = mpSpotTexture[k];
        if (texture != nullptr) {
            // Projected textures clamp at their edges.
            Z4SamplerStateBlock sampler;
            sampler.SetState(0, 1);
            sampler.SetState(1, 1);
            // Replaces the texture's whole sampler block, not just two states, and the change
            // stays on the texture after this draw.
            texture->mSamplerState = sampler;
        } else {
            texture = RenderDevice::mpWhiteTexture;
        }
        effect.BindTexture(eParamSpotLight1Map + k, texture);
    }
    for (int32_t k = 0; k < count; ++k) {
        if (used.Contains(eParamSpotTextureMatrix0_0 + k))
            effect.SetVector(eParamSpotTextureMatrix0_0 + k, mSpotTextureMatrix0[k]);
        if (used.Contains(eParamSpotTextureMatrix1_0 + k))
            effect.SetVector(eParamSpotTextureMatrix1_0 + k, mSpotTextureMatrix1[k]);
        if (used.Contains(eParamLightSpot0Intensity + k))
            effect.SetFloat(eParamLightSpot0Intensity + k, mSpotIntensity[k]);
    }
}
