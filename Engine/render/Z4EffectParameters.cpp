/*
 * Holds one constant row per shader parameter and answers lookups by id: name, value type, element
 * count, byte size and supplying kind. The rows are indexed directly by id, so their order has to
 * match the id enum exactly. At compile time the kind column is turned into one bit set per kind,
 * and a few id ranges into fixed subsets; the lookups then only index finished arrays. An id or
 * kind out of range gets a neutral answer instead of a read past an array. Nothing changes at run
 * time, so no call depends on an earlier one.
 */
#include "render/Z4EffectParameters.h"

namespace {

// One table row. It doesn't store its id: the position in kParameters is the id, so inserting,
// removing or moving a row shifts the meaning of the ids after it. A new parameter needs its enum
// value, its row and kParameterCount changed together. Too many rows fail to compile, but too few
// leave zeroed rows at the end, with a null name and kind 0, which is eKindMatrices.
struct ParameterRow {
    // Points to a string literal, so the pointer that GetName passes on stays valid for the whole
    // run.
    const char* mName;
    // A Z4EffectParameterType value. Those start at 1, which leaves 0 free as GetType's answer for
    // a bad id.
    int32_t mType;
    // Counts elements of mType, not bytes: 9 for sSHParam, 18 for sSkinningMatrices and 1 in the
    // other rows.
    int32_t mCount;
    // A Z4EffectParameterKind value or kNoKind. A row has room for just one kind, so the masks
    // built from this column can't overlap.
    int32_t mKind;
};

// Rows marked with this land in no kind mask: ids 142 and 143 (sShadowAccTexWidth and
// sShadowAccTexHeight) and ids 183 and 184 (sAlphaTestRef and sAlphaTestDirection).
constexpr int32_t kNoKind = Z4EffectParameterTable::kNoKind;

// The names are kept exactly as the shaders were compiled against them, and
// they feed the effect state CRC: id 46 ends in a blank, id 63 repeats the
// name of id 62, and the misspellings of ids 127, 175 and 176 stay.
constexpr ParameterRow kParameters[kParameterCount] = {
    {"sLightMinDistance", eParamTypeVector, 1, eKindLights},
    {"sLightInvDeltaDistance", eParamTypeVector, 1, eKindLights},
    {"sLightIntensity", eParamTypeVector, 1, eKindLights},
    {"sLightLightMapSpecularOnly", eParamTypeVector, 1, eKindLights},
    {"sLightWrapAroundA", eParamTypeVector, 1, eKindLights},
    {"sLightWrapAroundB", eParamTypeVector, 1, eKindLights},
    {"sLightSpot0Intensity", eParamTypeFloat, 1, eKindSpotLight},
    {"sLightSpot1Intensity", eParamTypeFloat, 1, eKindSpotLight},
    {"sLightSpot2Intensity", eParamTypeFloat, 1, eKindSpotLight},
    {"sLightSpot3Intensity", eParamTypeFloat, 1, eKindSpotLight},
    {"sLightPositionX", eParamTypeVector, 1, eKindLights},
    {"sLightPositionY", eParamTypeVector, 1, eKindLights},
    {"sLightPositionZ", eParamTypeVector, 1, eKindLights},
    {"sLight0Position", eParamTypeVector, 1, eKindLights},
    {"sLight1Position", eParamTypeVector, 1, eKindLights},
    {"sLight0Color", eParamTypeVector, 1, eKindLights},
    {"sLight1Color", eParamTypeVector, 1, eKindLights},
    {"sLight2Color", eParamTypeVector, 1, eKindLights},
    {"sLight3Color", eParamTypeVector, 1, eKindLights},
    {"sAmbientLightColor", eParamTypeVector, 1, eKindMaterial},
    {"sSHParam", eParamTypeVector, 9, eKindLights},
    {"sLightDirShadow0Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow1Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow2Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow3Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow4Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow5Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow6Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow7Intensity", eParamTypeFloat, 1, eKindShadows},
    {"sLightDirShadow0Direction", eParamTypeVector, 1, eKindShadows},
    {"sLightDirShadow1Direction", eParamTypeVector, 1, eKindShadows},
    {"sLightDirShadow2Direction", eParamTypeVector, 1, eKindShadows},
    {"sLightDirShadow3Direction", eParamTypeVector, 1, eKindShadows},
    {"sLightDirShadow4Direction", eParamTypeVector, 1, eKindShadows},
    {"sLightDirShadow5Direction", eParamTypeVector, 1, eKindShadows},
    {"sLightDirShadow6Direction", eParamTypeVector, 1, eKindShadows},
    {"sLightDirShadow7Direction", eParamTypeVector, 1, eKindShadows},
    {"sShadowColor", eParamTypeVector, 1, eKindMaterial},
    {"sWorldMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sInvWorldMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sViewMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sInvViewMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sProjectionMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sWorldViewMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sTransposeWorldViewMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sWorldViewProjectionMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sWorldViewProjectionMatrixPrev ", eParamTypeMatrix, 1, eKindMatrices},
    {"sEnvMapMatrix", eParamTypeMatrix, 1, eKindMatrices},
    {"sLightDirShadow0Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow1Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow2Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow3Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow4Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow5Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow6Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow7Matrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow0ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow1ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow2ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow3ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow4ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow5ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow6ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightDirShadow6ViewMatrix", eParamTypeMatrix, 1, eKindShadows},
    {"sLightSpot0Matrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sLightSpot1Matrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sLightSpot2Matrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sLightSpot3Matrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sLightSpot0ViewMatrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sLightSpot1ViewMatrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sLightSpot2ViewMatrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sLightSpot3ViewMatrix", eParamTypeMatrix, 1, eKindSpotLight},
    {"sScreenAspectRatio", eParamTypeFloat, 1, eKindTextures},
    {"sEnvMapX", eParamTypeVector, 1, eKindMatrices},
    {"sEnvMapY", eParamTypeVector, 1, eKindMatrices},
    {"sTextureMatrix0", eParamTypeVector, 1, eKindTextures},
    {"sTextureMatrix1", eParamTypeVector, 1, eKindTextures},
    {"sLightmapMatrix", eParamTypeVector, 1, eKindTextures},
    {"sCameraPosition", eParamTypeVector, 1, eKindMatrices},
    {"sCameraFOV", eParamTypeVector, 1, eKindMatrices},
    {"sViewport", eParamTypeVector, 1, eKindMatrices},
    {"sSpotTextureMatrix0_0", eParamTypeVector, 1, eKindSpotLight},
    {"sSpotTextureMatrix0_1", eParamTypeVector, 1, eKindSpotLight},
    {"sSpotTextureMatrix0_2", eParamTypeVector, 1, eKindSpotLight},
    {"sSpotTextureMatrix0_3", eParamTypeVector, 1, eKindSpotLight},
    {"sSpotTextureMatrix1_0", eParamTypeVector, 1, eKindSpotLight},
    {"sSpotTextureMatrix1_1", eParamTypeVector, 1, eKindSpotLight},
    {"sSpotTextureMatrix1_2", eParamTypeVector, 1, eKindSpotLight},
    {"sSpotTextureMatrix1_3", eParamTypeVector, 1, eKindSpotLight},
    {"sScreenSpaceUVDepthScaling", eParamTypeFloat, 1, eKindTextures},
    {"sScreenSpaceUVScaling", eParamTypeFloat, 1, eKindTextures},
    {"sScreenSpaceUVTranslation", eParamTypeVector, 1, eKindTextures},
    {"sDiffuseMap", eParamTypeTexture, 1, eKindTextures},
    {"sSpecularMap", eParamTypeTexture, 1, eKindTextures},
    {"sNormalMap", eParamTypeTexture, 1, eKindTextures},
    {"sReflectionMap", eParamTypeTexture, 1, eKindTextures},
    {"sLightMap", eParamTypeTexture, 1, eKindTextures},
    {"sAmbientTexTexture", eParamTypeTexture, 1, eKindTextures},
    {"sBumpLightmapLookup", eParamTypeTexture, 1, eKindTextures},
    {"sCartoonLightingMap", eParamTypeTexture, 1, eKindTextures},
    {"sOutlineDiscontinuityMap", eParamTypeTexture, 1, eKindTextures},
    {"sDynamicLightMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sBeckmannLookup", eParamTypeTexture, 1, eKindTextures},
    {"sMLAALookup", eParamTypeTexture, 1, eKindScreenSpace},
    {"sSubsurfaceScatteringMap", eParamTypeTexture, 1, eKindTextures},
    {"sMovieTex0", eParamTypeTexture, 1, eKindTextures},
    {"sMovieTex1", eParamTypeTexture, 1, eKindTextures},
    {"sMovieTex2", eParamTypeTexture, 1, eKindTextures},
    {"sRenderTargetMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sGaussX1Map", eParamTypeTexture, 1, eKindScreenSpace},
    {"sGaussX2Map", eParamTypeTexture, 1, eKindScreenSpace},
    {"sGaussX3Map", eParamTypeTexture, 1, eKindScreenSpace},
    {"sGaussX4Map", eParamTypeTexture, 1, eKindScreenSpace},
    {"sDepthOfFieldMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sTempTextureMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sGlowMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"s2DShadowTexture", eParamTypeTexture, 1, eKindScreenSpace},
    {"s2DShadowMaskTexture", eParamTypeTexture, 1, eKindScreenSpace},
    {"sShadowMap", eParamTypeTexture, 1, eKindShadows},
    {"sShadowMap1", eParamTypeTexture, 1, eKindShadows},
    {"sShadowMap2", eParamTypeTexture, 1, eKindShadows},
    {"sShadowMap3", eParamTypeTexture, 1, eKindShadows},
    {"sShadowMap4", eParamTypeTexture, 1, eKindShadows},
    {"sShadowMap5", eParamTypeTexture, 1, eKindShadows},
    {"sShadowMap6", eParamTypeTexture, 1, eKindShadows},
    {"sShadowMap7", eParamTypeTexture, 1, eKindShadows},
    {"sShadowAccumulationBuffer", eParamTypeTexture, 1, eKindTextures},
    {"sDepthtTargetMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sOutlineTargetMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sNormalTargetMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sLinearDepthMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sEdgesMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sEdgeLengthMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sSortedAlphaMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sSpotLight1Map", eParamTypeTexture, 1, eKindSpotLight},
    {"sSpotLight2Map", eParamTypeTexture, 1, eKindSpotLight},
    {"sSpotLight3Map", eParamTypeTexture, 1, eKindSpotLight},
    {"sSpotLight4Map", eParamTypeTexture, 1, eKindSpotLight},
    {"sSpotMaskTexture", eParamTypeTexture, 1, eKindSpotLight},
    {"sVelocityMap", eParamTypeTexture, 1, eKindScreenSpace},
    {"sVelocityMapPrev", eParamTypeTexture, 1, eKindScreenSpace},
    {"sLightMapHDR", eParamTypeFloat, 1, eKindTextures},
    {"sShadowAccTexWidth", eParamTypeFloat, 1, kNoKind},
    {"sShadowAccTexHeight", eParamTypeFloat, 1, kNoKind},
    {"sMaterialParams", eParamTypeVector, 1, eKindMaterial},
    {"sMaterialSpecularParams0", eParamTypeVector, 1, eKindMaterial},
    {"sMaterialSpecularParams1", eParamTypeVector, 1, eKindMaterial},
    {"sMaterialReflectivity", eParamTypeVector, 1, eKindMaterial},
    {"sMaterialBumpDepth", eParamTypeVector, 1, eKindMaterial},
    {"sMaterialDiffuseColor", eParamTypeVector, 1, eKindMaterial},
    {"sMaterialShadowIntensity", eParamTypeFloat, 1, eKindMaterial},
    {"sMaterialSilhouetteColor", eParamTypeVector, 1, eKindMaterial},
    {"sMaterialSilhouetteSize", eParamTypeFloat, 1, eKindMaterial},
    {"sFogColor", eParamTypeVector, 1, eKindMaterial},
    {"sFogParameters", eParamTypeVector, 1, eKindMaterial},
    {"sSubsurfaceScatteringParameters", eParamTypeVector, 1, eKindMaterial},
    {"sColorPlaneColor", eParamTypeVector, 1, eKindMaterial},
    {"sDepthOfFieldFar", eParamTypeFloat, 1, eKindScreenSpace},
    {"sDepthOfFieldNear", eParamTypeFloat, 1, eKindScreenSpace},
    {"sDepthOfFieldFarRamp", eParamTypeFloat, 1, eKindScreenSpace},
    {"sDepthOfFieldNearRamp", eParamTypeFloat, 1, eKindScreenSpace},
    {"sGlowIntensity", eParamTypeFloat, 1, eKindMaterial},
    {"s2DShadowNear", eParamTypeFloat, 1, eKindMatrices},
    {"s2DShadowFar", eParamTypeFloat, 1, eKindMatrices},
    {"sFXColorPlaneColor", eParamTypeVector, 1, eKindScreenSpace},
    {"levelsWhite", eParamTypeFloat, 1, eKindScreenSpace},
    {"levelsBlack", eParamTypeFloat, 1, eKindScreenSpace},
    {"levelsIntensity", eParamTypeFloat, 1, eKindScreenSpace},
    {"levelsSatR", eParamTypeFloat, 1, eKindScreenSpace},
    {"levelsSatG", eParamTypeFloat, 1, eKindScreenSpace},
    {"levelsSatB", eParamTypeFloat, 1, eKindScreenSpace},
    {"levelsSatRGB", eParamTypeFloat, 1, eKindScreenSpace},
    {"sDimSelectionIntensity", eParamTypeFloat, 1, eKindScreenSpace},
    {"sDeltaU", eParamTypeFloat, 1, eKindScreenSpace},
    {"sDeltaV", eParamTypeFloat, 1, eKindScreenSpace},
    {"sBackgroundStrenght", eParamTypeFloat, 1, eKindScreenSpace},
    {"sContourStrenght", eParamTypeFloat, 1, eKindScreenSpace},
    {"sCartoonNearZ", eParamTypeFloat, 1, eKindScreenSpace},
    {"sCartoonFarZ", eParamTypeFloat, 1, eKindScreenSpace},
    {"sOutlineDistFader", eParamTypeFloat, 1, eKindScreenSpace},
    {"sOutlineDistFaderColors", eParamTypeFloat, 1, eKindScreenSpace},
    {"sOutlineAlpha", eParamTypeFloat, 1, eKindScreenSpace},
    {"sSkinningMatrices", eParamTypeMatrix, 18, eKindSkinning},
    {"sAlphaTestRef", eParamTypeFloat, 1, kNoKind},
    {"sAlphaTestDirection", eParamTypeFloat, 1, kNoKind},
    {"sEnvLightPivotPoint", eParamTypeVector, 1, eKindMaterial},
    {"sEnvLightUseSphericalNormals", eParamTypeFloat, 1, eKindMaterial},
    {"sRadialBlurIntensity", eParamTypeFloat, 1, eKindScreenSpace},
    {"sRadialBlurInRadius", eParamTypeFloat, 1, eKindScreenSpace},
    {"sRadialBlurOutRadius", eParamTypeFloat, 1, eKindScreenSpace},
    {"sRadialBlurTint", eParamTypeVector, 1, eKindScreenSpace},
    {"sRadialBlurTintIntensity", eParamTypeFloat, 1, eKindScreenSpace},
    {"sRadialBlurScale", eParamTypeFloat, 1, eKindScreenSpace},
    {"sMotionBlurScale", eParamTypeFloat, 1, eKindScreenSpace},
    {"sMotionBlurIntensity", eParamTypeFloat, 1, eKindScreenSpace},
};

// Collects the ids whose row names the given kind by scanning the whole table. It runs while
// kKindMasks is being initialised at compile time, so the scan costs nothing at run time, and a
// changed kind in a row reaches the masks without further edits.
constexpr Z4EffectParameterSet MaskOfKind(int32_t kind)
{
    // Starts empty because the words have a zero default initialiser; Set only ever adds bits.
    Z4EffectParameterSet set;
    for (int32_t id = 0; id < kParameterCount; ++id)
        if (kParameters[id].mKind == kind)
            set.Set(id);
    return set;
}

// Builds the set of the ids from first to last, both included. It relies on related parameters
// having neighbouring ids, so renumbering the enum can pull strangers into a subset. With first
// equal to last it holds one id, and with first above last it is empty.
constexpr Z4EffectParameterSet SetOfRange(int32_t first, int32_t last)
{
    Z4EffectParameterSet set;
    // A range may cross a word border: 157 to 160 sets bits 29, 30 and 31 of word 4 (157 >> 5 is
    // 4, 157 & 31 is 29) and then bit 0 of word 5.
    for (int32_t id = first; id <= last; ++id)
        set.Set(id);
    return set;
}

// Indexed by kind, so the order of the entries must follow Z4EffectParameterKind from 0 to 7. The
// extra last slot, at index kParameterKindCount, lets GetKindMask return a reference even for a
// kind that doesn't exist.
constexpr Z4EffectParameterSet kKindMasks[kParameterKindCount + 1] = {
    MaskOfKind(eKindMatrices), MaskOfKind(eKindSkinning),  MaskOfKind(eKindMaterial),    MaskOfKind(eKindTextures),
    MaskOfKind(eKindLights),   MaskOfKind(eKindShadows),   MaskOfKind(eKindSpotLight),   MaskOfKind(eKindScreenSpace),
    Z4EffectParameterSet{}, // any other kind
};

} // namespace

// Covers ids 157 to 160: far, near and the two ramps. The constinit on this and the next sets
// makes the compiler reject an initialiser that would have to run at startup, so static
// initialisers in other source files can read the sets whatever their order.
constinit const Z4EffectParameterSet Z4EffectParameterTable::kParamSetDepthOfField =
    SetOfRange(eParamDepthOfFieldFar, eParamDepthOfFieldNearRamp);
// Holds the single id 20. The nine vectors of sSHParam share that id, so one bit stands for the
// whole array.
constinit const Z4EffectParameterSet Z4EffectParameterTable::kParamSetSH = SetOfRange(eParamSHParam, eParamSHParam);
// Covers ids 145 and 146, which are bits 17 and 18 of word 4.
constinit const Z4EffectParameterSet Z4EffectParameterTable::kParamSetSpecular =
    SetOfRange(eParamMaterialSpecularParams0, eParamMaterialSpecularParams1);
// Covers ids 73 and 74, the two vectors. The matrix sEnvMapMatrix has id 47 and isn't part of this
// set.
constinit const Z4EffectParameterSet Z4EffectParameterTable::kParamSetEnvMap = SetOfRange(eParamEnvMapX, eParamEnvMapY);

// The result is never null for a bad id, so it can be printed or hashed without a check. A name
// doesn't identify a parameter, because ids 62 and 63 share one; keep the id wherever the two must
// be told apart.
const char* Z4EffectParameterTable::GetName(int32_t id)
{
    // The range test must come first, since the id is used as an array index with no other guard:
    // -1 or 195 would read outside the table.
    return IsId(id) ? kParameters[id].mName : "";
}

// Gives the value type that GetParameterSize switches on. The 0 for a bad id equals none of the
// enum's types, so such an id ends in the default branch there.
int32_t Z4EffectParameterTable::GetType(int32_t id)
{
    return IsId(id) ? kParameters[id].mType : 0;
}

// Gives the number of array elements. The 0 for a bad id also makes any size computed from it 0.
int32_t Z4EffectParameterTable::GetCount(int32_t id)
{
    return IsId(id) ? kParameters[id].mCount : 0;
}

// Gives the one kind whose mask contains the id.
int32_t Z4EffectParameterTable::GetKind(int32_t id)
{
    // kNoKind has two meanings here: the id is out of range, or it is valid but no kind supplies
    // it, as with 142. Callers that need to know which must ask IsId.
    return IsId(id) ? kParameters[id].mKind : kNoKind;
}

// Computes the size in bytes from the type and count columns, without a range check of its own:
// GetType and GetCount both return 0 for a bad id. Examples are 9 * 16 = 144 for sSHParam and 18 *
// 64 = 1152 for sSkinningMatrices.
int32_t Z4EffectParameterTable::GetParameterSize(int32_t id)
{
    // Stays 0 if no case matches, so a type added to the enum without a case here reports size 0.
    int32_t elementSize = 0;
    switch (GetType(id)) {
    case eParamTypeFloat:
    case eParamTypeTexture:
        // A float counts as its own four bytes, although it fills all four components of a
        // register when written. Don't use this size as a register count.
        elementSize = 4;
        break;
    case eParamTypeVector:
        // Four floats of 4 bytes each.
        elementSize = 16;
        break;
    case eParamTypeMatrix:
        // Sixteen floats, the same as four vectors.
        elementSize = 64;
        break;
    default:
        break;
    }
    // The product can't overflow: the largest in the table is 1152.
    return elementSize * GetCount(id);
}

// Returns a reference to constant static data, so callers may keep it and needn't copy the set.
const Z4EffectParameterSet& Z4EffectParameterTable::GetKindMask(int32_t kind)
{
    // Any kind outside the range is sent to the empty last slot. That includes kNoKind: passing -1
    // doesn't give the ids without a kind, it gives no ids at all.
    return kKindMasks[kind >= 0 && kind < kParameterKindCount ? kind : kParameterKindCount];
}
