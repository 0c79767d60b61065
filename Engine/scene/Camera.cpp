/*
 * Places a camera in the world and answers what it sees: its view and projection matrices, culling
 * tests for spheres and boxes, and conversions between world, window and viewport positions. In
 * camera space +Z is forward, +Y is up and +X is the left of the picture; a plane's value is zero
 * or more on its inner side. Lens and clip setters change the local planes and mark the view
 * dirty, and UpdateView later turns them into world planes, a new cull stamp and a view matrix.
 * The projection is built apart from that, at most once a frame. SetCullSpace must run before the
 * cull-space tests, and again once the camera has changed.
 */
#include "scene/Camera.h"

#include "scene/Agent.h"
#include "scene/CameraDisplay.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The single-precision values of 4/3 and π/180 that the field-of-view rule
// is written with.
constexpr float kFourThirds = 1.3333334f;
constexpr float kDegreesToRadians = 0.017453292f;
// Stands in for a depth of exactly zero, so that the perspective divide stays finite.
constexpr float kZeroDepth = -0.000001f;

// Half the angle goes into the sine and cosine, as quaternions need. The axis must have unit
// length, or the result is no pure rotation.
Quaternion AboutAxis(const Vector3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// One counter for every camera: a kept culling answer needs only the stamp
// to know both the camera and its planes.
uint64_t NextCullStamp()
{
    // The increment comes first, so the first stamp is 1 and 0 is never handed out; GetCullStamp
    // uses 0 for a camera that does not cull.
    static uint64_t sStamps = 0;
    return ++sStamps;
}

// A zero vector comes back unchanged instead of being divided by its length.
Vector3 Normalized(const Vector3& v)
{
    const float length = std::sqrt(Vector3::Dot(v, v));
    return length > 0.0f ? v / length : v;
}

float Clamp(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

int32_t ClampInt(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : (v > high ? high : v);
}

} // namespace

CameraDisplay& CameraDisplay::Get()
{
    static CameraDisplay sDisplay;
    return sDisplay;
}

// Without an installed callback the viewport is the whole client area. The result does not tell
// whether there is a window, so GetScreenRect and WindowToViewportPos ask for the client rectangle
// first.
void CameraDisplay::GetViewportRect(Rect& rect) const
{
    if (mpGetViewportRect != nullptr)
        mpGetViewportRect(rect);
    else
        GetWindowClientRect(rect);
}

// False means there is no window, and rect must not be used then. A forced aspect ratio replaces
// the client area with the viewport.
bool CameraDisplay::GetScreenRect(Rect& rect) const
{
    if (!GetWindowClientRect(rect))
        return false;
    if (IsAspectRatioForced())
        GetViewportRect(rect);
    return true;
}

// ---- Construction and lists ------------------------------------------------------

LinkedList<Camera, 0>& Camera::GetAllCameras()
{
    // A function-local static is built on first use, so a camera constructed during static
    // initialisation already finds its list.
    static LinkedList<Camera, 0> sList;
    return sList;
}

LinkedList<Camera, 1>& Camera::GetFixedMatrixCameras()
{
    static LinkedList<Camera, 1> sList;
    return sList;
}

Camera::Camera()
{
    mViewMatrix.SetIdentity();
    mProjectionMatrix.SetIdentity();
    GetAllCameras().Insert(nullptr, this);
}

// Fields are copied one by one: a new field that is not added here keeps its default in the copy.
// The projection goes along with its frame number, so it still counts as built for that frame. The
// copy enters the list of all cameras itself, but not the fixed-matrix list.
Camera::Camera(const Camera& other)
    : WeakPointerID(other),
      ListNode<Camera, 0>(other),
      ListNode<Camera, 1>(other),
      mShadowValue(other.mShadowValue),
      mFXColorActive(other.mFXColorActive),
      mFXColor(other.mFXColor),
      mFXColorOpacity(other.mFXColorOpacity),
      mFXLevelsActive(other.mFXLevelsActive),
      mFXLevelsBlack(other.mFXLevelsBlack),
      mFXLevelsWhite(other.mFXLevelsWhite),
      mFXLevelsIntensity(other.mFXLevelsIntensity),
      mFXLevelsSaturationR(other.mFXLevelsSaturationR),
      mFXLevelsSaturationG(other.mFXLevelsSaturationG),
      mFXLevelsSaturationB(other.mFXLevelsSaturationB),
      mFXLevelsSaturationRGB(other.mFXLevelsSaturationRGB),
      mFXRadialBlurActive(other.mFXRadialBlurActive),
      mFXRadialBlurInnerRadius(other.mFXRadialBlurInnerRadius),
      mFXRadialBlurOuterRadius(other.mFXRadialBlurOuterRadius),
      mFXRadialBlurIntensity(other.mFXRadialBlurIntensity),
      mFXRadialBlurTint(other.mFXRadialBlurTint),
      mFXRadialBlurTintIntensity(other.mFXRadialBlurTintIntensity),
      mFXRadialBlurScale(other.mFXRadialBlurScale),
      mFXMotionBlurActive(other.mFXMotionBlurActive),
      mFXMotionBlurIntensity(other.mFXMotionBlurIntensity),
      mFXMotionBlurMovementThresholdActive(other.mFXMotionBlurMovementThresholdActive),
      mFXMotionBlurMovementThreshold(other.mFXMotionBlurMovementThreshold),
      mFXMotionBlurRotationThresholdActive(other.mFXMotionBlurRotationThresholdActive),
      mFXMotionBlurRotationThreshold(other.mFXMotionBlurRotationThreshold),
      mbFXDelayMotionBlur(other.mbFXDelayMotionBlur),
      mDOFNear(other.mDOFNear),
      mDOFFar(other.mDOFFar),
      mDOFNearRamp(other.mDOFNearRamp),
      mDOFFarRamp(other.mDOFFarRamp),
      mbDOFEnabled(other.mbDOFEnabled),
      mViewMatrix(other.mViewMatrix),
      mProjectionMatrix(other.mProjectionMatrix),
      mProjectionFrame(other.mProjectionFrame),
      mpAgent(other.mpAgent),
      mHFOV(other.mHFOV),
      mNearClip(other.mNearClip),
      mFarClip(other.mFarClip),
      mbCullObjects(other.mbCullObjects),
      mbFixedMatrix(other.mbFixedMatrix),
      mbMatrixLocked(other.mbMatrixLocked),
      mbPushed(other.mbPushed),
      mbViewDirty(other.mbViewDirty),
      // Its own stamp: the same planes, but another camera.
      mWorldPlanesStamp(NextCullStamp())
{
    std::copy(std::begin(other.mFrustumBox), std::end(other.mFrustumBox), mFrustumBox);
    std::copy(std::begin(other.mLocalPlanes), std::end(other.mLocalPlanes), mLocalPlanes);
    std::copy(std::begin(other.mWorldPlanes), std::end(other.mWorldPlanes), mWorldPlanes);
    std::copy(std::begin(other.mCullSpacePlanes), std::end(other.mCullSpacePlanes), mCullSpacePlanes);
    GetAllCameras().Insert(nullptr, this);
}

Camera::~Camera()
{
    // Still weakly reachable while it leaves its scene: the scene must not
    // choose it again as its camera meanwhile.
    mbDestroying = true;
    Agent* agent = mpAgent.Get();
    if (mbPushed && agent != nullptr && agent->mpScene != nullptr)
        agent->mpScene->PopCamera(this);
    if (agent != nullptr) {
        // Callbacks registered with this camera as owner would otherwise be called on a deleted
        // object.
        if (PropertySet* props = agent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    }
    GetAllCameras().Remove(this);
    // Cameras of GetCameraForMatrix leave their list before they are deleted;
    // one deleted otherwise still lets go of it.
    LinkedList<Camera, 1>& fixed = GetFixedMatrixCameras();
    for (Camera* camera = fixed.GetHead(); camera != nullptr; camera = fixed.GetNext(camera)) {
        if (camera == this) {
            fixed.Remove(this);
            break;
        }
    }
    mpAgent = nullptr;
    Detach();
}

// Finds or makes the agentless camera that stands for one projection matrix. The list owns it
// until DeleteFixedMatrixCameras, after which pointers obtained here dangle.
Camera* Camera::GetCameraForMatrix(const Matrix4& m)
{
    LinkedList<Camera, 1>& list = GetFixedMatrixCameras();
    for (Camera* camera = list.GetHead(); camera != nullptr; camera = list.GetNext(camera)) {
        // The comparison is bitwise: matrices that differ only in 0.0 and -0.0 get two cameras.
        if (std::memcmp(camera->mProjectionMatrix.mEntries, m.mEntries, sizeof(m.mEntries)) == 0)
            return camera;
    }
    Camera* camera = new Camera();
    camera->mbFixedMatrix = true;
    // The matrix is the key of this search, so the lock makes SetFixedMatrix and SetFrustumBox
    // return without touching it.
    camera->mbMatrixLocked = true;
    camera->mProjectionMatrix = m;
    camera->mViewMatrix.SetIdentity();
    list.Insert(nullptr, camera);
    return camera;
}

void Camera::DeleteFixedMatrixCameras()
{
    LinkedList<Camera, 1>& list = GetFixedMatrixCameras();
    // The head is read anew each round, because the camera just handled is gone and cannot lead to
    // the next one.
    while (Camera* camera = list.GetHead()) {
        list.Remove(camera);
        delete camera;
    }
}

// Rebuilds the side planes of all cameras from the current window shape; the matrices themselves
// are left to UpdateProjection. Fixed cameras pass zero angles, which BuildFrustumPlanes ignores
// for them.
void Camera::UpdateAllProjections()
{
    LinkedList<Camera, 0>& list = GetAllCameras();
    for (Camera* camera = list.GetHead(); camera != nullptr; camera = list.GetNext(camera)) {
        float h = 0.0f, v = 0.0f;
        if (!camera->mbFixedMatrix)
            camera->GetFieldOfView(h, v);
        camera->BuildFrustumPlanes(camera->mbFixedMatrix, h, v);
    }
}

// ---- Field of view, clip planes and matrices ------------------------------------------

void Camera::GetFieldOfView(float& horizontal, float& vertical) const
{
    // Without a window both outputs stay untouched, which is why callers set them to zero first.
    const CameraDisplay& display = CameraDisplay::Get();
    Rect client;
    if (!display.GetWindowClientRect(client))
        return;
    // mHFOV is the horizontal angle of a 4:3 picture, so dividing by 4/3 gives the vertical one.
    // For 60 degrees that is 45 degrees, or about 0.785 radians, whatever the window's shape.
    vertical = float(double(mHFOV) / double(kFourThirds) * double(kDegreesToRadians));
    const float aspect = display.IsAspectRatioForced() ? display.GetAspectRatio()
                                                       : float(client.GetWidth()) / float(client.GetHeight());
    // The aspect multiplies the angle itself, not its tangent: 45 degrees at 16:9 become 80.
    horizontal = vertical * aspect;
}

// Only the side planes follow at once. The projection matrix takes the new angle when
// UpdateProjection next runs in a frame it has not yet built for.
void Camera::SetHFOV(float degrees)
{
    if (degrees == mHFOV)
        return;
    mHFOV = degrees;
    float h = 0.0f, v = 0.0f;
    if (!mbFixedMatrix)
        GetFieldOfView(h, v);
    BuildFrustumPlanes(mbFixedMatrix, h, v);
}

void Camera::SetNearClip(float distance)
{
    if (distance == mNearClip)
        return;
    mNearClip = distance;
    // The plane's value is z - distance: with 0.1, a point at depth 5 gives 4.9 and one at depth 0
    // gives -0.1, which is outside.
    mLocalPlanes[eNearPlane] = CameraPlane{Vector3(0.0f, 0.0f, 1.0f), -distance};
    mbViewDirty = true;
}

void Camera::SetFarClip(float distance)
{
    if (distance == mFarClip)
        return;
    mFarClip = distance;
    // Facing back towards the camera, the plane's value is distance - z, positive for whatever is
    // nearer than the far clip.
    mLocalPlanes[eFarPlane] = CameraPlane{Vector3(0.0f, 0.0f, -1.0f), distance};
    mbViewDirty = true;
}

// Builds the four side planes in camera space with normals pointing inwards. Without a window the
// old planes stay.
void Camera::BuildFrustumPlanes(bool fixed, float horizontal, float vertical)
{
    Rect client;
    if (!CameraDisplay::Get().GetWindowClientRect(client))
        return;
    const Vector3 base[4] = {Vector3(-1.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f),
                             Vector3(0.0f, 1.0f, 0.0f)};
    if (fixed) {
        // A fixed camera looks through a box, so its normals are the plain axes. The distances
        // start at zero here; SetFrustumBox is what fills them in.
        for (int i = 0; i < 4; ++i)
            mLocalPlanes[eSidePlane0 + i] = CameraPlane{base[i], 0.0f};
    } else {
        const Vector3 up(0.0f, 1.0f, 0.0f), minusX(-1.0f, 0.0f, 0.0f);
        // Each side normal is tilted forward by half the field of view, and the plane passes
        // through the eye, hence distance 0. With a horizontal angle of 90 degrees the first
        // normal becomes about (-0.707, 0, 0.707): (0, 0, 1) gives 0.707 and is inside, (2, 0, 1)
        // gives -0.707 and is outside.
        const Quaternion turns[4] = {AboutAxis(up, horizontal * 0.5f), AboutAxis(up, -horizontal * 0.5f),
                                     AboutAxis(minusX, vertical * 0.5f), AboutAxis(minusX, -vertical * 0.5f)};
        for (int i = 0; i < 4; ++i)
            mLocalPlanes[eSidePlane0 + i] = CameraPlane{Quaternion::RotateVector(base[i], turns[i]), 0.0f};
    }
    mbViewDirty = true;
}

const Matrix4& Camera::GetProjectionMatrix()
{
    if (!mbFixedMatrix)
        UpdateProjection();
    return mProjectionMatrix;
}

// The first call in a frame builds the matrix and later ones keep it, so changes to the angle or
// clip distances after that call show in the next frame.
void Camera::UpdateProjection()
{
    const CameraDisplay& display = CameraDisplay::Get();
    const uint32_t frame = display.GetFrameNumber();
    if (mProjectionFrame == frame)
        return;
    float h = 0.0f, v = 0.0f;
    GetFieldOfView(h, v);
    Rect client;
    if (display.IsAspectRatioForced()) {
        mProjectionMatrix.SetPerspectiveFovRH(v, display.GetAspectRatio(), mNearClip, mFarClip);
    } else if (display.GetWindowClientRect(client) && client.GetHeight() != 0) {
        // The size of the picture on the near plane: with a near clip of 0.1 and 45 degrees the
        // height is about 0.083, and at 16:9 the width is about 0.147.
        const float height = 2.0f * mNearClip * std::tan(v * 0.5f);
        const float width = height * (float(client.GetWidth()) / float(client.GetHeight()));
        mProjectionMatrix.SetPerspectiveRH(width, height, mNearClip, mFarClip);
    } else {
        // No picture to fit: the projection waits for a window.
        return;
    }
    // Reached only after a matrix was built; a call that found no window can therefore try again
    // in the same frame.
    mProjectionFrame = frame;
}

void Camera::UpdateFixedProjection()
{
    if (!mbFixedMatrix)
        return;
    const float* box = mFrustumBox;
    // With an agent the view comes from SetLookAtRH, so the projection has to be right-handed too.
    // Without one the view stays the identity and the other form is used.
    if (mpAgent)
        mProjectionMatrix.SetOrthoOffCenterRH(box[0], box[1], box[2], box[3], box[4], box[5]);
    else
        mProjectionMatrix.SetOrthoOffCenter(box[0], box[1], box[2], box[3], box[4], box[5]);
    mViewMatrix.SetIdentity();
}

void Camera::SetFixedMatrix(bool fixed)
{
    if (mbMatrixLocked)
        return;
    mbFixedMatrix = fixed;
    UpdateFixedProjection();
}

// Takes top before bottom but stores bottom before top, the order the ortho calls in
// UpdateFixedProjection read.
void Camera::SetFrustumBox(float left, float right, float top, float bottom, float nearClip, float farClip)
{
    if (mbMatrixLocked)
        return;
    const float box[6] = {left, right, bottom, top, nearClip, farClip};
    std::copy(box, box + 6, mFrustumBox);
    UpdateFixedProjection();
    // Only the distances are written; the normals are the ones already there. mNearClip and
    // mFarClip do not change either, so FitToSphere sets them separately.
    mLocalPlanes[eNearPlane].mD = -nearClip;
    mLocalPlanes[eFarPlane].mD = farClip;
    // The absolute values suit a box around the view axis, with left and bottom at or below zero:
    // left = -2 gives distance 2, and the first plane then keeps x up to 2.
    mLocalPlanes[eSidePlane0 + 0].mD = std::fabs(left);
    mLocalPlanes[eSidePlane0 + 1].mD = std::fabs(right);
    mLocalPlanes[eSidePlane0 + 2].mD = std::fabs(top);
    mLocalPlanes[eSidePlane0 + 3].mD = std::fabs(bottom);
}

// Without an agent or node the camera has the default placement, so callers need no null check.
Transform Camera::GetAgentTransform() const
{
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || agent->mpNode == nullptr)
        return Transform();
    return agent->mpNode->GetGlobalTransform();
}

void Camera::Get2DShadowRange(float& zMin, float& zMax)
{
    zMin = 0.0f;
    zMax = 0.0f;
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || agent->mpScene == nullptr)
        return;
    zMin = agent->mpScene->m2DShadowZMin;
    zMax = agent->mpScene->m2DShadowZMax;
}

