// What a scene contributes to a rendered frame: its render objects in layer
// order, their one-time preparation (at once for a preloadable scene), the
// frame values it publishes (its own after-effect settings, or those of the
// camera it is seen through when that camera's effect is on), the camera's
// view and projection, and its item lists, filled while drawing and emptied
// after the frame.
#include "scene/Scene.h"

#include "core/Console.h"
#include "render/RenderDevice.h"
#include "meta/HandleObjectInfo.h"
#include "meta/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/RenderObject_Viewport.h"

#include <algorithm>

namespace {

bool IsShown(const RenderObjectInterface* object)
{
    const Agent* agent = object->GetAgent();
    return agent == nullptr || !agent->mbHidden;
}

void PublishShadowIntensities(const Scene& scene, SceneFrameParams& params)
{
    params.m2DShadowBackgroundIntensity = scene.m2DShadowBIntensity;
    params.m2DShadowContourIntensity = scene.m2DShadowCIntensity;
}

void PublishAfterEffects(const Scene& scene, Camera* camera, SceneFrameParams& params)
{
    if (camera != nullptr && camera->IsFXColorEnabled()) {
        params.mFXColor = camera->mFXColor;
        params.mFXColorOpacity = camera->mFXColorOpacity;
    } else {
        params.mFXColor = scene.mFXColor;
        params.mFXColorOpacity = scene.mFXColorOpacity;
    }
    const bool cameraLevels = camera != nullptr && camera->IsFXLevelsEnabled();
    params.mFXLevelsBlack = cameraLevels ? camera->mFXLevelsBlack : scene.mFXLevelsBlack;
    params.mFXLevelsWhite = cameraLevels ? camera->mFXLevelsWhite : scene.mFXLevelsWhite;
    params.mFXLevelsIntensity = cameraLevels ? camera->mFXLevelsIntensity : scene.mFXLevelsIntensity;
    params.mFXLevelsSaturationR = cameraLevels ? camera->mFXLevelsSaturationR : scene.mFXLevelsSaturationR;
    params.mFXLevelsSaturationG = cameraLevels ? camera->mFXLevelsSaturationG : scene.mFXLevelsSaturationG;
    params.mFXLevelsSaturationB = cameraLevels ? camera->mFXLevelsSaturationB : scene.mFXLevelsSaturationB;
    params.mFXLevelsSaturationRGB = cameraLevels ? camera->mFXLevelsSaturationRGB : scene.mFXLevelsSaturationRGB;
    if (camera != nullptr && camera->IsFXRadialBlurEnabled()) {
        params.mFXRadialBlurIntensity = camera->mFXRadialBlurIntensity;
        params.mFXRadialBlurInnerRadius = camera->mFXRadialBlurInnerRadius;
        params.mFXRadialBlurOuterRadius = camera->mFXRadialBlurOuterRadius;
        params.mFXRadialBlurTint = camera->mFXRadialBlurTint;
        params.mFXRadialBlurTintIntensity = camera->mFXRadialBlurTintIntensity;
        params.mFXRadialBlurScale = camera->mFXRadialBlurScale;
    } else {
        params.mFXRadialBlurIntensity = 0.0f;
        params.mFXRadialBlurInnerRadius = 0.0f;
        params.mFXRadialBlurOuterRadius = 1.0f;
        params.mFXRadialBlurTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
        params.mFXRadialBlurTintIntensity = 0.0f;
        params.mFXRadialBlurScale = 0.5f;
    }
    params.mFXMotionBlurAmount =
        camera != nullptr && camera->IsFXMotionBlurEnabled() ? camera->GetFXMotionBlurIntensity() : 0.0f;
    params.mbFXCartoonEnabled = scene.mbFXCartoonEnabled;
}

} // namespace

void Scene::AddRenderObject(RenderObjectInterface* object)
{
    // After the last object of its layer or a lower one: before the first
    // object of the next higher layer, found in the index of layers' first
    // objects (a scan of the list took a step per object of higher layers).
    const int32_t layer = object->GetRenderLayer();
    const auto higher = mRenderLayerFirsts.upper_bound(layer);
    RenderObjectInterface* before = higher != mRenderLayerFirsts.end() ? higher->second : nullptr;
    if (!mRenderObjects.Insert(before, object))
        return;
    mRenderLayerFirsts.emplace(layer, object);
    ++mRenderObjectsVersion;
}

void Scene::RemoveRenderObject(RenderObjectInterface* object)
{
    RenderObjectInterface* next = mRenderObjects.GetNext(object);
    if (!mRenderObjects.Remove(object))
        return;
    ++mRenderObjectsVersion;
    // Found by the object, not its layer: a layer changed while listed must
    // not leave the index pointing at it.
    for (auto it = mRenderLayerFirsts.begin(); it != mRenderLayerFirsts.end(); ++it) {
        if (it->second != object)
            continue;
        if (next != nullptr && next->GetRenderLayer() == it->first)
            it->second = next;
        else
            mRenderLayerFirsts.erase(it);
        break;
    }
}

