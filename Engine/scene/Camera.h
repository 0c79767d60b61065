// Camera: the agent module that makes an agent a viewpoint. It looks along
// its node's local +Z with local +Y up and owns the view and projection
// matrices (right-handed Direct3D forms), the field of view and clip planes,
// cached frustum planes in camera and world space, the visibility tests and
// the screen conversions. A fixed-matrix camera has its projection set
// directly (an explicit matrix or an off-centre orthographic box); the
// renderer uses those for full-screen passes, light views and shadow maps.
//
// The module's keys (field of view, clip planes, culling, "Camera Push",
// depth of field and the colour, levels, radial- and motion-blur effects)
// are bound to setters when the camera attaches to its agent
// (CameraModule.cpp). Main thread only.
#pragma once

#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/LinkedList.h"
#include "core/Matrix4.h"
#include "core/Ptr.h"
#include "core/Sphere.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"
#include "render/RenderCameraInterface.h"
#include "render/Z4EffectMaterialInterface.h"
#include "scene/CamerasFacingAgent.h"
#include "scene/Node.h"

#include <cstdint>

class Agent;

// A plane: the value of a point p against it is n·p + d.
struct CameraPlane {
    Vector3 mNormal;
    float mD = 0.0f;

    float Value(const Vector3& p) const { return Vector3::Dot(mNormal, p) + mD; }
};

class Camera : public WeakPointerID,
               public NodeListener,
               public ListNode<Camera, 0>,
               public ListNode<Camera, 1>,
               public RenderCameraInterface,
               public Z4PixelScaleSource {
public:
    // mLocalPlanes: near, far, then the side planes P0..P3.
    enum { eNearPlane = 0, eFarPlane = 1, eSidePlane0 = 2, eLocalPlaneCount = 6 };
    // mWorldPlanes and mCullSpacePlanes: near, then P0..P3 (no far plane).
    enum { eWorldPlaneCount = 5 };

    Camera();
    ~Camera() override;
    // Every setting, both matrices and the frame number, and the agent with a
    // new reference. The copy joins the list of all cameras as a new camera
    // does; it listens to no node and is in no scene's list.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;

    // ---- Lists ----------------------------------------------------------------
    static LinkedList<Camera, 0>& GetAllCameras();
    static LinkedList<Camera, 1>& GetFixedMatrixCameras();
    // The fixed-matrix camera whose projection equals m bit for bit, made
    // (locked, without agent) when there is none.
    static Camera* GetCameraForMatrix(const Matrix4& m);
    static void DeleteFixedMatrixCameras();
    // The side planes of every camera follow a changed window or device.
    static void UpdateAllProjections();

    // ---- Module (CameraModule.cpp) -----------------------------------------------
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    void Bind(Agent* agent);
    // The keys of "module_camera.prop" with their defaults, in their order.
    static void CreateModuleProps(PropertySet& props);
    Agent* GetAgent() const { return mpAgent.Get(); }
    bool IsBeingDestroyed() const { return mbDestroying; }

    void NodeInvalidated() override { mbViewDirty = true; }

    // ---- Field of view, clip planes, matrices ------------------------------------
    // Radians; both left as they are without a game window.
    void GetFieldOfView(float& horizontal, float& vertical) const override;
    void SetHFOV(float degrees);
    void SetNearClip(float distance);
    void SetFarClip(float distance);
    float GetHFOV() const { return mHFOV; }
    float GetNearClip() const { return mNearClip; }
    float GetFarClip() const { return mFarClip; }
    const Matrix4& GetViewMatrix() override;
    const Matrix4& GetProjectionMatrix() override;
    // The agent node's world placement, for the effect matrices.
    Transform GetRenderWorldTransform() override { return GetAgentTransform(); }
    // The agent's scene's 2D-shadow depth range; 0 and 0 without one.
    void Get2DShadowRange(float& zMin, float& zMax) override;
    void SetFixedMatrix(bool fixed);
    void SetFrustumBox(float left, float right, float top, float bottom, float nearClip, float farClip);
    bool IsFixedMatrix() const { return mbFixedMatrix; }
    bool FitToSphere(const Sphere& sphere, const Vector3& direction);

    // ---- Visibility ----------------------------------------------------------------
    bool IsPointInFrustum(const Vector3& cameraSpacePoint) const;
    bool IsSphereVisible(const Sphere& sphere, const Transform& placement, const Vector3& scale);
    bool IsBoxVisible(const BoundingBox& box, const Transform& placement, const Vector3& scale);
    // Every corner of the placed box on the inner side of the near and side
    // planes, whatever "Cull Objects" says.
    bool IsBoxInsideView(const BoundingBox& box, const Transform& placement);
    void SetCullSpace(const Transform& placement);
    bool IsBoxVisibleInCullSpace(const BoundingBox& box) const;
    bool IsBoxVisibleInCullSpace(const BoundingBox& box, const Vector3& scale) const;
    bool IsBoxInsideCullSpace(const BoundingBox& box) const;
    bool IsBoxInsideCullSpace(const BoundingBox& box, const Vector3& scale) const;
    const CameraPlane& GetLocalPlane(int index) const { return mLocalPlanes[index]; }
    const CameraPlane& GetWorldPlane(int index) const { return mWorldPlanes[index]; }
    const CameraPlane& GetCullSpacePlane(int index) const { return mCullSpacePlanes[index]; }

    // ---- Screen conversions -----------------------------------------------------------
    Vector3 WorldToScreenPos(const Vector3& world) const;
    Vector3 ScreenToWorldPos(int32_t x, int32_t y, float depthZ, bool clampToViewport) const;
    Vector3 GetScreenRay(int32_t x, int32_t y) const;
    Vector3 GetScreenRayFromWindowPos(int32_t x, int32_t y) const;
    static Vector2 NormalizedToViewportPixels(const Vector2& normalized);
    static Vector2 WindowToViewportPos(const Vector2& window);
    float GetPixelScale(const Vector3& world) const;
    float GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth) const override;

    // ---- Settings of the module keys -------------------------------------------------
    void SetPushed(bool pushed);
    bool IsPushed() const { return mbPushed; }
    // Moves whenever the planes IsBoxVisible tests against move, and no two
    // cameras share one; 0 while the camera culls nothing (it sees every
    // box). An answer kept with the stamp holds while it does.
    uint64_t GetCullStamp();
    void SetCullObjects(bool cull) { mbCullObjects = cull; }
    bool GetCullObjects() const { return mbCullObjects; }
    void SetFXRadialBlurIntensity(float value);
    void SetFXRadialBlurTintIntensity(float value);
    void SetFXRadialBlurScale(float value);
    void SetFXRadialBlurInnerRadius(float value);
    void SetFXRadialBlurOuterRadius(float value);
    void SetFXDelayMotionBlur(bool delay);
    // Far, near, far ramp, near ramp.
    void GetDepthOfField(float& farDistance, float& nearDistance, float& farRamp, float& nearRamp) const;
    bool IsDepthOfFieldEnabled() const { return mbDOFEnabled; }
    bool IsFXColorEnabled() const { return mFXColorActive; }
    bool IsFXLevelsEnabled() const { return mFXLevelsActive; }
    bool IsFXRadialBlurEnabled() const { return mFXRadialBlurActive; }
    bool IsFXMotionBlurEnabled() const { return mFXMotionBlurActive; }
    float GetFXMotionBlurIntensity() const { return mFXMotionBlurIntensity; }
    bool IsFXMotionBlurMovementThresholdEnabled() const { return mFXMotionBlurMovementThresholdActive; }
    float GetFXMotionBlurMovementThreshold() const { return mFXMotionBlurMovementThreshold; }
    bool IsFXMotionBlurRotationThresholdEnabled() const { return mFXMotionBlurRotationThresholdActive; }
    float GetFXMotionBlurRotationThreshold() const { return mFXMotionBlurRotationThreshold; }
    bool IsFXDelayMotionBlur() const { return mbFXDelayMotionBlur; }
    // Sets "FX Delay Motion Blur" false in the agent's own set; the key's
    // callback clears the flag in the update pass.
    void ClearDelayMotionBlur();

    // The camera as the cameras-facing-agent query sees it: boxes placed at
    // unit scale.
    class FacingView : public CameraFacingView {
    public:
        explicit FacingView(Camera& camera) : mCamera(camera) {}
        Node* GetAgentNode() override;
        bool IsBoxVisible(const BoundingBox& box, const Transform& placement) override;
        bool IsBoxInsideView(const BoundingBox& box, const Transform& placement) override;

    private:
        Camera& mCamera;
    };

    float mShadowValue = 1.0f;

    // The post-effect settings, read by the renderer and the scene's render
    // step.
    bool mFXColorActive = false;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 0.0f;
    float mFXLevelsIntensity = 0.0f;
    float mFXLevelsSaturationR = 0.0f;
    float mFXLevelsSaturationG = 0.0f;
    float mFXLevelsSaturationB = 0.0f;
    float mFXLevelsSaturationRGB = 0.0f;
    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    float mFXRadialBlurIntensity = 0.0f;
    Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 0.0f;
    bool mFXMotionBlurActive = false;
    float mFXMotionBlurIntensity = 0.0f;
    bool mFXMotionBlurMovementThresholdActive = false;
    float mFXMotionBlurMovementThreshold = 0.0f;
    bool mFXMotionBlurRotationThresholdActive = false;
    float mFXMotionBlurRotationThreshold = 0.0f;
    bool mbFXDelayMotionBlur = false;
    float mDOFNear = 2.0f;
    float mDOFFar = 4.0f;
    float mDOFNearRamp = 1.0f;
    float mDOFFarRamp = 4.0f;
    bool mbDOFEnabled = false;

