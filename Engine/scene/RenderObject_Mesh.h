// RenderObject_Mesh: the renderable module. An agent whose property set
// derives from "module_renderable.prop" gets one, attached to its node: it
// shows the agent's "D3D Mesh" with per-agent texture instances (17 keys per
// diffuse texture), light-group instances, vertex streams of its own and the
// render settings of the module keys, and turns every triangle set into
// render items on the scene's item lists, one per pass it takes part in.
//
// Key callbacks only store values and mark state; meshes, arrays and
// overrides are rebuilt at the next update or draw. Main thread only.
#pragma once

#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/GPool.h"
#include "core/Map.h"
#include "core/Matrix4.h"
#include "core/PoolBlocks.h"
#include "core/Sphere.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "core/VectorContainer.h"
#include "meta/Handle.h"
#include "render/D3DMesh.h"
#include "render/LightGroup.h"
#include "render/RenderEnumTypes.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4Texture.h"
#include "scene/ShaderParams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PlaybackController;
class SkeletonInstance;
class Camera;
class MoviePlayer;
class PropertySet;
class Scene;
class Z4VertexArray;
class Z4VertexBuffer;
class Z4EffectMaterialInterface;
class Z4CullingModeInterface;

class RenderObject_Mesh : public RenderObjectInterface, public ShaderParams {
    DECLARE_POOLED_CLASS(RenderObject_Mesh)

public:
    // The module set's file and its 38 keys.
    static const char* const kModuleFileName;
    static constexpr int kModuleKeyCount = 38;
    // The keys bound to the object, in binding order.
    static constexpr int kBoundKeyCount = 35;

    // Per-agent state of one texture of the mesh.
    class TextureInstance : public PoolBlocks<TextureInstance> {
    public:
        // Animated value kinds 17 to 31 drive one mixer slot each; the slots
        // follow the fields' order, the texture swap and visibility last.
        enum { kFirstAnimatedKind = 17, kLastAnimatedKind = 31, kMixerCount = 15 };
        enum { kTextureSlot = 13, kVisibilitySlot = 14 };

        TextureInstance() = default;
        // Every field but what has one owner: the copy holds no mixers and
        // no movie player (the player knows only the instance it found).
        TextureInstance(const TextureInstance& other);
        TextureInstance& operator=(const TextureInstance&) = delete;
        ~TextureInstance();

        // The slot of an animated value kind, -1 for a kind without one.
        static int MixerSlot(int kind);
        // The float field a slot drives; null for the last two slots.
        float* FloatField(int slot);

        // The "Texture" key: a texture that loads is shown, else the mesh's own.
        void SetTexture(const Handle<Z4Texture>& texture);
        // The "Alpha Mode" key: the blend mode of every set that uses it.
        void SetAlphaMode(int32_t mode);

        String mName;
        Symbol mNameSymbol;
        Symbol mLightingGroup{"default"};
        int32_t mLightGroupIndex = -1;
        bool mbHidden = false;
        bool mbTextureFromKey = false;
        Vector3 mObjectScaleFactor{1.0f, 1.0f, 1.0f};
        float mMoveU = 0.0f;
        float mMoveV = 0.0f;
        float mScaleU = 1.0f;
        float mScaleV = 1.0f;
        float mScaleOriginU = 0.0f;
        float mScaleOriginV = 0.0f;
        float mShearU = 0.0f;
        float mShearV = 0.0f;
        float mShearOriginU = 0.0f;
        float mShearOriginV = 0.0f;
        float mRotate = 0.0f;
        float mRotateOriginU = 0.0f;
        float mRotateOriginV = 0.0f;
        float mAlpha = 1.0f;
        float mGlowIntensity = -1.0f;
        Sphere mBoundingSphere;
        RenderObject_Mesh* mpOwner = nullptr;
        int32_t mTextureIndex = -1;
        Handle<Z4Texture> mhTexture;
        MoviePlayer* mpMoviePlayer = nullptr;
        // Owned; made when the first value of their kind arrives.
        std::array<AnimationMixerBase*, kMixerCount> mMixers{};
    };

    // The mixers of one vertex animation of the mesh (owned, either may be
    // absent).
    struct VertexAnimationInstance {
        VertexAnimationInstance() = default;
        // The mixers have one owner: a copy starts without any.
        VertexAnimationInstance(const VertexAnimationInstance&) {}
        VertexAnimationInstance& operator=(const VertexAnimationInstance&) = delete;
        ~VertexAnimationInstance();

