// The effect-type table, binary resource names, the state CRC and the choice
// of technique. Expected tables and the CRC come from the text copy in
// EffectTableText.h, not from the engine's arrays.
#include "render/Z4EffectTypes.h"

#include "render/Z4EffectParameters.h"
#include "EffectTableText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(Z4EffectTypesTest, TableMatchesTheTextRowByRow)
{
    const auto rows = effect_table_text::EffectTypes();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kEffectTypeCount));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mId);
        const Z4EffectTypeInfo& info = Z4EffectTypeInfo::Get(row.mId);
        EXPECT_EQ(std::string(info.mName), row.mName);
        EXPECT_EQ(std::string(info.mFileName), row.mFileName);
        EXPECT_EQ(info.mFeatureMask, row.mFeatures);
        EXPECT_EQ(info.mVarianceMask, row.mVariance);
        EXPECT_EQ(info.mMaxTechnique, row.mMaxTechnique);
    }
    // The backslash is one character, and row 10 spells its two texts apart.
    EXPECT_STREQ(Z4EffectTypeInfo::Get(eEffectFX_Simple).mFileName, "ScreenSpaceFX\\FullScreenSimple.fx");
    EXPECT_STREQ(Z4EffectTypeInfo::Get(eEffectFXScreenSpaceUV).mFileName, "FX_ScreenSpaceUV.fx");
}

TEST(Z4EffectTypesTest, TypesOutsideTheTableGetAnEmptyRow)
{
    for (const int32_t type : {-1, int32_t{kEffectTypeCount}, 1000}) {
        const Z4EffectTypeInfo& info = Z4EffectTypeInfo::Get(type);
        EXPECT_STREQ(info.mName, "");
        EXPECT_STREQ(info.mFileName, "");
        EXPECT_EQ(info.mFeatureMask, 0u);
        EXPECT_EQ(info.mVarianceMask, 0u);
        EXPECT_EQ(info.mMaxTechnique, 3);
    }
}

struct NameCase {
    int32_t mType;
    uint32_t mFeatures;
    int32_t mTechnique;
    const char* mResourceName;
};

// The request's features are masked by the type, and technique 3 drops SCM
// and SPC, before the suffixes go on.
const NameCase kNameCases[] = {
    {eEffectNormalMap3Lights, 0x3F, 1, "NormalMap3Lights_SKN_BMP_ENV_SCM_LGT_SPC_Q3.z4fxb"},
    {eEffectNormalMap3Lights, 0x3F, 3, "NormalMap3Lights_SKN_BMP_ENV_LGT_Q1.z4fxb"},
    {eEffectNormalMap3Lights, 0xFF, 3, "NormalMap3Lights_SKN_BMP_ENV_LGT_SSS_Q1.z4fxb"},
    {eEffectNormalMap3Lights, 0x1C, 2, "NormalMap3Lights_ENV_SCM_LGT_Q2.z4fxb"},
    {eEffectFX_Simple, 0, 0, "FX_Simple_Q4.z4fxb"},
    {eEffectFX_Simple, 0xFF, 0, "FX_Simple_Q4.z4fxb"},
    {eEffectText, 0, 0, "Text_Q4.z4fxb"},
    {eEffectNPRendering, 0xFF, 0, "NPRendering_SKN_OUT_Q4.z4fxb"},
    {eEffectSceneGlowAlphaBlend, 0x3, 0, "SceneGlowAlphaBlend_SKN_Q4.z4fxb"},
    {eEffectDynamicLightMap, 0xFF, 1, "DynamicLightMap_SKN_BMP_Q3.z4fxb"},
    {eEffectNormalMap3Lights, 0x1, 4, "NormalMap3Lights_SKN.z4fxb"},
    {eEffectNormalMap3Lights, 0x1, -1, "NormalMap3Lights_SKN.z4fxb"},
    {kEffectTypeCount, 0xFF, 0, "_Q4.z4fxb"},
};

TEST(Z4EffectTypesTest, ResourceNamesOfRequests)
{
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.mResourceName);
        EXPECT_EQ(std::string(Z4EffectTypes::GetEffectResourceName(c.mType, c.mFeatures, c.mTechnique).c_str()),
                  c.mResourceName);
    }
}

