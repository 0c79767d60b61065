/*
 * Gives three text-record types their object function tables through their builders, then defines
 * the descriptions of two containers that hold such records by value.
 */
#include "meta/TextRecordDescriptions.h"

META_DEFINE_BUILDER(Scene::AddSceneInfo)
{
    description.mpVTable = MetaObjectFunctions<Scene::AddSceneInfo>::Table();
}

META_DEFINE_BUILDER(LanguageResourceProxy::ModRes)
{
    description.mpVTable = MetaObjectFunctions<LanguageResourceProxy::ModRes>::Table();
}

META_DEFINE_BUILDER(DFA<String>::State<String>)
{
    description.mpVTable = MetaObjectFunctions<DFA<String>::State<String>>::Table();
}

META_DEFINE_CONTAINER(DCArray<Scene::AddSceneInfo>);
META_DEFINE_CONTAINER(Map<int, LanguageResourceProxy::ModRes>);