        AnimationMixerBase* mpPositionMixer = nullptr;
        AnimationMixerBase* mpNormalMixer = nullptr;
    };

    struct TriangleSetInstance {
        // The "Alpha Mode" of the set's texture, else the set's own.
        int32_t mBlendMode = 0;
    };

    // The per-agent arrays; texture and vertex-animation instances keep
    // their addresses while their array grows (movie players and mixers
    // point at them).
    using TextureInstanceArray = VectorContainer<TextureInstance, std::unique_ptr<TextureInstance>>;
    using VertexAnimationInstanceArray =
        VectorContainer<VertexAnimationInstance, std::unique_ptr<VertexAnimationInstance>>;
    using TriangleSetInstanceArray = VectorContainer<TriangleSetInstance>;
    using LightGroupInstanceArray = VectorContainer<LightGroupInstance>;

    // The four vertex arrays: plain, plain with the default alpha stream,
    // animated, animated with the default alpha stream.
    enum VertexArrayKind { ePlain, ePlainDefaultAlpha, eAnimated, eAnimatedDefaultAlpha, kVertexArrayCount };

    explicit RenderObject_Mesh(Scene* scene);
    ~RenderObject_Mesh() override;

    // Writes the module's keys with their defaults into props.
    static void CreateModuleProps(PropertySet& props);
    // Attaches a new object to an agent whose set derives from the module.
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    // ---- RenderObjectInterface ------------------------------------------
    RenderObject_Mesh* GetMeshObject() override { return this; }
    void Update() override { PrepareToDraw(); }
    void Render(const RenderRequest& request) override;
    HandleObjectInfo* GetKeptCullRecord() const override { return mpKeptCullRecord; }
    bool TestExtents() override;
    void SetAgent(Agent* agent) override;
    bool IsMeshReady() override;
    const BoundingBox* GetMeshData() override { return &mLocalBoundingBox; }
    float GetRenderGlobalScale() override { return mObjectScale; }
    Vector3 GetRenderAxisScale() override { return mAxisScale; }
    void PrepareToRender() override { PrepareToDraw(); }
    bool GetMeshBoundingBox(BoundingBox& box) override;

    // ---- ShaderParams ----------------------------------------------------
    Color GetAmbientColor() const override { return mAmbientColor; }
    bool IsSelfIlluminated() const override { return mbSelfIlluminated; }
    bool HasLightMap() const override { return mbHasLightMap; }
    bool IsRenderObjectParams() const override { return true; }
    Vector3 GetBoundingSphereCenter() const override { return mLocalBoundingSphere.mCenter; }
    float GetBoundingSphereRadius() const override { return mLocalBoundingSphere.mRadius; }
    const Symbol& GetLightingGroup() const override { return mDefaultLightingGroup; }

    // ---- Key setters -----------------------------------------------------
    void SetMesh(const Handle<D3DMesh>& mesh);
    void SetLightingGroups(const Map<Symbol, Symbol>& groups);
    void SetTextureOverrides(const Map<String, String>& overrides);
    void SetLightMapOverrides(const Map<String, String>& overrides);
    void SetConstantAlpha(float value);
    void SetForceAsAlpha(bool value);
    void SetSharedSkeletonAgentName(const String& name);

    // ---- Texture instances -------------------------------------------------
    TextureInstance* FindTextureInstance(const Symbol& name);
    // A handle on the texture of that name; empty for an empty name.
    static Handle<Z4Texture> TextureByName(const String& name);
    void PrepareToDraw();
    bool IsPreparedToDraw();
    // Loads the mesh, the textures of its maps, and builds what each
    // instance draws with, ahead of the first frame (a chore about to
    // animate the agent, or a script's preload, asks for it).
    void EnsureMeshInstance() { PrepareToDraw(); }
    void CollectLightingGroups(Map<Symbol, Symbol>& groups) const;
    // Asks each texture for the mip levels its size on screen needs.
    void RequestTextureDetail(Camera* camera, D3DMesh& mesh);

