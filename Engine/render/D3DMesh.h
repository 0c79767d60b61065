// D3DMesh: the mesh resource (".d3dmesh") with its triangle sets, textures by
// role, bone and skinning records and vertex-animation tables. Here so far:
// the stored fields; vertex and index data, drawing and skeleton binding come
// with the renderer.
#pragma once

#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/SArray.h"
#include "core/Sphere.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "render/RenderDevice.h"
#include "render/Z4Texture.h"

#include <cstdint>

class D3DMesh {
public:
    // Bits of mFlags that announce a buffer section after the members.
    static constexpr uint32_t kBufferSectionFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 |
                                                    0x200 | 0x400 | 0x800 | 0x200000 | 0x400000;

    // One material and index range of the mesh.
    class TriangleSet {
    public:
        enum ToonShades : int32_t {
            kNumToonShades7 = 0,
            kNumToonShades6 = 1,
            kNumToonShades5 = 2,
            kNumToonShades4 = 3,
            kNumToonShades3 = 4,
            kNumToonShades2 = 5,
            kNumToonShadesUseTexture = 6,
        };
        enum UVGenMode : int32_t {
            eUVGENDefault = 0,
            eUVGENPositionCameraSpace = 1,
        };

        TriangleSet() = default;
        TriangleSet(const TriangleSet&) = default;
        TriangleSet& operator=(const TriangleSet&) = default;
        virtual ~TriangleSet() = default;

        Symbol mVertexShaderName;
        Symbol mPixelShaderName;
        int32_t mBonePaletteIndex = -1;
        int32_t mBoneMatrixIndex = -1;
        int32_t mGeometryFormat = 0;
        int32_t mMinVertIndex = 0;
        int32_t mMaxVertIndex = 0;
        int32_t mStartIndex = 0;
        int32_t mNumPrimitives = 0;
        Symbol mLightingGroup{"default"};
        BoundingBox mBoundingBox;
        Sphere mBoundingSphere;
        int32_t mDiffuseTextureIndex = -1;
        int32_t mLightMapTextureIndex = -1;
        Handle<Z4Texture> mhDiffuseMap;
        Handle<Z4Texture> mhSpecularColorMap;
        Handle<Z4Texture> mhDetailMap;
        Handle<Z4Texture> mhLightMap;
        Handle<Z4Texture> mhBumpMap;
        Handle<Z4Texture> mhAmbientMap;
        Handle<Z4Texture> mhOutlineDiscontinuityMap;
        Handle<Z4Texture> mhToonLightQuantized;
        bool mbHasPixelShader_RemoveMe = false;
        DCArray<unsigned short> mTriStrips;
        int32_t mNumTotalIndices = 0;
        bool mbDoubleSided = false;
        bool mbBumpEffectsSpecular = true;
        float mfBumpHeight = 1.0f;
        bool mbBumpAsNormalMap = false;
        Handle<Z4Texture> mhEnvMap;
        float mfEccentricity = 0.0f;
        Color mSpecularColor{0.0f, 0.0f, 0.0f, 1.0f};
        Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
        bool mbSelfIlluminated = false;
        Color mToonMaterialColor{0.0f, 0.0f, 0.0f, 1.0f};
        Color mToonOutlineColor{1.0f, 0.0f, 0.0f, 1.0f};
        float mToonOutlineSize = 3.0f;
        Vector2 mToonOffset;
        bool mToonEnvLighting = false;
        bool mToonNoNormalDeform = false;
        bool mNeedSWSkinning = false;
        bool mNeedComputeOutline = false;
        bool mNeedRenderOutline = false;
        float mToonMaxZConstOutlineSize = 5.0f;
        float mToonMinZConstOutlineSize = 2.0f;
        float mGlowIntensity = 0.0f;
        float mReceiveShadowIntensity = -1.0f;
        bool mReceiveShadows = true;
        bool mCastShadows = true;
        int32_t mAlphaMode = RenderDevice::kBlendAlphaTest;
        float mfReflectivity = 0.0f;
        int32_t mToonNumShades = kNumToonShades4;
        bool mbToonRendering = false;
        bool mbVertexAnimation = false;
        int32_t mUVGenMode = eUVGENDefault;
        float mUVScreenSpaceScaling = 0.5f;
        bool mUVScreenSpaceZoom = true;
        bool mbHasOctree = false;
        float mSpecularOnAlpha = 0.0f;
        bool mToonSphericalNormals = false;
        String mToonSphericalNormalBoneName;
        bool mbVertexAlpha = false;
        bool mbCameraFacing = false;
        int32_t mCameraFacingType = 0;
        Transform mLocalTransform;
        float mSubsurfaceScateringRadius = 0.0f;
        Handle<Z4Texture> mhSubsurfaceScateringMap;
        bool mOverride3DAlpha = false;
    };

