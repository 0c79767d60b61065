/*
 * Turns Lua stack slots into engine values for script functions. A slot holding a string or number
 * can serve as a name or text; a table is searched for plain fields or for the key that marks it
 * as a proxy. GetParamScriptObject is the shared path for proxies: the object, handle, symbol and
 * thread readers call it and then check what the proxy holds before using it. Tables are read raw,
 * and what is pushed here is popped again, so the caller's indices keep their meaning.
 */
#include "script/ScriptArguments.h"

#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

void ReportParameter(lua_State* L, int index, const char* what)
{
    char text[128];
    std::snprintf(text, sizeof(text), ": Parameter at index %d is not a valid Z4 object! (%s)\n", index, what);
    ScriptManager::ReportScriptError(L, text);
}

// Reads the named number fields of the table at index into fields.
void ReadFields(lua_State* L, int index, const char* const* names, float* const* fields, int count)
{
    // The pushes below would shift a relative index, so it is made absolute first: with 3 values
    // on the stack, -1 becomes 3 + -1 + 1 = 3. Pseudo-indices, at or below LUA_REGISTRYINDEX, do
    // not move and stay as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    lua_checkstack(L, 2);
    for (int i = 0; i < count; ++i) {
        // Raw: a metamethod of a script's table could raise an error.
        lua_pushstring(L, names[i]);
        lua_rawget(L, index);
        *fields[i] = static_cast<float>(lua_tonumber(L, -1));
        // Popped only after the number is read, and in every round, so two free slots are enough
        // for any count.
        lua_pop(L, 1);
    }
}

// Parses the slot's text through the from-string operation of T's meta description, so T must have
// one registered in its MetaClassDescriptionStore.
template <class T>
void FromText(lua_State* L, int index, T& out)
{
    String text = ScriptArguments::GetString(L, index);
    Meta::PerformOperation(&out, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpFromString, &text);
}

} // namespace

int ScriptArguments::Begin(lua_State* L)
{
    int count = lua_gettop(L);
    lua_checkstack(L, 2);
    return count;
}

bool ScriptArguments::IsString(lua_State* L, int index)
{
    return lua_isstring(L, index) != 0;
}

String ScriptArguments::GetString(lua_State* L, int index)
{
    size_t length = 0;
    // Lua converts a number in the slot to a string in place: after this call lua_type reports a
    // string there. That would confuse lua_next if the slot were a key being traversed.
    const char* text = lua_tolstring(L, index, &length);
    // Whole, NULs included: a name checked later is the name the script gave.
    return text != nullptr ? String(text, length) : String();
}

int32_t ScriptArguments::GetIntTruncated(lua_State* L, int index)
{
    // Both signs lose their fraction: 3.9 gives 3 and -3.9 gives -3.
    double value = lua_tonumber(L, index);
    // Out of range or NaN would be undefined in the conversion.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<int32_t>(std::trunc(value));
}

