/*
 * Turns engine values into Lua values by their meta description and reads some argument forms
 * back. PushValue tests a value's type against the known ones in turn: plain values and text go
 * straight to Lua, math types become tables through PushTable, and symbols, handles, containers
 * and remaining objects become proxies. While ScriptManager::sbValuesAsText is set, numbers,
 * booleans and most math types go out as text instead. The readers fall back on a neutral result
 * when an argument does not fit.
 */
#include "script/ScriptValues.h"

#include "core/Color.h"
#include "core/ContainerInterface.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "anim/AnimOrChore.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageRes.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/SArrayDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A description flag: values of the type are String-shaped.
constexpr uint32_t kMetaFlagStringShaped = 0x200;

constexpr const char kDlgIdPrefix[] = "dlg_id: ";

// One number of a table form: the host's interned key, the plain text used when that key is not
// available, and the value.
struct Field {
    ScriptHost::Key mKey;
    const char* mpName;
    float mValue;
};

// An interned key; its text when the host holds none.
void PushKey(lua_State* L, ScriptHost::Key key, const char* name)
{
    const ScriptHost::State& host = ScriptHost::Get();
    if (host.mpMain != nullptr && host.mKeyRefs[key] > 0) {
        ScriptHost::PushRef(L, host.mKeyRefs[key]);
        // A reference that does not yield a string is popped again, so the caller finds exactly
        // one value, a usable key, whichever path was taken.
        if (lua_type(L, -1) == LUA_TSTRING)
            return;
        lua_pop(L, 1);
    }
    lua_pushstring(L, name);
}

int PushTable(lua_State* L, const Field* fields, int count)
{
    lua_checkstack(L, 4);
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; ++i) {
        PushKey(L, fields[i].mKey, fields[i].mpName);
        lua_pushnumber(L, fields[i].mValue);
        // With 2 values on the stack beforehand, the table is at 3, the key at 4 and the number at
        // 5, so -3 is the table. The call pops key and number, which leaves the table on top for
        // the next round and for the returned index.
        lua_settable(L, -3);
    }
    return lua_gettop(L);
}

// The type's own text form; an empty text when it has none.
template <class T>
int PushText(lua_State* L, const T& value)
{
    String text;
    Meta::PerformOperation(const_cast<T*>(&value), MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpToString,
                           &text);
    lua_pushstring(L, text.c_str());
    return lua_gettop(L);
}

void PushProxy(lua_State* L, const Ptr<ScriptObject>& proxy)
{
    if (!proxy || proxy->Push(L, false) == 0)
        lua_pushnil(L);
}

// A proxy that lives as long as Lua keeps its table; false (nothing pushed)
// without a main state.
bool PushCollected(lua_State* L, ScriptObject* proxy)
{
    // Push comes first because the table it makes is what keeps the proxy alive once it is
    // released. On false the proxy was not released and still belongs to the caller, who must
    // dispose of it.
    if (proxy->Push(L, true) == 0)
        return false;
    ScriptHandles::ReleaseToCollector(proxy, L);
    return true;
}

// The proxy of the handle's cache record while its resource is loaded or
// loads on demand; nil otherwise.
void PushHandleRecord(lua_State* L, const HandleBase& handle)
{
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record == nullptr || handle.GetHandleObjectPointer() == nullptr) {
        lua_pushnil(L);
        return;
    }
    int32_t state = record->GetObjectDescription() == MetaClassDescriptionStore<PropertySet>::Get()
                        ? ScriptObject::eStatePropertySet
                        : ScriptObject::eStateObject;
    if (ScriptObject::PushHandleProxy(L, handle, state) == 0)
        lua_pushnil(L);
}

} // namespace

int ScriptValues::PushVector2(lua_State* L, const Vector2& value)
{
    // Callers cannot count on a pushed value: in text mode the stack is unchanged and 0 is
    // returned, which is no valid stack index.
    if (ScriptManager::sbValuesAsText)
        return 0;
    const Field fields[] = {{ScriptHost::eKeyX, "x", value.x}, {ScriptHost::eKeyY, "y", value.y}};
    return PushTable(L, fields, 2);
}

