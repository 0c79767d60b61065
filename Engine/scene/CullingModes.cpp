/*
 * Answers whether a mesh's triangle sets and whole objects can be seen, by placing their bounds
 * with the agent's world transform and render scale and asking cameras. The default mode asks the
 * one camera it is given and counts an object as visible when something needed for the test is
 * missing. The shadow mode ignores that camera, asks the cameras of the scene's shadow lights, and
 * answers false when there is nothing to ask. Its triangle set test also records an answer on each
 * light camera, while its object test only returns one. GetCullingMode maps an id to one of three
 * shared mode objects.
 */
#include "scene/CullingModes.h"

#include "core/Sphere.h"
#include "core/Transform.h"
#include "render/LightInstance.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4EffectShadowsInterface.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Skeleton.h"

#include <algorithm>
#include <vector>

namespace {

Vector3 ScaleOf(RenderObjectInterface& object)
{
    return object.GetRenderAxisScale() * object.GetRenderGlobalScale();
}

float LargestComponent(const Vector3& v)
{
    return std::max(v.x, std::max(v.y, v.z));
}

Vector3 Scaled(const Vector3& v, const Vector3& scale)
{
    return Vector3(v.x * scale.x, v.y * scale.y, v.z * scale.z);
}

// The set's bounding sphere; off unit scale its centre moves to the centre
// of the scaled bounding box (Camera's sphere test does not scale centres).
Sphere BoundsSphere(const D3DMesh::TriangleSet& triangleSet, const Vector3& scale)
{
    Sphere sphere = triangleSet.mBoundingSphere;
    if (!IsUnitScale(scale)) {
        // Example: a box from (0, 0, 0) to (2, 2, 2) under scale (2, 1, 1) has scaled corners (0,
        // 0, 0) and (4, 2, 2), so the centre becomes (2, 1, 1). The radius is left as stored.
        const Vector3 a = Scaled(triangleSet.mBoundingBox.mMin, scale);
        const Vector3 b = Scaled(triangleSet.mBoundingBox.mMax, scale);
        sphere.mCenter = (a + b) * 0.5f;
    }
    return sphere;
}

// An object without an agent is tested at a default Transform rather than being rejected.
Transform AgentTransform(RenderObjectInterface& object)
{
    Agent* agent = object.GetAgent();
    return agent != nullptr ? agent->GetWorldTransform() : Transform();
}

// The cameras of the shadow lights of the object's scene; empty without an
// agent, a scene or shadow lights.
std::vector<LightInstance*> ShadowLightsOf(RenderObjectInterface& object)
{
    std::vector<LightInstance*> lights;
    Agent* agent = object.GetAgent();
    ShadowSceneSource* source = Z4EffectShadowsInterface::GetSceneSource();
    if (agent == nullptr || agent->mpScene == nullptr || source == nullptr)
        return lights;
    source->GetShadowLights(*agent, lights);
    return lights;
}

// Null when the light's camera at this index is not a Camera; both shadow tests count that as not
// visible.
Camera* ShadowCamera(LightInstance& light, int32_t index)
{
    return dynamic_cast<Camera*>(light.GetLightCamera(uint32_t(index)));
}

} // namespace

bool IsUnitScale(const Vector3& scale)
{
    // The squared length is compared, so the tolerance is a distance of 1e-4: (1.00005, 1, 1)
    // gives 2.5e-9 and counts as unit scale, (1.001, 1, 1) gives about 1e-6 and does not.
    return (scale - Vector3(1.0f, 1.0f, 1.0f)).LengthSquared() < 1e-8f;
}

const Z4CullingModeDefault& Z4CullingModeDefault::Get()
{
    static const Z4CullingModeDefault sMode;
    return sMode;
}

bool Z4CullingModeDefault::TestBounds(RenderObjectInterface* object, const D3DMesh::TriangleSet& triangleSet,
                                      Camera* camera) const
{
    if (camera == nullptr || object == nullptr)
        return true;
    const Vector3 scale = ScaleOf(*object);
    const Sphere sphere = BoundsSphere(triangleSet, scale);
    Transform placement = AgentTransform(*object);
    // A camera-facing set has its own local transform, which is chained onto the agent's. The
    // translation must come first, because it is turned by the agent's rotation before the next
    // line replaces that rotation.
    if (triangleSet.mbCameraFacing) {
        const Transform& local = triangleSet.mLocalTransform;
        placement.mTrans = placement.mTrans + Quaternion::RotateVector(local.mTrans, placement.mRot);
        placement.mRot = QuaternionMultiply(placement.mRot, local.mRot);
    }
    return camera->IsSphereVisible(sphere, placement, scale);
}

