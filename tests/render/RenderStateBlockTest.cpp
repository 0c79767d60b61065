// The packed render-state and sampler-state blocks. The expected words are
// packed here from the published field table (word, first bit, default), not
// through the blocks' own layout code.
#include "render/RenderStateBlock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks how numbered state fields are packed into a three-word render-state block and a one-word
// sampler block. Hand-written tables give the place and default of the fields, and small helpers
// turn a row into a mask or a largest value, so the expected words do not depend on the blocks'
// own layout. The suite builds the static layouts once; the tests then construct blocks, write
// fields by index, and compare raw words or read the fields back. The blend tests use a further
// table, which lists what a mode writes to fields 7 to 13.
struct FieldRow {
    // Width in bits; the widest field here has 8, so shifting by it stays well below the 32 bits
    // of a word.
    uint32_t mWidth;
    uint32_t mWord;
    // Counted from the lowest bit, so a value is stored as value << mFirstBit.
    uint32_t mFirstBit;
    // Held unshifted: field 5 has 2 at bit 12, which adds 0x2000 to word 0.
    uint32_t mDefault;
};

// Field i of the render-state block.
const FieldRow kRenderFields[Z4RenderStateBlock::kFieldCount] = {
    {1, 0, 0, 1},   {5, 0, 1, 0},   {1, 0, 6, 1},   {1, 0, 7, 0},   {4, 0, 8, 4},   {2, 0, 12, 2},
    {1, 0, 14, 0},  {1, 0, 15, 0},  {4, 0, 16, 1},  {8, 0, 20, 0},  {1, 0, 28, 0},  {3, 0, 29, 1},
    {4, 1, 0, 2},   {4, 1, 4, 1},   {4, 1, 8, 15},  {1, 1, 12, 0},  {3, 1, 13, 0},  {4, 1, 16, 0},
    {4, 1, 20, 0},  {1, 1, 24, 0},  {3, 1, 25, 0},  {3, 1, 28, 0},  {3, 2, 0, 0},   {3, 2, 3, 0},
    {8, 2, 6, 0},   {8, 2, 14, 0},  {8, 2, 22, 0},
};

// Field i of the sampler-state word (all in word 0), with the mask as listed.
struct SamplerRow {
    uint32_t mFirstBit;
    // Already in place, unlike the width in FieldRow, so it is compared with the layout's mask as
    // it stands: 4 bits from bit 9 are 0x1E00.
    uint32_t mMask;
    uint32_t mDefault;
};
const SamplerRow kSamplerFields[Z4SamplerStateBlock::kFieldCount] = {
    {0, 0x000F, 1}, {4, 0x00F0, 1}, {8, 0x0100, 1}, {9, 0x1E00, 0}, {13, 0x2000, 0},
};

// Makes as many ones as the field is wide and moves them to its place: field 5, 2 bits from bit
// 12, gives (4 - 1) << 12 = 0x3000.
uint32_t FieldMask(const FieldRow& row)
{
    return ((1u << row.mWidth) - 1u) << row.mFirstBit;
}

// The same ones left unshifted, since SetState and GetState deal in values relative to the field:
// 3 bits give 7.
uint32_t FieldMax(int32_t field)
{
    return (1u << kRenderFields[field].mWidth) - 1u;
}

class RenderStateBlockTest : public testing::Test {
protected:
    // Runs once before the first test of the suite. The layouts are static, so the tests share
    // them, and they have to be built before a field is looked up.
    static void SetUpTestSuite()
    {
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
    }
};

TEST_F(RenderStateBlockTest, LayoutAndDefaultBlockFollowTheFieldTable)
{
    uint32_t words[3] = {};
    for (int32_t i = 0; i < Z4RenderStateBlock::kFieldCount; ++i) {
        SCOPED_TRACE(i);
        const FieldRow& row = kRenderFields[i];
        const RenderStateField& place = Z4RenderStateBlock::GetLayout(i);
        EXPECT_EQ(place.mWord, row.mWord);
        EXPECT_EQ(place.mShift, row.mFirstBit);
        EXPECT_EQ(place.mMask, FieldMask(row));
        // OR is enough because the fields do not overlap: word 0 gathers 1, 0x40, 0x400, 0x2000,
        // 0x10000 and 0x20000000.
        words[row.mWord] |= row.mDefault << row.mFirstBit;
        EXPECT_EQ(Z4RenderStateBlock().GetState(i), row.mDefault);
    }
    const Z4RenderStateBlock defaults;
    EXPECT_EQ(static_cast<uint32_t>(defaults.mData[0]), words[0]);
    EXPECT_EQ(static_cast<uint32_t>(defaults.mData[1]), words[1]);
    EXPECT_EQ(static_cast<uint32_t>(defaults.mData[2]), words[2]);
    // The same words written out, as a check on the table above.
    EXPECT_EQ(words[0], 0x20012441u);
    EXPECT_EQ(words[1], 0x00000F12u);
    EXPECT_EQ(words[2], 0x00000000u);
}

