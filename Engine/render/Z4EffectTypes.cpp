/*
 * Turns an effect type, feature bits and a technique into the resource name of a compiled effect
 * binary, hashes the tables behind those names into one checksum, and holds the choice of
 * technique. A name request passes through MaskFeatures first, so requests that differ just in
 * bits the type ignores end in the same name. SetQualityLevel maps the user's level to a starting
 * technique and hands it to SelectBestTechnique, which asks the registered probe. The probe
 * therefore has to be registered before the level is set, or the current technique stays as it
 * was.
 */
#include "render/Z4EffectTypes.h"

#include "render/RenderStateBlock.h"
#include "render/Z4EffectParameters.h"

namespace {

// The backslashes are single characters; row 10's name and file name differ
// in spelling. Both texts are fixed by the compiled binaries and the CRC.
constexpr Z4EffectTypeInfo kEffectTypes[kEffectTypeCount] = {
    {"NormalMap3Lights", "NormalMap3Lights.fx", 0x7F, 0x78007, 3},
    {"NPRendering", "NPRendering.fx", 0x81, 0x78000, 3},
    {"NPRenderingEnv", "NPRenderingEnv.fx", 0x81, 0x78000, 3},
    {"Text", "Text.fx", 0, 0, 3},
    {"Movie", "Movie.fx", 0x1, 0, 3},
    {"SceneGlowAlphaBlend", "SceneGlowAlphaBlend.fx", 0x1, 0, 0},
    {"SceneGlowAlphaTest", "SceneGlowAlphaTest.fx", 0x1, 0, 0},
    {"SceneGlow", "SceneGlow.fx", 0x1, 0, 0},
    {"SceneShadowBuffer", "SceneShadowBuffer.fx", 0x1, 0xA3F8, 0},
    {"SceneSoftShadowBuffer", "SceneSoftShadowBuffer.fx", 0x1, 0x23F8, 0},
    {"FXScreenSpaceUV", "FX_ScreenSpaceUV.fx", 0x1, 0, 3},
    {"SceneShadowMap", "SceneShadowMap.fx", 0x1, 0, 0},
    {"SceneSoftShadowMap", "SceneSoftShadowMap.fx", 0x1, 0, 0},
    {"SceneSoftShadowMapClear", "SceneSoftShadowMapClear.fx", 0, 0, 3},
    {"Scene2DShadow", "Scene2DShadow.fx", 0x1, 0, 3},
    {"ScenePreZ", "ScenePreZ.fx", 0x1, 0, 3},
    {"ScenePreZAlphaTest", "ScenePreZAlphaTest.fx", 0x1, 0, 3},
    {"SceneDepthOfField", "SceneDepthOfField.fx", 0x1, 0, 0},
    {"Simple", "Simple.fx", 0, 0, 3},
    {"FX_ShadowMap0Blur", "ScreenSpaceFX\\FullScreenShadowMap0Blur.fx", 0, 0, 0},
    {"FX_ShadowMap1Blur", "ScreenSpaceFX\\FullScreenShadowMap1Blur.fx", 0, 0, 0},
    {"FX_ShadowMap2Blur", "ScreenSpaceFX\\FullScreenShadowMap2Blur.fx", 0, 0, 0},
    {"FX_ShadowMap3Blur", "ScreenSpaceFX\\FullScreenShadowMap3Blur.fx", 0, 0, 0},
    {"FX_ShadowMap4Blur", "ScreenSpaceFX\\FullScreenShadowMap4Blur.fx", 0, 0, 0},
    {"FX_ShadowMap5Blur", "ScreenSpaceFX\\FullScreenShadowMap5Blur.fx", 0, 0, 0},
    {"FX_ShadowMap6Blur", "ScreenSpaceFX\\FullScreenShadowMap6Blur.fx", 0, 0, 0},
    {"FX_ShadowMap7Blur", "ScreenSpaceFX\\FullScreenShadowMap7Blur.fx", 0, 0, 0},
    {"FX_2DShadowDiffMask", "ScreenSpaceFX\\FullScreen2DShadowDiffMask.fx", 0, 0, 3},
    {"FX_2DShadowFinal", "ScreenSpaceFX\\FullScreen2DShadowFinal.fx", 0, 0, 3},
    {"FX_Glow", "ScreenSpaceFX\\FullScreenGlow.fx", 0, 0, 0},
    {"FX_DepthOfField", "ScreenSpaceFX\\FullScreenDepthOfField.fx", 0, 0, 0},
    {"FX_DimSelection", "ScreenSpaceFX\\FullScreenDimSelection.fx", 0, 0, 3},
    {"FX_GaussianBlurX1", "ScreenSpaceFX\\FullScreenGaussianBlur.fx", 0, 0x800000, 0},
    {"FX_GaussianBlurX2", "ScreenSpaceFX\\FullScreenGaussianBlurX2.fx", 0, 0, 0},
    {"FX_GaussianBlurX3", "ScreenSpaceFX\\FullScreenGaussianBlurX3.fx", 0, 0, 0},
    {"FX_GaussianBlurX4", "ScreenSpaceFX\\FullScreenGaussianBlurX4.fx", 0, 0, 0},
    {"FX_Simple", "ScreenSpaceFX\\FullScreenSimple.fx", 0, 0, 3},
    {"FX_SimpleAlpha", "ScreenSpaceFX\\FullScreenSimpleAlphaBlend.fx", 0, 0, 3},
    {"FX_Color", "ScreenSpaceFX\\FullScreenColor.fx", 0, 0, 3},
    {"FX_Levels", "ScreenSpaceFX\\FullScreenLevels.fx", 0, 0, 3},
    {"SceneNormal", "SceneNormal.fx", 0x1, 0, 3},
    {"SceneDepth", "SceneDepth.fx", 0x1, 0, 3},
    {"SceneDepthVisibility", "SceneDepthVisibility.fx", 0x1, 0, 3},
    {"SceneFlatColor", "SceneFlatColor.fx", 0x1, 0, 3},
    {"SceneEnvLighting", "SceneEnvLighting.fx", 0x1, 0, 3},
    {"FX_Outline", "ScreenSpaceFX\\FullScreenOutline.fx", 0, 0x1C00, 0},
    {"FX_FinalOutline", "ScreenSpaceFX\\FullScreenFinalOutline.fx", 0, 0, 0},
    {"FX_OutlineBlur", "ScreenSpaceFX\\FullScreenOutlineBlur.fx", 0, 0, 0},
    {"SceneFlatColorNoAlpha", "SceneFlatColorNoAlpha.fx", 0x1, 0, 3},
    {"SceneFlatColorClearAlpha", "SceneFlatColorClearAlpha.fx", 0x1, 0, 3},
    {"SceneShadowBufferAlpha", "SceneShadowBufferAlpha.fx", 0x1, 0xA3F8, 0},
    {"DynamicLightMap", "DynamicLightMap.fx", 0x3, 0, 0},
    {"SceneShadowBufferHQ", "SceneShadowBufferHQ.fx", 0x1, 0xA3F8, 0},
    {"SceneDepthOfFieldAlphaTest", "SceneDepthOfFieldAlphaTest.fx", 0x1, 0, 0},
    {"SceneSpotLight", "SceneSpotLight.fx", 0x1, 0x788000, 0},
    {"SceneSortedAlpha", "SceneSortedAlpha.fx", 0x1, 0, 3},
    {"FX_SortedAlpha", "ScreenSpaceFX\\FullScreenSortedAlpha.fx", 0, 0, 3},
    {"FX_Antialias", "ScreenSpaceFX\\FullScreenAntialias.fx", 0, 0, 0},
    {"FX_EdgeDetect", "ScreenSpaceFX\\FullScreenEdgeDetect.fx", 0, 0, 0},
    {"FX_EdgeLength", "ScreenSpaceFX\\FullScreenEdgeLength.fx", 0, 0, 0},
    {"FX_RadialBlur", "ScreenSpaceFX\\FullScreenRadialBlur.fx", 0, 0, 0},
    {"FX_MotionBlur", "ScreenSpaceFX\\FullScreenMotionBlur.fx", 0, 0, 0},
    {"SceneVelocity", "SceneVelocity.fx", 0x1, 0, 0},
    {"SceneVelocityAlpha", "SceneVelocityAlpha.fx", 0x1, 0, 0},
    {"RenderNormalmapIntoLightmap_Tool", "RenderNormalmapIntoLightmap_Tool.fx", 0x2, 0, 0},
};

// Answers for types outside the table. Its masks are zero and its texts empty, so MaskFeatures
// keeps no bits for such a type and the resource name starts straight with the technique's suffix.
const Z4EffectTypeInfo kNoEffectType{};

struct FeatureSuffix {
    uint32_t mBit;
    const char* mSuffix;
};

// Row order is the order of the suffixes in a resource name, so moving a row would change the
// names that requests look up.
constexpr FeatureSuffix kFeatureSuffixes[] = {
    {eFeatureSKN, "_SKN"}, {eFeatureBMP, "_BMP"}, {eFeatureENV, "_ENV"}, {eFeatureSCM, "_SCM"},
    {eFeatureLGT, "_LGT"}, {eFeatureSPC, "_SPC"}, {eFeatureSSS, "_SSS"}, {eFeatureOUT, "_OUT"},
};

struct TechniqueRow {
    const char* mName;
    const char* mSuffix;
};

// Indexed by technique. The digit falls as the index rises: technique 0 is _Q4 and technique 3 is
// _Q1.
constexpr TechniqueRow kTechniques[kTechniqueCount] = {
    {"DefaultTechnique", "_Q4"},
    {"DefaultTechnique_Medium", "_Q3"},
    {"DefaultTechnique_Medium2", "_Q2"},
    {"DefaultTechnique_Low", "_Q1"},
};

// One FNV-1 step, as the render-state layout hash takes it.
void Mix(uint32_t& hash, uint32_t value)
{
    // Multiplies first and then XORs, and takes a whole 32-bit word in one step instead of a byte.
    // Overflow wraps modulo 2^32, as unsigned arithmetic guarantees.
    hash = (hash * 0x01000193u) ^ value;
}

// Characters enter sign-extended, as the tool that wrote the binaries did.
void MixText(uint32_t& hash, const char* text)
{
    // Going through signed char gives the same hash whether the compiler's plain char is signed or
    // not; a byte 0xE9 enters as 0xFFFFFFE9. A null or empty text mixes nothing, and no terminator
    // or length goes in.
    for (const char* c = text; c != nullptr && *c != '\0'; ++c)
        Mix(hash, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c))));
}

} // namespace