Vector3 Camera::ToCameraSpace(const Vector3& world) const
{
    return GetAgentTransform().ToLocal(world);
}

// The agent's node is read again only when mbViewDirty is set, so whatever moves the node has to
// set that flag for the view to follow.
const Matrix4& Camera::GetViewMatrix()
{
    // A fixed-matrix camera without agent keeps its identity view.
    if ((!mbFixedMatrix || mpAgent) && mbViewDirty)
        UpdateView();
    return mViewMatrix;
}

void Camera::UpdateView()
{
    const Transform placement = GetAgentTransform();
    const Quaternion& q = placement.mRot;
    const Vector3& e = placement.mTrans;
    // The far plane is left out: the world and cull-space tests built on these planes never reject
    // a box or sphere for being too far away.
    const int local[eWorldPlaneCount] = {eNearPlane, eSidePlane0, eSidePlane0 + 1, eSidePlane0 + 2, eSidePlane0 + 3};
    for (int i = 0; i < eWorldPlaneCount; ++i) {
        const CameraPlane& plane = mLocalPlanes[local[i]];
        // Takes a point on the plane into the world and derives the new distance from it. For a
        // camera at (0, 0, 10) without rotation and a near clip of 0.1, the point is (0, 0, 10.1)
        // and the distance -10.1, so a world point at z = 12 gives 1.9.
        const Vector3 p = Quaternion::RotateVector(plane.mNormal * -plane.mD, q) + e;
        const Vector3 n = Quaternion::RotateVector(plane.mNormal, q);
        mWorldPlanes[i] = CameraPlane{n, -Vector3::Dot(n, p)};
    }
    // Each rebuild takes a new stamp, even if the planes come out the same, so answers kept under
    // the old one no longer match.
    mWorldPlanesStamp = NextCullStamp();
    // The identity view of an agentless fixed-matrix camera stays.
    if (!mbFixedMatrix || mpAgent) {
        const Vector3 target = e + Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), q);
        mViewMatrix.SetLookAtRH(e, target, Quaternion::RotateVector(Vector3(0.0f, 1.0f, 0.0f), q));
    }
    mbViewDirty = false;
}

