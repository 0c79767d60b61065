// The effect parameter table, its kinds and subsets, checked against the text
// copy in EffectTableText.h.
#include "render/Z4EffectParameters.h"

#include "EffectTableText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The accessors of the parameter table are compared with an independent text copy, first row by
// row and then as one bit mask per kind. Hand-written numbers cover the sizes, the texture range
// and the small subsets. The last test checks the bit layout of Z4EffectParameterSet, on which the
// mask comparisons rest. Ids and kinds outside the table are asked for as well and must give
// neutral answers. The tests share no state and may run in any order.
TEST(Z4EffectParametersTest, TableMatchesTheTextRowByRow)
{
    const auto rows = effect_table_text::Parameters();
    // The loop below visits only the rows of the text, so this count is what catches a table entry
    // the text lacks.
    ASSERT_EQ(rows.size(), static_cast<size_t>(kParameterCount));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mId);
        EXPECT_EQ(std::string(Z4EffectParameterTable::GetName(row.mId)), row.mName);
        EXPECT_EQ(Z4EffectParameterTable::GetType(row.mId), row.mType);
        EXPECT_EQ(Z4EffectParameterTable::GetCount(row.mId), row.mCount);
        EXPECT_EQ(Z4EffectParameterTable::GetKind(row.mId), row.mKind);
    }
    EXPECT_EQ(std::string(Z4EffectParameterTable::GetName(eParamWorldViewProjectionMatrixPrev)).size(), 31u);
    EXPECT_STREQ(Z4EffectParameterTable::GetName(eParamLightDirShadow7ViewMatrix), "sLightDirShadow6ViewMatrix");
}

TEST(Z4EffectParametersTest, SizesAreElementSizeTimesCount)
{
    // A world matrix is 16 floats of 4 bytes, hence 64. The two ids just outside the table, -1 and
    // kParameterCount, have size 0.
    const struct {
        int32_t mId;
        int32_t mSize;
    } cases[] = {
        {eParamSHParam, 144},        {eParamSkinningMatrices, 1152}, {eParamWorldMatrix, 64},
        {eParamLightMinDistance, 16}, {eParamLightSpot0Intensity, 4}, {eParamDiffuseMap, 4},
        {-1, 0},                     {kParameterCount, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mId);
        EXPECT_EQ(Z4EffectParameterTable::GetParameterSize(c.mId), c.mSize);
    }
    EXPECT_STREQ(Z4EffectParameterTable::GetName(kParameterCount), "");
    EXPECT_EQ(Z4EffectParameterTable::GetKind(-3), Z4EffectParameterTable::kNoKind);
}

TEST(Z4EffectParametersTest, TexturesAreExactlyIds92To140)
{
    for (int32_t id = 0; id < kParameterCount; ++id) {
        SCOPED_TRACE(id);
        const bool inRange = id >= 92 && id <= 140;
        EXPECT_EQ(Z4EffectParameterTable::GetType(id) == eParamTypeTexture, inRange);
        EXPECT_EQ(Z4EffectParameterTable::IsTexture(id), inRange);
    }
}

TEST(Z4EffectParametersTest, KindMasksHoldTheListedIdsAndNothingElse)
{
    Z4EffectParameterSet all;
    for (int32_t kind = 0; kind < kParameterKindCount; ++kind) {
        SCOPED_TRACE(kind);
        Z4EffectParameterSet expected;
        for (const int32_t id : effect_table_text::KindIds(kind))
            expected.Set(id);
        const Z4EffectParameterSet& mask = Z4EffectParameterTable::GetKindMask(kind);
        EXPECT_EQ(mask, expected);
        // Checked before the mask is merged into the union; afterwards a mask would meet itself.
        EXPECT_FALSE(all.Intersects(mask));
        for (int32_t word = 0; word < Z4EffectParameterSet::kWordCount; ++word)
            all.mWords[word] |= mask.mWords[word];
    }
    // The kinds and the four unsupplied ids cover 0 to 194 exactly.
    for (const int32_t id : {142, 143, 183, 184})
        all.Set(id);
    // Runs to the end of the last word, id 223, so a stray bit past the last parameter is caught
    // too.
    for (int32_t id = 0; id < Z4EffectParameterSet::kWordCount * 32; ++id)
        EXPECT_EQ(all.Contains(id), id < kParameterCount) << id;

    EXPECT_EQ(Z4EffectParameterTable::GetKindMask(-1), Z4EffectParameterSet{});
    EXPECT_EQ(Z4EffectParameterTable::GetKindMask(kParameterKindCount), Z4EffectParameterSet{});
}

TEST(Z4EffectParametersTest, SubsetsAndSetOperations)
{
    const struct {
        const Z4EffectParameterSet& mSet;
        int32_t mFirst;
        int32_t mLast;
    } subsets[] = {
        {Z4EffectParameterTable::kParamSetDepthOfField, 157, 160},
        {Z4EffectParameterTable::kParamSetSH, 20, 20},
        {Z4EffectParameterTable::kParamSetSpecular, 145, 146},
        {Z4EffectParameterTable::kParamSetEnvMap, 73, 74},
    };
    for (const auto& s : subsets) {
        SCOPED_TRACE(s.mFirst);
        for (int32_t id = 0; id < kParameterCount; ++id)
            EXPECT_EQ(s.mSet.Contains(id), id >= s.mFirst && id <= s.mLast) << id;
    }

    // Id n is bit n mod 32 of word n div 32; ids past the words are ignored.
    Z4EffectParameterSet set;
    set.Set(0);
    set.Set(31);
    set.Set(32);
    set.Set(194);
    set.Set(224);
    set.Set(-1);
    // Ids 0 and 31 make 0x80000001 in word 0, and 32 is bit 0 of word 1. Id 194 is 6 * 32 + 2, so
    // bit 2 of word 6, 0x4. Id 224 would need a word 7.
    const uint32_t words[7] = {0x80000001u, 0x1u, 0, 0, 0, 0, 0x4u};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(set.mWords[i], words[i]) << i;

    Z4EffectParameterSet other;
    // 193 shares word 6 with 194 but not its bit, so a test by whole words would report an overlap
    // here.
    other.Set(193);
    EXPECT_FALSE(set.Intersects(other));
    other.Set(194);
    EXPECT_TRUE(set.Intersects(other));
    set.Clear();
    EXPECT_EQ(set, Z4EffectParameterSet{});
}

} // namespace