const Z4EffectTypeInfo& Z4EffectTypeInfo::Get(int32_t type)
{
    // The type is the row index, so the rows must stay in the order of Z4EffectType. Both possible
    // results live in static storage, so callers may keep the reference.
    return type >= 0 && type < kEffectTypeCount ? kEffectTypes[type] : kNoEffectType;
}

const char* Z4EffectTypes::GetTechniqueName(int32_t technique)
{
    return technique >= 0 && technique < kTechniqueCount ? kTechniques[technique].mName : "";
}

const char* Z4EffectTypes::GetTechniqueSuffix(int32_t technique)
{
    return technique >= 0 && technique < kTechniqueCount ? kTechniques[technique].mSuffix : "";
}

void Z4EffectTypes::AppendFeatureSuffixes(String& name, uint32_t features)
{
    // Features 0x16 (BMP, SCM and ENV) append "_BMP_ENV_SCM".
    for (const FeatureSuffix& feature : kFeatureSuffixes)
        if ((features & feature.mBit) != 0)
            name += feature.mSuffix;
}

String Z4EffectTypes::GetEffectBinaryName(const String& baseName, uint32_t features, int32_t technique)
{
    // Works on a copy and does no masking: the features go into the name just as given.
    // GetEffectResourceName masks them before it calls this.
    String name = baseName;
    AppendFeatureSuffixes(name, features);
    name += GetTechniqueSuffix(technique);
    return name;
}