// Moves the agent's node so that the box frustum encloses the sphere. Only the position is set:
// direction should have unit length, and the node must already face along it.
bool Camera::FitToSphere(const Sphere& sphere, const Vector3& direction)
{
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !mbFixedMatrix || agent->mpNode == nullptr)
        return false;
    const float r = sphere.mRadius > 0.005f ? sphere.mRadius : 0.005f;
    // The eye stands 1.1 radii back, so the sphere spans depths from 0.1 to 2.1 radii. The far
    // clip is at least 50: radius 2 gives 50, radius 10 gives 60.
    const Vector3 eye = sphere.mCenter - direction * (1.1f * r);
    const float farClip = std::max(6.0f * r, 50.0f);
    SetFrustumBox(-r, r, r, -r, 0.1f, farClip);
    SetNearClip(0.1f);
    SetFarClip(farClip);
    Node* node = agent->mpNode.Get();
    if (node->mpParent != nullptr) {
        const Transform& parent = node->mpParent->GetGlobalTransform();
        // Turns the world position into the parent's space: first relative to its origin, then
        // rotated back. The conjugate is the inverse only for a unit quaternion.
        node->mLocalPos = Quaternion::RotateVector(eye - parent.mTrans, parent.mRot.Conjugate());
    } else {
        node->mLocalPos = eye;
    }
    // mLocalPos was written directly, so the node has to learn that its global transform is out of
    // date.
    node->Invalidate();
    return true;
}

