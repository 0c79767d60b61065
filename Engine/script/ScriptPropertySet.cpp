/*
 * Moves values between the Lua stack and the keys of a property set. Each public function reserves
 * stack space and turns its Ptr, Handle or proxy table into a raw set pointer, which goes to
 * PushValueOf for reads and to SetFromStack for writes. A write is sorted by the Lua type of the
 * value first and by the key's own type second, with tables handed on to SetFromTable. A null set
 * reads as nil and drops writes.
 */
#include "script/ScriptPropertySet.h"

#include "GameApp/GameEngine.h"
#include "core/Color.h"
#include "core/Console.h"
#include "core/Vector.h"
#include "anim/AnimOrChore.h"
#include "anim/ChoreDescriptions.h"
#include "dialog/classic/DialogDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/SArrayDescription.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/SkeletonDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"
#include "meta/ValueTypeDescriptions.h"
#include "script/ScriptArguments.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

namespace {

// Set flags (mPropertyFlags) this file reads or sets.
constexpr uint32_t kSetRuntimeCreated = 0x10;
constexpr uint32_t kSetModifiedByScript = 0x100;
constexpr uint32_t kSetNotSaved = 0x200;

// A Symbol keeps no text: the name a script used is shown when it is known.
const char* KeyName(const Symbol& key, const char* name)
{
    return name != nullptr ? name : key.AsString().c_str();
}

void PushValueOf(lua_State* L, PropertySet* set, const Symbol& key, bool report, const char* name)
{
    // A null set takes the same path as an unknown key, and so does a key that exists without a
    // type: all three end in nil, logged only when report is set.
    PropertySet::KeyInfo* info = set != nullptr ? set->GetKeyInfo(key, false, true) : nullptr;
    MetaClassDescription* type = info != nullptr ? info->mValue.GetType() : nullptr;
    if (type != nullptr) {
        // A container handed out may be changed through its proxy.
        if ((type->mFlags & eMetaFlag_Container) != 0)
            info->mKeyFlags |= PropertySet::KeyInfo::eKeyValueExposed;
        // PushValue gets the address of the stored value itself, so a container's proxy works on
        // the set's own data; the flag above records that before the proxy exists.
        ScriptValues::PushValue(L, info->mValue.GetValueAddress(), type);
        return;
    }
    if (report)
        ConsoleLog(0, "ScriptOutput") << ScriptManager::GetCallerLocation(L) << ":" << "Property Value Key \""
                                      << KeyName(key, name) << "\" was not found.\n";
    lua_pushnil(L);
}

// After a change made in place: what KeyInfo::SetValue does for a stored value.
void MarkChangedInPlace(PropertySet* set, const Symbol& key)
{
    // A cached set that could still be purged is pinned, since dropping it from memory would drop
    // the script's change too. A set with no record has nothing to pin.
    HandleObjectInfo* record = set->GetHandleObjectInfo();
    if (record != nullptr && record->HasFlags(HandleObjectInfo::eCached) &&
        !record->HasFlags(HandleObjectInfo::eNeverPurged))
        record->SetNonPurgeable(true);
    set->MarkKeyCallbackPending(set, key);
}

template <class T>
void Store(PropertySet* set, const Symbol& key, const T& value)
{
    set->SetKeyValue<T>(key, &value, true);
}

// Returns true on both paths, because the result tells whether the key's type is supported and not
// whether something was written; a refused proxy therefore adds no unsupported-type report.
template <class T>
bool StoreHandle(PropertySet* set, const Symbol& key, const Handle<T>& handle)
{
    // A refused or missing proxy leaves the key as it was.
    if (handle.GetHandleObjectInfo() == nullptr)
        return true;
    Store(set, key, handle);
    return true;
}

// The table forms by key type; false for a combination that is not supported.
bool SetFromTable(lua_State* L, PropertySet* set, const Symbol& key, MetaClassDescription* type, int index)
{
    if (type == MetaClassDescriptionStore<Vector3>::Get()) {
        Vector3 value;
        ScriptArguments::GetParamVector3(L, index, value);
        Store(set, key, value);
        return true;
    }
    if (type == MetaClassDescriptionStore<Vector2>::Get()) {
        Vector2 value;
        ScriptArguments::GetParamVector2(L, index, value);
        Store(set, key, value);
        return true;
    }
    if (type == MetaClassDescriptionStore<Color>::Get()) {
        Color value;
        ScriptArguments::GetParamStoredColor(L, index, value);
        Store(set, key, value);
        return true;
    }
    if (type == MetaClassDescriptionStore<Polar>::Get()) {
        // The table is read whole: {yaw = 90} stores r 0, yaw 90 and pitch 0, whatever the key
        // held before.
        Polar value;
        ScriptValues::GetParamPolar(L, index, value);
        Store(set, key, value);
        return true;
    }
    if (type == MetaClassDescriptionStore<TRange<float>>::Get()) {
        TRange<float> value;
        ScriptValues::GetParamRange(L, index, value);
        Store(set, key, value);
        return true;
    }
    // Each resource type has its own reader, so a new handle type needs its own branch; without
    // one it reaches the final return and is reported as unsupported.
    if (type == MetaClassDescriptionStore<Handle<PropertySet>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamPropertySetHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<D3DMesh>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamMeshHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<Z4Texture>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamTextureHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<Skeleton>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamSkeletonHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<DialogResource>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamDialogResourceHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<Font>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamFontHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<Animation>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamAnimationHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<Chore>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamChoreHandle(L, index));
    if (type == MetaClassDescriptionStore<Handle<WalkBoxes>>::Get())
        return StoreHandle(set, key, ScriptHandles::GetParamWalkBoxesHandle(L, index));
    if (type == MetaClassDescriptionStore<AnimOrChore>::Get()) {
        // Only an animation's or a chore's record changes the value; anything
        // else leaves it as it was, unreported.
        Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, index, true);
        // GetObject is taken as a cache record only if the proxy names a resource type; for other
        // proxies the pointer is something else and the cast would be invalid.
        MetaClassDescription* resource = proxy ? proxy->GetHandleResourceDescription() : nullptr;
        auto* record = resource != nullptr ? static_cast<HandleObjectInfo*>(proxy->GetObject()) : nullptr;
        // Starts as a fresh value and receives one of the two resources, so nothing of the key's
        // earlier value is carried over.
        AnimOrChore value;
        if (resource == MetaClassDescriptionStore<Animation>::Get())
            value.SetAnimation(Handle<Animation>(record));
        else if (resource == MetaClassDescriptionStore<Chore>::Get())
            value.SetChore(Handle<Chore>(record));
        else
            return true;
        Store(set, key, value);
        return true;
    }
    if (type == MetaClassDescriptionStore<String>::Get()) {
        Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, index, true);
        // A plain table has no object behind it to take a text form from, so it counts as
        // unsupported and the key keeps its value.
        if (!proxy || proxy->GetObject() == nullptr || proxy->GetObjectDescription() == nullptr)
            return false;
        String text;
        Meta::PerformOperation(proxy->GetObject(), proxy->GetObjectDescription(), nullptr, eMetaOpToString, &text);
        if (text.empty())
            return false;
        Store(set, key, text);
        return true;
    }
    return false;
}

