/*
 * Reads resource handles from script arguments and finds or makes the proxies that carry engine
 * objects back to scripts. On the way in, RefuseWrongKind inspects a proxy before ScriptArguments
 * does the actual reading, and the typed getters merely supply the resource type. On the way out,
 * GetScriptObject looks for the object's existing proxy and creates one only if there is none; the
 * agent and handle variants then set its state.
 */
#include "script/ScriptHandles.h"

#include "core/ContainerInterface.h"
#include "anim/Animation.h"
#include "anim/ChoreDescriptions.h"
#include "anim/StyleGuide.h"
#include "dialog/classic/DialogDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Agent.h"
#include "scene/SceneDescriptions.h"
#include "scene/SkeletonDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"
#include "script/ScriptArguments.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

#include <lua.hpp>

namespace {

// A proxy table at index whose proxy holds an object that is not a cache
// record of type (any resource type when type is null). Such an object must
// never be read as a record; the refusal is reported on L itself, so it is
// seen outside script threads too.
bool RefuseWrongKind(lua_State* L, int index, MetaClassDescription* type)
{
    // Names, nil and missing arguments are not judged here; they go on to the ScriptArguments
    // reader, which has its own rules for them.
    if (!lua_istable(L, index))
        return false;
    ScriptObject* proxy = ScriptObject::FromTable(L, index);
    // No proxy or no object means there is nothing that could be misread, so this too is left to
    // the reader.
    if (proxy == nullptr || proxy->GetObject() == nullptr)
        return false;
    MetaClassDescription* resource = proxy->GetHandleResourceDescription();
    if (resource != nullptr && (type == nullptr || resource == type))
        return false;
    // The callers return at once on true, so the reader behind them does not report the same
    // argument again.
    ScriptManager::ReportScriptError(L, ": ScriptObject is not of requested type.\n");
    return true;
}

// T chooses the description the argument is checked against, so a Handle<T> is built only from a
// record that passed as T or from null.
template <class T>
Handle<T> GetParamTypedHandle(lua_State* L, int index)
{
    return Handle<T>(ScriptHandles::GetParamHandleRecord(L, index, MetaClassDescriptionStore<T>::Get()));
}

} // namespace

HandleBase ScriptHandles::GetHandleByName(const String& name, MetaClassDescription* type)
{
    HandleBase handle;
    // With no type or an empty name the handle stays empty, and no cache record is looked up or
    // added.
    if (type != nullptr && !name.empty())
        handle.SetObjectByName(name, type);
    return handle;
}

Ptr<HandleObjectInfo> ScriptHandles::GetParamHandleRecord(lua_State* L, int index, MetaClassDescription* type)
{
    // The refusal has to come first: the reader called below reports a wrong type only while a
    // script thread runs.
    if (type == nullptr || RefuseWrongKind(L, index, type))
        return Ptr<HandleObjectInfo>();
    return ScriptArguments::GetParamHandleRecord(L, index, type);
}

// The typed getters from here on differ only in T; names, proxies and errors are treated alike for
// all of them.
Handle<PropertySet> ScriptHandles::GetParamPropertySetHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<PropertySet>(L, index);
}

Handle<Z4Texture> ScriptHandles::GetParamTextureHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<Z4Texture>(L, index);
}

Handle<Chore> ScriptHandles::GetParamChoreHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<Chore>(L, index);
}

Handle<Animation> ScriptHandles::GetParamAnimationHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<Animation>(L, index);
}

Handle<WalkBoxes> ScriptHandles::GetParamWalkBoxesHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<WalkBoxes>(L, index);
}

Handle<DialogResource> ScriptHandles::GetParamDialogResourceHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<DialogResource>(L, index);
}

Handle<Font> ScriptHandles::GetParamFontHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<Font>(L, index);
}

Handle<Skeleton> ScriptHandles::GetParamSkeletonHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<Skeleton>(L, index);
}

Handle<Scene> ScriptHandles::GetParamSceneHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<Scene>(L, index);
}

Handle<D3DMesh> ScriptHandles::GetParamMeshHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<D3DMesh>(L, index);
}

Handle<StyleGuide> ScriptHandles::GetParamStyleGuideHandle(lua_State* L, int index)
{
    return GetParamTypedHandle<StyleGuide>(L, index);
}

Ptr<HandleObjectInfo> ScriptHandles::GetParamHandleInfo(lua_State* L, int index)
{
    // A null type accepts a record of any resource type and still refuses proxies of other
    // objects.
    if (RefuseWrongKind(L, index, nullptr))
        return Ptr<HandleObjectInfo>();
    return ScriptArguments::GetParamHandle(L, index);
}

Ptr<ScriptObject> ScriptHandles::FindScriptObject(void* object)
{
    if (object == nullptr)
        return Ptr<ScriptObject>();
    return ScriptObject::FindProxy(object);
}

// Does not look for an existing proxy and does not test for null. To keep one proxy per object,
// call it only after FindScriptObject came back empty, or use GetScriptObject.
Ptr<ScriptObject> ScriptHandles::CreateScriptObject(void* object, MetaClassDescription* type)
{
    Ptr<ScriptObject> proxy(new ScriptObject);
    proxy->SetObject(object, type);
    return proxy;
}

Ptr<ScriptObject> ScriptHandles::GetScriptObject(void* object, MetaClassDescription* type)
{
    if (object == nullptr)
        return Ptr<ScriptObject>();
    // A proxy found by address is returned as it is; type matters only when a new one is made.
    if (Ptr<ScriptObject> proxy = FindScriptObject(object))
        return proxy;
    return CreateScriptObject(object, type);
}

Ptr<ScriptObject> ScriptHandles::GetAgentScriptObject(Agent* agent, int32_t state)
{
    Ptr<ScriptObject> proxy = GetScriptObject(agent, MetaClassDescriptionStore<Agent>::Get());
    // Applied to a found proxy as well, so the state it had before is overwritten.
    if (proxy)
        proxy->SetState(state);
    return proxy;
}

Ptr<ScriptObject> ScriptHandles::GetHandleScriptObject(const HandleBase& handle, int32_t state)
{
    // The proxy belongs to the cache record, not to the handle: two handles on the same record
    // share one proxy, and a state set through either is seen by both.
    Ptr<ScriptObject> proxy =
        GetScriptObject(handle.GetHandleObjectInfo(), MetaClassDescriptionStore<HandleObjectInfo>::Get());
    if (proxy)
        proxy->SetState(state);
    return proxy;
}

Ptr<ScriptObject> ScriptHandles::GetContainerScriptObject(ContainerInterface* container)
{
    // The lookup uses the address of the ContainerInterface part, which can differ from that of
    // the whole object when a class has several bases. No state is set here.
    return GetScriptObject(container, MetaClassDescriptionStore<ContainerInterface>::Get());
}

// A plain delete that takes no account of Ptrs: one still referring to the proxy would be left
// dangling.
void ScriptHandles::DeleteScriptObject(ScriptObject* proxy) { delete proxy; }

void ScriptHandles::ReleaseToCollector(ScriptObject* proxy, lua_State* L)
{
    // Null is ignored, so a caller may pass on the result of a failed lookup.
    if (proxy != nullptr)
        proxy->Release(L, false);
}