// ---- Visibility --------------------------------------------------------------------

bool Camera::IsPointInFrustum(const Vector3& p) const
{
    // The point is in camera space, since it is measured against the local planes. Points exactly
    // on a plane or clip distance count as inside.
    if (p.z < mNearClip || p.z > mFarClip)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (mLocalPlanes[eSidePlane0 + i].Value(p) < 0.0f)
            return false;
    }
    return true;
}

bool Camera::IsSphereVisible(const Sphere& sphere, const Transform& placement, const Vector3& scale)
{
    if (mbViewDirty)
        UpdateView();
    const Vector3 center = placement.ToWorld(sphere.mCenter);
    // The largest scale axis is used, so the sphere still encloses an unevenly scaled object.
    const float radius = sphere.mRadius * std::max(scale.x, std::max(scale.y, scale.z));
    for (const CameraPlane& plane : mWorldPlanes) {
        const float value = plane.Value(center);
        // Rejects only a sphere wholly behind one plane: a centre value of -3 is out with radius 2
        // but stays with radius 4. A sphere outside near an edge of the frustum can still pass.
        // mbCullObjects is not consulted here.
        if (value < 0.0f && -value > radius)
            return false;
    }
    return true;
}

// False proves the box outside, because one plane has no corner in front of it. True does not
// prove it visible: the corners may pass different planes without the box touching the frustum.
// placement and scale may be null, which leaves that step out.
bool Camera::AnyCornerInFront(const BoundingBox& box, const Matrix4* placement, const Vector3* scale,
                              const CameraPlane* planes) const
{
    // A plane's value is linear over the box, so its largest value over the
    // eight corners is the sum of each axis' larger end: the plane is taken
    // into the box's own space and one corner a plane is measured, not eight
    // placed corners (the culling of every object of a scene every frame).
    Vector3 low = box.mMin, high = box.mMax;
    if (scale != nullptr) {
        // A negative scale swaps the two ends, which does no harm, as the larger product is chosen
        // for each axis below.
        low = Vector3(low.x * scale->x, low.y * scale->y, low.z * scale->z);
        high = Vector3(high.x * scale->x, high.y * scale->y, high.z * scale->z);
    }
    for (int i = 0; i < eWorldPlaneCount; ++i) {
        const CameraPlane& plane = planes[i];
        Vector3 n = plane.mNormal;
        float d = plane.mD;
        if (placement != nullptr) {
            const Matrix4& m = *placement;
            const Vector3 w = plane.mNormal;
            // Points are row vectors, with the axes in rows 0 to 2 and the translation in row 3.
            // The normal is therefore dotted with each axis row, and the translation's part goes
            // into the distance.
            n = Vector3(w.x * m(0, 0) + w.y * m(0, 1) + w.z * m(0, 2), w.x * m(1, 0) + w.y * m(1, 1) + w.z * m(1, 2),
                        w.x * m(2, 0) + w.y * m(2, 1) + w.z * m(2, 2));
            d += w.x * m(3, 0) + w.y * m(3, 1) + w.z * m(3, 2);
        }
        // For normal (1, 0, 0), distance -5 and a box from x = -2 to 4, the largest value is 4 - 5
        // = -1, so the whole box is behind that plane.
        const float largest = std::max(n.x * low.x, n.x * high.x) + std::max(n.y * low.y, n.y * high.y) +
                              std::max(n.z * low.z, n.z * high.z) + d;
        // Written as a negation so that NaN is rejected as well. A box that merely touches the
        // plane, with value 0, is also out.
        if (!(largest > 0.0f))
            return false;
    }
    return true;
}

