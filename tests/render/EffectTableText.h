// The effect-type and effect-parameter tables as text, one table row a line,
// and a small parser over them, so that tests check the engine's tables and
// the state CRC against data that does not come from the engine's own
// arrays. Keep the texts byte for byte: a trailing blank inside quotes and
// the repeated and misspelt names are part of the data.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace effect_table_text {

// id | name | source file | feature mask | variance mask | highest technique
inline const char* const kEffectTypes = R"(
| 0 | "NormalMap3Lights" | "NormalMap3Lights.fx" | 0x7F | 0x78007 | 3 |
| 1 | "NPRendering" | "NPRendering.fx" | 0x81 | 0x78000 | 3 |
| 2 | "NPRenderingEnv" | "NPRenderingEnv.fx" | 0x81 | 0x78000 | 3 |
| 3 | "Text" | "Text.fx" | 0 | 0 | 3 |
| 4 | "Movie" | "Movie.fx" | 0x1 | 0 | 3 |
| 5 | "SceneGlowAlphaBlend" | "SceneGlowAlphaBlend.fx" | 0x1 | 0 | 0 |
| 6 | "SceneGlowAlphaTest" | "SceneGlowAlphaTest.fx" | 0x1 | 0 | 0 |
| 7 | "SceneGlow" | "SceneGlow.fx" | 0x1 | 0 | 0 |
| 8 | "SceneShadowBuffer" | "SceneShadowBuffer.fx" | 0x1 | 0xA3F8 | 0 |
| 9 | "SceneSoftShadowBuffer" | "SceneSoftShadowBuffer.fx" | 0x1 | 0x23F8 | 0 |
| 10 | "FXScreenSpaceUV" | "FX_ScreenSpaceUV.fx" | 0x1 | 0 | 3 |
| 11 | "SceneShadowMap" | "SceneShadowMap.fx" | 0x1 | 0 | 0 |
| 12 | "SceneSoftShadowMap" | "SceneSoftShadowMap.fx" | 0x1 | 0 | 0 |
| 13 | "SceneSoftShadowMapClear" | "SceneSoftShadowMapClear.fx" | 0 | 0 | 3 |
| 14 | "Scene2DShadow" | "Scene2DShadow.fx" | 0x1 | 0 | 3 |
| 15 | "ScenePreZ" | "ScenePreZ.fx" | 0x1 | 0 | 3 |
| 16 | "ScenePreZAlphaTest" | "ScenePreZAlphaTest.fx" | 0x1 | 0 | 3 |
| 17 | "SceneDepthOfField" | "SceneDepthOfField.fx" | 0x1 | 0 | 0 |
| 18 | "Simple" | "Simple.fx" | 0 | 0 | 3 |
| 19 | "FX_ShadowMap0Blur" | "ScreenSpaceFX\FullScreenShadowMap0Blur.fx" | 0 | 0 | 0 |
| 20 | "FX_ShadowMap1Blur" | "ScreenSpaceFX\FullScreenShadowMap1Blur.fx" | 0 | 0 | 0 |
| 21 | "FX_ShadowMap2Blur" | "ScreenSpaceFX\FullScreenShadowMap2Blur.fx" | 0 | 0 | 0 |
| 22 | "FX_ShadowMap3Blur" | "ScreenSpaceFX\FullScreenShadowMap3Blur.fx" | 0 | 0 | 0 |
| 23 | "FX_ShadowMap4Blur" | "ScreenSpaceFX\FullScreenShadowMap4Blur.fx" | 0 | 0 | 0 |
| 24 | "FX_ShadowMap5Blur" | "ScreenSpaceFX\FullScreenShadowMap5Blur.fx" | 0 | 0 | 0 |
| 25 | "FX_ShadowMap6Blur" | "ScreenSpaceFX\FullScreenShadowMap6Blur.fx" | 0 | 0 | 0 |
| 26 | "FX_ShadowMap7Blur" | "ScreenSpaceFX\FullScreenShadowMap7Blur.fx" | 0 | 0 | 0 |
| 27 | "FX_2DShadowDiffMask" | "ScreenSpaceFX\FullScreen2DShadowDiffMask.fx" | 0 | 0 | 3 |
| 28 | "FX_2DShadowFinal" | "ScreenSpaceFX\FullScreen2DShadowFinal.fx" | 0 | 0 | 3 |
| 29 | "FX_Glow" | "ScreenSpaceFX\FullScreenGlow.fx" | 0 | 0 | 0 |
| 30 | "FX_DepthOfField" | "ScreenSpaceFX\FullScreenDepthOfField.fx" | 0 | 0 | 0 |
| 31 | "FX_DimSelection" | "ScreenSpaceFX\FullScreenDimSelection.fx" | 0 | 0 | 3 |
| 32 | "FX_GaussianBlurX1" | "ScreenSpaceFX\FullScreenGaussianBlur.fx" | 0 | 0x800000 | 0 |
| 33 | "FX_GaussianBlurX2" | "ScreenSpaceFX\FullScreenGaussianBlurX2.fx" | 0 | 0 | 0 |
| 34 | "FX_GaussianBlurX3" | "ScreenSpaceFX\FullScreenGaussianBlurX3.fx" | 0 | 0 | 0 |
| 35 | "FX_GaussianBlurX4" | "ScreenSpaceFX\FullScreenGaussianBlurX4.fx" | 0 | 0 | 0 |
| 36 | "FX_Simple" | "ScreenSpaceFX\FullScreenSimple.fx" | 0 | 0 | 3 |
| 37 | "FX_SimpleAlpha" | "ScreenSpaceFX\FullScreenSimpleAlphaBlend.fx" | 0 | 0 | 3 |
| 38 | "FX_Color" | "ScreenSpaceFX\FullScreenColor.fx" | 0 | 0 | 3 |
| 39 | "FX_Levels" | "ScreenSpaceFX\FullScreenLevels.fx" | 0 | 0 | 3 |
| 40 | "SceneNormal" | "SceneNormal.fx" | 0x1 | 0 | 3 |
| 41 | "SceneDepth" | "SceneDepth.fx" | 0x1 | 0 | 3 |
| 42 | "SceneDepthVisibility" | "SceneDepthVisibility.fx" | 0x1 | 0 | 3 |
| 43 | "SceneFlatColor" | "SceneFlatColor.fx" | 0x1 | 0 | 3 |
| 44 | "SceneEnvLighting" | "SceneEnvLighting.fx" | 0x1 | 0 | 3 |
| 45 | "FX_Outline" | "ScreenSpaceFX\FullScreenOutline.fx" | 0 | 0x1C00 | 0 |
| 46 | "FX_FinalOutline" | "ScreenSpaceFX\FullScreenFinalOutline.fx" | 0 | 0 | 0 |
| 47 | "FX_OutlineBlur" | "ScreenSpaceFX\FullScreenOutlineBlur.fx" | 0 | 0 | 0 |
| 48 | "SceneFlatColorNoAlpha" | "SceneFlatColorNoAlpha.fx" | 0x1 | 0 | 3 |
| 49 | "SceneFlatColorClearAlpha" | "SceneFlatColorClearAlpha.fx" | 0x1 | 0 | 3 |
| 50 | "SceneShadowBufferAlpha" | "SceneShadowBufferAlpha.fx" | 0x1 | 0xA3F8 | 0 |
| 51 | "DynamicLightMap" | "DynamicLightMap.fx" | 0x3 | 0 | 0 |
| 52 | "SceneShadowBufferHQ" | "SceneShadowBufferHQ.fx" | 0x1 | 0xA3F8 | 0 |
| 53 | "SceneDepthOfFieldAlphaTest" | "SceneDepthOfFieldAlphaTest.fx" | 0x1 | 0 | 0 |
| 54 | "SceneSpotLight" | "SceneSpotLight.fx" | 0x1 | 0x788000 | 0 |
| 55 | "SceneSortedAlpha" | "SceneSortedAlpha.fx" | 0x1 | 0 | 3 |
| 56 | "FX_SortedAlpha" | "ScreenSpaceFX\FullScreenSortedAlpha.fx" | 0 | 0 | 3 |
| 57 | "FX_Antialias" | "ScreenSpaceFX\FullScreenAntialias.fx" | 0 | 0 | 0 |
| 58 | "FX_EdgeDetect" | "ScreenSpaceFX\FullScreenEdgeDetect.fx" | 0 | 0 | 0 |
| 59 | "FX_EdgeLength" | "ScreenSpaceFX\FullScreenEdgeLength.fx" | 0 | 0 | 0 |
| 60 | "FX_RadialBlur" | "ScreenSpaceFX\FullScreenRadialBlur.fx" | 0 | 0 | 0 |
| 61 | "FX_MotionBlur" | "ScreenSpaceFX\FullScreenMotionBlur.fx" | 0 | 0 | 0 |
| 62 | "SceneVelocity" | "SceneVelocity.fx" | 0x1 | 0 | 0 |
| 63 | "SceneVelocityAlpha" | "SceneVelocityAlpha.fx" | 0x1 | 0 | 0 |
| 64 | "RenderNormalmapIntoLightmap_Tool" | "RenderNormalmapIntoLightmap_Tool.fx" | 0x2 | 0 | 0 |
)";

