// Effect types: the fixed table of the renderer's 65 effects, the feature and
// variance bits that tell their compiled variants apart, the four quality
// techniques, the resource names of effect binaries, the state CRC that
// fingerprints the tables, and the renderer-wide choice of technique from the
// hardware and the user's quality level.
//
// The tables are constant data. Main thread only.
#pragma once

#include "core/String.h"

#include <cstdint>

enum Z4EffectType : int32_t {
    eEffectNormalMap3Lights = 0,
    eEffectNPRendering = 1,
    eEffectNPRenderingEnv = 2,
    eEffectText = 3,
    eEffectMovie = 4,
    eEffectSceneGlowAlphaBlend = 5,
    eEffectSceneGlowAlphaTest = 6,
    eEffectSceneGlow = 7,
    eEffectSceneShadowBuffer = 8,
    eEffectSceneSoftShadowBuffer = 9,
    eEffectFXScreenSpaceUV = 10,
    eEffectSceneShadowMap = 11,
    eEffectSceneSoftShadowMap = 12,
    eEffectSceneSoftShadowMapClear = 13,
    eEffectScene2DShadow = 14,
    eEffectScenePreZ = 15,
    eEffectScenePreZAlphaTest = 16,
    eEffectSceneDepthOfField = 17,
    eEffectSimple = 18,
    eEffectFX_ShadowMap0Blur = 19,
    eEffectFX_ShadowMap1Blur = 20,
    eEffectFX_ShadowMap2Blur = 21,
    eEffectFX_ShadowMap3Blur = 22,
    eEffectFX_ShadowMap4Blur = 23,
    eEffectFX_ShadowMap5Blur = 24,
    eEffectFX_ShadowMap6Blur = 25,
    eEffectFX_ShadowMap7Blur = 26,
    eEffectFX_2DShadowDiffMask = 27,
    eEffectFX_2DShadowFinal = 28,
    eEffectFX_Glow = 29,
    eEffectFX_DepthOfField = 30,
    eEffectFX_DimSelection = 31,
    eEffectFX_GaussianBlurX1 = 32,
    eEffectFX_GaussianBlurX2 = 33,
    eEffectFX_GaussianBlurX3 = 34,
    eEffectFX_GaussianBlurX4 = 35,
    eEffectFX_Simple = 36,
    eEffectFX_SimpleAlpha = 37,
    eEffectFX_Color = 38,
    eEffectFX_Levels = 39,
    eEffectSceneNormal = 40,
    eEffectSceneDepth = 41,
    eEffectSceneDepthVisibility = 42,
    eEffectSceneFlatColor = 43,
    eEffectSceneEnvLighting = 44,
    eEffectFX_Outline = 45,
    eEffectFX_FinalOutline = 46,
    eEffectFX_OutlineBlur = 47,
    eEffectSceneFlatColorNoAlpha = 48,
    eEffectSceneFlatColorClearAlpha = 49,
    eEffectSceneShadowBufferAlpha = 50,
    eEffectDynamicLightMap = 51,
    eEffectSceneShadowBufferHQ = 52,
    eEffectSceneDepthOfFieldAlphaTest = 53,
    eEffectSceneSpotLight = 54,
    eEffectSceneSortedAlpha = 55,
    eEffectFX_SortedAlpha = 56,
    eEffectFX_Antialias = 57,
    eEffectFX_EdgeDetect = 58,
    eEffectFX_EdgeLength = 59,
    eEffectFX_RadialBlur = 60,
    eEffectFX_MotionBlur = 61,
    eEffectSceneVelocity = 62,
    eEffectSceneVelocityAlpha = 63,
    eEffectRenderNormalmapIntoLightmap_Tool = 64,
    kEffectTypeCount = 65,
};

// Feature bits of a variant (mesh features, mostly).
enum Z4EffectFeatures : uint32_t {
    eFeatureSKN = 0x1,
    eFeatureBMP = 0x2,
    eFeatureSCM = 0x4,
    eFeatureLGT = 0x8,
    eFeatureENV = 0x10,
    eFeatureSPC = 0x20,
    eFeatureSSS = 0x40,
    eFeatureOUT = 0x80,
};