int ScriptValues::PushVector3(lua_State* L, const Vector3& value)
{
    if (ScriptManager::sbValuesAsText)
        return PushText(L, value);
    const Field fields[] = {
        {ScriptHost::eKeyX, "x", value.x}, {ScriptHost::eKeyY, "y", value.y}, {ScriptHost::eKeyZ, "z", value.z}};
    return PushTable(L, fields, 3);
}

int ScriptValues::PushQuaternion(lua_State* L, const Quaternion& value)
{
    if (ScriptManager::sbValuesAsText)
        return PushText(L, value);
    const Field fields[] = {{ScriptHost::eKeyX, "x", value.x},
                            {ScriptHost::eKeyY, "y", value.y},
                            {ScriptHost::eKeyZ, "z", value.z},
                            {ScriptHost::eKeyW, "w", value.w}};
    return PushTable(L, fields, 4);
}

int ScriptValues::PushColor(lua_State* L, const Color& value)
{
    if (ScriptManager::sbValuesAsText)
        return PushText(L, value);
    const Field fields[] = {{ScriptHost::eKeyR, "r", value.r},
                            {ScriptHost::eKeyG, "g", value.g},
                            {ScriptHost::eKeyB, "b", value.b},
                            {ScriptHost::eKeyA, "a", value.a}};
    return PushTable(L, fields, 4);
}

int ScriptValues::PushPolar(lua_State* L, const Polar& value)
{
    if (ScriptManager::sbValuesAsText)
        return PushText(L, value);
    // The script names differ from the members: mTheta is yaw and mPhi is pitch. GetParamPolar
    // uses the same pairs, so a pushed table reads back to the same value.
    const Field fields[] = {{ScriptHost::eKeyR, "r", value.mR},
                            {ScriptHost::eKeyYaw, "yaw", value.mTheta},
                            {ScriptHost::eKeyPitch, "pitch", value.mPhi}};
    return PushTable(L, fields, 3);
}

int ScriptValues::PushRange(lua_State* L, const TRange<float>& value)
{
    if (ScriptManager::sbValuesAsText)
        return 0;
    const Field fields[] = {{ScriptHost::eKeyMin, "min", value.min}, {ScriptHost::eKeyMax, "max", value.max}};
    return PushTable(L, fields, 2);
}

void ScriptValues::PushDlgObjID(lua_State* L, uint64_t id)
{
    // The longest text is the 8 characters of the prefix, 20 digits for the largest 64-bit number
    // and the terminator, 29 in all. Text keeps each digit, which a double-precision Lua number
    // could not do above 2^53.
    char text[48];
    std::snprintf(text, sizeof(text), "%s%llu", kDlgIdPrefix, static_cast<unsigned long long>(id));
    lua_pushstring(L, text);
}

void ScriptValues::PushSymbol(lua_State* L, const Symbol& symbol)
{
    PushValue(L, &symbol, MetaClassDescriptionStore<Symbol>::Get());
}

void ScriptValues::PushPropertySetHandle(lua_State* L, const Handle<PropertySet>& handle)
{
    if (handle.Get() == nullptr) {
        lua_pushnil(L);
        return;
    }
    PushValue(L, &handle, MetaClassDescriptionStore<Handle<PropertySet>>::Get());
}

