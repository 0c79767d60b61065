// The effect parameter ids: every shader input the renderer can supply has a
// fixed id from 0 to 194 with a name, a value type and an element count.
// Compiled passes list the ids they read and where; parameter interfaces
// write values by id; each id that an interface supplies belongs to one
// parameter kind, and the kind masks decide which interface fills it.
//
// The tables are constant data: nothing needs building before use.
#pragma once

#include <cstdint>

enum Z4EffectParameterType : int32_t {
    eParamTypeFloat = 1,   // one float, written to all four components of its register
    eParamTypeVector = 2,  // one four-float register
    eParamTypeMatrix = 3,  // 4 x 4 floats, four registers
    eParamTypeTexture = 4, // a texture bound to a sampler stage
};

// The interface kinds, in the order of a render item's interface slots.
enum Z4EffectParameterKind : int32_t {
    eKindMatrices = 0,
    eKindSkinning = 1,
    eKindMaterial = 2,
    eKindTextures = 3,
    eKindLights = 4,
    eKindShadows = 5,
    eKindSpotLight = 6,
    eKindScreenSpace = 7,
    kParameterKindCount = 8,
};

enum Z4EffectParameterId : int32_t {
    eParamLightMinDistance = 0,
    eParamLightInvDeltaDistance = 1,
    eParamLightIntensity = 2,
    eParamLightLightMapSpecularOnly = 3,
    eParamLightWrapAroundA = 4,
    eParamLightWrapAroundB = 5,
    eParamLightSpot0Intensity = 6,
    eParamLightSpot1Intensity = 7,
    eParamLightSpot2Intensity = 8,
    eParamLightSpot3Intensity = 9,
    eParamLightPositionX = 10,
    eParamLightPositionY = 11,
    eParamLightPositionZ = 12,
    eParamLight0Position = 13,
    eParamLight1Position = 14,
    eParamLight0Color = 15,
    eParamLight1Color = 16,
    eParamLight2Color = 17,
    eParamLight3Color = 18,
    eParamAmbientLightColor = 19,
    eParamSHParam = 20,
    eParamLightDirShadow0Intensity = 21,
    eParamLightDirShadow1Intensity = 22,
    eParamLightDirShadow2Intensity = 23,
    eParamLightDirShadow3Intensity = 24,
    eParamLightDirShadow4Intensity = 25,
    eParamLightDirShadow5Intensity = 26,
    eParamLightDirShadow6Intensity = 27,
    eParamLightDirShadow7Intensity = 28,
    eParamLightDirShadow0Direction = 29,
    eParamLightDirShadow1Direction = 30,
    eParamLightDirShadow2Direction = 31,
    eParamLightDirShadow3Direction = 32,
    eParamLightDirShadow4Direction = 33,
    eParamLightDirShadow5Direction = 34,
    eParamLightDirShadow6Direction = 35,
    eParamLightDirShadow7Direction = 36,
    eParamShadowColor = 37,
    eParamWorldMatrix = 38,
    eParamInvWorldMatrix = 39,
    eParamViewMatrix = 40,
    eParamInvViewMatrix = 41,
    eParamProjectionMatrix = 42,
    eParamWorldViewMatrix = 43,
    eParamTransposeWorldViewMatrix = 44,
    eParamWorldViewProjectionMatrix = 45,
    eParamWorldViewProjectionMatrixPrev = 46,
    eParamEnvMapMatrix = 47,
    eParamLightDirShadow0Matrix = 48,
    eParamLightDirShadow1Matrix = 49,
    eParamLightDirShadow2Matrix = 50,
    eParamLightDirShadow3Matrix = 51,
    eParamLightDirShadow4Matrix = 52,
    eParamLightDirShadow5Matrix = 53,
    eParamLightDirShadow6Matrix = 54,
    eParamLightDirShadow7Matrix = 55,
    eParamLightDirShadow0ViewMatrix = 56,
    eParamLightDirShadow1ViewMatrix = 57,
    eParamLightDirShadow2ViewMatrix = 58,
    eParamLightDirShadow3ViewMatrix = 59,
    eParamLightDirShadow4ViewMatrix = 60,
    eParamLightDirShadow5ViewMatrix = 61,
    eParamLightDirShadow6ViewMatrix = 62,
    eParamLightDirShadow7ViewMatrix = 63,
    eParamLightSpot0Matrix = 64,
    eParamLightSpot1Matrix = 65,
    eParamLightSpot2Matrix = 66,
    eParamLightSpot3Matrix = 67,
    eParamLightSpot0ViewMatrix = 68,
    eParamLightSpot1ViewMatrix = 69,
    eParamLightSpot2ViewMatrix = 70,
    eParamLightSpot3ViewMatrix = 71,
    eParamScreenAspectRatio = 72,
    eParamEnvMapX = 73,
    eParamEnvMapY = 74,
    eParamTextureMatrix0 = 75,
    eParamTextureMatrix1 = 76,
    eParamLightmapMatrix = 77,
    eParamCameraPosition = 78,
    eParamCameraFOV = 79,
    eParamViewport = 80,
    eParamSpotTextureMatrix0_0 = 81,
    eParamSpotTextureMatrix0_1 = 82,
    eParamSpotTextureMatrix0_2 = 83,
    eParamSpotTextureMatrix0_3 = 84,
    eParamSpotTextureMatrix1_0 = 85,
    eParamSpotTextureMatrix1_1 = 86,
    eParamSpotTextureMatrix1_2 = 87,
    eParamSpotTextureMatrix1_3 = 88,
    eParamScreenSpaceUVDepthScaling = 89,
    eParamScreenSpaceUVScaling = 90,
    eParamScreenSpaceUVTranslation = 91,
    eParamDiffuseMap = 92,
    eParamSpecularMap = 93,
    eParamNormalMap = 94,
    eParamReflectionMap = 95,
    eParamLightMap = 96,
    eParamAmbientTexTexture = 97,
    eParamBumpLightmapLookup = 98,
    eParamCartoonLightingMap = 99,
    eParamOutlineDiscontinuityMap = 100,
    eParamDynamicLightMap = 101,
    eParamBeckmannLookup = 102,
    eParamMLAALookup = 103,
    eParamSubsurfaceScatteringMap = 104,
    eParamMovieTex0 = 105,
    eParamMovieTex1 = 106,
    eParamMovieTex2 = 107,
    eParamRenderTargetMap = 108,
    eParamGaussX1Map = 109,
    eParamGaussX2Map = 110,
    eParamGaussX3Map = 111,
    eParamGaussX4Map = 112,
    eParamDepthOfFieldMap = 113,
    eParamTempTextureMap = 114,
    eParamGlowMap = 115,
    eParam2DShadowTexture = 116,
    eParam2DShadowMaskTexture = 117,
    eParamShadowMap = 118,
    eParamShadowMap1 = 119,
    eParamShadowMap2 = 120,
    eParamShadowMap3 = 121,
    eParamShadowMap4 = 122,
    eParamShadowMap5 = 123,
    eParamShadowMap6 = 124,
    eParamShadowMap7 = 125,
    eParamShadowAccumulationBuffer = 126,
    eParamDepthtTargetMap = 127,
    eParamOutlineTargetMap = 128,
    eParamNormalTargetMap = 129,
    eParamLinearDepthMap = 130,
    eParamEdgesMap = 131,
    eParamEdgeLengthMap = 132,
    eParamSortedAlphaMap = 133,
    eParamSpotLight1Map = 134,
    eParamSpotLight2Map = 135,
    eParamSpotLight3Map = 136,
    eParamSpotLight4Map = 137,
    eParamSpotMaskTexture = 138,
    eParamVelocityMap = 139,
    eParamVelocityMapPrev = 140,
    eParamLightMapHDR = 141,
    eParamShadowAccTexWidth = 142,
    eParamShadowAccTexHeight = 143,
    eParamMaterialParams = 144,
    eParamMaterialSpecularParams0 = 145,
    eParamMaterialSpecularParams1 = 146,
    eParamMaterialReflectivity = 147,
    eParamMaterialBumpDepth = 148,
    eParamMaterialDiffuseColor = 149,
    eParamMaterialShadowIntensity = 150,
    eParamMaterialSilhouetteColor = 151,
    eParamMaterialSilhouetteSize = 152,
    eParamFogColor = 153,
    eParamFogParameters = 154,
    eParamSubsurfaceScatteringParameters = 155,
    eParamColorPlaneColor = 156,
    eParamDepthOfFieldFar = 157,
    eParamDepthOfFieldNear = 158,
    eParamDepthOfFieldFarRamp = 159,
    eParamDepthOfFieldNearRamp = 160,
    eParamGlowIntensity = 161,
    eParam2DShadowNear = 162,
    eParam2DShadowFar = 163,
    eParamFXColorPlaneColor = 164,
    eParamLevelsWhite = 165,
    eParamLevelsBlack = 166,
    eParamLevelsIntensity = 167,
    eParamLevelsSatR = 168,
    eParamLevelsSatG = 169,
    eParamLevelsSatB = 170,
    eParamLevelsSatRGB = 171,
    eParamDimSelectionIntensity = 172,
    eParamDeltaU = 173,
    eParamDeltaV = 174,
    eParamBackgroundStrenght = 175,
    eParamContourStrenght = 176,
    eParamCartoonNearZ = 177,
    eParamCartoonFarZ = 178,
    eParamOutlineDistFader = 179,
    eParamOutlineDistFaderColors = 180,
    eParamOutlineAlpha = 181,
    eParamSkinningMatrices = 182,
    eParamAlphaTestRef = 183,
    eParamAlphaTestDirection = 184,
    eParamEnvLightPivotPoint = 185,
    eParamEnvLightUseSphericalNormals = 186,
    eParamRadialBlurIntensity = 187,
    eParamRadialBlurInRadius = 188,
    eParamRadialBlurOutRadius = 189,
    eParamRadialBlurTint = 190,
    eParamRadialBlurTintIntensity = 191,
    eParamRadialBlurScale = 192,
    eParamMotionBlurScale = 193,
    eParamMotionBlurIntensity = 194,
    kParameterCount = 195,
    kFirstTextureParameter = eParamDiffuseMap,
    kLastTextureParameter = eParamVelocityMapPrev,
};