// id | name | type | element count | kind ("-": none)
inline const char* const kParameters = R"(
| 0 | "sLightMinDistance" | vector | 1 | 4 (Lights) |
| 1 | "sLightInvDeltaDistance" | vector | 1 | 4 (Lights) |
| 2 | "sLightIntensity" | vector | 1 | 4 (Lights) |
| 3 | "sLightLightMapSpecularOnly" | vector | 1 | 4 (Lights) |
| 4 | "sLightWrapAroundA" | vector | 1 | 4 (Lights) |
| 5 | "sLightWrapAroundB" | vector | 1 | 4 (Lights) |
| 6 | "sLightSpot0Intensity" | float | 1 | 6 (SpotLight) |
| 7 | "sLightSpot1Intensity" | float | 1 | 6 (SpotLight) |
| 8 | "sLightSpot2Intensity" | float | 1 | 6 (SpotLight) |
| 9 | "sLightSpot3Intensity" | float | 1 | 6 (SpotLight) |
| 10 | "sLightPositionX" | vector | 1 | 4 (Lights) |
| 11 | "sLightPositionY" | vector | 1 | 4 (Lights) |
| 12 | "sLightPositionZ" | vector | 1 | 4 (Lights) |
| 13 | "sLight0Position" | vector | 1 | 4 (Lights) |
| 14 | "sLight1Position" | vector | 1 | 4 (Lights) |
| 15 | "sLight0Color" | vector | 1 | 4 (Lights) |
| 16 | "sLight1Color" | vector | 1 | 4 (Lights) |
| 17 | "sLight2Color" | vector | 1 | 4 (Lights) |
| 18 | "sLight3Color" | vector | 1 | 4 (Lights) |
| 19 | "sAmbientLightColor" | vector | 1 | 2 (Material) |
| 20 | "sSHParam" | vector | 9 | 4 (Lights) |
| 21 | "sLightDirShadow0Intensity" | float | 1 | 5 (Shadows) |
| 22 | "sLightDirShadow1Intensity" | float | 1 | 5 (Shadows) |
| 23 | "sLightDirShadow2Intensity" | float | 1 | 5 (Shadows) |
| 24 | "sLightDirShadow3Intensity" | float | 1 | 5 (Shadows) |
| 25 | "sLightDirShadow4Intensity" | float | 1 | 5 (Shadows) |
| 26 | "sLightDirShadow5Intensity" | float | 1 | 5 (Shadows) |
| 27 | "sLightDirShadow6Intensity" | float | 1 | 5 (Shadows) |
| 28 | "sLightDirShadow7Intensity" | float | 1 | 5 (Shadows) |
| 29 | "sLightDirShadow0Direction" | vector | 1 | 5 (Shadows) |
| 30 | "sLightDirShadow1Direction" | vector | 1 | 5 (Shadows) |
| 31 | "sLightDirShadow2Direction" | vector | 1 | 5 (Shadows) |
| 32 | "sLightDirShadow3Direction" | vector | 1 | 5 (Shadows) |
| 33 | "sLightDirShadow4Direction" | vector | 1 | 5 (Shadows) |
| 34 | "sLightDirShadow5Direction" | vector | 1 | 5 (Shadows) |
| 35 | "sLightDirShadow6Direction" | vector | 1 | 5 (Shadows) |
| 36 | "sLightDirShadow7Direction" | vector | 1 | 5 (Shadows) |
| 37 | "sShadowColor" | vector | 1 | 2 (Material) |
| 38 | "sWorldMatrix" | matrix | 1 | 0 (Matrices) |
| 39 | "sInvWorldMatrix" | matrix | 1 | 0 (Matrices) |
| 40 | "sViewMatrix" | matrix | 1 | 0 (Matrices) |
| 41 | "sInvViewMatrix" | matrix | 1 | 0 (Matrices) |
| 42 | "sProjectionMatrix" | matrix | 1 | 0 (Matrices) |
| 43 | "sWorldViewMatrix" | matrix | 1 | 0 (Matrices) |
| 44 | "sTransposeWorldViewMatrix" | matrix | 1 | 0 (Matrices) |
| 45 | "sWorldViewProjectionMatrix" | matrix | 1 | 0 (Matrices) |
| 46 | "sWorldViewProjectionMatrixPrev " | matrix | 1 | 0 (Matrices) |
| 47 | "sEnvMapMatrix" | matrix | 1 | 0 (Matrices) |
| 48 | "sLightDirShadow0Matrix" | matrix | 1 | 5 (Shadows) |
| 49 | "sLightDirShadow1Matrix" | matrix | 1 | 5 (Shadows) |
| 50 | "sLightDirShadow2Matrix" | matrix | 1 | 5 (Shadows) |
| 51 | "sLightDirShadow3Matrix" | matrix | 1 | 5 (Shadows) |
| 52 | "sLightDirShadow4Matrix" | matrix | 1 | 5 (Shadows) |
| 53 | "sLightDirShadow5Matrix" | matrix | 1 | 5 (Shadows) |
| 54 | "sLightDirShadow6Matrix" | matrix | 1 | 5 (Shadows) |
| 55 | "sLightDirShadow7Matrix" | matrix | 1 | 5 (Shadows) |
| 56 | "sLightDirShadow0ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 57 | "sLightDirShadow1ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 58 | "sLightDirShadow2ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 59 | "sLightDirShadow3ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 60 | "sLightDirShadow4ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 61 | "sLightDirShadow5ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 62 | "sLightDirShadow6ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 63 | "sLightDirShadow6ViewMatrix" | matrix | 1 | 5 (Shadows) |
| 64 | "sLightSpot0Matrix" | matrix | 1 | 6 (SpotLight) |
| 65 | "sLightSpot1Matrix" | matrix | 1 | 6 (SpotLight) |
| 66 | "sLightSpot2Matrix" | matrix | 1 | 6 (SpotLight) |
| 67 | "sLightSpot3Matrix" | matrix | 1 | 6 (SpotLight) |
| 68 | "sLightSpot0ViewMatrix" | matrix | 1 | 6 (SpotLight) |
| 69 | "sLightSpot1ViewMatrix" | matrix | 1 | 6 (SpotLight) |
| 70 | "sLightSpot2ViewMatrix" | matrix | 1 | 6 (SpotLight) |
| 71 | "sLightSpot3ViewMatrix" | matrix | 1 | 6 (SpotLight) |
| 72 | "sScreenAspectRatio" | float | 1 | 3 (Textures) |
| 73 | "sEnvMapX" | vector | 1 | 0 (Matrices) |
| 74 | "sEnvMapY" | vector | 1 | 0 (Matrices) |
| 75 | "sTextureMatrix0" | vector | 1 | 3 (Textures) |
| 76 | "sTextureMatrix1" | vector | 1 | 3 (Textures) |
| 77 | "sLightmapMatrix" | vector | 1 | 3 (Textures) |
| 78 | "sCameraPosition" | vector | 1 | 0 (Matrices) |
| 79 | "sCameraFOV" | vector | 1 | 0 (Matrices) |
| 80 | "sViewport" | vector | 1 | 0 (Matrices) |
| 81 | "sSpotTextureMatrix0_0" | vector | 1 | 6 (SpotLight) |
| 82 | "sSpotTextureMatrix0_1" | vector | 1 | 6 (SpotLight) |
| 83 | "sSpotTextureMatrix0_2" | vector | 1 | 6 (SpotLight) |
| 84 | "sSpotTextureMatrix0_3" | vector | 1 | 6 (SpotLight) |
| 85 | "sSpotTextureMatrix1_0" | vector | 1 | 6 (SpotLight) |
| 86 | "sSpotTextureMatrix1_1" | vector | 1 | 6 (SpotLight) |
| 87 | "sSpotTextureMatrix1_2" | vector | 1 | 6 (SpotLight) |
| 88 | "sSpotTextureMatrix1_3" | vector | 1 | 6 (SpotLight) |
| 89 | "sScreenSpaceUVDepthScaling" | float | 1 | 3 (Textures) |
| 90 | "sScreenSpaceUVScaling" | float | 1 | 3 (Textures) |
| 91 | "sScreenSpaceUVTranslation" | vector | 1 | 3 (Textures) |
| 92 | "sDiffuseMap" | texture | 1 | 3 (Textures) |
| 93 | "sSpecularMap" | texture | 1 | 3 (Textures) |
| 94 | "sNormalMap" | texture | 1 | 3 (Textures) |
| 95 | "sReflectionMap" | texture | 1 | 3 (Textures) |
| 96 | "sLightMap" | texture | 1 | 3 (Textures) |
| 97 | "sAmbientTexTexture" | texture | 1 | 3 (Textures) |
| 98 | "sBumpLightmapLookup" | texture | 1 | 3 (Textures) |
| 99 | "sCartoonLightingMap" | texture | 1 | 3 (Textures) |
| 100 | "sOutlineDiscontinuityMap" | texture | 1 | 3 (Textures) |
| 101 | "sDynamicLightMap" | texture | 1 | 7 (ScreenSpace) |
| 102 | "sBeckmannLookup" | texture | 1 | 3 (Textures) |
| 103 | "sMLAALookup" | texture | 1 | 7 (ScreenSpace) |
| 104 | "sSubsurfaceScatteringMap" | texture | 1 | 3 (Textures) |
| 105 | "sMovieTex0" | texture | 1 | 3 (Textures) |
| 106 | "sMovieTex1" | texture | 1 | 3 (Textures) |
| 107 | "sMovieTex2" | texture | 1 | 3 (Textures) |
| 108 | "sRenderTargetMap" | texture | 1 | 7 (ScreenSpace) |
| 109 | "sGaussX1Map" | texture | 1 | 7 (ScreenSpace) |
| 110 | "sGaussX2Map" | texture | 1 | 7 (ScreenSpace) |
| 111 | "sGaussX3Map" | texture | 1 | 7 (ScreenSpace) |
| 112 | "sGaussX4Map" | texture | 1 | 7 (ScreenSpace) |
| 113 | "sDepthOfFieldMap" | texture | 1 | 7 (ScreenSpace) |
| 114 | "sTempTextureMap" | texture | 1 | 7 (ScreenSpace) |
| 115 | "sGlowMap" | texture | 1 | 7 (ScreenSpace) |
| 116 | "s2DShadowTexture" | texture | 1 | 7 (ScreenSpace) |
| 117 | "s2DShadowMaskTexture" | texture | 1 | 7 (ScreenSpace) |
| 118 | "sShadowMap" | texture | 1 | 5 (Shadows) |
| 119 | "sShadowMap1" | texture | 1 | 5 (Shadows) |
| 120 | "sShadowMap2" | texture | 1 | 5 (Shadows) |
| 121 | "sShadowMap3" | texture | 1 | 5 (Shadows) |
| 122 | "sShadowMap4" | texture | 1 | 5 (Shadows) |
| 123 | "sShadowMap5" | texture | 1 | 5 (Shadows) |
| 124 | "sShadowMap6" | texture | 1 | 5 (Shadows) |
| 125 | "sShadowMap7" | texture | 1 | 5 (Shadows) |
| 126 | "sShadowAccumulationBuffer" | texture | 1 | 3 (Textures) |
| 127 | "sDepthtTargetMap" | texture | 1 | 7 (ScreenSpace) |
| 128 | "sOutlineTargetMap" | texture | 1 | 7 (ScreenSpace) |
| 129 | "sNormalTargetMap" | texture | 1 | 7 (ScreenSpace) |
| 130 | "sLinearDepthMap" | texture | 1 | 7 (ScreenSpace) |
| 131 | "sEdgesMap" | texture | 1 | 7 (ScreenSpace) |
| 132 | "sEdgeLengthMap" | texture | 1 | 7 (ScreenSpace) |
| 133 | "sSortedAlphaMap" | texture | 1 | 7 (ScreenSpace) |
| 134 | "sSpotLight1Map" | texture | 1 | 6 (SpotLight) |
| 135 | "sSpotLight2Map" | texture | 1 | 6 (SpotLight) |
| 136 | "sSpotLight3Map" | texture | 1 | 6 (SpotLight) |
| 137 | "sSpotLight4Map" | texture | 1 | 6 (SpotLight) |
| 138 | "sSpotMaskTexture" | texture | 1 | 6 (SpotLight) |
| 139 | "sVelocityMap" | texture | 1 | 7 (ScreenSpace) |
| 140 | "sVelocityMapPrev" | texture | 1 | 7 (ScreenSpace) |
| 141 | "sLightMapHDR" | float | 1 | 3 (Textures) |
| 142 | "sShadowAccTexWidth" | float | 1 | - |
| 143 | "sShadowAccTexHeight" | float | 1 | - |
| 144 | "sMaterialParams" | vector | 1 | 2 (Material) |
| 145 | "sMaterialSpecularParams0" | vector | 1 | 2 (Material) |
| 146 | "sMaterialSpecularParams1" | vector | 1 | 2 (Material) |
| 147 | "sMaterialReflectivity" | vector | 1 | 2 (Material) |
| 148 | "sMaterialBumpDepth" | vector | 1 | 2 (Material) |
| 149 | "sMaterialDiffuseColor" | vector | 1 | 2 (Material) |
| 150 | "sMaterialShadowIntensity" | float | 1 | 2 (Material) |
| 151 | "sMaterialSilhouetteColor" | vector | 1 | 2 (Material) |
| 152 | "sMaterialSilhouetteSize" | float | 1 | 2 (Material) |
| 153 | "sFogColor" | vector | 1 | 2 (Material) |
| 154 | "sFogParameters" | vector | 1 | 2 (Material) |
| 155 | "sSubsurfaceScatteringParameters" | vector | 1 | 2 (Material) |
| 156 | "sColorPlaneColor" | vector | 1 | 2 (Material) |
| 157 | "sDepthOfFieldFar" | float | 1 | 7 (ScreenSpace) |
| 158 | "sDepthOfFieldNear" | float | 1 | 7 (ScreenSpace) |
| 159 | "sDepthOfFieldFarRamp" | float | 1 | 7 (ScreenSpace) |
| 160 | "sDepthOfFieldNearRamp" | float | 1 | 7 (ScreenSpace) |
| 161 | "sGlowIntensity" | float | 1 | 2 (Material) |
| 162 | "s2DShadowNear" | float | 1 | 0 (Matrices) |
| 163 | "s2DShadowFar" | float | 1 | 0 (Matrices) |
| 164 | "sFXColorPlaneColor" | vector | 1 | 7 (ScreenSpace) |
| 165 | "levelsWhite" | float | 1 | 7 (ScreenSpace) |
| 166 | "levelsBlack" | float | 1 | 7 (ScreenSpace) |
| 167 | "levelsIntensity" | float | 1 | 7 (ScreenSpace) |
| 168 | "levelsSatR" | float | 1 | 7 (ScreenSpace) |
| 169 | "levelsSatG" | float | 1 | 7 (ScreenSpace) |
| 170 | "levelsSatB" | float | 1 | 7 (ScreenSpace) |
| 171 | "levelsSatRGB" | float | 1 | 7 (ScreenSpace) |
| 172 | "sDimSelectionIntensity" | float | 1 | 7 (ScreenSpace) |
| 173 | "sDeltaU" | float | 1 | 7 (ScreenSpace) |
| 174 | "sDeltaV" | float | 1 | 7 (ScreenSpace) |
| 175 | "sBackgroundStrenght" | float | 1 | 7 (ScreenSpace) |
| 176 | "sContourStrenght" | float | 1 | 7 (ScreenSpace) |
| 177 | "sCartoonNearZ" | float | 1 | 7 (ScreenSpace) |
| 178 | "sCartoonFarZ" | float | 1 | 7 (ScreenSpace) |
| 179 | "sOutlineDistFader" | float | 1 | 7 (ScreenSpace) |
| 180 | "sOutlineDistFaderColors" | float | 1 | 7 (ScreenSpace) |
| 181 | "sOutlineAlpha" | float | 1 | 7 (ScreenSpace) |
| 182 | "sSkinningMatrices" | matrix | 18 | 1 (Skinning) |
| 183 | "sAlphaTestRef" | float | 1 | - |
| 184 | "sAlphaTestDirection" | float | 1 | - |
| 185 | "sEnvLightPivotPoint" | vector | 1 | 2 (Material) |
| 186 | "sEnvLightUseSphericalNormals" | float | 1 | 2 (Material) |
| 187 | "sRadialBlurIntensity" | float | 1 | 7 (ScreenSpace) |
| 188 | "sRadialBlurInRadius" | float | 1 | 7 (ScreenSpace) |
| 189 | "sRadialBlurOutRadius" | float | 1 | 7 (ScreenSpace) |
| 190 | "sRadialBlurTint" | vector | 1 | 7 (ScreenSpace) |
| 191 | "sRadialBlurTintIntensity" | float | 1 | 7 (ScreenSpace) |
| 192 | "sRadialBlurScale" | float | 1 | 7 (ScreenSpace) |
| 193 | "sMotionBlurScale" | float | 1 | 7 (ScreenSpace) |
| 194 | "sMotionBlurIntensity" | float | 1 | 7 (ScreenSpace) |
)";

