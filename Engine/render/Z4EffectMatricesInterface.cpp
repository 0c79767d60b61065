/*
 * Builds an object's world matrix, turned toward the camera when asked, and writes it with its
 * products and inverses into an effect. SetObjectTransform and SetPreviousObjectTransform share
 * ComputeWorld and fill the stored state, GetStateKey hashes that state, and Apply reads the view,
 * projection and field of view through the stored camera pointer. The camera must therefore still
 * exist when Apply runs. Points are row vectors, so in Product(a, b) a acts first, and
 * translations sit in the fourth row.
 */
#include "render/Z4EffectMatricesInterface.h"

#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/Z4Effect.h"

#include <algorithm>

namespace {

Matrix4 Identity()
{
    Matrix4 m;
    m.SetIdentity();
    return m;
}

Matrix4 Product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    a.Multiply(b, out);
    return out;
}

// Projects WV into texture space for sphere mapping: x to 0.5 + 0.5 x,
// y to 0.5 - 0.5 y.
Matrix4 EnvMapScaleBias()
{
    Matrix4 e;
    e(0, 0) = 0.5f;
    e(1, 1) = -0.5f;
    e(3, 0) = 0.5f;
    e(3, 1) = 0.5f;
    e(3, 3) = 1.0f;
    return e;
}

} // namespace

Z4EffectMatricesInterface::Z4EffectMatricesInterface()
    : mWorld(Identity()), mPrevWorld(Identity()), mPrevViewProjection(Identity())
{
}

// Replaces mWorld alone; the camera, environment axes and 2D-shadow range keep their earlier
// values.
void Z4EffectMatricesInterface::SetWorldTransform(const Vector3& position, const Quaternion& rotation,
                                                  const Vector3& scale)
{
    mWorld.Compose(scale, rotation, position);
}

void Z4EffectMatricesInterface::ComputeWorld(const Transform& xf, RenderCameraInterface* camera, const Vector3& scale,
                                             float uniformScale, const Vector3& pivot, bool cameraFacing,
                                             int32_t facingMode, Matrix4& world)
{
    // Without camera facing both scales merge into one and the pivot plays no part.
    if (!cameraFacing) {
        world.Compose(scale * uniformScale, xf.mRot, xf.mTrans);
        return;
    }
    if (facingMode != eBillboardFacing && facingMode != eBillboardUpright)
        return;

    // Only the camera's rotation counts, not its position, so all objects facing one camera in the
    // same mode turn alike wherever they stand.
    const Quaternion cameraRotation = camera != nullptr ? camera->GetRenderWorldTransform().mRot : Quaternion();
    Matrix4 facing;
    if (facingMode == eBillboardFacing) {
        // The extra half turn points the object's Z axis back against the camera's instead of
        // along it.
        facing.SetRotation(QuaternionMultiply(cameraRotation, Quaternion::kHalfTurnAboutUp));
    } else {
        // Upright mode keeps the object's Y axis on world Y. X comes from the camera's sideways
        // axis rather than from its forward direction, so a camera looking straight down still
        // gives a usable X. For an unrotated camera x is (-1, 0, 0) and z is (0, 0, -1), the same
        // half turn as in the other mode.
        const Vector3 up = Quaternion::RotateVector(Vector3(0.0f, 1.0f, 0.0f), cameraRotation);
        const Vector3 forward = Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), cameraRotation);
        // Normalize leaves a vector shorter than 1e-20 as it is.
        Vector3 x = Vector3::Cross(forward, up);
        x.Normalize();
        Vector3 z = Vector3::Cross(x, Vector3(0.0f, 1.0f, 0.0f));
        z.Normalize();
        facing.SetIdentity();
        facing(0, 0) = x.x;
        facing(0, 1) = x.y;
        facing(0, 2) = x.z;
        facing(2, 0) = z.x;
        facing(2, 1) = z.y;
        facing(2, 2) = z.z;
    }
    Matrix4 scaleMatrix;
    scaleMatrix.SetScale(scale.x, scale.y, scale.z);
    Matrix4 pivotMatrix;
    pivotMatrix.SetTranslation(Quaternion::RotateVector(pivot, xf.mRot));
    Matrix4 placement;
    placement.SetScale(uniformScale, uniformScale, uniformScale);
    placement(3, 0) = xf.mTrans.x;
    placement(3, 1) = xf.mTrans.y;
    placement(3, 2) = xf.mTrans.z;
    // The pivot offset is added after scale and facing but before placement, so uniformScale
    // stretches it and scale does not. With no rotation, pivot (0, 1, 0), uniformScale 2 and
    // position (10, 0, 0), the object's origin lands at (10, 2, 0).
    world = Product(Product(Product(scaleMatrix, facing), pivotMatrix), placement);
}