TEST_F(RenderStateBlockTest, LayoutAndDefaultSamplerWordFollowTheFieldTable)
{
    uint32_t word = 0;
    for (int32_t i = 0; i < Z4SamplerStateBlock::kFieldCount; ++i) {
        SCOPED_TRACE(i);
        const SamplerRow& row = kSamplerFields[i];
        const RenderStateField& place = Z4SamplerStateBlock::GetLayout(i);
        EXPECT_EQ(place.mWord, 0u);
        EXPECT_EQ(place.mShift, row.mFirstBit);
        EXPECT_EQ(place.mMask, row.mMask);
        word |= row.mDefault << row.mFirstBit;
    }
    EXPECT_EQ(static_cast<uint32_t>(Z4SamplerStateBlock::sDefaultData), word);
    EXPECT_EQ(word, 0x111u);
    EXPECT_EQ(static_cast<uint32_t>(Z4SamplerStateBlock().mData), word) << "a new block starts as the default";
}

TEST_F(RenderStateBlockTest, LayoutHashMixesTheWidthsInFieldOrder)
{
    // Two starts show that the hash carries on from the value passed in rather than resetting it.
    // They are zero and the 32-bit FNV offset basis, and the multiplier below is the FNV prime.
    // From 0 the first width gives 0 ^ 1 = 1, and the second then gives 16777619 ^ 5.
    for (const uint32_t start : {0u, 2166136261u}) {
        SCOPED_TRACE(start);
        uint32_t expected = start;
        for (const FieldRow& row : kRenderFields)
            expected = (expected * 16777619u) ^ row.mWidth;
        uint32_t hash = start;
        Z4RenderStateBlock::HashLayout(hash);
        EXPECT_EQ(hash, expected);
    }
}