// The ids of each parameter kind, as ranges.
inline const char* const kKindIds[8] = {
    "38-47, 73-74, 78-80, 162-163",
    "182",
    "19, 37, 144-156, 161, 185-186",
    "72, 75-77, 89-100, 102, 104-107, 126, 141",
    "0-5, 10-18, 20",
    "21-36, 48-63, 118-125",
    "6-9, 64-71, 81-88, 134-138",
    "101, 103, 108-117, 127-133, 139-140, 157-160, 164-181, 187-194",
};

// One parsed row of kEffectTypes. EffectTypes() fills it by position from a braced list, so the
// members must stay in the order of the table's columns. Swapping mFeatures and mVariance here
// would still compile and would quietly exchange the two masks.
struct TypeRow {
    // The text lists ids 0 to 64 without gaps, so in the vector from EffectTypes() the index of a
    // row equals its id. The parser does not check this; it holds only as long as the text keeps
    // that order.
    int32_t mId = 0;
    // Not derivable from the file name: id 10 is "FXScreenSpaceUV" while its file is
    // "FX_ScreenSpaceUV.fx".
    std::string mName;
    // The table is a raw string literal, so the backslash in names such as
    // "ScreenSpaceFX\FullScreenGlow.fx" is one real character and not the start of an escape.
    std::string mFileName;
    // Read as hexadecimal, so 0x7F becomes 127, which is bits 0 to 6; a plain 0 in the table means
    // no bits.
    uint32_t mFeatures = 0;
    // Also read as hexadecimal. For id 0 the text 0x78007 gives bits 0 to 2 and bits 15 to 18.
    uint32_t mVariance = 0;
    // Read as decimal, unlike the two masks before it. The table uses only the values 0 and 3.
    int32_t mMaxTechnique = 0;
};