// A culling answer may be kept as long as this value stays equal. The view is refreshed first, so
// a pending change already shows in the stamp.
uint64_t Camera::GetCullStamp()
{
    if (!mbCullObjects)
        return 0;
    if (mbViewDirty)
        UpdateView();
    return mWorldPlanesStamp;
}

bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& placement, const Vector3& scale)
{
    if (!mbCullObjects)
        return true;
    if (mbViewDirty)
        UpdateView();
    Matrix4 m;
    m.Compose(scale, placement.mRot, placement.mTrans);
    // The scale is already in the matrix; passing it again would apply it twice.
    return AnyCornerInFront(box, &m, nullptr, mWorldPlanes);
}

// Takes the world planes into the space of placement, so that many boxes of that space can be
// tested without a matrix for each. The result is a snapshot that UpdateView does not refresh.
void Camera::SetCullSpace(const Transform& placement)
{
    if (mbViewDirty)
        UpdateView();
    const Quaternion inverse = placement.mRot.Conjugate();
    for (int i = 0; i < eWorldPlaneCount; ++i) {
        const CameraPlane& plane = mWorldPlanes[i];
        // With normal (0, 0, 1), distance -10.1 and a placement at (0, 0, 4) without rotation, the
        // point becomes (0, 0, 6.1) and the local distance -6.1.
        const Vector3 p = plane.mNormal * -plane.mD - placement.mTrans;
        const Vector3 n = Quaternion::RotateVector(plane.mNormal, inverse);
        const Vector3 local = Quaternion::RotateVector(p, inverse);
        mCullSpacePlanes[i] = CameraPlane{n, -Vector3::Dot(n, local)};
    }
}

