/*
 * Implements the parts of a render item that go by interface kind or take draw records from an
 * arena. One table of member pointers turns a kind number into a named interface field, so the
 * getter, the setter and the variance loop share a single mapping. Draw records form a singly
 * linked chain, newest first.
 */
#include "render/Z4RenderInst.h"

#include "core/LinearHeap.h"

namespace {

// The slots in kind order.
constexpr Z4EffectParameterInterface* Z4RenderInst::* kSlots[kParameterKindCount] = {
    &Z4RenderInst::mpMatrices, &Z4RenderInst::mpSkinning, &Z4RenderInst::mpMaterial,
    &Z4RenderInst::mpTextures, &Z4RenderInst::mpLights,   &Z4RenderInst::mpShadows,
    &Z4RenderInst::mpSpotLight, &Z4RenderInst::mpScreenSpace,
};

} // namespace

Z4EffectParameterInterface* Z4RenderInst::GetInterface(int32_t kind) const
{
    return kind >= 0 && kind < kParameterKindCount ? this->*kSlots[kind] : nullptr;
}

void Z4RenderInst::SetInterface(int32_t kind, Z4EffectParameterInterface* pInterface)
{
    if (kind >= 0 && kind < kParameterKindCount)
        this->*kSlots[kind] = pInterface;
}

bool Z4RenderInst::AddDrawCall(LinearHeap& arena, uint16_t type, uint16_t first, uint16_t count)
{
    Z4DrawCall* call = arena.New<Z4DrawCall>();
    if (call == nullptr)
        return false;
    call->mStart = first;
    call->mCount = count;
    call->mPrimitiveType = type;
    // The old head becomes the successor, so records added as A, then B, are walked as B, A.
    call->mpNext = mpDrawCalls;
    mpDrawCalls = call;
    return true;
}

bool Z4RenderInst::AddDrawCall(uint16_t type, uint16_t first, uint16_t count)
{
    return AddDrawCall(GetRenderFrameArena(), type, first, count);
}

uint32_t Z4RenderInst::GetVariance() const
{
    uint32_t variance = mRenderState.NeedsAlphaFlag();
    // Empty slots are skipped, so an item without interfaces yields just the alpha bit.
    for (int32_t kind = 0; kind < kParameterKindCount; ++kind)
        if (const Z4EffectParameterInterface* pInterface = GetInterface(kind))
            variance |= pInterface->mVariance;
    return variance;
}