// One parsed row of kParameters. Parameters() fills it by position as well, so a member added or
// moved here needs the same change in the braced list there.
struct ParameterRow {
    // Ids run from 0 to 194 in text order, so the index in the vector from Parameters() equals the
    // id.
    int32_t mId = 0;
    // Not a unique key: ids 62 and 63 both carry "sLightDirShadow6ViewMatrix", so rows have to be
    // told apart by mId. The name of id 46 ends in a blank, which SplitRow() keeps, so a
    // comparison must include it.
    std::string mName;
    int32_t mType = 0; // 1 float, 2 vector, 3 matrix, 4 texture
    // Number of elements, 1 for a parameter that is not an array. Only id 20 with 9 and id 182
    // with 18 differ from that.
    int32_t mCount = 0;
    // Index into kKindIds, or -1 for a row whose kind column is "-". That is the case for ids 142,
    // 143, 183 and 184, which accordingly appear in none of the kKindIds lists.
    int32_t mKind = -1;
};

// The fields of one "| a | b | ... |" line, with blanks around each field
// removed; a quoted field keeps what is inside its quotes as it is.
inline std::vector<std::string> SplitRow(const std::string& line)
{
    // Bars are looked for before quotes are, so a bar inside a quoted name would cut that name in
    // two. The tables must therefore not use that character within a field.
    std::vector<std::string> fields;
    size_t start = line.find('|');
    // Each pass handles the text between two neighbouring bars. A line without a bar skips the
    // loop and gives an empty vector.
    while (start != std::string::npos) {
        const size_t end = line.find('|', start + 1);
        // The bar that closes the last field has no successor, so the loop ends here, and whatever
        // follows that bar is dropped. A last field without a closing bar would be lost in the
        // same way.
        if (end == std::string::npos)
            break;
        // Takes the text strictly between the bars. In a line starting "| 3 |" the bars are at 0
        // and 4, so this is substr(1, 3), the digit with a blank on each side.
        std::string field = line.substr(start + 1, end - start - 1);
        const size_t firstQuote = field.find('"');
        // A quote anywhere in the field selects the quoted form, in which blanks are data; every
        // other field is trimmed.
        if (firstQuote != std::string::npos) {
            // Cuts from after the first quote to before the last one, which also drops the blanks
            // outside the quotes. With the quotes at 1 and 6, as around the name Text, this is
            // substr(2, 4).
            field = field.substr(firstQuote + 1, field.rfind('"') - firstQuote - 1);
        } else {
            // If the field is all blanks, find_first_not_of returns npos and erase(0, npos)
            // empties it, so the field still counts and the columns after it keep their positions.
            field.erase(0, field.find_first_not_of(' '));
            // For a field emptied above, find_last_not_of returns npos, and adding 1 wraps it to
            // 0, so this becomes erase(0) on an empty string, which is valid. For "3 " the last
            // non-blank is at 0, and erase(1) removes the trailing blank.
            field.erase(field.find_last_not_of(' ') + 1);
        }
        fields.push_back(field);
        // The closing bar of this field is also the opening bar of the next one, so the search
        // must continue from it and not from the character after it.
        start = end;
    }
    return fields;
}

