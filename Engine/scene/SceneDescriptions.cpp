/*
 * Builds the run-time type descriptions of the scene, its agent entries, its agent list and its
 * add requests, and registers some of them, with handles and arrays of handles, at start-up. Each
 * builder fills in a description: a function table, members with their flags, and records that tie
 * an operation to a function. The operation functions share one signature and get their argument
 * or result through an untyped pointer, so each must cast it to the type its operation stands for.
 * Most of them simply pass the call on to the Scene object.
 */
#include "scene/SceneDescriptions.h"

#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PointerDescriptions.h"

namespace {

// Every entry's state, in list order; fails when one does.
MetaOpResult AgentListObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    SceneAgentList& list = *static_cast<SceneAgentList*>(object);
    MetaClassDescription* type = MetaClassDescriptionStore<Scene::AgentInfo>::Get();
    // The entry type's own operation is used if it has one, otherwise the general one. It is
    // looked up once, since all entries are of the same type.
    MetaOperation op = type->GetOperation(eMetaOpObjectState);
    if (op == nullptr)
        op = &Meta::MetaOperation_ObjectState;
    bool ok = true;
    // A failing entry does not end the walk: the call stands on the right of &=, which does not
    // short-circuit, so later entries still have their state taken. An empty list succeeds.
    for (Scene::AgentInfo* entry = list.GetHead(); entry != nullptr; entry = list.GetNext(entry))
        ok &= op(entry, type, nullptr, userData) != eMetaOpFail;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

} // namespace

// The length is a fixed 1.0, written to the caller's float; the scene itself is not read.
MetaOpResult Scene::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    *static_cast<float*>(userData) = 1.0f;
    return eMetaOpSuccess;
}

MetaOpResult Scene::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData)
{
    static_cast<Scene*>(object)->SetName(*static_cast<const String*>(userData));
    return eMetaOpSuccess;
}

// The prefix makes this differ from the name that was set: a scene named "yard" answers "Scene:
// yard". Code that needs the bare name must use GetName.
MetaOpResult Scene::MetaOperation_GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData)
{
    *static_cast<String*>(userData) = String("Scene: ") + static_cast<Scene*>(object)->GetName();
    return eMetaOpSuccess;
}

MetaOpResult Scene::MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData)
{
    static_cast<Scene*>(object)->SetHandleObjectInfo(static_cast<HandleObjectInfo*>(userData));
    return eMetaOpSuccess;
}

// Does no work and reports success, so a caller cannot take the result as a sign that anything was
// loaded.
MetaOpResult Scene::MetaOperation_PreloadResources(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

META_DEFINE_BUILDER(SceneAgentList)
{
    // The record is static because the description is handed its address, which must outlive this
    // builder.
    static MetaOperationRecord sObjectState = {eMetaOpObjectState, &AgentListObjectState, nullptr};
    description.InstallOperation(&sObjectState);
}

META_DEFINE_CONTAINER(DCArray<HandleLock<Scene>>);
META_DEFINE_CONTAINER(DCArray<Handle<Scene>>);

META_DEFINE_BUILDER(Scene)
{
    description.mpExt = "scene";
    description.mpVTable = MetaObjectFunctions<Scene>::Table();
    MetaMemberList members(description);
    // The time scale and the active flag are described but marked as not serialized, unlike the
    // members below them, whose flags are 0.
    META_MEMBER(members, Scene, mTimeScale, eMemberFlag_NotSerialized);
    META_MEMBER(members, Scene, mbActive, eMemberFlag_NotSerialized);
    META_MEMBER(members, Scene, mbHidden, 0);
    META_MEMBER(members, Scene, mName, 0);
    META_MEMBER(members, Scene, mAgentList, 0);
    META_MEMBER(members, Scene, mReferencedScenes, 0);
    META_MEMBER(members, Scene, mbAfterEffectEnabled, 0);
    META_MEMBER(members, Scene, mGlowClearColor, 0);
    META_MEMBER(members, Scene, mb2DShadowEnabled, 0);
    META_MEMBER(members, Scene, m2DShadowSize, 0);
    META_MEMBER(members, Scene, m2DShadowCIntensity, 0);
    META_MEMBER(members, Scene, m2DShadowBIntensity, 0);
    META_MEMBER(members, Scene, m2DShadowZMin, 0);
    META_MEMBER(members, Scene, m2DShadowZMax, 0);
    META_MEMBER(members, Scene, mFXColorActive, 0);
    META_MEMBER(members, Scene, mFXColor, 0);
    META_MEMBER(members, Scene, mFXColorOpacity, 0);
    META_MEMBER(members, Scene, mFXLevelsActive, 0);
    META_MEMBER(members, Scene, mFXLevelsBlack, 0);
    META_MEMBER(members, Scene, mFXLevelsWhite, 0);
    // The fog, specular and saturation fields are not described here; BindSceneProperties sets
    // them from the scene agent's keys.
    META_MEMBER(members, Scene, mFXLevelsIntensity, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Scene::MetaOperation_Serialize, nullptr};
    description.InstallOperation(&sSerialize);
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &Scene::MetaOperation_GetLength, nullptr};
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &Scene::MetaOperation_SetObjectName, nullptr};
    static MetaOperationRecord sGetName = {eMetaOpGetObjectName, &Scene::MetaOperation_GetObjectName, nullptr};
    static MetaOperationRecord sSetRecord = {eMetaOpSetHandleObjectInfo, &Scene::MetaOperation_SetHandleObjectInfo,
                                             nullptr};
    static MetaOperationRecord sPreload = {eMetaOpPreloadResources, &Scene::MetaOperation_PreloadResources, nullptr};
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sSetName);
    description.InstallOperation(&sGetName);
    description.InstallOperation(&sSetRecord);
    description.InstallOperation(&sPreload);
}

META_DEFINE_BUILDER(Scene::AgentInfo)
{
    description.mpVTable = MetaObjectFunctions<Scene::AgentInfo>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sAgent;
    // The field is a Ptr<Agent> but is described as a Ptr<PtrBase>, so META_MEMBER is not used:
    // the offset comes from the real type and the description from the base one. Code working
    // through the description sees only a PtrBase, so the two pointer types must keep the same
    // layout.
    members.Add<Ptr<PtrBase>>(sAgent, "mpAgent", MetaMemberOffset<Scene::AgentInfo, Ptr<Agent>>(&Scene::AgentInfo::mpAgent), 0);
    META_MEMBER(members, Scene::AgentInfo, mAgentName, 0);
    META_MEMBER(members, Scene::AgentInfo, mAgentSceneProps, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Scene::AgentInfo::MetaOperation_Serialize, nullptr};
    description.InstallOperation(&sSerialize);
}

// Only the function table is filled in; no members are listed, so a walk over the description's
// members finds none.
META_DEFINE_BUILDER(Scene::AddSceneInfo)
{
    description.mpVTable = MetaObjectFunctions<Scene::AddSceneInfo>::Table();
}

META_DEFINE_CONTAINER(DCArray<Scene::AddSceneInfo>);

META_REGISTER_AT_STARTUP(MetaStartupStep(34), DCArray<HandleLock<Scene>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(111), Scene::AgentInfo);
// The steps of the scene and of its handle are both worked out from eMetaResource_Scene, while the
// other registrations here give their step as a plain number.
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Scene), Scene);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Scene), Handle<Scene>);
META_REGISTER_AT_STARTUP(MetaStartupStep(32), DCArray<Handle<Scene>>);
