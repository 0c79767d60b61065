/*
 * Packs draw-call state into 32-bit words and reads it back through layout tables worked out from
 * the field widths. InitLayout has to run first for each class: it fills the table, then writes
 * the default values through SetState, which itself reads that table. From then on SetState,
 * GetState and SetBlendMode reach a field by its index, while Merge and the comparison work on
 * whole words and need no layout. The tables and defaults are shared by all blocks; a block holds
 * only its own words.
 */
#include "render/RenderStateBlock.h"

namespace {

// With these widths fields 0 to 11 fill word 0 exactly, fields 12 to 21 take 31 bits of word 1,
// and fields 22 to 26 take 30 bits of word 2. Widening a field can push later ones into a fourth
// word, which kWordCount has no room for.
constexpr uint8_t kRenderStateWidths[Z4RenderStateBlock::kFieldCount] = {
    1, 5, 1, 1, 4, 2, 1, 1, 4, 8, 1, 3, 4, 4, 4, 1, 3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8,
};

// Depth test on, depth write off, depth function less-equal, cull clockwise,
// alpha function never, blend operation add, source one, destination zero,
// all four colour channels written.
constexpr uint32_t kRenderStateDefaults[Z4RenderStateBlock::kFieldCount] = {
    1, 0, 1, 0, 4, 2, 0, 0, 1, 0, 0, 1, 2, 1, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

constexpr uint8_t kSamplerStateWidths[Z4SamplerStateBlock::kFieldCount] = {4, 4, 1, 4, 1};

// Address U and V wrap, filtering on, border colour transparent black, no sRGB.
constexpr uint32_t kSamplerStateDefaults[Z4SamplerStateBlock::kFieldCount] = {1, 1, 1, 0, 0};

RenderStateField sRenderStateLayout[Z4RenderStateBlock::kFieldCount];
RenderStateField sSamplerStateLayout[Z4SamplerStateBlock::kFieldCount];

// Fields in index order from bit 0 of word 0; a field that would cross the
// end of a word starts the next one.
void PackLayout(const uint8_t* widths, int32_t count, RenderStateField* layout)
{
    uint32_t word = 0;
    uint32_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t width = widths[i];
        // Field 11 starts at bit 29 with width 3 and just fits, because 32 is not above 32. Field
        // 22 would start at bit 31 of word 1, so it moves to bit 0 of word 2 and that last bit
        // stays unused.
        if (position + width > 32) {
            position = 0;
            ++word;
        }
        // Shifting a 32-bit value by 32 is undefined in C++, so a field as wide as the word gets
        // its mask directly.
        const uint32_t bits = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
        layout[i] = {word, position, bits << position};
        position += width;
    }
}

uint32_t PutField(uint32_t word, const RenderStateField& field, uint32_t value)
{
    // The second mask cuts off value bits beyond the field's width. Until InitLayout has run the
    // mask is 0, so the word comes back unchanged.
    return (word & ~field.mMask) | ((value << field.mShift) & field.mMask);
}

uint32_t TakeField(uint32_t word, const RenderStateField& field)
{
    return (word & field.mMask) >> field.mShift;
}

// -1: the mode leaves the field as it is.
struct BlendRow {
    int32_t mAlphaTest;      // field 7
    int32_t mAlphaFunction;  // field 8
    int32_t mAlphaReference; // field 9
    int32_t mAlphaBlend;     // field 10
    int32_t mBlendOperation; // field 11
    int32_t mSourceBlend;    // field 12
    int32_t mDestBlend;      // field 13
};

// SetBlendMode indexes this table with the BlendMode value, so the rows must stay in the order of
// that enum.
constexpr BlendRow kBlendRows[] = {
    {0, -1, -1, 0, -1, -1, -1},   // kBlendNormal
    {0, -1, -1, 1, 1, 5, 6},      // kBlendAlpha
    {1, 5, 127, 1, 1, 5, 6},      // kBlendAlphaAlphaTest
    {1, 5, 127, 0, -1, -1, -1},   // kBlendAlphaTest
    {1, 2, 128, 0, -1, -1, -1},   // kBlendInvAlphaTest
    {0, -1, -1, 1, 1, 2, 2},      // kBlendAdd
    {0, -1, -1, 1, 1, 9, 1},      // kBlendMultiply
    {0, -1, -1, 1, 1, 1, 4},      // kBlendInvMultiply
    {0, -1, -1, 1, 1, 5, 2},      // kBlendAlphaAdd
    {0, -1, -1, 1, 3, 5, 2},      // kBlendAlphaSubtract
};
constexpr int32_t kBlendModeCount = static_cast<int32_t>(sizeof(kBlendRows) / sizeof(kBlendRows[0]));

} // namespace

ULong32 Z4RenderStateBlock::sDefaultData[Z4RenderStateBlock::kWordCount] = {0, 0, 0};

void Z4RenderStateBlock::InitLayout()
{
    PackLayout(kRenderStateWidths, kFieldCount, sRenderStateLayout);
    // Explicit zeros keep the result independent of the defaults from an earlier run. The default
    // fields pack to 0x20012441, 0xF12 and 0.
    Z4RenderStateBlock defaults(0, 0, 0);
    for (int32_t i = 0; i < kFieldCount; ++i)
        defaults.SetState(i, kRenderStateDefaults[i]);
    for (int32_t w = 0; w < kWordCount; ++w)
        sDefaultData[w] = defaults.mData[w];
}