// Splits a whole table into rows of string fields, in text order. It does not check how many
// fields a row has; EffectTypes() and Parameters() index the fields directly, so each line needs
// at least 6 and 5 of them respectively.
inline std::vector<std::vector<std::string>> Rows(const char* text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    // Both raw strings begin with a line break right after the opening parenthesis, so the first
    // line read is empty and has to be skipped. Only a truly empty line is skipped: one holding
    // just blanks would become a row with no fields, which the callers cannot index.
    while (std::getline(in, line))
        if (!line.empty())
            rows.push_back(SplitRow(line));
    return rows;
}

// Parses kEffectTypes afresh on each call and returns the rows by value, so a caller that needs
// them in a loop should keep the result. A number column that does not start with a number makes
// std::stoi or std::stoul throw, so a damaged row does not turn into a zero.
inline std::vector<TypeRow> EffectTypes()
{
    std::vector<TypeRow> rows;
    // Base 16 accepts the masks with or without the 0x prefix, but it also means that an
    // unprefixed 10 would be read as 16. The casts are needed because std::stoul returns unsigned
    // long, and narrowing that to uint32_t inside braces is an error where long has 64 bits.
    for (const auto& f : Rows(kEffectTypes))
        rows.push_back({std::stoi(f[0]), f[1], f[2], static_cast<uint32_t>(std::stoul(f[3], nullptr, 16)),
                        static_cast<uint32_t>(std::stoul(f[4], nullptr, 16)), std::stoi(f[5])});
    return rows;
}

