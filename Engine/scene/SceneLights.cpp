// A scene's lights and light groups. The lights belong to their agents'
// nodes and take themselves out when they go; the groups belong to the scene
// and go when it closes, after its agents.
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "scene/Scene.h"
#include "scene/SceneShadowMaps.h"
#include "scene/Shadow2DRenderer.h"

void Scene::AddLightInstance(LightInstance* light)
{
    mLights.Insert(mLights.GetHead(), light);
}

void Scene::RemoveLightInstance(LightInstance* light)
{
    if (light == nullptr)
        return;
    mLights.Remove(light);
    for (const String& name : light->mGroups)
        if (LightGroup* group = GetLightGroup(Symbol(name), true))
            group->RemoveLight(light);
}

LightGroup* Scene::GetLightGroup(const Symbol& name, bool create)
{
    for (LightGroup* group = mLightGroups.GetHead(); group != nullptr; group = mLightGroups.GetNext(group))
        if (group->mName == name)
            return group;
    return create ? CreateLightGroup(name) : nullptr;
}

LightGroup* Scene::CreateLightGroup(const Symbol& name)
{
    auto* group = new LightGroup();
    group->mName = name;
    mLightGroups.Insert(nullptr, group);
    return group;
}

void Scene::DeleteLightGroup(const Symbol& name)
{
    if (LightGroup* group = GetLightGroup(name, false)) {
        mLightGroups.Remove(group);
        delete group;
    }
}

bool Scene::RenderShadowMaps()
{
    if (mpShadowMaps == nullptr)
        mpShadowMaps = new SceneShadowMaps(this);
    return mpShadowMaps->RenderShadowMaps();
}

bool Scene::RenderShadowMap()
{
    return mp2DShadowRenderer != nullptr && mp2DShadowRenderer->RenderShadowMap();
}

void Scene::FinishShadowMap()
{
    if (mp2DShadowRenderer != nullptr)
        mp2DShadowRenderer->FinishShadowMap();
}

bool Scene::ReleaseShadowMaps()
{
    return mpShadowMaps != nullptr && mpShadowMaps->ReleaseShadowMaps();
}

// With the groups go the shadow maps, whose casters and lights went with the
// scene's agents.
void Scene::DeleteLightGroups()
{
    delete mpShadowMaps;
    mpShadowMaps = nullptr;
    while (LightGroup* group = mLightGroups.GetHead()) {
        mLightGroups.Remove(group);
        delete group;
    }
}