// The 24-bit key that selects one compiled variant inside an effect binary.
enum Z4EffectVariance : uint32_t {
    eVarianceVND = 0x1,
    eVarianceVNLGT = 0x2,
    eVarianceVNSH = 0x4,
    eVariance7SL = 0x8,
    eVariance6SL = 0x10,
    eVariance5SL = 0x20,
    eVariance4SL = 0x40,
    eVariance3SL = 0x80,
    eVariance2SL = 0x100,
    eVariance1SL = 0x200,
    eVarianceHQ = 0x400,
    eVarianceMQ = 0x800,
    eVarianceLQ = 0x1000,
    eVarianceBit13 = 0x2000,
    eVarianceFOG = 0x8000,
    eVarianceCC = 0x10000,
    eVarianceA = 0x20000,
    eVarianceATST = 0x40000,
    eVariance1SPL = 0x80000,
    eVariance2SPL = 0x100000,
    eVariance3SPL = 0x200000,
    eVarianceMUL = 0x400000,
    eVarianceDPT = 0x800000,
};

// Quality technique of a binary, best first.
enum Z4EffectTechnique : int32_t {
    eTechniqueDefault = 0,
    eTechniqueMedium = 1,
    eTechniqueMedium2 = 2,
    eTechniqueLow = 3,
    kTechniqueCount = 4,
};

// One row of the effect-type table.
struct Z4EffectTypeInfo {
    const char* mName = "";
    const char* mFileName = "";   // the effect's source; only the state CRC reads it
    uint32_t mFeatureMask = 0;    // the feature bits the type distinguishes
    uint32_t mVarianceMask = 0;   // the variance bits the type distinguishes
    int32_t mMaxTechnique = 3;    // the highest technique with binaries

    // The row of a type; a type outside 0 to 64 gets an empty row.
    static const Z4EffectTypeInfo& Get(int32_t type);
};

class Z4EffectTypes {
public:
    // The technique's name in a compiled effect ("DefaultTechnique", ...)
    // and its resource-name suffix ("_Q4" to "_Q1"); "" for other values.
    static const char* GetTechniqueName(int32_t technique);
    static const char* GetTechniqueSuffix(int32_t technique);

    // The file extension of effect binaries.
    static constexpr const char* kBinaryExtension = "z4fxb";

    // The features a request keeps: those the type distinguishes, and at
    // technique 3 neither SCM nor SPC (the low technique has no binaries
    // with them).
    static uint32_t MaskFeatures(int32_t type, uint32_t features, int32_t technique);
    // The resource name of the binary for a request: the type's name with
    // the masked features' and the technique's suffixes, then ".z4fxb".
    static String GetEffectResourceName(int32_t type, uint32_t features, int32_t technique);

    // baseName, the suffix of every set feature bit, then the technique's.
    static String GetEffectBinaryName(const String& baseName, uint32_t features, int32_t technique);
    // Feature suffixes go in the table's order, which is not bit order:
    // ENV (0x10) comes before SCM (0x4) and LGT (0x8).
    static void AppendFeatureSuffixes(String& name, uint32_t features);

    // Computes and keeps the state CRC over the effect-type table, the
    // parameter table, the parameter kinds and the render-state layout.
    // Effect binaries store it when written.
    static uint32_t ComputeStateCrc();
    static uint32_t GetStateCrc() { return sStateCrc; }

    // Whether the test effect of a technique works on this device: the
    // effect manager answers by loading the "NormalMap3Lights" binary of the
    // technique and creating one of its effects. Until one is registered no
    // technique passes.
    using TechniqueProbe = bool (*)(int32_t technique);
    static void SetTechniqueProbe(TechniqueProbe probe) { spTechniqueProbe = probe; }

    // The first technique from first to 3 whose test effect works becomes
    // the current technique and is returned; when none does, the current
    // technique stays and is returned.
    static int32_t SelectBestTechnique(int32_t first);
    // Chooses the technique for a quality level (2 lowest to 9 best; other
    // values behave like 2) and sets the quality level and outline mode.
    static void SetQualityLevel(int32_t level);

    static int32_t GetCurrentTechnique() { return sCurrentTechnique; }
    static int32_t GetQualityLevel() { return sQualityLevel; }
    static int32_t GetOutlineMode() { return sOutlineMode; }

private:
    static inline TechniqueProbe spTechniqueProbe = nullptr;
    static inline int32_t sCurrentTechnique = 0;
    static inline int32_t sQualityLevel = 9;
    static inline int32_t sOutlineMode = 0;
    static inline uint32_t sStateCrc = 0;
};