void Z4EffectMatricesInterface::SetObjectTransform(const Transform& xf, RenderCameraInterface* camera,
                                                   const Vector3& scale, float uniformScale, const Vector3& pivot,
                                                   bool cameraFacing, int32_t facingMode)
{
    mpCamera = camera;
    ComputeWorld(xf, camera, scale, uniformScale, pivot, cameraFacing, facingMode, mWorld);
    // The conjugate undoes a unit rotation, so these are the world X and Y axes seen from object
    // space. They follow xf even for a camera-facing object, whose mWorld is turned differently.
    const Quaternion toObject = xf.mRot.Conjugate();
    mEnvMapX = Quaternion::RotateVector(Vector3(1.0f, 0.0f, 0.0f), toObject);
    mEnvMapY = Quaternion::RotateVector(Vector3(0.0f, 1.0f, 0.0f), toObject);
    // Cleared first so that a null camera leaves 0 and no range from an earlier call enters the
    // key.
    m2DShadowNear = 0.0f;
    m2DShadowFar = 0.0f;
    if (camera != nullptr)
        camera->Get2DShadowRange(m2DShadowNear, m2DShadowFar);
}

void Z4EffectMatricesInterface::SetPreviousObjectTransform(const Transform& xf, RenderCameraInterface* camera,
                                                           const Vector3& scale, float uniformScale,
                                                           const Vector3& pivot, bool cameraFacing,
                                                           int32_t facingMode, const Matrix4& prevViewProjection)
{
    mPrevViewProjection = prevViewProjection;
    mpPrevCamera = camera;
    ComputeWorld(xf, camera, scale, uniformScale, pivot, cameraFacing, facingMode, mPrevWorld);
}

Vector3 Z4EffectMatricesInterface::TransformPoint(const Matrix4& m, const Vector3& p)
{
    return {p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
            p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
            p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2)};
}

uint32_t Z4EffectMatricesInterface::GetStateKey()
{
    // The cameras enter by address, so moving one leaves the key unchanged; the view must hold
    // still for as long as ApplyAll may match keys against it.
    Z4StateKeyHash hash;
    hash.FoldMatrix(mWorld);
    hash.FoldPointer(mpCamera);
    hash.FoldVector3(mEnvMapX);
    hash.FoldVector3(mEnvMapY);
    hash.FoldReal(m2DShadowNear);
    hash.FoldReal(m2DShadowFar);
    hash.FoldMatrix(mPrevWorld);
    hash.FoldPointer(mpPrevCamera);
    hash.FoldMatrix(mPrevViewProjection);
    mStateKey = hash.Get();
    return mStateKey;
}

