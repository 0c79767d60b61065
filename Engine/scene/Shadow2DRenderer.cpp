/*
 * Draws the scene's meshes that cast 2D shadows into one square pooled target. RenderShadowMap
 * gathers the casters, submits them to a render item list of their own, renders that list and
 * empties it. FinishShadowMap gives the target back.
 */
#include "scene/Shadow2DRenderer.h"

#include "render/RenderTargetPool.h"
#include "render/Z4RenderBucket.h"
#include "scene/Agent.h"
#include "scene/CullingModes.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"

#include <algorithm>
#include <vector>

namespace {

// The 2D-shadow pass's flag and list.
constexpr int32_t k2DShadowList = 19;
// The mask form of list 19: objects are submitted and cleared by mask, but drawn by index.
constexpr uint32_t k2DShadowPass = 1u << k2DShadowList;
constexpr int32_t kTargetKind = 1;
// The largest square the device takes as a target.
constexpr int32_t kMaxSize = 4096;

} // namespace

bool Shadow2DRenderer::RenderShadowMap()
{
    Scene& scene = *mpOwner;
    Camera* camera = scene.GetCamera();
    const int32_t size = std::min(int32_t(scene.m2DShadowSize), kMaxSize);
    if (!scene.mb2DShadowEnabled || camera == nullptr || size <= 0)
        return false;
    // The target is kept between calls, so a changed scene size takes effect only after
    // FinishShadowMap.
    if (mpTarget == nullptr)
        mpTarget = RenderTargetPool::AcquireTarget(size, size, kTargetKind);
    if (mpTarget == nullptr)
        return false;

    std::vector<RenderObjectInterface*> casters;
    const LinkedList<RenderObjectInterface, 0>& objects = scene.GetRenderObjects();
    for (RenderObjectInterface* object = objects.GetHead(); object != nullptr; object = objects.GetNext(object)) {
        RenderObject_Mesh* mesh = object->GetMeshObject();
        if (mesh != nullptr && mesh->mbCast2DShadows)
            casters.push_back(object);
    }
    RenderItemLists& lists = scene.GetRenderItemLists();
    scene.RenderObjectsForShadow(casters, camera, &Z4CullingModeDefault::Get(), k2DShadowPass);
    Z4RenderBucket bucket(mpTarget, true, nullptr);
    bucket.SetClearColour(Color(1.0f, 1.0f, 1.0f, 0.0f));
    bucket.AddSceneObjectPass(scene).AddList(k2DShadowList);
    bucket.Render(true);
    // The lists belong to the scene; items left in this one would still be there at the next call.
    lists.ClearLists(k2DShadowPass);
    return true;
}

void Shadow2DRenderer::FinishShadowMap()
{
    if (mpTarget != nullptr)
        RenderTargetPool::ReleaseTarget(mpTarget);
    mpTarget = nullptr;
}
