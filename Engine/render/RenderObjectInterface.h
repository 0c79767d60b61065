// What a scene's drawing hands the renderer and asks of it: the objects a
// scene draws, the request each is drawn with, the item lists they fill, and
// the frame-wide values the scene publishes for the effects (with the view
// and projection of the camera the frame is seen through). Only the part the
// scene uses is here; the render frame builds the items, their sorting and
// the effect parameters on it. Main thread only.
#pragma once

#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/LinkedList.h"
#include "core/Matrix4.h"
#include "core/Vector.h"
#include "meta/MetaDescribe.h"
#include "render/RenderItemLists.h"

#include <cstdint>

class Agent;
class Camera;
class HandleObjectInfo;
class Z4CullingModeInterface;

// One object drawn with one camera into one set of lists.
struct RenderRequest {
    RenderItemLists* mpLists = nullptr;
    uint32_t mPassFlags = 0;
    Camera* mpCamera = nullptr;
    const Z4CullingModeInterface* mpCullingMode = nullptr;
    bool mbViewport = false;
};

class RenderObjectInterface;
class RenderObject_Mesh;

// Where render objects register: the scene, which keeps them in render-layer
// order. The scene library sits above the renderer, so objects reach their
// scene through this.
class RenderObjectRegistry {
public:
    virtual void AddRenderObject(RenderObjectInterface* object) = 0;
    virtual void RemoveRenderObject(RenderObjectInterface* object) = 0;

protected:
    ~RenderObjectRegistry() = default;
};

// Every object a scene draws; the scene keeps them in render-layer order.
class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    // The lists the base's Render puts its two items on.
    static constexpr int kBaseItemLists[2] = {3, 14};

    RenderObjectInterface() = default;
    // Registers with the scene when there is one.
    explicit RenderObjectInterface(RenderObjectRegistry* scene);
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;
    // Unregisters from its scene.
    virtual ~RenderObjectInterface();

    virtual void Invalidate() {}
    virtual RenderObject_Mesh* GetMeshObject() { return nullptr; }
    virtual void Update() {}
    // Adds the object's items to the request's lists. The base adds two
    // items without an effect, drawn through NotifyHook.
    virtual void Render(const RenderRequest& request);
    // After Render: the record of the object's mesh when Render culled it
    // by an answer kept for its placement, scales, box and camera, which
    // holds while those stay; null when it drew, or culled otherwise.
    virtual HandleObjectInfo* GetKeptCullRecord() const { return nullptr; }
    virtual bool TestExtents() { return false; }
    // Draws an item of the object that has no effect; list is the item
    // list being drawn.
    virtual void NotifyHook(int32_t list) {}
    virtual void SetAgent(Agent* agent) { mpAgent = agent; }
    virtual bool IsMeshReady() { return false; }
    virtual const BoundingBox* GetMeshData() { return nullptr; }
    virtual float GetRenderGlobalScale() { return 1.0f; }
    virtual Vector3 GetRenderAxisScale() { return Vector3(1.0f, 1.0f, 1.0f); }
    // Moves the object to its place among the scene's objects of that layer
    // (after the others of the layer).
    virtual void SetRenderLayer(int32_t layer);

    virtual Agent* GetAgent() const { return mpAgent; }
    virtual int32_t GetRenderLayer() const { return mRenderLayer; }
    // Once, before the object is first drawn.
    virtual void PrepareToRender() = 0;
    // The bounds of a mesh object's mesh, loading it on demand; false for
    // other objects and for a mesh that cannot be loaded.
    virtual bool GetMeshBoundingBox(BoundingBox& box) { return false; }

    uint32_t mReserved[4] = {};
    RenderObjectRegistry* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    int32_t mRenderLayer = 0;
};

// Reflected as the scene, the agent and the render layer; the class is
// abstract, so its table makes nothing.
META_CLASS_NAME(RenderObjectInterface);
META_DECLARE_BUILDER(RenderObjectInterface);

// The frame-wide values a scene publishes before its objects are drawn.
struct SceneFrameParams {
    float m2DShadowBackgroundIntensity = 0.0f;
    float m2DShadowContourIntensity = 0.0f;
    bool mbHDRLightmapsEnabled = false;
    float mHDRLightmapsIntensity = 1.0f;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 1.0f;
    float mFXLevelsIntensity = 1.0f;
    float mFXLevelsSaturationR = 1.0f;
    float mFXLevelsSaturationG = 1.0f;
    float mFXLevelsSaturationB = 1.0f;
    float mFXLevelsSaturationRGB = 1.0f;
    float mFXRadialBlurIntensity = 0.0f;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 0.5f;
    float mFXMotionBlurAmount = 0.0f;
    bool mbFXCartoonEnabled = false;
    float mDimSelectionIntensity = 0.0f;
    // The toon outlines' depth range and fading, for the outline passes.
    float mCartoonNearZ = 0.0f;
    float mCartoonFarZ = 0.0f;
    float mOutlineDistFader = 0.0f;
    float mOutlineDistFaderColors = 0.0f;
    float mOutlineAlpha = 0.0f;
    // The camera the scene is drawn through: its view and projection, for
    // the matrices the effects and the device take.
    bool mbHasCamera = false;
    Matrix4 mView;
    Matrix4 mProjection;

    static SceneFrameParams& Get()
    {
        static SceneFrameParams sParams;
        return sParams;
    }
};
