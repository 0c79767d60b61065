// D3DMesh: the mesh resource (".d3dmesh") with its triangle sets, textures by
// role, bone and skinning records, vertex-animation tables, its index buffer
// and up to thirteen vertex buffers. Loading reads the buffers, predicts what
// the compressed normal and tangent streams are coded against, chooses every
// triangle set's effects and groups the sets by diffuse texture.
//
// Main thread only.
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
#include "meta/EnumBase.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"
#include "render/Octree_Triangles.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4Texture.h"
#include "render/Z4VertexBuffer.h"
#include "render/Z4VertexSample.h"
#include "scene/ShaderParams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MetaStream;

// The blend mode of a mesh texture's "Alpha Mode" key, by display name; the
// values are those of RenderDevice::BlendMode.
struct BlendMode : EnumBase {
    int32_t mVal = 0;
};

class D3DMesh {
public:
    // Bits of mFlags that announce a buffer section after the members.
    static constexpr uint32_t kBufferSectionFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 |
                                                    0x200 | 0x400 | 0x800 | 0x200000 | 0x400000;

    // Pass slots of a triangle set's effects.
    static constexpr int kPassSlotCount = 27;

    // The vertex buffers, in the order of the fields they stand for.
    enum BufferIndex : int {
        eBufferPosition,
        eBufferNormal,
        eBufferSmoothNormal,
        eBufferBlendWeight,
        eBufferBlendIndex,
        eBufferTexCoord0,
        eBufferTexCoord1,
        eBufferTexCoord2,
        eBufferTexCoord3,
        eBufferTangent,
        eBufferVertexAlpha,
        eBufferGeneral0,
        eBufferGeneral1,
        kBufferCount,
    };

    // mFlags bits beside the section bits: rigid parts, each set bound to
    // one bone.
    static constexpr uint32_t kFlagUnskinnedParts = 0x20000;
    static constexpr uint32_t kFlagIndexSection = 0x1;

    // A triangle set's octree, owned: a copy gets a copy.
    class OctreeHolder {
    public:
        OctreeHolder() = default;
        OctreeHolder(const OctreeHolder& other)
            : mpTree(other.mpTree ? std::make_unique<Octree_Triangles>(*other.mpTree) : nullptr)
        {
        }
        OctreeHolder& operator=(const OctreeHolder& other)
        {
            if (this != &other)
                mpTree = other.mpTree ? std::make_unique<Octree_Triangles>(*other.mpTree) : nullptr;
            return *this;
        }
        Octree_Triangles* Get() const { return mpTree.get(); }
        Octree_Triangles& Create()
        {
            mpTree = std::make_unique<Octree_Triangles>();
            return *mpTree;
        }
        void Reset() { mpTree.reset(); }

    private:
        std::unique_ptr<Octree_Triangles> mpTree;
    };

    // One material and index range of the mesh; the effect system asks it for
    // its material values.
    class TriangleSet : public ShaderParams {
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
        // Roles of GetTextureByRole.
        enum TextureRole : int32_t {
            eRoleDiffuse = 0,
            eRoleLightMap = 1,
            eRoleBump = 2,
            eRoleEnv = 3,
            eRoleDetail = 4,
            eRoleSpecularColor = 5,
        };

        TriangleSet() = default;
        TriangleSet(const TriangleSet&) = default;
        TriangleSet& operator=(const TriangleSet&) = default;
        ~TriangleSet() override = default;