void SetFromStack(lua_State* L, PropertySet* set, const Symbol& key, int index, const char* name)
{
    if (set == nullptr)
        return;
    // Made absolute because the readers below may push values, which would shift a negative index.
    // With 5 values on the stack, -1 becomes 5 and -2 becomes 4; pseudo-indices at or below
    // LUA_REGISTRYINDEX stay as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    // Parents count as well, so an inherited key can be written, but an unknown name is dropped
    // instead of creating a key. Command-line runs skip the log line.
    if (!set->ExistKey(key, true)) {
        if (!GameEngine::IsRunningFromCommandLine())
            ConsoleLog(0) << "Key \"" << KeyName(key, name) << "\" not found in property set\n";
        return;
    }
    if (!set->mPropertyFlags.Has(kSetNotSaved | kSetRuntimeCreated))
        set->mPropertyFlags.Set(kSetModifiedByScript);
    MetaClassDescription* type = set->GetKeyType(key);

    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        // Nil does not remove the key or reset it to its parent's value; the assignment has no
        // effect on the value.
        return;
    case LUA_TBOOLEAN: {
        bool value = lua_toboolean(L, index) != 0;
        Store(set, key, value);
        return;
    }
    case LUA_TNUMBER:
    case LUA_TSTRING:
        // lua_isnumber also accepts numeric text, so "12" assigned to a float key is stored as
        // 12.0 and to a String key as text. For key types outside these three the number is
        // dropped without a report.
        if (lua_isnumber(L, index)) {
            if (type == MetaClassDescriptionStore<float>::Get())
                Store(set, key, static_cast<float>(lua_tonumber(L, index)));
            else if (type == MetaClassDescriptionStore<int>::Get())
                Store(set, key, static_cast<int>(ScriptArguments::GetIntTruncated(L, index)));
            else if (type == MetaClassDescriptionStore<String>::Get())
                Store(set, key, ScriptArguments::GetString(L, index));
            return;
        }
        if (type != nullptr) {
            // The parse below writes straight into the stored value. Making the key local first
            // gives this set its own entry, so an inherited value is not altered in the parent.
            set->MakeKeyLocal(key);
            if (void* value = set->GetKeyValuePtr(key, false)) {
                String text = ScriptArguments::GetString(L, index);
                Meta::PerformOperation(value, type, nullptr, eMetaOpFromString, &text);
                MarkChangedInPlace(set, key);
            }
        }
        return;
    case LUA_TTABLE:
        if (!SetFromTable(L, set, key, type, index))
            ScriptManager::ReportScriptError(L, " Property value not a supported type!\n");
        return;
    default:
        return;
    }
}

