#include "script/ScriptHandles.h"

#include "core/ContainerInterface.h"
#include "anim/ChoreDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "render/Z4TextureDescriptions.h"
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
    if (!lua_istable(L, index))
        return false;
    ScriptObject* proxy = ScriptObject::FromTable(L, index);
    if (proxy == nullptr || proxy->GetObject() == nullptr)
        return false;
    MetaClassDescription* resource = proxy->GetHandleResourceDescription();
    if (resource != nullptr && (type == nullptr || resource == type))
        return false;
    ScriptManager::ReportScriptError(L, ": ScriptObject is not of requested type.\n");
    return true;
}

} // namespace

HandleBase ScriptHandles::GetHandleByName(const String& name, MetaClassDescription* type)
{
    HandleBase handle;
    if (type != nullptr && !name.empty())
        handle.SetObjectByName(name, type);
    return handle;
}

Ptr<HandleObjectInfo> ScriptHandles::GetParamHandleRecord(lua_State* L, int index, MetaClassDescription* type)
{
    if (type == nullptr || RefuseWrongKind(L, index, type))
        return Ptr<HandleObjectInfo>();
    return ScriptArguments::GetParamHandleRecord(L, index, type);
}

Handle<PropertySet> ScriptHandles::GetParamPropertySetHandle(lua_State* L, int index)
{
    return Handle<PropertySet>(GetParamHandleRecord(L, index, MetaClassDescriptionStore<PropertySet>::Get()));
}

Handle<Z4Texture> ScriptHandles::GetParamTextureHandle(lua_State* L, int index)
{
    return Handle<Z4Texture>(GetParamHandleRecord(L, index, MetaClassDescriptionStore<Z4Texture>::Get()));
}

Handle<Chore> ScriptHandles::GetParamChoreHandle(lua_State* L, int index)
{
    return Handle<Chore>(GetParamHandleRecord(L, index, MetaClassDescriptionStore<Chore>::Get()));
}

Ptr<HandleObjectInfo> ScriptHandles::GetParamHandleInfo(lua_State* L, int index)
{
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
    if (Ptr<ScriptObject> proxy = FindScriptObject(object))
        return proxy;
    return CreateScriptObject(object, type);
}

Ptr<ScriptObject> ScriptHandles::GetContainerScriptObject(ContainerInterface* container)
{
    return GetScriptObject(container, MetaClassDescriptionStore<ContainerInterface>::Get());
}

void ScriptHandles::DeleteScriptObject(ScriptObject* proxy) { delete proxy; }

void ScriptHandles::ReleaseToCollector(ScriptObject* proxy, lua_State* L)
{
    if (proxy != nullptr)
        proxy->Release(L, false);
}