void ScriptValues::PushValue(lua_State* L, const void* value, MetaClassDescription* type)
{
    lua_checkstack(L, 4);
    if (value == nullptr || type == nullptr) {
        lua_pushnil(L);
        return;
    }
    // Large enough for the longest number below: %f writes the most negative finite float as a
    // sign, 39 digits, a point and 6 decimals, 47 characters plus the terminator.
    char text[64];
    if (type == MetaClassDescriptionStore<int>::Get()) {
        int number = *static_cast<const int*>(value);
        if (ScriptManager::sbValuesAsText) {
            std::snprintf(text, sizeof(text), "%d", number);
            lua_pushstring(L, text);
        } else {
            lua_pushinteger(L, number);
        }
        return;
    }
    if (type == MetaClassDescriptionStore<float>::Get()) {
        float number = *static_cast<const float*>(value);
        if (ScriptManager::sbValuesAsText) {
            std::snprintf(text, sizeof(text), "%f", static_cast<double>(number));
            lua_pushstring(L, text);
        } else {
            lua_pushnumber(L, number);
        }
        return;
    }
    if (type == MetaClassDescriptionStore<bool>::Get()) {
        // The byte is read as stored: only 1 is true in text form.
        unsigned char byte = *static_cast<const unsigned char*>(value);
        if (ScriptManager::sbValuesAsText)
            lua_pushstring(L, byte == 1 ? "true" : "false");
        else
            lua_pushboolean(L, byte != 0);
        return;
    }
    if (type == MetaClassDescriptionStore<String>::Get() || (type->mFlags & kMetaFlagStringShaped) != 0) {
        lua_pushstring(L, static_cast<const String*>(value)->c_str());
        return;
    }
    // Values that live inside other objects (a key of a set) are never bound
    // to a proxy by their own address: a line reference goes as its text, an
    // animation-or-chore as the resource it holds.
    if (type == MetaClassDescriptionStore<LanguageResProxy>::Get()) {
        String line;
        Meta::PerformOperation(const_cast<void*>(value), type, nullptr, eMetaOpToString, &line);
        lua_pushstring(L, line.c_str());
        return;
    }
    if (type == MetaClassDescriptionStore<Vector3>::Get()) {
        PushVector3(L, *static_cast<const Vector3*>(value));
        return;
    }
    if (type == MetaClassDescriptionStore<Vector2>::Get()) {
        PushVector2(L, *static_cast<const Vector2*>(value));
        return;
    }
    if (type == MetaClassDescriptionStore<Color>::Get()) {
        PushColor(L, *static_cast<const Color*>(value));
        return;
    }
    if (type == MetaClassDescriptionStore<Polar>::Get()) {
        PushPolar(L, *static_cast<const Polar*>(value));
        return;
    }
    if (type == MetaClassDescriptionStore<TRange<float>>::Get()) {
        PushRange(L, *static_cast<const TRange<float>*>(value));
        return;
    }
    if (type == MetaClassDescriptionStore<AnimOrChore>::Get()) {
        const auto* held = static_cast<const AnimOrChore*>(value);
        // The animation wins if both are present. If neither is, the chore branch passes an empty
        // handle, which PushHandleRecord turns into nil.
        if (held->mhAnim.GetHandleObjectInfo() != nullptr)
            PushHandleRecord(L, held->mhAnim);
        else
            PushHandleRecord(L, held->mhChore);
        return;
    }
    if (type == MetaClassDescriptionStore<Symbol>::Get()) {
        auto* proxy = new ScriptObject;
        proxy->SetSymbol(*static_cast<const Symbol*>(value));
        if (!PushCollected(L, proxy)) {
            // Nothing was released to the collector, so the proxy is still owned here.
            delete proxy;
            lua_pushnil(L);
        }
        return;
    }
    if ((type->mFlags & eMetaFlag_Container) != 0) {
        // Every reflected container has ContainerInterface as its first base.
        auto* container = static_cast<ContainerInterface*>(const_cast<void*>(value));
        Ptr<ScriptObject> proxy = ScriptHandles::GetContainerScriptObject(container);
        if (!proxy || !PushCollected(L, proxy.Get()))
            lua_pushnil(L);
        return;
    }
    if ((type->mFlags & eMetaFlag_Handle) != 0) {
        PushHandleRecord(L, *static_cast<const HandleBase*>(value));
        return;
    }
    // What is left is bound to a proxy by its address, so callers must not pass a temporary of
    // such a type.
    PushProxy(L, ScriptHandles::GetScriptObject(const_cast<void*>(value), type));
}