void Scene::AddViewport(RenderObject_Viewport* viewport)
{
    mViewports.push_back(viewport);
}

void Scene::RemoveViewport(RenderObject_Viewport* viewport)
{
    mViewports.erase(std::remove(mViewports.begin(), mViewports.end(), viewport), mViewports.end());
}

int32_t Scene::CountVisibleViewports() const
{
    return int32_t(std::count_if(mViewports.begin(), mViewports.end(), [](const RenderObject_Viewport* viewport) { return viewport->IsVisible(); }));
}

void Scene::PrepareRenderObjects()
{
    for (RenderObjectInterface* object = mRenderObjects.GetHead(); object != nullptr;
         object = mRenderObjects.GetNext(object)) {
        if (IsShown(object))
            object->PrepareToRender();
    }
    mbPreparedToRender = true;
}

void Scene::PrepareToRender()
{
    if (!mbPreparedToRender)
        PrepareRenderObjects();
}

void Scene::Preload()
{
    if (!mbPreloadable)
        return;
    ConsoleLog(2) << "Preloading Scene '" << mName << "' on frame " << ObjCacheMgr::GetUpdateFrame() << "...\n";
    PrepareRenderObjects();
}

void Scene::Render(Camera* camera, const Z4CullingModeInterface* cullingMode, uint32_t listMask)
{
    if (mbHidden)
        return;
    SceneFrameParams& params = SceneFrameParams::Get();
    PublishShadowIntensities(*this, params);
    params.mbHDRLightmapsEnabled = mbHDRLightmapsEnabled;
    params.mHDRLightmapsIntensity = mHDRLightmapsIntensity;
    if (mbAfterEffectEnabled)
        PublishAfterEffects(*this, camera, params);
    params.mbHasCamera = camera != nullptr;
    if (camera == nullptr)
        return;
    params.mView = camera->GetViewMatrix();
    params.mProjection = camera->GetProjectionMatrix();
    // What the triangle sets answer as the current matrices.
    RenderDevice::mViewMatrix = params.mView;
    RenderDevice::mProjectionMatrix = params.mProjection;
    RenderObjects(RenderRequest{&mRenderItemLists, listMask, camera, cullingMode, false});
    mRenderItemLists.SortLists(listMask);
    // Each viewport sees the same objects through its own camera.
    for (RenderObject_Viewport* viewport : mViewports) {
        const Agent* agent = viewport->GetAgent();
        if (agent == nullptr || !agent->mbHidden)
            viewport->CollectRenderItems(listMask);
    }
}

void Scene::RenderObjects(const RenderRequest& request)
{
    if (mRenderOrderVersion != mRenderObjectsVersion) {
        mRenderOrder.clear();
        for (RenderObjectInterface* object = mRenderObjects.GetHead(); object != nullptr;
             object = mRenderObjects.GetNext(object))
            mRenderOrder.push_back(object);
        mRenderOrderVersion = mRenderObjectsVersion;
    }
    KeptCulling& kept = mKeptCulling;
    Camera* const camera = request.mpCamera;
    const uint64_t stamp = camera != nullptr ? camera->GetCullStamp() : 0;
    const uint64_t inputs = mCullInputsVersion;
    // The records are read only once the rest matches: their objects, and
    // so their handles, are then the walk's own.
    if (kept.mbValid && kept.mpCamera == camera && kept.mCameraStamp == stamp &&
        kept.mpCullingMode == request.mpCullingMode && kept.mOrderVersion == mRenderObjectsVersion &&
        kept.mInputsVersion == inputs &&
        std::all_of(kept.mMeshes.begin(), kept.mMeshes.end(),
                    [](const std::pair<HandleObjectInfo*, void*>& mesh) { return mesh.first->GetObject() == mesh.second; })) {
        for (const std::pair<HandleObjectInfo*, void*>& mesh : kept.mMeshes)
            mesh.first->UpdateLastRenderedFrame();
        DrawInOrder(kept.mDrawn.data(), kept.mDrawn.size(), request, nullptr);
        return;
    }
    kept.mbValid = false;
    kept.mDrawn.clear();
    kept.mMeshes.clear();
    if (!DrawInOrder(mRenderOrder.data(), mRenderOrder.size(), request, &kept) ||
        mCullInputsVersion != inputs || (camera != nullptr && camera->GetCullStamp() != stamp))
        return;
    std::sort(kept.mMeshes.begin(), kept.mMeshes.end());
    kept.mMeshes.erase(std::unique(kept.mMeshes.begin(), kept.mMeshes.end(),
                                   [](const std::pair<HandleObjectInfo*, void*>& a,
                                      const std::pair<HandleObjectInfo*, void*>& b) { return a.first == b.first; }),
                       kept.mMeshes.end());
    kept.mpCamera = camera;
    kept.mCameraStamp = stamp;
    kept.mpCullingMode = request.mpCullingMode;
    kept.mOrderVersion = mRenderObjectsVersion;
    kept.mInputsVersion = inputs;
    kept.mbValid = true;
}