int32_t ScriptArguments::GetIndex(lua_State* L, int index)
{
    const double value = lua_tonumber(L, index);
    // The lower bound is one below INT32_MIN because the cast drops the fraction: -2147483648.5
    // still becomes -2147483648, which fits. The negated test also catches NaN, for which both
    // comparisons are false.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t ScriptArguments::GetIntNearest(lua_State* L, int index)
{
    // A float out of the int range has no defined conversion.
    const double rounded = std::nearbyint(lua_tonumber(L, index));
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. NaN fails this first comparison,
    // which is why it ends at the lowest value and not the highest.
    if (!(rounded > double(INT32_MIN)))
        return INT32_MIN;
    if (!(rounded < double(INT32_MAX)))
        return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

Ptr<ScriptObject> ScriptArguments::GetParamScriptObject(lua_State* L, int index, bool quiet)
{
    // A missing argument is kept apart from an explicit nil: nil is a legal "no object", while a
    // call with too few arguments is reported.
    bool missing = index > lua_gettop(L);
    if (!missing && lua_isnil(L, index))
        return Ptr<ScriptObject>();
    if (missing || !lua_istable(L, index)) {
        ReportParameter(L, index, "no table");
        return Ptr<ScriptObject>();
    }
    lua_checkstack(L, 2);
    // The pushed key moves relative indices down by one, so -1 has to be read as -2 below;
    // positive and pseudo-indices are unaffected.
    ScriptManager::PushScriptObjectKey(L);
    // Raw: a script table's "__index" could raise an error.
    lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
    // Only the type is kept. The value is popped before any report or further lookup, so index
    // means the caller's slot again.
    int type = lua_type(L, -1);
    lua_pop(L, 1);
    // A table without the key is an ordinary script table, the one case a caller may want to probe
    // for silently.
    if (type == LUA_TNIL) {
        if (!quiet)
            ReportParameter(L, index, "no script object");
        return Ptr<ScriptObject>();
    }
    // The key is present but holds something else, so this is reported even when quiet is set.
    if (type != LUA_TUSERDATA) {
        ReportParameter(L, index, "script object not userdata");
        return Ptr<ScriptObject>();
    }
    ScriptObject* proxy = ScriptObject::FromTable(L, index);
    // A datum that names no live proxy is never dereferenced.
    if (proxy == nullptr && !quiet)
        ReportParameter(L, index, "no script object");
    return Ptr<ScriptObject>(proxy);
}

void ScriptArguments::ReportScriptObjectTypeError()
{
    if (lua_State* running = ScriptManager::GetRunningCoroutine())
        ScriptManager::ReportScriptError(running, ": ScriptObject is not of requested type.\n");
}

void* ScriptArguments::GetParamObject(lua_State* L, int index, MetaClassDescription* type)
{
    Ptr<ScriptObject> proxy = GetParamScriptObject(L, index, false);
    // Null and wrong arguments were already dealt with by GetParamScriptObject; a proxy without an
    // object adds no report.
    if (!proxy || proxy->GetObject() == nullptr || type == nullptr)
        return nullptr;
    // A resource description means the proxy's object is a cache record. Only then is the cast to
    // HandleObjectInfo below valid.
    if (MetaClassDescription* resource = proxy->GetHandleResourceDescription()) {
        if (resource != type) {
            ReportScriptObjectTypeError();
            return nullptr;
        }
        // The handle and the proxy reference are local, so the caller receives a bare pointer that
        // keeps nothing alive.
        HandleBase handle(static_cast<HandleObjectInfo*>(proxy->GetObject()));
        return handle.GetHandleObjectPointer();
    }
    // Descriptions are compared by address: the type must match exactly, and an object of a
    // derived type gives null.
    return proxy->GetObjectDescription() == type ? proxy->GetObject() : nullptr;
}

Ptr<HandleObjectInfo> ScriptArguments::GetParamHandleRecord(lua_State* L, int index, MetaClassDescription* type)
{
    if (type == nullptr)
        return Ptr<HandleObjectInfo>();
    // Numbers count as names too: the argument 12 is looked up as "12" plus the type's extension.
    if (IsString(L, index)) {
        String name = GetString(L, index);
        if (type->mpExt != nullptr)
            name.SetExtension(String(type->mpExt));
        HandleBase handle;
        handle.SetObjectByName(name, type);
        // The Ptr is built before the local handle is destroyed, so the record passes to the
        // caller without a gap.
        return Ptr<HandleObjectInfo>(handle.GetHandleObjectInfo());
    }
    Ptr<ScriptObject> proxy = GetParamScriptObject(L, index, false);
    if (!proxy)
        return Ptr<HandleObjectInfo>();
    if (proxy->GetHandleResourceDescription() != type) {
        // Another kind of object must not be read as a cache record.
        ReportScriptObjectTypeError();
        return Ptr<HandleObjectInfo>();
    }
    return Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(proxy->GetObject()));
}

Ptr<HandleObjectInfo> ScriptArguments::GetParamHandle(lua_State* L, int index)
{
    if (IsString(L, index)) {
        String name = GetString(L, index);
        // The extension is the only clue to the type here, so the name is used unchanged; an
        // extension no type claims gives null without a report.
        String extension = name.GetExtension();
        MetaClassDescription* type = MetaClassDescription::FindByExtension(extension.c_str());
        if (type == nullptr)
            return Ptr<HandleObjectInfo>();
        HandleBase handle;
        handle.SetObjectByName(name, type);
        return Ptr<HandleObjectInfo>(handle.GetHandleObjectInfo());
    }
    Ptr<ScriptObject> proxy = GetParamScriptObject(L, index, false);
    if (!proxy)
        return Ptr<HandleObjectInfo>();
    // Any resource type will do, but there must be one: without it the object is no cache record
    // and the cast below would misread it.
    if (proxy->GetHandleResourceDescription() == nullptr) {
        ReportScriptObjectTypeError();
        return Ptr<HandleObjectInfo>();
    }
    return Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(proxy->GetObject()));
}

