// Z4RenderStateBlock and Z4SamplerStateBlock: the fixed-function state of a
// draw call packed into words, so that materials, render items and effects
// carry it by value, and comparing, merging and hashing cost a few word
// operations. Field i sits where the layout table says; start-up computes the
// tables from the field widths (InitLayout) before anything renders.
#pragma once

#include "core/Long32.h"
#include "render/RenderDevice.h"

#include <cstdint>

// Where one packed field lives: its word, its first bit and its mask (the
// mask already shifted into place).
struct RenderStateField {
    uint32_t mWord = 0;
    uint32_t mShift = 0;
    uint32_t mMask = 0;
};

class Z4RenderStateBlock {
public:
    static constexpr int32_t kFieldCount = 27;
    static constexpr int32_t kWordCount = 3;
    // NeedsAlphaFlag's answer for a block that blends or tests alpha.
    static constexpr uint32_t kNeedsAlphaFlag = 0x20000;

    // Builds the layout table and the default block. Running it again gives
    // the same tables.
    static void InitLayout();
    // The place of a field; field is 0 to kFieldCount - 1.
    static const RenderStateField& GetLayout(int32_t field);
    // Mixes the field widths into hash, in field order (the FNV-1 step), so
    // that data made for another layout can be told apart.
    static void HashLayout(uint32_t& hash);

    // A new block is a copy of the default block (all zero before start-up).
    Z4RenderStateBlock();
    Z4RenderStateBlock(uint32_t word0, uint32_t word1, uint32_t word2);

    // field is 0 to kFieldCount - 1. Bits of value beyond the field's width
    // are dropped: they would otherwise land in the neighbouring fields.
    void SetState(int32_t field, uint32_t value);
    uint32_t GetState(int32_t field) const;
    // The fields selected by mask's bits taken from other, the rest from this.
    Z4RenderStateBlock Merge(const Z4RenderStateBlock& other, const Z4RenderStateBlock& mask) const;
    // Writes the blend fields of mode (alpha test and its function and
    // reference, alpha blending, blend operation, source and destination
    // blend); the other fields keep their values. forceAlpha turns the
    // opaque modes into their alpha-blended forms. An unknown mode changes
    // nothing.
    void SetBlendMode(RenderDevice::BlendMode mode, bool forceAlpha);
    uint32_t NeedsAlphaFlag() const;

    bool operator==(const Z4RenderStateBlock& other) const;
    bool operator!=(const Z4RenderStateBlock& other) const { return !(*this == other); }

    ULong32 mData[kWordCount];

private:
    static ULong32 sDefaultData[kWordCount];
};

class Z4SamplerStateBlock {
public:
    static constexpr int32_t kFieldCount = 5;

    // Builds the layout table and sets the default word.
    static void InitLayout();
    // The place of a field (always in word 0); field is 0 to kFieldCount - 1.
    static const RenderStateField& GetLayout(int32_t field);

    Z4SamplerStateBlock() = default;
    explicit Z4SamplerStateBlock(uint32_t data) : mData(data) {}

    // As for the render-state block, on one word.
    void SetState(int32_t field, uint32_t value);
    uint32_t GetState(int32_t field) const;
    Z4SamplerStateBlock Merge(const Z4SamplerStateBlock& other, const Z4SamplerStateBlock& mask) const;

    bool operator==(const Z4SamplerStateBlock& other) const { return mData == other.mData; }
    bool operator!=(const Z4SamplerStateBlock& other) const { return !(*this == other); }

    // Set by start-up; the state of every new block.
    static inline ULong32 sDefaultData = 0;

    ULong32 mData = sDefaultData;
};