// A set of parameter ids: id n is bit n mod 32 of word n div 32.
struct Z4EffectParameterSet {
    static constexpr int32_t kWordCount = 7;

    // Ids outside 0 to 223 are ignored.
    constexpr void Set(int32_t id)
    {
        if (id >= 0 && id < kWordCount * 32)
            mWords[id >> 5] |= 1u << (id & 31);
    }
    constexpr bool Contains(int32_t id) const
    {
        return id >= 0 && id < kWordCount * 32 && (mWords[id >> 5] & (1u << (id & 31))) != 0;
    }
    constexpr void Clear()
    {
        for (uint32_t& word : mWords)
            word = 0;
    }
    // True when the sets share an id.
    constexpr bool Intersects(const Z4EffectParameterSet& other) const
    {
        for (int32_t i = 0; i < kWordCount; ++i)
            if ((mWords[i] & other.mWords[i]) != 0)
                return true;
        return false;
    }
    constexpr bool operator==(const Z4EffectParameterSet& other) const = default;

    uint32_t mWords[kWordCount] = {};
};

class Z4EffectParameterTable {
public:
    // The kind of ids that no interface supplies.
    static constexpr int32_t kNoKind = -1;

    // The columns of the table. Ids outside 0 to 194 give "", type 0, count
    // 0 and no kind.
    static const char* GetName(int32_t id);
    static int32_t GetType(int32_t id);
    static int32_t GetCount(int32_t id);
    static int32_t GetKind(int32_t id);
    // Element size of the type times the count; 0 for an unknown type.
    static int32_t GetParameterSize(int32_t id);
    static bool IsId(int32_t id) { return id >= 0 && id < kParameterCount; }
    static bool IsTexture(int32_t id) { return id >= kFirstTextureParameter && id <= kLastTextureParameter; }
    // The ids of one kind; an empty set for a kind outside 0 to 7.
    static const Z4EffectParameterSet& GetKindMask(int32_t kind);

    // The subsets that parameter interfaces test against an effect's used
    // parameters.
    static const Z4EffectParameterSet kParamSetDepthOfField;
    static const Z4EffectParameterSet kParamSetSH;
    static const Z4EffectParameterSet kParamSetSpecular;
    static const Z4EffectParameterSet kParamSetEnvMap;
};