uint32_t Z4EffectTypes::MaskFeatures(int32_t type, uint32_t features, int32_t technique)
{
    // SceneGlow has the mask 0x1, so a request with 0x7 keeps just SKN.
    features &= Z4EffectTypeInfo::Get(type).mFeatureMask;
    // NormalMap3Lights asked for 0x7F keeps 0x5B at this technique, as SCM (0x4) and SPC (0x20)
    // drop out.
    if (technique == eTechniqueLow)
        features &= ~static_cast<uint32_t>(eFeatureSCM | eFeatureSPC);
    return features;
}

String Z4EffectTypes::GetEffectResourceName(int32_t type, uint32_t features, int32_t technique)
{
    // Type 0 with features 0x27 at technique 3 is masked to 0x3 and gives
    // "NormalMap3Lights_SKN_BMP_Q1.z4fxb".
    String name = GetEffectBinaryName(String(Z4EffectTypeInfo::Get(type).mName), MaskFeatures(type, features, technique),
                                      technique);
    name += ".";
    name += kBinaryExtension;
    return name;
}

uint32_t Z4EffectTypes::ComputeStateCrc()
{
    // The steps fold into one running value, so the order of the loops and of the calls inside
    // them is part of the result. A type's mName is left out: renaming a type alters its resource
    // names but not this value.
    uint32_t hash = 0x050C5D1Du;
    for (const Z4EffectTypeInfo& info : kEffectTypes) {
        MixText(hash, info.mFileName);
        Mix(hash, info.mFeatureMask);
        Mix(hash, info.mVarianceMask);
        Mix(hash, static_cast<uint32_t>(info.mMaxTechnique));
    }
    for (int32_t id = 0; id < kParameterCount; ++id) {
        MixText(hash, Z4EffectParameterTable::GetName(id));
        Mix(hash, static_cast<uint32_t>(Z4EffectParameterTable::GetType(id)));
        Mix(hash, static_cast<uint32_t>(Z4EffectParameterTable::GetCount(id)));
    }
    for (int32_t kind = 0; kind < kParameterKindCount; ++kind)
        for (uint32_t word : Z4EffectParameterTable::GetKindMask(kind).mWords)
            Mix(hash, word);
    // Continues the same running hash, so it has to come before the value is stored.
    Z4RenderStateBlock::HashLayout(hash);
    // GetStateCrc returns 0 until this has run once.
    sStateCrc = hash;
    return hash;
}

