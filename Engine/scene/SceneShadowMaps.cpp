/*
 * Gives each pair of shadow light and lit mesh its own picture, and lets the shading code look the
 * results up. RenderShadowMaps runs the chain for a frame: gather lights and casters, fit a light
 * camera to each caster, borrow the targets, then draw. The steps share mEntries and depend on
 * what the step before left there, so their order is fixed. ReleaseShadowMaps must come before the
 * next RenderShadowMaps, because acquiring empties the map lists without handing anything back.
 */
#include "scene/SceneShadowMaps.h"

#include "render/LightGroup.h"
#include "render/RenderDevice.h"
#include "render/RenderTargetPool.h"
#include "render/Z4EffectShadowsInterface.h"
#include "render/Z4RenderBucket.h"
#include "render/Z4RenderTarget.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/CullingModes.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace {

// The flag of the pass that draws shadow casters (list 10).
constexpr uint32_t kShadowCasterPass = 0x400;
constexpr int32_t kShadowCasterList = 10;
constexpr int32_t kShadowTargetKind = 2;

// Shared by every scene: held from the first map of a frame to its end.
Z4ZBuffer* sDepthBuffer = nullptr;

bool IsShadowLight(const LightInstance& light)
{
    const int32_t type = light.mLightType.mLightType;
    return light.mbTurnedOn &&
           (type == LightType::eDirectionalCastingShadows || type == LightType::ePointCastingShadows);
}

// The first of the caster's group names (by symbol) that names a group of
// the scene.
LightGroup* CasterGroup(Scene& scene, RenderObject_Mesh& caster)
{
    // Sorting makes the choice independent of the order in which the mesh lists its groups. Names
    // without a group in the scene are passed over.
    std::vector<Symbol> names;
    for (const LightGroupInstance& instance : caster.mLightGroupInstances)
        names.push_back(instance.mGroupName);
    std::sort(names.begin(), names.end());
    for (const Symbol& name : names)
        if (LightGroup* group = scene.GetLightGroup(name, false))
            return group;
    return nullptr;
}

// What the shadows parameter group reads: the lights and maps of the
// receiver's scene, and the shadow value of a light camera.
class SceneShadowSource final : public ShadowSceneSource {
public:
    void GetShadowLights(Agent& agent, std::vector<LightInstance*>& lights) override
    {
        lights.clear();
        if (agent.mpScene != nullptr)
            if (SceneShadowMaps* maps = agent.mpScene->GetShadowMaps())
                maps->GetShadowLights(lights);
    }
    // A missing map stays in the list as null, so index i still means caster i. An agent without a
    // scene, a scene without shadow maps or a light without an entry gives an empty list.
    void GetShadowTargets(Agent& agent, LightInstance& light, std::vector<Z4Texture*>& maps) override
    {
        maps.clear();
        std::vector<Z4RenderTarget*> targets;
        if (agent.mpScene != nullptr)
            if (SceneShadowMaps* shadows = agent.mpScene->GetShadowMaps())
                shadows->GetShadowMaps(&light, targets);
        for (Z4RenderTarget* target : targets)
            maps.push_back(target != nullptr ? &target->mTexture : nullptr);
    }
    float GetShadowValue(RenderCameraInterface& camera) override
    {
        return static_cast<Camera&>(camera).mShadowValue;
    }
};

SceneShadowSource sSource;

} // namespace

// The source is set before the first early return, so it is installed even in a frame that draws
// nothing. A false result can come after maps were already borrowed, for example when the depth
// buffer is refused; they stay in mEntries until ReleaseShadowMaps, which is therefore needed
// after a failure as well.
bool SceneShadowMaps::RenderShadowMaps()
{
    Z4EffectShadowsInterface::SetSceneSource(&sSource);
    if (!Update() || !UpdateShadowCameras() || !AcquireShadowMaps())
        return false;
    if (sDepthBuffer == nullptr) {
        sDepthBuffer = RenderTargetPool::AcquireDepthBuffer(mShadowMapSize, mShadowMapSize, false);
        if (sDepthBuffer == nullptr)
            return false;
    }
    RenderPasses();
    return true;
}