    // One entry of the per-role texture arrays.
    struct Texture {
        Handle<Z4Texture> mName;
        BoundingBox mBoundingBox;
        Sphere mBoundingSphere;
        float mMaxObjAreaPerUVArea = -1.0f;
        bool mbHasLightmap = false;
        bool mbHasNonLightmap = false;
    };

    struct BoneEntry {
        Symbol mBoneName;
        // Filled when the mesh binds to a skeleton; never stored.
        uint32_t mSkeletonIndex = 0;
        uint32_t mTextureIndex = 0;
    };

    struct PaletteEntry {
        Symbol mBoneName;
        // Filled when the mesh binds to a skeleton; never stored.
        int32_t mSkeletonIndex = -1;
    };

    struct SkinningEntry {
        uint32_t mNumVerts = 0;
        uint32_t mBoneCount = 0;
        uint32_t mTextureIndex = 0;
        SArray<unsigned short, 3> mBoneIndex;
    };

    struct VertexAnimation {
        Symbol mName;
        Map<Symbol, float> mResourceGroupMembership;
        int32_t mStartIndex = 0;
        int32_t mNumVertices = 0;
    };

    struct AnimatedVertexEntry {
        Symbol mGroupName;
        Symbol mSubGroupName;
        DArray<int> mBufferIndices;
        Map<Symbol, float> mResourceGroupMembership;
        int32_t mBufferOffset = -1;
    };

    struct AnimatedVertexSubGroupEntry {
        Symbol mName;
        Map<Symbol, float> mResourceGroupMembership;
        DArray<int> mVertexIndices;
        int32_t mVertexOffset = -1;
        int32_t mNumVertices = -1;
    };

    struct AnimatedVertexGroupEntry {
        Symbol mName;
        Map<Symbol, AnimatedVertexSubGroupEntry> mSubEntries;
        int32_t mVertexOffset = -1;
    };

    D3DMesh() = default;
    D3DMesh(const D3DMesh&) = default;
    D3DMesh& operator=(const D3DMesh&) = default;
    virtual ~D3DMesh() = default;

    String mName;
    int32_t mVersion = 0;
    bool mbDeformable = false;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    DCArray<TriangleSet> mTriangleSets;
    DCArray<VertexAnimation> mVertexAnimations;
    DCArray<DCArray<PaletteEntry>> mBonePalettes;
    DCArray<SkinningEntry> mSkinningData;
    DCArray<BoneEntry> mBoneData;
    bool mbLightmaps = false;
    bool mbLowQualityRender = false;
    bool mbVertexAlphaSupport = false;
    bool mbMeshHasVertexAlpha = false;
    int32_t mTriangleStripState = 0;
    bool mbMeshHasSmoothNormalsSupport = false;
    int32_t mAnimatedVertexCount = 0;
    Flags mFlags;
    DCArray<Texture> mDiffuseTextures;
    DCArray<Texture> mDetailTextures;
    DCArray<Texture> mLightmapTextures;
    DCArray<Texture> mBumpmapTextures;
    DCArray<Texture> mEnvironmentTextures;
    DCArray<Texture> mSpecularTextures;
    bool mbToonRendering = false;
    bool mbToonLighting = false;
    float mToonOutlineSize = 0.0f;
    float mToonMaxZConstOutlineSize = 0.0f;
    float mToonMinZConstOutlineSize = 0.0f;
    Vector2 mDiffuseScale;
    Vector2 mLightMapScale;
    DCArray<AnimatedVertexEntry> mToolAnimatedVertexEntries;
    Map<Symbol, AnimatedVertexGroupEntry> mToolAnimatedVertexGroupEntries;
};