private:
    friend struct MetaClassDescriptionBuilder<Camera>;

    void UpdateProjection();
    void UpdateFixedProjection();
    void UpdateView();
    void BuildFrustumPlanes(bool fixed, float horizontal, float vertical);
    // The agent node's world placement; identity without an agent.
    Transform GetAgentTransform() const;
    // The point in camera space.
    Vector3 ToCameraSpace(const Vector3& world) const;
    bool AnyCornerInFront(const BoundingBox& box, const Matrix4* placement, const Vector3* scale,
                          const CameraPlane* planes) const;

    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    // The first GetProjectionMatrix computes: no frame has this number.
    uint32_t mProjectionFrame = UINT32_MAX;
    Ptr<Agent> mpAgent;
    float mHFOV = -1.0f;
    float mNearClip = -1.0f;
    float mFarClip = -1.0f;
    // A camera never bound to an agent culls, as the module's default does.
    bool mbCullObjects = true;
    bool mbFixedMatrix = false;
    bool mbMatrixLocked = false;
    // left, right, bottom, top, near, far.
    float mFrustumBox[6] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    CameraPlane mLocalPlanes[eLocalPlaneCount];
    bool mbPushed = false;
    bool mbViewDirty = true;
    bool mbDestroying = false;
    CameraPlane mWorldPlanes[eWorldPlaneCount];
    // Made anew at each change of mWorldPlanes and for a copy, unique in the
    // process.
    uint64_t mWorldPlanesStamp = 0;
    CameraPlane mCullSpacePlanes[eWorldPlaneCount];
};

META_CLASS_NAME(Camera);
META_DECLARE_BUILDER(Camera);
