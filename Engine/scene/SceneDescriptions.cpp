#include "scene/SceneDescriptions.h"

META_DEFINE_BUILDER(Scene::AddSceneInfo)
{
    description.mpVTable = MetaObjectFunctions<Scene::AddSceneInfo>::Table();
}

META_DEFINE_CONTAINER(DCArray<Scene::AddSceneInfo>);