// The property set of the proxy table at 1, loaded on demand; null for none.
PropertySet* ProxySet(lua_State* L)
{
    Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, 1, false);
    if (!proxy)
        return nullptr;
    // The proxy's object is the cache record of a set only when the resource description says so;
    // checking it first keeps the cast valid and makes proxies of other objects read as no set.
    MetaClassDescription* resource = proxy->GetHandleResourceDescription();
    if (resource != MetaClassDescriptionStore<PropertySet>::Get())
        return nullptr;
    return Handle<PropertySet>(static_cast<HandleObjectInfo*>(proxy->GetObject())).Get();
}

} // namespace

void ScriptPropertySet::PushPropertyValue(lua_State* L, const Ptr<PropertySet>& set, const Symbol& key, bool report)
{
    lua_checkstack(L, 4);
    PushValueOf(L, set.Get(), key, report, nullptr);
}

void ScriptPropertySet::PushPropertyValueFromHandle(lua_State* L, const Handle<PropertySet>& handle,
                                                    const Symbol& key, bool report)
{
    lua_checkstack(L, 4);
    PushValueOf(L, handle.Get(), key, report, nullptr);
}

void ScriptPropertySet::SetPropertyValueFromStack(lua_State* L, const Ptr<PropertySet>& set, const Symbol& key,
                                                  int index)
{
    lua_checkstack(L, 4);
    SetFromStack(L, set.Get(), key, index, nullptr);
}

void ScriptPropertySet::SetPropertyValue(lua_State* L, const Handle<PropertySet>& handle, const Symbol& key,
                                         int index)
{
    lua_checkstack(L, 4);
    SetFromStack(L, handle.Get(), key, index, nullptr);
}

int ScriptPropertySet::PropertySetIndex(lua_State* L)
{
    lua_checkstack(L, 4);
    String name = ScriptArguments::GetString(L, 2);
    if (name.empty())
        return 0;
    int top = lua_gettop(L);
    PropertySet* set = ProxySet(L);
    if (set == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    PushValueOf(L, set, Symbol(name), true, name.c_str());
    // Usually 1, but 0 when PushValue pushes nothing, as for a Vector2 in text value mode. A fixed
    // 1 would then hand the script whatever lies on top, here the key argument.
    return lua_gettop(L) - top;
}

int ScriptPropertySet::PropertySetNewIndex(lua_State* L)
{
    lua_checkstack(L, 4);
    String name = ScriptArguments::GetString(L, 2);
    if (name.empty())
        return 0;
    // The arguments are table, key and value, so the value sits at 3. A proxy without a loadable
    // set drops the assignment, and no raw field is written to the table.
    if (PropertySet* set = ProxySet(L))
        SetFromStack(L, set, Symbol(name), 3, name.c_str());
    return 0;
}