        float GetBumpHeight() const override { return mfBumpHeight; }
        Z4Texture* GetBumpMap() const override { return TextureOf(mhBumpMap); }
        Z4Texture* GetLightMap() const override { return TextureOf(mhLightMap); }
        Z4Texture* GetOutlineDiscontinuityMap() const override { return TextureOf(mhOutlineDiscontinuityMap); }
        float GetEccentricity() const override { return mfEccentricity; }
        Color GetSpecularColor() const override { return mSpecularColor; }
        Color GetAmbientColor() const override { return mAmbientColor; }
        bool IsSelfIlluminated() const override { return mbSelfIlluminated; }
        bool HasLightMap() const override { return GetLightMap() != nullptr; }
        int GetAlphaMode() const override { return mAlphaMode; }
        Z4Texture* GetEnvMap() const override { return TextureOf(mhEnvMap); }
        Z4Texture* GetSpecularColorMap() const override { return TextureOf(mhSpecularColorMap); }
        Z4Texture* GetAmbientMap() const override { return TextureOf(mhAmbientMap); }
        Z4Texture* GetDiffuseMap() const override { return TextureOf(mhDiffuseMap); }
        float GetReflectivity() const override { return mfReflectivity; }
        const Matrix4* GetProjectionMatrix() const override { return &RenderDevice::mProjectionMatrix; }
        const Matrix4* GetViewMatrix() const override { return &RenderDevice::mViewMatrix; }
        const Matrix4* GetWorldMatrix() const override { return &RenderDevice::mWorldMatrix; }
        bool UsesToonSphericalNormals() const override { return mToonSphericalNormals; }
        String GetToonSphericalNormalBoneName() const override { return mToonSphericalNormalBoneName; }
        Vector3 GetToonSphericalNormalCenter() const override { return mToonSphericalNormalCenter; }
        Vector3 GetBoundingSphereCenter() const override { return mBoundingSphere.mCenter; }
        float GetBoundingSphereRadius() const override { return mBoundingSphere.mRadius; }
        const Symbol& GetLightingGroup() const override { return mLightingGroup; }
        float GetReceiveShadowIntensity() const override { return mReceiveShadowIntensity; }
        bool GetReceiveShadows() const override { return mReceiveShadows; }
        Z4Texture* GetToonLightQuantizedMap() const override { return TextureOf(mhToonLightQuantized); }
        Color GetToonOutlineColor() const override { return mToonOutlineColor; }
        Color GetToonMaterialColor() const override { return mToonMaterialColor; }
        float GetToonOutlineHalfSize() const override { return mToonOutlineSize * 0.5f; }
        Vector2 GetToonOffset() const override { return mToonOffset; }
        float GetToonMaxZConstOutlineSize() const override { return mToonMaxZConstOutlineSize; }
        float GetToonMinZConstOutlineSize() const override { return mToonMinZConstOutlineSize; }
        bool IsToonRendering() const override { return mbToonRendering; }
        float GetSubsurfaceScatteringRadius() const override { return mSubsurfaceScateringRadius; }
        Z4Texture* GetSubsurfaceScatteringMap() const override { return TextureOf(mhSubsurfaceScateringMap); }
        bool NeedSWSkinning() const override { return mNeedSWSkinning; }
        bool NeedComputeOutline() const override { return mNeedComputeOutline; }
        bool NeedRenderOutline() const override { return mNeedRenderOutline; }
        float GetGlowIntensity() const override { return mGlowIntensity; }
        bool IsBumpAsNormalMap() const override { return mbBumpAsNormalMap; }
        float GetSpecularOnAlpha() const override { return mSpecularOnAlpha; }

        // The compiled variant of a pass slot's effect for a feature mask,
        // stamping the effect as used this frame; null for an empty slot or an
        // effect that cannot be loaded.
        Z4Effect* GetEffectVariant(int slot, uint32_t features);
        // Stamps the set's further textures as used this frame, loading none.
        void TouchTextures();
        bool HasSpecular() const;
        Handle<Z4Texture> GetTextureByRole(int32_t role) const;
        Octree_Triangles* GetOctree() const { return mpOctree.Get(); }

        Handle<Z4EffectBinary> mEffects[kPassSlotCount];
        uint32_t mEffectFeatures = 0;
        Vector3 mToonSphericalNormalCenter;
        OctreeHolder mpOctree;

    private:
        static Z4Texture* TextureOf(const Handle<Z4Texture>& handle);

    public:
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

    // The part of the mesh that shares one diffuse texture, with a run-time
    // property set of per-texture settings registered under its name.
    struct TriangleSetBatch {
        TriangleSetBatch() = default;
        TriangleSetBatch(const TriangleSetBatch&) = delete;
        TriangleSetBatch& operator=(const TriangleSetBatch&) = delete;
        ~TriangleSetBatch();

        // mTextureSymbol, " - " and the key name.
        Symbol MakeKey(const char* keyName) const;

        PropertySet& GetProperties() const { return *mpProperties; }

        Symbol mTextureSymbol;
        DCArray<int> mTriangleSetIndices;
        // The object cache owns the set once it is registered; without a
        // cache the batch does.
        PropertySet* mpProperties = nullptr;
        std::unique_ptr<PropertySet> mpOwnedProperties;
        Handle<PropertySet> mhProperties;
    };

    // The keys of a batch's property set, in their order.
    static const char* const kBatchKeyNames[17];

    D3DMesh();
    // The copy gets copies of the buffers and octrees, and no batches.
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;
    virtual ~D3DMesh();

    // mNumVerts of general buffer 0, else of the position buffer, else 0.
    int32_t GetVertexCount() const;
    bool HasComponent(int32_t slot) const;
    Z4VertexBuffer* GetComponentBuffer(int32_t slot) const;
    Z4VertexBuffer* GetBuffer(BufferIndex index) const { return mpVertexBuffers[index].get(); }
    Z4IndexBuffer* GetIndexBuffer() const { return mpIndexBuffer.get(); }
    // Takes the buffer over; null removes the one there was.
    void SetBuffer(BufferIndex index, Z4VertexBuffer* buffer) { mpVertexBuffers[index].reset(buffer); }
    void SetIndexBuffer(Z4IndexBuffer* buffer) { mpIndexBuffer.reset(buffer); }
    const Sphere& GetBoundingSphere() const { return mBoundingSphere; }
    Z4VertexBuffer* GetTexCoordBuffer(int set) const
    {
        return GetBuffer(set == 1 ? eBufferTexCoord1 : eBufferTexCoord0);
    }
    VertexAnimation* FindVertexAnimation(const Symbol& name);

