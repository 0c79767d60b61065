// Z4RenderInst: one render item, one draw of one object with one effect and
// its effect parameter interfaces. Items, their draw records and the
// interfaces they point to live in the frame arena until the frame is
// presented. Only what an effect's Draw and the variant choice read is here;
// the item lists, sorting and drawing loop build on it.
//
// Main thread only.
#pragma once

#include "render/RenderStateBlock.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>

class LinearHeap;
class RenderObjectInterface;
class Z4Effect;
class Z4VertexArray;

// One draw of an item: start is the first index of an indexed draw, else the
// first vertex; the type is the device's primitive type number (4 triangle
// list, 6 triangle fan ...).
struct Z4DrawCall {
    uint16_t mStart = 0;
    uint16_t mCount = 0;
    uint16_t mPrimitiveType = 0;
    Z4DrawCall* mpNext = nullptr;
};

class Z4RenderInst {
public:
    static constexpr uint16_t kDefaultMaxIndex = 0xFFFF;

    // The interface slot of a kind; null outside 0 to 7.
    Z4EffectParameterInterface* GetInterface(int32_t kind) const;
    // Ignored outside 0 to 7.
    void SetInterface(int32_t kind, Z4EffectParameterInterface* pInterface);

    void SetRange(uint16_t minIndex, uint16_t maxIndex)
    {
        mMinIndex = minIndex;
        mMaxIndex = maxIndex;
    }
    // Pushes a draw record, taken from arena, at the front of the chain.
    // False when the arena gives nothing.
    bool AddDrawCall(LinearHeap& arena, uint16_t type, uint16_t first, uint16_t count);
    // The same from the frame arena.
    bool AddDrawCall(uint16_t type, uint16_t first, uint16_t count);

    // The variance the effect variant is chosen by: the render state's alpha
    // bit OR the variance of every interface present.
    uint32_t GetVariance() const;

    RenderObjectInterface* mpObject = nullptr;
    Z4Effect* mpEffect = nullptr;
    Z4EffectParameterInterface* mpMatrices = nullptr;
    Z4EffectParameterInterface* mpSkinning = nullptr;
    Z4EffectParameterInterface* mpMaterial = nullptr;
    Z4EffectParameterInterface* mpTextures = nullptr;
    Z4EffectParameterInterface* mpLights = nullptr;
    Z4EffectParameterInterface* mpShadows = nullptr;
    Z4EffectParameterInterface* mpSpotLight = nullptr;
    Z4EffectParameterInterface* mpScreenSpace = nullptr;
    Z4RenderStateBlock mRenderState;
    float mDepth = 0.0f;
    Z4DrawCall* mpDrawCalls = nullptr;
    Z4VertexArray* mpVertexArray = nullptr;
    uint16_t mMinIndex = 0;
    uint16_t mMaxIndex = kDefaultMaxIndex;
    Z4RenderInst* mpNext = nullptr;
};