void Z4EffectMatricesInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
                                      const Z4EffectParameterInterface*)
{
    // Without a camera the view and projection are identities and the
    // camera stands at the origin.
    Matrix4 view = Identity();
    Matrix4 projection = Identity();
    Vector3 cameraPosition;
    if (mpCamera != nullptr) {
        cameraPosition = mpCamera->GetRenderWorldTransform().mTrans;
        view = mpCamera->GetViewMatrix();
        projection = mpCamera->GetProjectionMatrix();
    }

    if (used.Contains(eParamWorldViewMatrix) || used.Contains(eParamTransposeWorldViewMatrix) ||
        used.Contains(eParamWorldViewProjectionMatrix) || used.Contains(eParamEnvMapMatrix)) {
        const Matrix4 worldView = Product(mWorld, view);
        effect.SetMatrix(eParamWorldViewMatrix, worldView);
        Matrix4 rotationOnly = worldView;
        // Dropping the translation keeps the object's distance from the camera out of the
        // sphere-map lookup; the 0.5 offsets added by EnvMapScaleBias are then the only shift.
        rotationOnly(3, 0) = 0.0f;
        rotationOnly(3, 1) = 0.0f;
        rotationOnly(3, 2) = 0.0f;
        effect.SetMatrix(eParamEnvMapMatrix, Product(rotationOnly, EnvMapScaleBias()));
        Matrix4 transposed;
        worldView.Transpose(transposed);
        effect.SetMatrix(eParamTransposeWorldViewMatrix, transposed);
        effect.SetMatrix(eParamWorldViewProjectionMatrix, Product(worldView, projection));
        effect.SetMatrix(eParamWorldViewProjectionMatrixPrev, Product(mPrevWorld, mPrevViewProjection));
    }

    effect.SetMatrix(eParamWorldMatrix, mWorld);

    // Effects get the camera position in object space. For a world matrix of scale 2 at (10, 0,
    // 0), a camera at (14, 0, 0) becomes (2, 0, 0).
    if (used.Contains(eParamInvWorldMatrix) || used.Contains(eParamCameraPosition)) {
        Matrix4 inverseWorld;
        mWorld.Inverse(inverseWorld);
        effect.SetMatrix(eParamInvWorldMatrix, inverseWorld);
        effect.SetVector(eParamCameraPosition, TransformPoint(inverseWorld, cameraPosition), 1.0f);
    }

    if (used.Contains(eParamViewMatrix))
        effect.SetMatrix(eParamViewMatrix, view);
    if (used.Contains(eParamInvViewMatrix)) {
        Matrix4 inverseView;
        view.Inverse(inverseView);
        effect.SetMatrix(eParamInvViewMatrix, inverseView);
    }
    if (used.Contains(eParamProjectionMatrix))
        effect.SetMatrix(eParamProjectionMatrix, projection);

    if (used.Contains(eParamCameraFOV) || used.Contains(eParamViewport)) {
        float horizontal = 0.0f;
        float vertical = 0.0f;
        if (mpCamera != nullptr)
            mpCamera->GetFieldOfView(horizontal, vertical);
        // Back-buffer size and viewport come from the device at this moment and are not part of
        // the key, so a change in them alone does not make ApplyAll upload this group again.
        uint32_t width = 0;
        uint32_t height = 0;
        RenderDevice::GetBackBufferSize(width, height);
        // No back buffer yet: divide by 1 rather than give infinities.
        const float w = float(std::max(width, 1u));
        const float h = float(std::max(height, 1u));
        effect.SetVector(eParamCameraFOV, Vector4(horizontal, vertical, 1.0f / w, 1.0f / h));
        const RenderViewport viewport = RenderDevice::GetViewport();
        // Size, then corner, as fractions of the back buffer: a 640 by 720 viewport starting at x
        // 640 in a 1280 by 720 buffer gives (0.5, 1, 0.5, 0).
        effect.SetVector(eParamViewport, Vector4(float(viewport.mWidth) / w, float(viewport.mHeight) / h,
                                                 float(viewport.mX) / w, float(viewport.mY) / h));
    }

    if (used.Contains(eParamEnvMapX) || used.Contains(eParamEnvMapY)) {
        // Directions, hence w = 0.
        effect.SetVector(eParamEnvMapX, mEnvMapX, 0.0f);
        effect.SetVector(eParamEnvMapY, mEnvMapY, 0.0f);
    }

    effect.SetFloat(eParam2DShadowNear, m2DShadowNear);
    effect.SetFloat(eParam2DShadowFar, m2DShadowFar);
}