bool Camera::IsBoxVisibleInCullSpace(const BoundingBox& box) const
{
    return !mbCullObjects || AnyCornerInFront(box, nullptr, nullptr, mCullSpacePlanes);
}

bool Camera::IsBoxVisibleInCullSpace(const BoundingBox& box, const Vector3& scale) const
{
    return !mbCullObjects || AnyCornerInFront(box, nullptr, &scale, mCullSpacePlanes);
}

bool Camera::IsBoxInsideCullSpace(const BoundingBox& box) const
{
    return IsBoxInsideCullSpace(box, Vector3(1.0f, 1.0f, 1.0f));
}

// The space within the planes is convex, so eight corners inside mean the whole box is inside.
// With culling off each box counts as inside.
bool Camera::IsBoxInsideCullSpace(const BoundingBox& box, const Vector3& scale) const
{
    if (!mbCullObjects)
        return true;
    for (uint32_t bits = 0; bits < 8; ++bits) {
        Vector3 corner;
        box.GetCorner(bits, corner);
        corner = Vector3(corner.x * scale.x, corner.y * scale.y, corner.z * scale.z);
        for (const CameraPlane& plane : mCullSpacePlanes) {
            if (plane.Value(corner) < 0.0f)
                return false;
        }
    }
    return true;
}