    // The whole stored form (members, index and vertex sections) and the
    // work after reading.
    MetaOpResult Serialize(MetaStream& stream, MetaClassDescription* type, MetaMemberDescription* member);
    // The memory use for the object cache's record.
    void ReportSizes(HandleObjectInfo* record) const;
    // Chooses every set's effects again when the effect level changed.
    void RefreshEffects();
    // Chooses the set's effects for its pass slots.
    void SelectEffects(TriangleSet& set);
    // Resolves every palette entry to a skeleton joint, once per mesh;
    // jointIndex answers -1 for a name the skeleton lacks.
    void BindToSkeleton(const std::function<int32_t(const Symbol&)>& jointIndex);
    bool IsSkeletonBound() const { return mbSkeletonBound; }

    // The first mAnimatedVertexCount vertices (three floats each) as the
    // rest sample of vertex animation.
    void StorePositionBaseSample(const float* data, int32_t available);
    void StoreNormalBaseSample(const float* data, int32_t available);

    // Two spherical angles per vertex of count: the geometric normals of the
    // sets' triangles, and the tangents from positions, normals and
    // texture coordinates; what the compressed streams are coded against.
    void ComputeNormalPrediction(const float* positions, int32_t positionCount, const uint32_t* indices,
                                 int32_t indexCount, int32_t count, float* out) const;
    void ComputeTangentPrediction(const float* positions, int32_t positionCount, const float* normals,
                                  int32_t normalCount, const float* texCoords, int32_t texCoordCount,
                                  const uint32_t* indices, int32_t indexCount, int32_t count, float* out) const;
    // A new smooth-normal buffer from the positions of the sets' triangles.
    void ComputeSmoothNormals(const float* positions, int32_t positionCount, const uint32_t* indices,
                              int32_t indexCount);
    void CreateVertexAlphaBuffer();
    float GetAverageVertexAlpha();
    void PaintVertexAlpha(const Vector3& centre, float radius, float amount);
    float GetVertexAlpha(int32_t vertex);

    // Told once when the mesh is destroyed: the render objects drop their
    // vertex arrays, which point into its buffers. One callback per owner.
    void AddDestroyCallback(const void* owner, std::function<void()> callback);
    void RemoveDestroyCallbacks(const void* owner);
    int32_t GetDestroyCallbackCount() const { return int32_t(mDestroyCallbacks.size()); }
    // Each mesh object made has an id of its own (a copy keeps its source's):
    // a render object learns that its mesh was loaded again.
    int32_t GetRenderId() const { return mRenderId; }

    float GetPositionRangeMin() const { return mPositionRangeMin; }
    float GetPositionRangeMax() const { return mPositionRangeMax; }
    int32_t GetEffectLevel() const { return mEffectLevel; }
    const std::vector<std::unique_ptr<TriangleSetBatch>>& GetBatches() const { return mTriangleSetBatches; }
    // Batch index; null outside the batches.
    TriangleSetBatch* GetTriangleSetBatch(int32_t index) const
    {
        return index >= 0 && size_t(index) < mTriangleSetBatches.size() ? mTriangleSetBatches[size_t(index)].get()
                                                                        : nullptr;
    }

    Z4PositionSample mPositionBaseSample;
    Z4NormalSample mNormalBaseSample;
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
    int32_t mTriangleStripState = 1;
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
    Vector2 mDiffuseScale{1.0f, 1.0f};
    Vector2 mLightMapScale{1.0f, 1.0f};
    DCArray<AnimatedVertexEntry> mToolAnimatedVertexEntries;
    Map<Symbol, AnimatedVertexGroupEntry> mToolAnimatedVertexGroupEntries;
    // When set, all textures of a mesh render object share one lighting
    // group. Not stored.
    bool mbSimpleLighting = false;

private:
    struct SectionState;

    bool SerializeSections(MetaStream& stream);
    bool ReadBufferSection(MetaStream& stream, BufferIndex index, SectionState& state);
    bool WriteBufferSection(MetaStream& stream, BufferIndex index);
    bool CheckRanges(MetaStream& stream) const;
    void DeclareComponents();
    void BuildBatches();
    void StoreBaseSample(Z4VertexSampleDataBase* data, const float* values, int32_t available);

    float mPositionRangeMin = -0.5f;
    float mPositionRangeMax = 0.5f;
    int32_t mEffectLevel = 4;
    std::unique_ptr<Z4IndexBuffer> mpIndexBuffer;
    std::unique_ptr<Z4VertexBuffer> mpVertexBuffers[kBufferCount];
    bool mbSkeletonBound = false;
    std::vector<std::unique_ptr<TriangleSetBatch>> mTriangleSetBatches;
    std::vector<std::pair<const void*, std::function<void()>>> mDestroyCallbacks;
    int32_t mRenderId = 0;
};