// Parses kParameters afresh on each call, in the same manner as EffectTypes(), but turns the type
// word into a number and the kind column into an index or -1.
inline std::vector<ParameterRow> Parameters()
{
    // The order of the words defines the codes in mType, which are the position plus 1. Reordering
    // them would change the type of each row affected without any error.
    const char* const typeWords[] = {"float", "vector", "matrix", "texture"};
    std::vector<ParameterRow> rows;
    for (const auto& f : Rows(kParameters)) {
        // The kind column holds a number followed by a label, as in "4 (Lights)". std::stoi stops
        // at the first character that is not a digit, so this gives 4 and the label is ignored.
        // The "-" has to be tested first, because std::stoi would throw on it. The type is set to
        // 0 here and filled in by the loop below.
        ParameterRow row{std::stoi(f[0]), f[1], 0, std::stoi(f[3]), f[4] == "-" ? -1 : std::stoi(f[4])};
        // The comparison is exact and case-sensitive. "matrix" matches at t = 2 and gives 3; a
        // word that matches nothing leaves mType at 0, which is how an unknown type shows up in
        // the result.
        for (int32_t t = 0; t < 4; ++t)
            if (f[2] == typeWords[t])
                row.mType = t + 1;
        rows.push_back(row);
    }
    return rows;
}