namespace {

// The table form of a value of float fields: a missing or non-numeric field
// reads 0; anything but a table is reported and leaves the fields unchanged.
void GetParamFloatTable(lua_State* L, int index, const char* const* names, float* const* fields, int count,
                        const char* error)
{
    if (!lua_istable(L, index)) {
        ScriptManager::ReportScriptError(L, error);
        return;
    }
    // The index must be absolute before the first push: with 3 values on the stack, -1 becomes 3,
    // whereas after pushing a name -1 would be the name itself.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    lua_checkstack(L, 2);
    for (int i = 0; i < count; ++i) {
        // Raw: a metamethod of a script's table could raise an error.
        lua_pushstring(L, names[i]);
        // Replaces the name with the field's value, or nil. lua_tonumber then reads nil and
        // non-numeric text as 0 and numeric text such as "2.5" as 2.5.
        lua_rawget(L, index);
        *fields[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

} // namespace

void ScriptValues::GetParamPolar(lua_State* L, int index, Polar& out)
{
    static const char* const kNames[] = {"r", "yaw", "pitch"};
    float* const fields[] = {&out.mR, &out.mTheta, &out.mPhi};
    GetParamFloatTable(L, index, kNames, fields, 3, " Polar parameter is not a lua table!\n");
}

void ScriptValues::GetParamRange(lua_State* L, int index, TRange<float>& out)
{
    static const char* const kNames[] = {"min", "max"};
    float* const fields[] = {&out.min, &out.max};
    GetParamFloatTable(L, index, kNames, fields, 2, " Range parameter is not a lua table!\n");
}

// Results are shifted up by one so that 0 is free to mean a bad argument: 2.9 is cut to 2 and
// gives 3.
int ScriptValues::GetParamKeyMode(lua_State* L, int index)
{
    // Tests the actual type, so numeric text such as "2" is refused. NaN fails the range
    // comparisons and is reported as well.
    if (lua_type(L, index) == LUA_TNUMBER) {
        double number = lua_tonumber(L, index);
        // Truncation toward zero: -0.5 is mode 0.
        if (number > -1.0 && number < 4.0)
            return static_cast<int>(number) + 1;
    }
    ScriptManager::ReportScriptError(L, " Key mode parameter is not a number!\n");
    return 0;
}

// Only one of id and name is written and nothing is returned to tell which, so a caller has to
// preset both to find out. An argument without text takes the name path.
void ScriptValues::GetParamDlgObjIDOrName(lua_State* L, int index, uint64_t& id, Symbol& name)
{
    const char* text = ToString(L, index);
    if (text == nullptr)
        text = "";
    const size_t prefixLength = sizeof(kDlgIdPrefix) - 1;
    if (std::strncmp(text, kDlgIdPrefix, prefixLength) == 0) {
        // Decimal digits only, no sign; an overflowing number reads 0.
        const char* digits = text + prefixLength;
        uint64_t value = 0;
        bool overflow = false;
        // Stops at the first character that is no digit: a rest of 12ab gives 12, and a prefix
        // with nothing after it gives 0.
        for (; *digits >= '0' && *digits <= '9'; ++digits) {
            uint64_t digit = static_cast<uint64_t>(*digits - '0');
            // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
            // at 1844674407370955161, a next digit 5 gives exactly UINT64_MAX and passes; for 6
            // the limit drops to 1844674407370955160 and the flag is set. It stays set, so the
            // wrapped value is discarded after the loop.
            if (value > (UINT64_MAX - digit) / 10)
                overflow = true;
            value = value * 10 + digit;
        }
        id = overflow ? 0 : value;
        return;
    }
    name = Symbol(text);
}

bool ScriptValues::IsString(lua_State* L, int index) { return lua_isstring(L, index) != 0; }

const char* ScriptValues::ToString(lua_State* L, int index)
{
    // lua_tostring rewrites a number on the stack as a string, so this must not be used on a key
    // during lua_next. The pointer is good only while Lua still holds that string.
    return lua_isstring(L, index) != 0 ? lua_tostring(L, index) : nullptr;
}

// An argument the script left out has type none and not nil, so both are tested.
bool ScriptValues::IsNil(lua_State* L, int index) { return lua_isnil(L, index) || lua_isnone(L, index); }