// ---- Screen conversions ------------------------------------------------------------------

Vector3 Camera::WorldToScreenPos(const Vector3& world) const
{
    // Returns x and y as fractions of the screen from its top left, and the camera depth in z.
    // Points behind the camera also get a position, mirrored, so callers have to look at the sign
    // of z.
    Rect screen;
    if (!CameraDisplay::Get().GetScreenRect(screen))
        return Vector3(0.0f, 0.0f, 0.0f);
    Vector3 l = ToCameraSpace(world);
    if (l.z == 0.0f)
        l.z = kZeroDepth;
    float h = 0.0f, v = 0.0f;
    GetFieldOfView(h, v);
    const float w = float(screen.GetWidth()), ht = float(screen.GetHeight());
    const float f = (ht / 2.0f) / std::tan(v / 2.0f);
    // f is the distance in pixels at which the picture has its real height. At 1920x1080 with a
    // vertical angle of 90 degrees f is 540, and the local point (1, 0, 2) lands at (960 - 270) /
    // 1920, about 0.36, and 0.5.
    return Vector3((w / 2.0f - l.x * f / l.z) / w, (ht / 2.0f - l.y * f / l.z) / ht, l.z);
}

Vector3 Camera::ScreenToWorldPos(int32_t x, int32_t y, float depthZ, bool clampToViewport) const
{
    Rect screen;
    if (!CameraDisplay::Get().GetScreenRect(screen))
        return Vector3(0.0f, 0.0f, 0.0f);
    const int32_t width = screen.GetWidth(), height = screen.GetHeight();
    // Clamping also takes window coordinates to the screen's origin; without it x and y must
    // already be relative to that origin.
    if (clampToViewport) {
        x = ClampInt(x - screen.mLeft, 0, width);
        y = ClampInt(y - screen.mTop, 0, height);
    }
    if (width == 0 || height == 0)
        return Vector3(0.0f, 0.0f, 1.0f);
    // depthZ is a world z on the world's Z axis, not a distance from the camera: for a camera at z
    // = -10 without rotation, 5 means a depth of 15.
    float depth = ToCameraSpace(Vector3(0.0f, 0.0f, depthZ)).z;
    if (depth == 0.0f)
        depth = kZeroDepth;
    float h = 0.0f, v = 0.0f;
    GetFieldOfView(h, v);
    const float f = (float(height) / 2.0f) / std::tan(v / 2.0f);
    // The inverse of WorldToScreenPos: in its example pixel 690 at depth 2 gives (960 - 690) * 2 /
    // 540 = 1 again.
    const Vector3 local((float(width) / 2.0f - float(x)) * depth / f, (float(height) / 2.0f - float(y)) * depth / f,
                        depth);
    return GetAgentTransform().ToWorld(local);
}