bool Scene::DrawInOrder(RenderObjectInterface* const* order, size_t count, const RenderRequest& request,
                        KeptCulling* collect)
{
    const uint32_t version = mRenderObjectsVersion;
    // Most objects are culled: the walk waits on memory, the objects, their
    // agents and nodes lying apart on the heap. Each is fetched some objects
    // ahead, and what it points at once it has arrived (hints only: the
    // walk reads them after).
    constexpr size_t kObjectAhead = 12, kAgentAhead = 8, kNodeAhead = 4;
    constexpr uintptr_t kLine = 64;
    // The lines of a mesh object that its culling reads, and no more.
    const uintptr_t objectBytes = RenderObject_Mesh::GetCulledDrawBytes();
    for (size_t i = 0; i < count; ++i) {
        if (i + kObjectAhead < count) {
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(order[i + kObjectAhead]);
            for (uintptr_t line = ahead & ~(kLine - 1); line < ahead + objectBytes; line += kLine)
                __builtin_prefetch(reinterpret_cast<const void*>(line));
        }
        if (i + kAgentAhead < count) {
            if (const Agent* agent = order[i + kAgentAhead]->mpAgent) {
                __builtin_prefetch(&agent->mbHidden);
                __builtin_prefetch(&agent->mpNode);
            }
        }
        if (i + kNodeAhead < count) {
            const Agent* agent = order[i + kNodeAhead]->mpAgent;
            // mFlags to mpParent: one span, on one line or two.
            if (const Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr) {
                __builtin_prefetch(&node->mFlags);
                __builtin_prefetch(&node->mpParent);
            }
        }
        RenderObjectInterface* object = order[i];
        HandleObjectInfo* culled = nullptr;
        if (IsShown(object)) {
            object->Render(request);
            culled = object->GetKeptCullRecord();
        }
        if (collect != nullptr) {
            if (culled == nullptr)
                collect->mDrawn.push_back(object);
            else if (collect->mMeshes.empty() || collect->mMeshes.back().first != culled)
                collect->mMeshes.emplace_back(culled, culled->GetObject());
        }
        if (mRenderObjectsVersion != version) {
            // A drawing changed the list, which the array may no longer
            // match: the rest of the walk follows the list.
            for (object = mRenderObjects.GetNext(object); object != nullptr; object = mRenderObjects.GetNext(object))
                if (IsShown(object))
                    object->Render(request);
            return false;
        }
    }
    return true;
}

void Scene::CollectRenderItemsFor(RenderObjectInterface* object, Camera* camera,
                                  const Z4CullingModeInterface* cullingMode, uint32_t listMask)
{
    if (camera == nullptr || object == nullptr)
        return;
    object->Render(RenderRequest{&mRenderItemLists, listMask, camera, cullingMode, false});
    mRenderItemLists.SortLists(listMask);
}

void Scene::RenderObjectForShadow(RenderObjectInterface* object, Camera* target,
                                  const Z4CullingModeInterface* cullingMode, uint32_t listMask)
{
    if (mbHidden)
        return;
    PublishShadowIntensities(*this, SceneFrameParams::Get());
    CollectRenderItemsFor(object, target, cullingMode, listMask);
}

void Scene::RenderObjectsForShadow(const std::vector<RenderObjectInterface*>& objects, Camera* target,
                                   const Z4CullingModeInterface* cullingMode, uint32_t listMask)
{
    if (mbHidden)
        return;
    PublishShadowIntensities(*this, SceneFrameParams::Get());
    if (target == nullptr)
        return;
    const RenderRequest request{&mRenderItemLists, listMask, target, cullingMode, false};
    for (RenderObjectInterface* object : objects) {
        if (object != nullptr && IsShown(object))
            object->Render(request);
    }
    mRenderItemLists.SortLists(listMask);
}

void Scene::AfterRender()
{
    mRenderItemLists.Clear();
    for (RenderObject_Viewport* viewport : mViewports)
        viewport->ResetRenderLists();
    ReleaseShadowMaps();
}

void Scene::PrepareAllToRender()
{
    LinkedList<Scene, 0>& list = GetSceneList();
    for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene)) {
        if (!scene->mbHidden)
            scene->PrepareToRender();
    }
}

void Scene::AfterRenderAll()
{
    LinkedList<Scene, 0>& list = GetSceneList();
    for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene))
        scene->AfterRender();
}
