// Z4EffectMatricesInterface: the transform parameters of a draw. It holds the
// object's world matrix, its camera, two object-space axes for environment
// mapping, the scene's 2D-shadow depth range and last frame's world and
// view-projection, and derives from them every matrix an effect asks for.
// Camera-facing objects get their world matrix turned toward the camera.
#pragma once

#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "render/Z4EffectParameterInterface.h"

class RenderCameraInterface;

class Z4EffectMatricesInterface : public Z4EffectParameterInterface {
public:
    // The render object's "Camera Facing Type".
    enum BillboardMode : int32_t {
        eBillboardFacing = 0,
        eBillboardUpright = 1,
    };

    Z4EffectMatricesInterface();

    // mWorld = scale × rotation, position in the fourth row.
    void SetWorldTransform(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    // Sets the camera, world matrix, environment axes and 2D-shadow range.
    // pivot is the object-space point a camera-facing object turns about.
    void SetObjectTransform(const Transform& xf, RenderCameraInterface* camera, const Vector3& scale,
                            float uniformScale, const Vector3& pivot, bool cameraFacing, int32_t facingMode);
    // The previous frame's placement, computed as in SetObjectTransform; the
    // caller passes the current values when it kept none for this camera.
    void SetPreviousObjectTransform(const Transform& xf, RenderCameraInterface* camera, const Vector3& scale,
                                    float uniformScale, const Vector3& pivot, bool cameraFacing,
                                    int32_t facingMode, const Matrix4& prevViewProjection);
    // p as a point (w = 1) times m; the w column is ignored.
    static Vector3 TransformPoint(const Matrix4& m, const Vector3& p);

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
               const Z4EffectParameterInterface* previous) override;

    Matrix4 mWorld;
    RenderCameraInterface* mpCamera = nullptr;
    Vector3 mEnvMapX;
    Vector3 mEnvMapY;
    float m2DShadowNear = 0.0f;
    float m2DShadowFar = 0.0f;
    RenderCameraInterface* mpPrevCamera = nullptr;
    Matrix4 mPrevWorld;
    Matrix4 mPrevViewProjection;

private:
    // Steps shared by the current and previous world matrices; a facing
    // mode other than the two known leaves world as it was.
    static void ComputeWorld(const Transform& xf, RenderCameraInterface* camera, const Vector3& scale,
                             float uniformScale, const Vector3& pivot, bool cameraFacing, int32_t facingMode,
                             Matrix4& world);
};