Handle<PropertySet> ScriptArguments::GetParamPropertySetHandle(lua_State* L, int index)
{
    return Handle<PropertySet>(GetParamHandleRecord(L, index, MetaClassDescriptionStore<PropertySet>::Get()));
}

Symbol ScriptArguments::GetParamSymbol(lua_State* L, int index)
{
    if (IsString(L, index))
        return Symbol(GetString(L, index));
    Ptr<ScriptObject> proxy = GetParamScriptObject(L, index, false);
    // The state tells whether the proxy carries a symbol; GetSymbol is consulted only then.
    if (proxy && proxy->GetState() == ScriptObject::eStateSymbol)
        return proxy->GetSymbol();
    // A value that is no proxy, such as a boolean, has been reported by GetParamScriptObject
    // already and so yields two reports; nil yields just this one.
    ScriptManager::ReportScriptError(L, ":Invalid Symbol\n");
    return Symbol();
}

void ScriptArguments::GetParamVector3(lua_State* L, int index, Vector3& out)
{
    static const char* const kNames[] = {"x", "y", "z"};
    if (lua_istable(L, index)) {
        // Same order as kNames, since ReadFields pairs them by position. All three are written:
        // {x=1} gives (1, 0, 0) whatever out held before.
        float* fields[] = {&out.x, &out.y, &out.z};
        ReadFields(L, index, kNames, fields, 3);
    } else if (IsString(L, index)) {
        FromText(L, index, out);
    } else {
        ScriptManager::ReportScriptError(L, " Vector3 parameter is not a string or lua table!\n");
    }
}

void ScriptArguments::GetParamQuaternion(lua_State* L, int index, Quaternion& out)
{
    static const char* const kNames[] = {"x", "y", "z", "w"};
    if (lua_istable(L, index)) {
        float* fields[] = {&out.x, &out.y, &out.z, &out.w};
        ReadFields(L, index, kNames, fields, 4);
    } else if (IsString(L, index)) {
        // The text form is tried second; a table never reaches it.
        FromText(L, index, out);
    } else {
        ScriptManager::ReportScriptError(L, " Quaternion parameter is not a string or lua table!\n");
    }
}

void ScriptArguments::GetParamVector2(lua_State* L, int index, Vector2& out)
{
    static const char* const kNames[] = {"x", "y"};
    if (lua_istable(L, index)) {
        float* fields[] = {&out.x, &out.y};
        ReadFields(L, index, kNames, fields, 2);
    } else {
        // There is no text form here, so a string is reported as well.
        ScriptManager::ReportScriptError(L, " Vector2 parameter is not a lua table!\n");
    }
}

void ScriptArguments::GetParamColor(lua_State* L, int index, Color& out)
{
    static const char* const kNames[] = {"r", "g", "b", "a"};
    if (lua_istable(L, index)) {
        float* fields[] = {&out.r, &out.g, &out.b, &out.a};
        // A missing "a" comes out as 0, fully transparent; GetParamStoredColor exists to correct
        // that for stored colours.
        ReadFields(L, index, kNames, fields, 4);
    } else {
        ScriptManager::ReportScriptError(L, " Color parameter is not a lua table!\n");
    }
}

void ScriptArguments::GetParamStoredColor(lua_State* L, int index, Color& out)
{
    // Does the reading and any report; the rest only settles the alpha.
    GetParamColor(L, index, out);
    if (!lua_istable(L, index))
        return;
    lua_checkstack(L, 2);
    lua_pushstring(L, "a");
    // Read again because a 0 in out.a does not tell an absent field from an explicit one: {r=1}
    // ends with alpha 1, {r=1, a=0} keeps 0.
    lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
    if (lua_isnil(L, -1))
        out.a = 1.0f;
    lua_pop(L, 1);
}

ScriptThread* ScriptArguments::GetParamThread(lua_State* L, int index, bool* isProxy)
{
    // Cleared first, so the caller's flag is defined on every return path.
    if (isProxy != nullptr)
        *isProxy = false;
    // The bound check lets only an explicit nil pass silently.
    if (index <= lua_gettop(L) && lua_isnil(L, index))
        return nullptr;
    // Tried before the proxy path, which would report any value that is not a table.
    if (ScriptThread* thread = ScriptManager::ToThread(L, index))
        return thread;
    Ptr<ScriptObject> proxy = GetParamScriptObject(L, index, false);
    if (proxy && isProxy != nullptr)
        *isProxy = true;
    return nullptr;
}