TEST(Z4EffectTypesTest, BinaryNamesPutFeatureSuffixesInTableOrder)
{
    // Unmasked: every bit gives its suffix, 0x10 before 0x4 and 0x8.
    EXPECT_STREQ(Z4EffectTypes::GetEffectBinaryName("X", 0xFF, 3).c_str(), "X_SKN_BMP_ENV_SCM_LGT_SPC_SSS_OUT_Q1");
    EXPECT_STREQ(Z4EffectTypes::GetEffectBinaryName("X", 0x1C, 0).c_str(), "X_ENV_SCM_LGT_Q4");
    EXPECT_STREQ(Z4EffectTypes::GetEffectBinaryName("X", 0x100, 7).c_str(), "X");

    String name("Base");
    Z4EffectTypes::AppendFeatureSuffixes(name, 0xC0);
    EXPECT_STREQ(name.c_str(), "Base_SSS_OUT");

    const char* const names[] = {"DefaultTechnique", "DefaultTechnique_Medium", "DefaultTechnique_Medium2",
                                 "DefaultTechnique_Low"};
    for (int32_t t = 0; t < kTechniqueCount; ++t)
        EXPECT_STREQ(Z4EffectTypes::GetTechniqueName(t), names[t]);
    EXPECT_STREQ(Z4EffectTypes::GetTechniqueName(4), "");
}

// The state CRC worked out from the text tables: FNV-1 steps from 0x050C5D1D
// over each type's file name (characters sign-extended), masks and highest
// technique; each parameter's name, type and count; the seven words of each
// kind mask; the 27 render-state field widths.
uint32_t ExpectedStateCrc(const std::vector<effect_table_text::TypeRow>& types,
                          const std::vector<effect_table_text::ParameterRow>& parameters)
{
    uint32_t h = 0x050C5D1Du;
    const auto mix = [&h](uint32_t v) { h = h * 16777619u ^ v; };
    const auto mixText = [&mix](const std::string& text) {
        for (const char c : text)
            mix(static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))));
    };
    for (const auto& row : types) {
        mixText(row.mFileName);
        mix(row.mFeatures);
        mix(row.mVariance);
        mix(static_cast<uint32_t>(row.mMaxTechnique));
    }
    for (const auto& row : parameters) {
        mixText(row.mName);
        mix(static_cast<uint32_t>(row.mType));
        mix(static_cast<uint32_t>(row.mCount));
    }
    for (int32_t kind = 0; kind < 8; ++kind) {
        uint32_t words[7] = {};
        for (const int32_t id : effect_table_text::KindIds(kind))
            words[id / 32] |= 1u << (id % 32);
        for (const uint32_t word : words)
            mix(word);
    }
    for (const uint32_t width : {1, 5, 1, 1, 4, 2, 1, 1, 4, 8, 1, 3, 4, 4, 4, 1, 3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8})
        mix(width);
    return h;
}

TEST(Z4EffectTypesTest, StateCrcHashesTheTablesAsWritten)
{
    const auto types = effect_table_text::EffectTypes();
    auto parameters = effect_table_text::Parameters();
    const uint32_t expected = ExpectedStateCrc(types, parameters);

    EXPECT_EQ(Z4EffectTypes::ComputeStateCrc(), expected);
    EXPECT_EQ(Z4EffectTypes::GetStateCrc(), expected);
    EXPECT_EQ(Z4EffectTypes::ComputeStateCrc(), expected);

    // The quirks of the names count: without the trailing blank of id 46,
    // with a 7 in id 63 or with id 127 spelt right the CRC would differ.
    const struct {
        int32_t mId;
        const char* mOther;
    } respellings[] = {
        {46, "sWorldViewProjectionMatrixPrev"},
        {63, "sLightDirShadow7ViewMatrix"},
        {127, "sDepthTargetMap"},
    };
    for (const auto& r : respellings) {
        SCOPED_TRACE(r.mId);
        auto changed = parameters;
        changed[r.mId].mName = r.mOther;
        EXPECT_NE(ExpectedStateCrc(types, changed), expected);
    }
}