const RenderStateField& Z4RenderStateBlock::GetLayout(int32_t field)
{
    return sRenderStateLayout[field];
}

void Z4RenderStateBlock::HashLayout(uint32_t& hash)
{
    for (uint8_t width : kRenderStateWidths)
        hash = (hash * 16777619u) ^ width;
}

Z4RenderStateBlock::Z4RenderStateBlock() : mData{sDefaultData[0], sDefaultData[1], sDefaultData[2]} {}

Z4RenderStateBlock::Z4RenderStateBlock(uint32_t word0, uint32_t word1, uint32_t word2) : mData{word0, word1, word2}
{
}

void Z4RenderStateBlock::SetState(int32_t field, uint32_t value)
{
    const RenderStateField& place = sRenderStateLayout[field];
    mData[place.mWord] = PutField(mData[place.mWord], place, value);
}

uint32_t Z4RenderStateBlock::GetState(int32_t field) const
{
    const RenderStateField& place = sRenderStateLayout[field];
    return TakeField(mData[place.mWord], place);
}

Z4RenderStateBlock Z4RenderStateBlock::Merge(const Z4RenderStateBlock& other, const Z4RenderStateBlock& mask) const
{
    Z4RenderStateBlock merged(0, 0, 0);
    for (int32_t w = 0; w < kWordCount; ++w)
        merged.mData[w] = (mData[w] & ~mask.mData[w]) | (other.mData[w] & mask.mData[w]);
    return merged;
}

void Z4RenderStateBlock::SetBlendMode(RenderDevice::BlendMode mode, bool forceAlpha)
{
    if (forceAlpha) {
        if (mode == RenderDevice::kBlendNormal)
            mode = RenderDevice::kBlendAlpha;
        else if (mode == RenderDevice::kBlendAlphaTest)
            mode = RenderDevice::kBlendAlphaAlphaTest;
        else if (mode == RenderDevice::kBlendAdd)
            mode = RenderDevice::kBlendAlphaAdd;
    }
    // The unsigned cast turns a negative mode into a large index, so one comparison rejects both
    // ends.
    const uint32_t index = static_cast<uint32_t>(mode);
    if (index >= static_cast<uint32_t>(kBlendModeCount))
        return;
    const BlendRow& row = kBlendRows[index];
    const int32_t values[] = {row.mAlphaTest,  row.mAlphaFunction, row.mAlphaReference, row.mAlphaBlend,
                              row.mBlendOperation, row.mSourceBlend, row.mDestBlend};
    constexpr int32_t kFirstBlendField = 7;
    // Entry i belongs to field 7 + i, so the order of values must follow the field numbers.
    // Skipped entries keep what an earlier mode wrote: going from kBlendAlpha to kBlendNormal
    // clears field 10 but leaves 1, 5 and 6 in fields 11 to 13, and operator== still counts them.
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof(values) / sizeof(values[0])); ++i) {
        if (values[i] >= 0)
            SetState(kFirstBlendField + i, static_cast<uint32_t>(values[i]));
    }
}

uint32_t Z4RenderStateBlock::NeedsAlphaFlag() const
{
    constexpr int32_t kAlphaTestField = 7;
    constexpr int32_t kAlphaBlendField = 10;
    return GetState(kAlphaBlendField) != 0 || GetState(kAlphaTestField) != 0 ? kNeedsAlphaFlag : 0;
}

bool Z4RenderStateBlock::operator==(const Z4RenderStateBlock& other) const
{
    for (int32_t w = 0; w < kWordCount; ++w) {
        if (static_cast<uint32_t>(mData[w]) != static_cast<uint32_t>(other.mData[w]))
            return false;
    }
    return true;
}

void Z4SamplerStateBlock::InitLayout()
{
    // The five fields take bits 0 to 13 of the single word, and the defaults pack to 0x111.
    PackLayout(kSamplerStateWidths, kFieldCount, sSamplerStateLayout);
    Z4SamplerStateBlock defaults(0);
    for (int32_t i = 0; i < kFieldCount; ++i)
        defaults.SetState(i, kSamplerStateDefaults[i]);
    sDefaultData = defaults.mData;
}

const RenderStateField& Z4SamplerStateBlock::GetLayout(int32_t field)
{
    return sSamplerStateLayout[field];
}

void Z4SamplerStateBlock::SetState(int32_t field, uint32_t value)
{
    mData = PutField(mData, sSamplerStateLayout[field], value);
}

uint32_t Z4SamplerStateBlock::GetState(int32_t field) const
{
    return TakeField(mData, sSamplerStateLayout[field]);
}

Z4SamplerStateBlock Z4SamplerStateBlock::Merge(const Z4SamplerStateBlock& other, const Z4SamplerStateBlock& mask) const
{
    return Z4SamplerStateBlock((mData & ~mask.mData) | (other.mData & mask.mData));
}