    // ---- Animated values ---------------------------------------------------
    // A texture value (kinds 17 to 31) into its texture's mixer; false when
    // refused.
    bool AddAnimatedTextureValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // A vertex value (kind 'A' positions, 'B' normals) into the mixer of its
    // vertex animation; false when refused.
    bool AddAnimatedVertexValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // The controller's contributions leave every texture and vertex mixer.
    void RemovePlaybackController(PlaybackController* controller);
    // Once a frame: the texture mixers' values into their fields.
    void ApplyAnimatedTextureValues();
    // Blends the vertex mixers into the two animated vertex buffers.
    void ApplyVertexAnimation();
    // A text value at time: its text once it weighs at least half, else
    // defaultText.
    static String EvaluateStringValue(AnimationMixerBase* value, const String& defaultText, float time);
    LightGroupInstance* FindLightGroupInstance(const Symbol& group);
    int32_t FindLightGroupInstanceIndex(const Symbol& group) const;

    // ---- Vertex streams ----------------------------------------------------
    void BuildVertexArrays(D3DMesh& mesh);
    void ReleaseVertexArrays();
    // The item's vertex array, vertex range and primitive runs for the set.
    void SetupDrawItemGeometry(Z4RenderInst& item, D3DMesh& mesh, const D3DMesh::TriangleSet& set);
    void CreateAlphaBuffer();
    float GetAverageAlpha();
    void AdjustAlphaInSphere(const Vector3& centre, float radius, float amount);

    // ---- Drawing -----------------------------------------------------------
    // Skinning matrices of a bone-bound mesh, one per skeleton joint, in
    // the order its sets' bone indices name, and the same placements as
    // transforms (what lights, shadows and sorting place a set by); each draw
    // takes them from the skeleton's pose of the frame. An empty list draws
    // the sets with the agent's transform alone.
    void SetBonePlacements(const std::vector<Matrix4>& matrices, const std::vector<Transform>& transforms)
    {
        mBoneMatrices = matrices;
        mBoneTransforms = transforms;
    }
    const std::vector<Matrix4>& GetBoneMatrices() const { return mBoneMatrices; }
    // The skeleton a deformable mesh is drawn with: the agent's, or with a
    // shared skeleton that of the agent so named; never made here.
    SkeletonInstance* GetSkeletonInstance(D3DMesh* mesh);

    // A copy of an item in the frame arena; null when it has no room.
    static Z4RenderInst* NewRenderItem(const Z4RenderInst& itemTemplate);
    bool Uses3DAlpha();
    bool HasAlphaBlendedTriangleSet();
    // Whether the agent's scene has a light group of that name with a
    // shadow-casting light.
    bool LightGroupHasShadowLights(const Symbol& group) const;
    // Brings a light-group instance's slots up to date (lights chosen by
    // its light group around its sphere, faded 0.01 per update).
    void UpdateLightGroupInstance(LightGroupInstance& instance, Camera* camera, bool deformable);
    bool DrawSelectionExtents(Agent* agent);

    D3DMesh* GetLoadedMesh() { return mhD3DMesh.Get(); }
    const Handle<D3DMesh>& GetMeshHandle() const { return mhD3DMesh; }

    // ---- State ---------------------------------------------------------------
    // What drawing a culled object reads, together right after the bases'
    // fields (its agent among them): most objects of a scene are culled, and
    // the scene's walk over them waits on memory for these lines.
    Handle<D3DMesh> mhD3DMesh;
    // The default culling's last answer for a rigid mesh placed by its
    // agent's node, with all it was drawn from: the same camera stamp (one
    // camera's planes), placement, scales and box give the same answer (most
    // objects stand still, and most are out of view).
    struct CullMemo {
        // No camera's: the first drawing tests.
        uint64_t mCameraStamp = UINT64_MAX;
        Transform mPlacement;
        float mObjectScale = 0.0f;
        Vector3 mAxisScale;
        BoundingBox mBox;
        bool mbVisible = false;
    };
    CullMemo mCullMemo;
    // The last Render's answer to GetKeptCullRecord.
    HandleObjectInfo* mpKeptCullRecord = nullptr;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    BoundingBox mLocalBoundingBox;
    bool mbDraw = true;
    bool mbCulling = true;
    // The bytes from the object's start that the fields above end at.
    static size_t GetCulledDrawBytes()
    {
        return MetaMemberOffset(&RenderObject_Mesh::mbCulling) + sizeof(bool);
    }