TEST_F(RenderStateBlockTest, SetStateWritesOneFieldAndGetStateReadsItBack)
{
    // Every field at its largest value and at zero, over a block whose other
    // fields are all ones: only that field's bits change.
    for (int32_t i = 0; i < Z4RenderStateBlock::kFieldCount; ++i) {
        SCOPED_TRACE(i);
        Z4RenderStateBlock block(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
        block.SetState(i, 0);
        const FieldRow& row = kRenderFields[i];
        // Clearing leaves zeros only under the field's mask: for field 5, word 0 becomes
        // 0xFFFFCFFF and the other two words stay all ones.
        for (uint32_t w = 0; w < 3; ++w)
            EXPECT_EQ(static_cast<uint32_t>(block.mData[w]), w == row.mWord ? ~FieldMask(row) : 0xFFFFFFFFu);
        EXPECT_EQ(block.GetState(i), 0u);
        // Filling the hole with the field's largest value must bring back the all-ones block.
        block.SetState(i, FieldMax(i));
        EXPECT_EQ(block, Z4RenderStateBlock(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    }
}

TEST_F(RenderStateBlockTest, AValueWiderThanItsFieldKeepsOnlyTheFieldsBits)
{
    struct Case {
        int32_t mField;
        uint32_t mValue;
        uint32_t mStored;
    };
    // The alpha reference below alpha blending and the blend operation; the
    // last field of word 0; a stencil field next to the next one.
    const Case cases[] = {
        {9, 0x1FF, 0xFF},
        {11, 0xF, 0x7},
        {22, 0x9, 0x1},
        {26, 0xFFFFFFFFu, 0xFF},
    };
    // Field 9 takes 8 bits from bit 20, so the ninth bit of 0x1FF would land on bit 28, which is
    // field 10. Comparing the other fields with the default block shows such a spill.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mField);
        const Z4RenderStateBlock before;
        Z4RenderStateBlock block = before;
        block.SetState(c.mField, c.mValue);
        for (int32_t i = 0; i < Z4RenderStateBlock::kFieldCount; ++i)
            EXPECT_EQ(block.GetState(i), i == c.mField ? c.mStored : before.GetState(i)) << "field " << i;
    }

    Z4SamplerStateBlock sampler(0);
    sampler.SetState(0, 0x12);
    EXPECT_EQ(static_cast<uint32_t>(sampler.mData), 0x2u) << "address V untouched";
}

TEST_F(RenderStateBlockTest, SamplerFieldsSetAndRead)
{
    Z4SamplerStateBlock block;
    block.SetState(0, 2);
    block.SetState(1, 0);
    block.SetState(2, 0);
    block.SetState(3, 1);
    block.SetState(4, 1);
    // 2 in field 0, 1 << 9 = 0x200 and 1 << 13 = 0x2000; the two zeros had to clear the default
    // bits 0x10 and 0x100.
    EXPECT_EQ(static_cast<uint32_t>(block.mData), 0x2202u);
    const uint32_t expected[] = {2, 0, 0, 1, 1};
    for (int32_t i = 0; i < Z4SamplerStateBlock::kFieldCount; ++i)
        EXPECT_EQ(block.GetState(i), expected[i]) << "field " << i;
}

TEST_F(RenderStateBlockTest, MergeTakesTheMaskedBitsFromTheOtherBlock)
{
    const Z4RenderStateBlock base(0x11111111u, 0x22222222u, 0x33333333u);
    const Z4RenderStateBlock other(0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu);
    // A result bit comes from other where the mask has a one and from base where it has a zero, so
    // an empty mask gives base and a full one gives other.
    EXPECT_EQ(base.Merge(other, Z4RenderStateBlock(0, 0, 0)), base);
    EXPECT_EQ(base.Merge(other, Z4RenderStateBlock(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu)), other);
    EXPECT_EQ(base.Merge(other, Z4RenderStateBlock(0xFFFF0000u, 0, 0x0000FFFFu)),
              Z4RenderStateBlock(0xAAAA1111u, 0x22222222u, 0x3333CCCCu));

    // A mask made of one field's bits: that field from the other block.
    Z4RenderStateBlock mask(0, 0, 0);
    // Field 14 is 4 bits from bit 8 of word 1, so the mask is 0xF00 there and zero elsewhere. The
    // merge takes the default word 1 from 0xF12 to 0x012.
    mask.SetState(14, FieldMax(14));
    Z4RenderStateBlock noColour;
    noColour.SetState(14, 0);
    const Z4RenderStateBlock merged = Z4RenderStateBlock().Merge(noColour, mask);
    EXPECT_EQ(merged, noColour);
    EXPECT_NE(merged, Z4RenderStateBlock());

    const Z4SamplerStateBlock samplerBase(0x111);
    const Z4SamplerStateBlock samplerOther(0x2222);
    EXPECT_EQ(samplerBase.Merge(samplerOther, Z4SamplerStateBlock(0)), samplerBase);
    EXPECT_EQ(samplerBase.Merge(samplerOther, Z4SamplerStateBlock(0xFFFFFFFFu)), samplerOther);
    // Keeps 0x100 of the base above the mask and takes 0x22 of the other below it.
    EXPECT_EQ(samplerBase.Merge(samplerOther, Z4SamplerStateBlock(0x00FF)).mData, 0x122u);
}

TEST_F(RenderStateBlockTest, BlocksCompareByEveryWord)
{
    const Z4RenderStateBlock block(1, 2, 3);
    EXPECT_EQ(block, Z4RenderStateBlock(1, 2, 3));
    EXPECT_NE(block, Z4RenderStateBlock(0, 2, 3));
    EXPECT_NE(block, Z4RenderStateBlock(1, 0, 3));
    EXPECT_NE(block, Z4RenderStateBlock(1, 2, 0x80000003u)) << "an unused top bit still counts";
    EXPECT_EQ(Z4SamplerStateBlock(5), Z4SamplerStateBlock(5));
    EXPECT_NE(Z4SamplerStateBlock(5), Z4SamplerStateBlock(4));
}

// Fields 7 to 13 per mode; -1: left as it was.
struct BlendCase {
    RenderDevice::BlendMode mMode;
    // Index n stands for field n + 7. The seven fields span two words: 7 to 11 lie in word 0, 12
    // and 13 in word 1.
    int32_t mFields[7];
};
// The rows have to stay in the order of the enumerators' values, as the forced-alpha test uses a
// mode as the index of its row.
const BlendCase kBlendCases[] = {
    {RenderDevice::kBlendNormal, {0, -1, -1, 0, -1, -1, -1}},
    {RenderDevice::kBlendAlpha, {0, -1, -1, 1, 1, 5, 6}},
    {RenderDevice::kBlendAlphaAlphaTest, {1, 5, 127, 1, 1, 5, 6}},
    {RenderDevice::kBlendAlphaTest, {1, 5, 127, 0, -1, -1, -1}},
    {RenderDevice::kBlendInvAlphaTest, {1, 2, 128, 0, -1, -1, -1}},
    {RenderDevice::kBlendAdd, {0, -1, -1, 1, 1, 2, 2}},
    {RenderDevice::kBlendMultiply, {0, -1, -1, 1, 1, 9, 1}},
    {RenderDevice::kBlendInvMultiply, {0, -1, -1, 1, 1, 1, 4}},
    {RenderDevice::kBlendAlphaAdd, {0, -1, -1, 1, 1, 5, 2}},
    {RenderDevice::kBlendAlphaSubtract, {0, -1, -1, 1, 3, 5, 2}},
};

// Over a block with every field at its largest value, so that a field the
// mode leaves alone is told from one it writes.
void ExpectBlendRow(RenderDevice::BlendMode mode, bool forceAlpha, const BlendCase& expected)
{
    Z4RenderStateBlock block(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    block.SetBlendMode(mode, forceAlpha);
    for (int32_t i = 0; i < Z4RenderStateBlock::kFieldCount; ++i) {
        // The range test comes first so that mFields is indexed with 0 to 6 only, and the sign
        // test keeps -1 out of the cast below. For kBlendAdd, fields 8 and 9 are expected at 15
        // and 255, their largest values.
        const bool written = i >= 7 && i <= 13 && expected.mFields[i - 7] >= 0;
        const uint32_t want = written ? static_cast<uint32_t>(expected.mFields[i - 7]) : FieldMax(i);
        EXPECT_EQ(block.GetState(i), want) << "field " << i;
    }
}

TEST_F(RenderStateBlockTest, EachBlendModeWritesItsRow)
{
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(c.mMode);
        ExpectBlendRow(c.mMode, false, c);
    }
}

TEST_F(RenderStateBlockTest, ForcedAlphaTurnsTheOpaqueModesIntoTheirAlphaForms)
{
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(c.mMode);
        // Modes not matched below must write their usual row even when alpha is forced. kBlendAdd
        // moves to the kBlendAlphaAdd row, which differs in field 12 alone: 5 in place of 2.
        RenderDevice::BlendMode forced = c.mMode;
        if (c.mMode == RenderDevice::kBlendNormal)
            forced = RenderDevice::kBlendAlpha;
        else if (c.mMode == RenderDevice::kBlendAlphaTest)
            forced = RenderDevice::kBlendAlphaAlphaTest;
        else if (c.mMode == RenderDevice::kBlendAdd)
            forced = RenderDevice::kBlendAlphaAdd;
        ExpectBlendRow(c.mMode, true, kBlendCases[forced]);
    }
}

TEST_F(RenderStateBlockTest, AnUnknownBlendModeChangesNothing)
{
    // 10 is one past the last row of the table. Alpha is forced as well, so that choice must not
    // turn an unknown mode into a known one.
    for (const int32_t mode : {10, 255, -1}) {
        SCOPED_TRACE(mode);
        Z4RenderStateBlock block(0x12345678u, 0x0ABCDEF0u, 0x01020304u);
        block.SetBlendMode(static_cast<RenderDevice::BlendMode>(mode), true);
        EXPECT_EQ(block, Z4RenderStateBlock(0x12345678u, 0x0ABCDEF0u, 0x01020304u));
    }
}

TEST_F(RenderStateBlockTest, AlphaBlendingOrAlphaTestNeedsTheAlphaFlag)
{
    // One block goes through all the steps, so a mode must also undo what the one before it set.
    // kBlendAlphaTest turns on field 7; kBlendAdd clears that but turns on field 10, so the flag
    // stays; kBlendNormal clears both.
    Z4RenderStateBlock block;
    EXPECT_EQ(block.NeedsAlphaFlag(), 0u);
    block.SetBlendMode(RenderDevice::kBlendAlphaTest, false);
    EXPECT_EQ(block.NeedsAlphaFlag(), 0x20000u);
    block.SetBlendMode(RenderDevice::kBlendAdd, false);
    EXPECT_EQ(block.GetState(7), 0u);
    EXPECT_EQ(block.NeedsAlphaFlag(), 0x20000u);
    block.SetBlendMode(RenderDevice::kBlendNormal, false);
    EXPECT_EQ(block.NeedsAlphaFlag(), 0u);
}

} // namespace