// A device on which the test effect works from technique mLowest down
// (4: on none), recording the techniques tried.
struct FakeDevice {
    static inline int32_t sLowest = 0;
    static inline std::vector<int32_t> sTried;
    static bool Probe(int32_t technique)
    {
        sTried.push_back(technique);
        return technique >= sLowest;
    }
};

class Z4EffectTechniqueTest : public testing::Test {
protected:
    void SetUp() override
    {
        Z4EffectTypes::SetTechniqueProbe(&FakeDevice::Probe);
        // Start every case from technique 0 at quality 9.
        FakeDevice::sLowest = 0;
        Z4EffectTypes::SetQualityLevel(9);
        FakeDevice::sTried.clear();
    }
    void TearDown() override
    {
        // Back to a fresh process's technique 0 at quality 9: effects loaded
        // by later tests are named by the current technique.
        Z4EffectTypes::SetTechniqueProbe(&FakeDevice::Probe);
        FakeDevice::sLowest = 0;
        Z4EffectTypes::SetQualityLevel(9);
        Z4EffectTypes::SetTechniqueProbe(nullptr);
    }
};

struct QualityCase {
    int32_t mLevel;
    int32_t mLowestOnDevice;
    int32_t mTechnique;
    int32_t mOutline;
};

const QualityCase kQualityCases[] = {
    // A device that runs every technique: the level decides.
    {9, 0, 0, 0},
    {8, 0, 0, 1},
    {7, 0, 0, 1},
    {6, 0, 1, 0},
    {5, 0, 1, 0},
    {4, 0, 2, 2},
    {3, 0, 3, 3},
    {2, 0, 3, 3},
    {1, 0, 3, 3},
    {0, 0, 3, 3},
    {-5, 0, 3, 3},
    {10, 0, 3, 3},
    // Weaker devices fall back to the best technique they run.
    {9, 1, 1, 0},
    {9, 2, 2, 0},
    {9, 3, 3, 0},
    {7, 2, 2, 1},
    {5, 3, 3, 0},
    {4, 3, 3, 2},
    // Nothing runs: the technique stays where it was (0).
    {9, 4, 0, 0},
    {2, 4, 0, 3},
};

TEST_F(Z4EffectTechniqueTest, QualityLevelsChooseTechniqueAndOutlineMode)
{
    for (const QualityCase& c : kQualityCases) {
        SCOPED_TRACE(testing::Message() << "level " << c.mLevel << ", device from " << c.mLowestOnDevice);
        SetUp();
        FakeDevice::sLowest = c.mLowestOnDevice;
        Z4EffectTypes::SetQualityLevel(c.mLevel);
        EXPECT_EQ(Z4EffectTypes::GetCurrentTechnique(), c.mTechnique);
        EXPECT_EQ(Z4EffectTypes::GetQualityLevel(), c.mLevel);
        EXPECT_EQ(Z4EffectTypes::GetOutlineMode(), c.mOutline);
    }
}

TEST_F(Z4EffectTechniqueTest, SelectionTriesTechniquesInOrderAndStopsAtTheFirstThatWorks)
{
    FakeDevice::sLowest = 2;
    EXPECT_EQ(Z4EffectTypes::SelectBestTechnique(0), 2);
    EXPECT_EQ(FakeDevice::sTried, (std::vector<int32_t>{0, 1, 2}));

    // A failed selection keeps the technique chosen before.
    FakeDevice::sTried.clear();
    FakeDevice::sLowest = 4;
    EXPECT_EQ(Z4EffectTypes::SelectBestTechnique(1), 2);
    EXPECT_EQ(FakeDevice::sTried, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Z4EffectTypes::GetCurrentTechnique(), 2);

    // Past the last technique nothing is tried.
    FakeDevice::sTried.clear();
    EXPECT_EQ(Z4EffectTypes::SelectBestTechnique(4), 2);
    EXPECT_TRUE(FakeDevice::sTried.empty());

    // With no probe registered nothing passes.
    Z4EffectTypes::SetTechniqueProbe(nullptr);
    EXPECT_EQ(Z4EffectTypes::SelectBestTechnique(0), 2);
}

} // namespace