    // The rest (reflected in this order where it is).
    bool mbCameraFacing = false;
    CameraFacingTypes mCamFacingType;
    bool mbZTest = true;
    bool mbZWrite = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    ZTestFunction mZFunc;
    bool mbColorWrite = true;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBounds = false;
    Sphere mLocalBoundingSphere;
    String mSharedSkeletonAgentName;
    bool mbShareSkeleton = false;
    int32_t mRenderMeshID = -1;
    TextureInstanceArray mTextureInstances;
    bool mbPreparedToDraw = false;
    TextureInstanceArray mLightMapTextureInstances;
    VertexAnimationInstanceArray mVertexAnimationInstances;
    bool mbCastShadows = false;
    bool mbHighQualityShadow = false;
    bool mbReceiveShadowsNew = true;
    bool mbCast2DShadows = false;
    float mRecShadowsIntensity = 1.0f;
    bool mbConstantAlpha = false;
    float mAlphaStreamValue = -1.0f;
    bool mbForceAsAlpha = false;
    bool mbHasGlow = false;
    bool mbHasAlpha = false;
    float mSpecularFresnel = 0.0277778f;
    bool mbFXColorActive = true;
    TriangleSetInstanceArray mTriangleSets;
    LightGroupInstanceArray mLightGroupInstances;

    bool mbMotionBlurEnabled = true;
    bool mbFogOverride = false;
    bool mbFogEnabled = false;
    Color mFogColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mFogNearPlane = 1.0f;
    float mFogFarPlane = 20.0f;
    bool mbFXCartoon = false;
    bool mbSortedAlpha = false;
    float mSortedAlphaRef = 0.5f;

    Symbol mDefaultLightingGroup{"default"};
    bool mbSelfIlluminated = false;
    bool mbHasLightMap = false;
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    D3DMesh* mpD3DMesh = nullptr;

    std::array<Z4VertexArray*, kVertexArrayCount> mVertexArrays{};
    bool mbVertexArraysDirty = true;
    Z4VertexBuffer* mpAlphaBuffer = nullptr;
    Z4VertexBuffer* mpAnimatedPositionBuffer = nullptr;
    Z4VertexBuffer* mpAnimatedNormalBuffer = nullptr;
    bool mbPositionsAnimated = false;
    bool mbNormalsAnimated = false;

    bool mbAlphaTriangleSetsChecked = false;
    bool mbHasAlphaTriangleSets = false;

    // Motion-blur history.
    Transform mPrevTransform;
    Camera* mpPrevCamera = nullptr;
    float mPrevObjectScale = 1.0f;
    Vector3 mPrevAxisScale{1.0f, 1.0f, 1.0f};
    Matrix4 mPrevViewProjection;
    int32_t mMotionBlurHoldCounter = 0;
    Vector3 mPrevCameraPosition;
    Vector3 mPrevCameraForward;

private:
    struct DrawContext;

    void BindKeys(PropertySet& props);
    void ReleaseMeshParts(D3DMesh* oldMesh);
    // Tells its agent's scene that its culling inputs changed.
    void NoteCullInputsChanged();
    void BindTextureKeys(TextureInstance& instance, const D3DMesh::TriangleSetBatch& batch, PropertySet& props);
    bool DecideMotionBlur(uint32_t passFlags, Camera* camera);
    // Whether mode lets the object be drawn through camera; the default
    // mode's answer for a rigid mesh is kept in mCullMemo (kept says so).
    bool PassesCulling(const Z4CullingModeInterface& mode, Camera* camera, bool deformable, bool& kept);
    bool DrawTriangleSet(const DrawContext& context, D3DMesh::TriangleSet& set, TriangleSetInstance& instance);
    void DeleteVertexBuffers();
    // The outline steps and depth range of a "Render FX Cartoon" object.
    void UpdateCartoonGlobals(Camera* camera);
    // World position of the set's toon-normal bone; zero without one.
    Vector3 ToonSphericalNormalCenter(const D3DMesh::TriangleSet& set);

    std::vector<Matrix4> mBoneMatrices;
    std::vector<Transform> mBoneTransforms;
};

// The global cartoon-outline values of the last "Render FX Cartoon" mesh.
struct MeshCartoonGlobals {
    float mOutlineStepX = 1.0f;
    float mOutlineStepY = 1.0f;
    float mThird = 1.0f;
    float mNearZ = 0.0f;
    float mFarZ = 3.0f;

    static MeshCartoonGlobals& Get();
};