bool SceneShadowMaps::Update()
{
    const LinkedList<RenderObjectInterface, 0>& objects = mpScene->GetRenderObjects();
    if (objects.IsEmpty())
        return false;
    // The lights first: a scene without a shadow light lists no casters.
    std::vector<LightInstance*> lights;
    const LinkedList<LightInstance, 0>& sceneLights = mpScene->GetLights();
    for (LightInstance* light = sceneLights.GetHead(); light != nullptr; light = sceneLights.GetNext(light))
        if (IsShadowLight(*light))
            lights.push_back(light);
    if (lights.empty())
        return false;
    std::vector<RenderObject_Mesh*> casters;
    for (RenderObjectInterface* object = objects.GetHead(); object != nullptr; object = objects.GetNext(object)) {
        RenderObject_Mesh* mesh = object->GetMeshObject();
        Agent* agent = object->GetAgent();
        if (mesh != nullptr && mesh->mbCastShadows && agent != nullptr && !agent->mbHidden)
            casters.push_back(mesh);
    }
    bool changed = false;
    // The comparison covers order as well as content, so the same meshes in another order also
    // count as a change. A mesh that becomes hidden drops out of the list and so triggers a
    // rebuild.
    if (casters != mCasters) {
        mCasters = casters;
        changed = true;
    }
    if (lights != mLights) {
        mLights = lights;
        changed = true;
    }
    if (changed)
        Rebuild();
    // A light that reaches no caster has no entry, so this can be false although both lists are
    // filled.
    return !mEntries.empty();
}

void SceneShadowMaps::Rebuild()
{
    // The borrowed targets go back first, since clearing the entries would drop the pointers
    // needed to return them.
    for (auto& [light, entry] : mEntries)
        for (Z4RenderTarget* target : entry.mShadowMaps)
            RenderTargetPool::ReleaseTarget(target);
    mEntries.clear();
    for (LightInstance* light : mLights) {
        if (light == nullptr)
            break;
        light->ResetLightCameraVisibility();
        Z4ShadowLight entry;
        entry.mpLight = light;
        for (RenderObject_Mesh* caster : mCasters) {
            LightGroup* group = CasterGroup(*mpScene, *caster);
            if (group == nullptr)
                continue;
            // A light listed twice in the group yields the caster twice, and with it two light
            // cameras and two maps; a light not listed yields none.
            const auto times = std::count(group->mLights.begin(), group->mLights.end(), light);
            for (long i = 0; i < times; ++i)
                entry.mCasters.push_back(caster);
        }
        if (!entry.mCasters.empty())
            mEntries[light] = std::move(entry);
    }
}

Sphere SceneShadowMaps::GetCasterBounds(RenderObject_Mesh& caster)
{
    const Vector3 scale = caster.mAxisScale * caster.mObjectScale;
    // The largest axis decides, so the sphere covers a mesh stretched along one axis. With a scale
    // of (1, 2, 1) k is 2, then 2.6, and a local radius of 3 becomes 7.8; an unscaled mesh keeps
    // 3.
    float k = std::max({scale.x, scale.y, scale.z});
    if (k != 1.0f)
        k *= 1.3f;
    // A posed figure's shadow goes where its "root" joint carries it.
    Agent* agent = caster.GetAgent();
    Transform world = agent != nullptr && agent->mpNode ? agent->mpNode->GetGlobalTransform() : Transform();
    if (agent != nullptr && agent->mpNode)
        if (SkeletonInstance* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol()))
            skeleton->GetRootPlacement(world);
    Sphere bounds;
    bounds.mCenter = world.ToWorld(caster.mLocalBoundingSphere.mCenter);
    bounds.mRadius = caster.mLocalBoundingSphere.mRadius * k;
    return bounds;
}

bool SceneShadowMaps::UpdateShadowCameras()
{
    for (auto& [light, entry] : mEntries) {
        light->UpdateLightCameras(int32_t(entry.mCasters.size()));
        for (size_t i = 0; i < entry.mCasters.size(); ++i) {
            auto* camera = static_cast<Camera*>(light->GetLightCamera(uint32_t(i)));
            if (camera == nullptr)
                return false;
            RenderObject_Mesh* caster = entry.mCasters[i];
            // A stream value of -1 is replaced by 1; other values pass through unchanged.
            const float value = caster->mAlphaStreamValue == -1.0f ? 1.0f : caster->mAlphaStreamValue;
            const Sphere bounds = GetCasterBounds(*caster);
            const Transform lightWorld = light->GetAgent()->mpNode->GetGlobalTransform();
            if (light->mLightType.mLightType == LightType::ePointCastingShadows) {
                // A point light looks from its own position to the caster: a light at (0, 4, 0)
                // and a centre at (3, 0, 0) give (3, -4, 0), normalised to (0.6, -0.8, 0). A
                // directional light uses its own z axis for every caster, wherever the caster
                // stands.
                const Vector3 dir = (bounds.mCenter - lightWorld.mTrans).Normalized();
                camera->FitToSphere(bounds, dir);
                if (Agent* agent = camera->GetAgent())
                    agent->mpNode->FacePosition(bounds.mCenter);
            } else {
                camera->FitToSphere(bounds, Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), lightWorld.mRot));
            }
            camera->mShadowValue = value;
        }
    }
    return true;
}