bool Z4CullingModeDefault::TestObject(RenderObjectInterface* object, Camera* camera) const
{
    if (camera == nullptr || object == nullptr)
        return true;
    const BoundingBox* box = object->GetMeshData();
    // Without bounds nothing can be ruled out, so the object stays visible; the shadow mode
    // answers the opposite in the same case.
    if (box == nullptr)
        return true;
    // A deformable mesh goes where its skeleton's "root" joint carries it,
    // which a walk may take far from the agent's node.
    Transform placement = AgentTransform(*object);
    RenderObject_Mesh* mesh = object->GetMeshObject();
    Agent* agent = object->GetAgent();
    // Only a loaded, deformable mesh on an agent with a skeleton gets its placement from the
    // skeleton; otherwise the agent's transform stands.
    if (mesh != nullptr && agent != nullptr && agent->mpNode != nullptr) {
        D3DMesh* d3dMesh = mesh->GetLoadedMesh();
        if (d3dMesh != nullptr && d3dMesh->mbDeformable)
            if (SkeletonInstance* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol()))
                skeleton->GetRootPlacement(placement);
    }
    return camera->IsBoxVisible(*box, placement, ScaleOf(*object));
}

const Z4CullingModeNone& Z4CullingModeNone::Get()
{
    static const Z4CullingModeNone sMode;
    return sMode;
}

const Z4CullingModeShadows& Z4CullingModeShadows::Get()
{
    static const Z4CullingModeShadows sMode;
    return sMode;
}

bool Z4CullingModeShadows::TestBounds(RenderObjectInterface* object, const D3DMesh::TriangleSet& triangleSet,
                                      Camera*) const
{
    if (object == nullptr)
        return false;
    const Vector3 scale = ScaleOf(*object);
    Sphere sphere = BoundsSphere(triangleSet, scale);
    const float k = IsUnitScale(scale) ? 1.0f : LargestComponent(scale);
    // The radius is doubled and widened by the largest scale component, so the test leans towards
    // keeping casters. Example: radius 0.5 under scale (1, 3, 2) has k = 3 and becomes 3.
    sphere.mRadius = 2.0f * sphere.mRadius * k;
    const std::vector<LightInstance*> lights = ShadowLightsOf(*object);
    if (lights.empty())
        return false;
    const Transform placement = AgentTransform(*object);
    bool seen = false;
    // Every camera is tested: the object reads each camera's flag next.
    for (LightInstance* light : lights) {
        if (light == nullptr)
            continue;
        for (int32_t i = 0; i < light->GetLightCameraCount(); ++i) {
            Camera* camera = ShadowCamera(*light, i);
            const bool visible = camera != nullptr && camera->IsSphereVisible(sphere, placement, scale);
            // Written for hidden and visible answers alike, so a flag left from the previous
            // object or set cannot survive. With no lights the function has already returned and
            // no flag is touched.
            light->SetLightCameraVisible(uint32_t(i), visible);
            seen = seen || visible;
        }
    }
    return seen;
}

// One camera that sees the box settles the answer, so the search stops there and leaves the light
// cameras' flags alone, unlike TestBounds.
bool Z4CullingModeShadows::TestObject(RenderObjectInterface* object, Camera*) const
{
    if (object == nullptr)
        return false;
    const BoundingBox* box = object->GetMeshData();
    const std::vector<LightInstance*> lights = ShadowLightsOf(*object);
    if (lights.empty() || box == nullptr)
        return false;
    const Vector3 scale = ScaleOf(*object);
    const Transform placement = AgentTransform(*object);
    for (LightInstance* light : lights) {
        if (light == nullptr)
            continue;
        for (int32_t i = 0; i < light->GetLightCameraCount(); ++i) {
            Camera* camera = ShadowCamera(*light, i);
            if (camera != nullptr && camera->IsBoxVisible(*box, placement, scale))
                return true;
        }
    }
    return false;
}

// The result points at a function-local static that callers share and must not delete.
const Z4CullingModeInterface* GetCullingMode(int32_t id)
{
    switch (id) {
    case 0:
        return &Z4CullingModeDefault::Get();
    case 1:
        return &Z4CullingModeNone::Get();
    case 2:
        return &Z4CullingModeShadows::Get();
    default:
        return nullptr;
    }
}