// The ids listed in one of kKindIds.
inline std::vector<int32_t> KindIds(int32_t kind)
{
    // The kind must be 0 to 7, since it indexes kKindIds without a check; the -1 of a parameter
    // without a kind must not be passed in. These lists repeat the kind column of kParameters, so
    // both have to be changed together. They agree now: the eight lists hold 191 ids, which with
    // the 4 parameters that have no kind makes the 195 rows.
    std::vector<int32_t> ids;
    std::istringstream in(kKindIds[kind]);
    std::string part;
    // Splitting at the comma leaves a leading blank on each part after the first, as in " 73-74".
    // No trimming is needed, because std::stoi skips leading white space.
    while (std::getline(in, part, ',')) {
        // The first dash is taken as the range sign, which works because ids are never negative in
        // these lists.
        const size_t dash = part.find('-');
        // Without a dash the position is npos and substr(0, npos) is the whole part, so a single
        // id such as "182" needs no case of its own here.
        const int32_t first = std::stoi(part.substr(0, dash));
        // A single id becomes a range of one, so "182" yields first and last both 182, while
        // "38-47" yields 38 and 47.
        const int32_t last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
        // Both ends belong to the range, so "38-47" adds ten ids. The result follows the order of
        // the text, which is ascending in each list, and a range written backwards would add
        // nothing.
        for (int32_t id = first; id <= last; ++id)
            ids.push_back(id);
    }
    return ids;
}

} // namespace effect_table_text