bool SceneShadowMaps::AcquireShadowMaps()
{
    if (mEntries.empty())
        return false;
    for (auto& [light, entry] : mEntries) {
        entry.mShadowMaps.clear();
        for (size_t i = 0; i < entry.mCasters.size(); ++i) {
            Z4RenderTarget* target =
                RenderTargetPool::AcquireTarget(mShadowMapSize, mShadowMapSize, kShadowTargetKind);
            // After a failure part-way, the targets already stored remain in their entries, where
            // ReleaseShadowMaps finds them.
            if (target == nullptr)
                return false;
            entry.mShadowMaps.push_back(target);
        }
    }
    return true;
}

bool SceneShadowMaps::RenderPasses()
{
    if (mEntries.empty())
        return false;
    RenderDevice::PushDepthStencil();
    RenderItemLists& lists = mpScene->GetRenderItemLists();
    for (auto& [light, entry] : mEntries) {
        for (size_t i = 0; i < entry.mShadowMaps.size() && i < entry.mCasters.size(); ++i) {
            auto* camera = static_cast<Camera*>(light->GetLightCamera(uint32_t(i)));
            Z4RenderBucket bucket(entry.mShadowMaps[i], sDepthBuffer, nullptr);
            bucket.SetClearColour(Color(1.0f, 1.0f, 1.0f, 1.0f));
            mpScene->CollectRenderItemsFor(entry.mCasters[i], camera, &Z4CullingModeNone::Get(), kShadowCasterPass);
            bucket.AddSceneObjectPass(*mpScene).AddList(kShadowCasterList);
            bucket.Render(true);
            // The item lists belong to the scene and are reused for each map; without this the
            // next map would also draw this caster.
            lists.Clear();
        }
    }
    RenderDevice::PopDepthStencil();
    return true;
}

bool SceneShadowMaps::ReleaseShadowMaps()
{
    for (auto& [light, entry] : mEntries) {
        for (Z4RenderTarget* target : entry.mShadowMaps)
            RenderTargetPool::ReleaseTarget(target);
        entry.mShadowMaps.clear();
    }
    // With two scenes, the first call gives the shared buffer back and the second finds null and
    // returns false, though its own maps were released above. Nulling the pointer keeps a repeated
    // call, such as the one in the destructor, from returning the buffer twice.
    if (sDepthBuffer == nullptr)
        return false;
    const bool released = RenderTargetPool::ReleaseDepthBuffer(sDepthBuffer);
    sDepthBuffer = nullptr;
    return released;
}

bool SceneShadowMaps::GetShadowLights(std::vector<LightInstance*>& lights) const
{
    lights.clear();
    for (const auto& [light, entry] : mEntries)
        lights.push_back(light);
    return !lights.empty();
}

bool SceneShadowMaps::GetShadowMaps(LightInstance* light, std::vector<Z4RenderTarget*>& maps) const
{
    // An unknown light leaves maps as the caller passed it; a known one replaces the whole
    // content.
    auto found = mEntries.find(light);
    if (found == mEntries.end())
        return false;
    maps = found->second.mShadowMaps;
    return true;
}

bool SceneShadowMaps::GetAllShadowMaps(std::vector<Z4RenderTarget*>& maps) const
{
    // Without entries the caller's list is left untouched. Otherwise it is emptied first and null
    // targets are skipped, so positions in it do not stand for caster indices.
    if (mEntries.empty())
        return false;
    maps.clear();
    for (const auto& [light, entry] : mEntries)
        for (Z4RenderTarget* target : entry.mShadowMaps)
            if (target != nullptr)
                maps.push_back(target);
    return !maps.empty();
}