int32_t Z4EffectTypes::SelectBestTechnique(int32_t first)
{
    // Walks toward lower quality. With first = 1, a probe that fails 1 and passes 2 makes 2
    // current, and 3 is not tried.
    for (int32_t technique = first; technique < kTechniqueCount; ++technique) {
        if (spTechniqueProbe != nullptr && spTechniqueProbe(technique)) {
            sCurrentTechnique = technique;
            return technique;
        }
    }
    // The return value alone does not tell a caller whether a probe passed, since the old
    // technique comes back in the same form.
    return sCurrentTechnique;
}

void Z4EffectTypes::SetQualityLevel(int32_t level)
{
    int32_t first = 3;
    int32_t outline = 3;
    // Outline modes do not follow the level steadily: they run 3, 2, 0, 1, 0 for levels 2-3, 4,
    // 5-6, 7-8 and 9, so they cannot be compared as a ranking.
    switch (level) {
    case 4:
        first = 2;
        outline = 2;
        break;
    case 5:
    case 6:
        first = 1;
        outline = 0;
        break;
    case 7:
    case 8:
        first = 0;
        outline = 1;
        break;
    case 9:
        first = 0;
        outline = 0;
        break;
    default: // 2, 3 and anything out of range
        break;
    }
    // The level fixes just the best technique to try; the probe may settle on a lower one.
    SelectBestTechnique(first);
    // Kept as given, also outside 2 to 9, so GetQualityLevel can return a number that was treated
    // like 2.
    sQualityLevel = level;
    sOutlineMode = outline;
}
