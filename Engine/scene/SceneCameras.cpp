// The scene's camera layers: a stack of layers, each a stack of weak camera
// entries. The scene is seen through the top live camera of the highest
// layer that has one; every change of that tells the camera-change
// callbacks. The base layer, at the bottom, is named after the scene.
#include "scene/Scene.h"

#include "core/PoolSizes.h"
#include "meta/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/CamerasFacingAgent.h"
#include "scene/SceneScriptHooks.h"
#include "scene/Skeleton.h"

#include <map>
#include <memory>

DEFINE_POOLED_CLASS(Scene::CameraLayer, PoolSizes::kSceneCameraLayer)

// ---- One layer -----------------------------------------------------------------

Camera* Scene::CameraLayer::GetTopCamera()
{
    // The front of the container is the top of the stack. Dead entries are dropped only from the
    // front; those further down stay and are skipped by the loop below. So [dead, A, dead, B]
    // becomes [A, dead, B] and A is returned.
    while (!mCameras.empty() && mCameras.front().Get() == nullptr)
        mCameras.pop_front();
    // A camera in its destructor is passed over, not dropped: it is still
    // taking its own entries out.
    for (const WeakPtr<Camera>& entry : mCameras) {
        Camera* camera = entry.Get();
        if (camera != nullptr && !camera->IsBeingDestroyed())
            return camera;
    }
    return nullptr;
}

// A camera already on top is not pushed again, but one further down is: pushing A onto [B, A]
// gives [A, B, A]. RemoveCamera then takes back one entry at a time, RemoveCameraAll every one.
void Scene::CameraLayer::PushCamera(Camera* camera)
{
    if (camera == nullptr || GetTopCamera() == camera)
        return;
    mCameras.emplace_front(camera);
    mpScene->OnCameraChanged();
}

void Scene::CameraLayer::RemoveCamera(Camera* camera)
{
    // Read before the entry goes: after the erase, an uncached GetCamera would search the layers
    // without it and the change would be missed. GetCamera can also pop dead entries off this same
    // container, so it runs before the iterator is taken.
    Camera* current = mpScene->GetCamera();
    for (auto it = mCameras.begin(); it != mCameras.end(); ++it) {
        if (it->Get() == camera) {
            // Only the topmost matching entry goes: [A, B, A] becomes [B, A].
            mCameras.erase(it);
            if (camera == current)
                mpScene->OnCameraChanged();
            return;
        }
    }
}

void Scene::CameraLayer::RemoveCameraAll(Camera* camera)
{
    std::erase_if(mCameras, [camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
    mpScene->OnCameraChanged();
}

void Scene::CameraLayer::ActivateCamera(Camera* camera)
{
    // Nothing is done only when the camera is the layer's sole entry. If others lie beneath it
    // they are still cleared, and the change is reported although the view may stay the same.
    if (mCameras.size() == 1 && mCameras.front().Get() == camera)
        return;
    // Emptied first, so PushCamera finds no equal top camera and goes on to report the change.
    mCameras.clear();
    if (camera != nullptr)
        PushCamera(camera);
    else
        mpScene->OnCameraChanged();
}

// An unknown agent name empties the layer, and so does a live agent without a node or a camera. An
// entry whose agent is not there at the moment leaves the layer as it was.
void Scene::CameraLayer::ActivateAgentCamera(const String& agentName)
{
    AgentInfo* entry = mpScene->GetAgentInfo(Symbol(agentName));
    if (entry == nullptr) {
        ActivateCamera(nullptr);
        return;
    }
    Agent* agent = entry->mpAgent.Get();
    if (agent == nullptr)
        return;
    ActivateCamera(agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol()) : nullptr);
}

// ---- The scene's layers -----------------------------------------------------------

Camera* Scene::GetCamera()
{
    // The cache is a weak pointer, so a deleted camera reads as null and the search starts again.
    // A live cached camera hides changes in the layers, which is why code that changes the top
    // camera must call OnCameraChanged.
    if (Camera* cached = mpCurrentCamera.Get())
        return cached;
    for (CameraLayer* layer = mCameraLayers.GetHead(); layer != nullptr; layer = mCameraLayers.GetNext(layer)) {
        if (Camera* camera = layer->GetTopCamera()) {
            mpCurrentCamera = camera;
            return camera;
        }
    }
    return nullptr;
}

// The new layer goes in at the head, which makes it the highest. It is empty, so the view stays as
// it is until a camera is pushed on it, and nothing is reported here.
Scene::CameraLayer* Scene::AddCameraLayer(const String& name, int32_t value)
{
    CameraLayer* layer = new CameraLayer();
    layer->mpScene = this;
    layer->mName = name;
    layer->mValue = value;
    mCameraLayers.Insert(mCameraLayers.GetHead(), layer);
    return layer;
}

void Scene::RemoveCameraLayer(const String& name, int32_t value)
{
    CameraLayer* layer = mCameraLayers.GetHead();
    while (layer != nullptr && !(layer->mName == name && layer->mValue == value))
        layer = mCameraLayers.GetNext(layer);
    if (layer == nullptr)
        return;
    Camera* top = layer->GetTopCamera();
    // Worked out while the layer still exists, since its top camera cannot be asked for after the
    // delete.
    const bool heldCurrent = top != nullptr && top == GetCamera();
    mCameraLayers.Remove(layer);
    delete layer;
    if (heldCurrent)
        OnCameraChanged();
    // No frame is shown through the camera that just went.
    ObjCacheMgr::RaiseRenderSkipFrames(1);
}

void Scene::DeleteCameraLayers()
{
    while (CameraLayer* layer = mCameraLayers.GetHead()) {
        mCameraLayers.Remove(layer);
        delete layer;
    }
    // Without this GetCamera could go on returning a camera that no layer holds. The callbacks are
    // not told.
    mpCurrentCamera = nullptr;
}

void Scene::PushCamera(Camera* camera)
{
    if (CameraLayer* base = GetBaseCameraLayer())
        base->PushCamera(camera);
}

void Scene::PopCamera(Camera* camera)
{
    if (CameraLayer* base = GetBaseCameraLayer())
        base->RemoveCamera(camera);
}

void Scene::PopCameraAll(Camera* camera)
{
    if (CameraLayer* base = GetBaseCameraLayer())
        base->RemoveCameraAll(camera);
}

void Scene::ActivateCamera(Camera* camera)
{
    if (CameraLayer* base = GetBaseCameraLayer())
        base->ActivateCamera(camera);
}

void Scene::SetActiveCamera(const String& value)
{
    // The text is split at the first colon: "cut:cam_a" gives layer "cut" and agent "cam_a".
    // Without a colon the whole text serves as both names.
    const size_t colon = value.find(':');
    const String layerName = colon == String::npos ? value : String(value.substr(0, colon).c_str());
    const String agentName = colon == String::npos ? value : String(value.substr(colon + 1).c_str());
    if (layerName.empty())
        return;
    CameraLayer* base = GetBaseCameraLayer();
    for (CameraLayer* layer = mCameraLayers.GetHead(); layer != nullptr;) {
        // Activating may change the layers' cameras, never the layers.
        CameraLayer* next = mCameraLayers.GetNext(layer);
        // The base layer keeps its cameras when the agent name is empty, as in "cut:". Layers may
        // share a name, and each match is activated.
        if (!(layer == base && agentName.empty()) && layer->mName == layerName)
            layer->ActivateAgentCamera(agentName);
        layer = next;
    }
}

void Scene::CollectCameras(Set<Camera*>& cameras)
{
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry)) {
        Agent* agent = entry->mpAgent.Get();
        Camera* camera = agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol()) : nullptr;
        if (camera != nullptr)
            cameras.insert(camera);
    }
}