Vector3 Camera::GetScreenRay(int32_t x, int32_t y) const
{
    const CameraDisplay& display = CameraDisplay::Get();
    Rect screen;
    if (!display.GetScreenRect(screen) || screen.GetWidth() == 0 || screen.GetHeight() == 0)
        return Vector3(0.0f, 0.0f, 1.0f);
    const int32_t width = screen.GetWidth(), height = screen.GetHeight();
    if (display.IsAspectRatioForced()) {
        x = ClampInt(x, 0, width);
        y = ClampInt(y, 0, height);
    }
    float h = 0.0f, v = 0.0f;
    GetFieldOfView(h, v);
    const float f = (float(height) / 2.0f) / std::tan(v / 2.0f);
    // The pixel's offset from the centre with f as depth already points the right way; normalising
    // removes the scale, so no depth is needed. The centre pixel gives the camera's forward
    // direction.
    const Vector3 local(float(width) / 2.0f - float(x), float(height) / 2.0f - float(y), f);
    return Normalized(Quaternion::RotateVector(local, GetAgentTransform().mRot));
}

Vector3 Camera::GetScreenRayFromWindowPos(int32_t x, int32_t y) const
{
    const CameraDisplay& display = CameraDisplay::Get();
    Rect client;
    // GetScreenRay finds no window either and returns its default direction, +Z.
    if (!display.GetWindowClientRect(client))
        return GetScreenRay(0, 0);
    Rect viewport;
    display.GetViewportRect(viewport);
    return GetScreenRay(x - viewport.mLeft, y - viewport.mTop);
}

Vector2 Camera::NormalizedToViewportPixels(const Vector2& normalized)
{
    Rect viewport;
    CameraDisplay::Get().GetViewportRect(viewport);
    // Values outside 0 to 1 end at the border: in a viewport 1280 wide, 0.25 gives 320 and 1.5
    // gives 1280.
    return Vector2(float(viewport.GetWidth()) * Clamp(normalized.x, 0.0f, 1.0f),
                   float(viewport.GetHeight()) * Clamp(normalized.y, 0.0f, 1.0f));
}

Vector2 Camera::WindowToViewportPos(const Vector2& window)
{
    const CameraDisplay& display = CameraDisplay::Get();
    Rect client;
    if (!display.GetWindowClientRect(client))
        return Vector2(0.0f, 0.0f);
    Rect viewport;
    display.GetViewportRect(viewport);
    // Not clamped: a position left of or above the viewport comes out negative.
    return Vector2(window.x - float(viewport.mLeft), window.y - float(viewport.mTop));
}

float Camera::GetPixelScale(const Vector3& world) const
{
    // A limit of zero means no limit.
    return GetPixelScaleClamped(world, 0.0f, 0.0f);
}

float Camera::GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth) const
{
    float h = 0.0f, v = 0.0f;
    GetFieldOfView(h, v);
    const float depth = ToCameraSpace(world).z;
    const float sign = depth < 0.0f ? -1.0f : 1.0f;
    float used = depth;
    // The limits apply to the size of the depth and keep its sign, so a point behind the camera
    // gives a negative scale.
    if (maxDepth != 0.0f && std::fabs(depth) > maxDepth)
        used = maxDepth * sign;
    if (minDepth != 0.0f && std::fabs(depth) < minDepth)
        used = minDepth * sign;
    // The tangent times the depth is half the visible width there, so the result is a tenth of the
    // full width. With a horizontal angle of 90 degrees, depth 10 gives 2, and with maxDepth 5 it
    // gives 1.
    return std::tan(h / 2.0f) * used * 0.2f;
}

// ---- The view of the cameras-facing-agent query -------------------------------------

Node* Camera::FacingView::GetAgentNode()
{
    Agent* agent = mCamera.GetAgent();
    return agent != nullptr ? agent->mpNode.Get() : nullptr;
}

bool Camera::FacingView::IsBoxVisible(const BoundingBox& box, const Transform& placement)
{
    return mCamera.IsBoxVisible(box, placement, Vector3(1.0f, 1.0f, 1.0f));
}

bool Camera::FacingView::IsBoxInsideView(const BoundingBox& box, const Transform& placement)
{
    return mCamera.IsBoxInsideView(box, placement);
}

// Measures the placed corners against the world planes whatever mbCullObjects says, whereas
// IsBoxVisible and the cull-space tests accept every box when culling is off.
bool Camera::IsBoxInsideView(const BoundingBox& box, const Transform& placement)
{
    if (mbViewDirty)
        UpdateView();
    for (uint32_t bits = 0; bits < 8; ++bits) {
        Vector3 corner;
        box.GetCorner(bits, corner);
        corner = placement.ToWorld(corner);
        for (const CameraPlane& plane : mWorldPlanes) {
            if (plane.Value(corner) < 0.0f)
                return false;
        }
    }
    return true;
}