void Scene::GetCameraAgentNames(Set<String>& names)
{
    Handle<PropertySet>& cameraModule = AgentModuleRegistry::GetModuleProps(AgentModuleRegistry::eCamera);
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry)) {
        // Without a live agent there is no node to ask, so the stored scene properties decide
        // whether the entry counts as a camera.
        Agent* agent = entry->mpAgent.Get();
        if (agent != nullptr) {
            if (agent->mpNode && agent->mpNode->GetObjData<Camera>(Symbol()) != nullptr)
                names.insert(entry->mAgentName);
        } else if (AgentModuleRegistry::DerivesFromModule(entry->mAgentSceneProps, cameraModule)) {
            names.insert(entry->mAgentName);
        }
    }
}

void Scene::GetCamerasFacingAgent(Agent* agent, std::vector<Camera*>& cameras)
{
    if (agent == nullptr || !agent->mpNode)
        return;
    BoundingBox meshBox;
    // The first render object of the agent that yields a mesh box ends the search, and only that
    // box is used. Without one the caller's array is left untouched.
    bool hasMesh = false;
    for (RenderObjectInterface* object = mRenderObjects.GetHead(); object != nullptr && !hasMesh;
         object = mRenderObjects.GetNext(object))
        hasMesh = object->GetAgent() == agent && object->GetMeshBoundingBox(meshBox);
    if (!hasMesh)
        return;

    // The query works on views of the cameras; each view knows its camera.
    std::vector<std::unique_ptr<Camera::FacingView>> views;
    // The views are held by unique_ptr, so their addresses stay good as keys here and in the two
    // lists while the vector grows.
    std::map<CameraFacingView*, Camera*> cameraOf;
    auto viewOf = [&](Camera* camera) -> CameraFacingView* {
        views.push_back(std::make_unique<Camera::FacingView>(*camera));
        cameraOf[views.back().get()] = camera;
        return views.back().get();
    };
    // Cameras already in the array take part in the sort.
    std::vector<CameraFacingView*> chosen;
    for (Camera* camera : cameras)
        if (camera != nullptr)
            chosen.push_back(viewOf(camera));
    Set<Camera*> collected;
    CollectCameras(collected);
    std::vector<CameraFacingView*> candidates;
    for (Camera* camera : collected)
        candidates.push_back(viewOf(camera));

    SkeletonInstance* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol());
    CamerasFacingAgent::Select(*agent->mpNode, meshBox, skeleton, candidates, chosen);
    cameras.clear();
    for (CameraFacingView* view : chosen)
        cameras.push_back(cameraOf[view]);
}

void Scene::OnCameraChanged()
{
    // Cleared before the returns below, so the next GetCamera searches again even when no callback
    // can run.
    mpCurrentCamera = nullptr;
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    if (hooks.mpHasState == nullptr || !hooks.mpHasState() || mCameraChangeCallbacks.GetSize() == 0 ||
        hooks.mpCallWithText == nullptr)
        return;
    Camera* camera = GetCamera();
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    if (agent == nullptr)
        return;
    // A callback may change the list: the names are taken first.
    const DCArray<String> names = mCameraChangeCallbacks;
    // Copied like the list, because a callback may remove the agent while later callbacks still
    // need its name.
    const String agentName = agent->mName;
    for (const String& name : names) {
        if (!name.empty())
            hooks.mpCallWithText(name.c_str(), agentName);
    }
}
