// The container module: scripts count, read, name, clear, insert, remove and
// replace elements of engine containers (arrays, maps, sets), which they
// meet as the script objects pushed for container values. Writes convert
// the script value to the container's element type first; what cannot be
// converted is reported on "ScriptError" and nothing is stored.
#include "core/Color.h"
#include "core/ContainerInterface.h"
#include "core/GlobalHeap.h"
#include "core/Vector.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Set on an owning property set when a script names it as the owner in a remove or set call.
constexpr uint32_t kChangedByScript = 0x100;
// An owner that carries this flag is left unmarked by MarkOwner.
constexpr uint32_t kNotInSaveGames = 0x200;

// A default-constructed value of a described type on the global heap; empty
// (null address) when the type cannot be constructed.
class TypedValue {
public:
    explicit TypedValue(MetaClassDescription* type) : mpType(type)
    {
        // Each of these is needed to build a value. If one is missing, mpValue stays null, the
        // destructor does nothing and FromText answers false.
        if (type == nullptr || type->mpVTable == nullptr || type->mpVTable->mpConstruct == nullptr ||
            type->mClassSize == 0)
            return;
        // Allocation and construction are separate steps because the type is known only at run
        // time. A failed allocation leaves the same empty state as a type that cannot be
        // constructed.
        mpValue = GlobalHeap::Alloc(type->mClassSize);
        if (mpValue != nullptr)
            type->Construct(mpValue);
    }
    ~TypedValue()
    {
        if (mpValue == nullptr)
            return;
        // The reverse of the constructor: the value must be destroyed while its memory still
        // exists. The type description is only borrowed and is not freed.
        mpType->Destroy(mpValue);
        GlobalHeap::Free(mpValue);
    }
    // The object owns its memory, so a copy would lead to the same value being destroyed and freed
    // twice.
    TypedValue(const TypedValue&) = delete;
    TypedValue& operator=(const TypedValue&) = delete;

    void* Get() const { return mpValue; }

    // Parses text into the value; false when the type has no parser.
    bool FromText(const String& text)
    {
        // The operation takes a pointer to a non-const String, so it works on a copy and the
        // caller's text stays untouched.
        String source = text;
        return mpValue != nullptr &&
               Meta::PerformOperation(mpValue, mpType, nullptr, eMetaOpFromString, &source) == eMetaOpSuccess;
    }

private:
    MetaClassDescription* mpType;
    void* mpValue = nullptr;
};

// Null when the argument yields no container; the script functions below test for that or pass it
// to code that does.
ContainerInterface* GetParamContainer(lua_State* L, int index)
{
    return static_cast<ContainerInterface*>(
        ScriptArguments::GetParamObject(L, index, GetMetaClassDescription<ContainerInterface>()));
}

// The owner set, when given, is flagged as changed by a script.
void MarkOwner(lua_State* L, int index)
{
    PropertySet* owner = ScriptArguments::GetParamPropertySetHandle(L, index).Get();
    if (owner != nullptr && !owner->mPropertyFlags.Has(kNotInSaveGames))
        owner->mPropertyFlags.Set(kChangedByScript);
}

bool IsKeyArgument(lua_State* L, int index, ContainerInterface* container)
{
    // lua_type is used because lua_isstring also accepts numbers. In a keyed container the number
    // 2 is thus an index, while the text "2" is a key.
    return lua_type(L, index) == LUA_TSTRING && container->IsKeyed();
}

// The first index whose key equals the text; -1 when none. Keys that are not
// texts are compared as the text converted to the key type.
int FindKeyIndex(ContainerInterface* container, const String& text)
{
    // The text is converted once and then compared with each key in turn, so the search takes time
    // in proportion to the size. A text that does not parse as the key type ends it with -1.
    TypedValue key(container->GetContainerKeyClassDescription());
    if (!key.FromText(text))
        return -1;
    MetaClassDescription* keyType = container->GetContainerKeyClassDescription();
    const int size = container->GetSize();
    for (int i = 0; i < size; ++i) {
        void* candidate = container->GetKey(i);
        if (candidate == nullptr)
            continue;
        // Starts as not equal and carries the address of the wanted key. A match needs both a
        // successful operation and the flag, so a key type without a comparison never matches.
        MetaEquivalenceInfo info{false, key.Get()};
        if (Meta::PerformOperation(candidate, keyType, nullptr, eMetaOpEquivalence, &info) == eMetaOpSuccess &&
            info.mbEqual)
            return i;
    }
    return -1;
}

// The element index of an index-or-key argument; -1 for none.
int GetParamElementIndex(lua_State* L, int index, ContainerInterface* container)
{
    if (IsKeyArgument(L, index, container))
        return FindKeyIndex(container, ScriptArguments::GetString(L, index));
    const int element = ScriptArguments::GetIndex(L, index);
    // With three elements 0, 1 and 2 pass and 3 gives -1. Both paths end in a usable index or -1,
    // so callers need only test for 0 or more.
    return element >= 0 && element < container->GetSize() ? element : -1;
}

// Converts the value at valuePos to the element type and stores it: at the
// index at indexPos, else appended (placed by its key or value in keyed
// containers and sets). Positions of 0 mean none.
void StoreScriptValueInContainer(lua_State* L, ContainerInterface* container, int indexPos, int valuePos, int keyPos)
{
    // Tolerating null here lets callers pass the container argument on without testing it first.
    if (container == nullptr)
        return;
    MetaClassDescription* elementType = container->GetContainerDataClassDescription();
    if (elementType == nullptr)
        return;

    // Storage for the converted value. The value pointer below may point into one of these, so
    // they are declared at function level to live until the element has been stored.
    int32_t intValue = 0;
    float floatValue = 0.0f;
    String textValue;
    Vector3 vectorValue(0.0f, 0.0f, 0.0f);
    Color colorValue(0.0f, 0.0f, 0.0f, 1.0f);
    const void* value = nullptr;
    MetaClassDescription* valueType = nullptr;

    // Serves texts and plain tables. For any other element type it leaves value null, which leads
    // to the conversion error further down.
    auto readVectorOrColor = [&]() {
        if (elementType == GetMetaClassDescription<Vector3>()) {
            ScriptArguments::GetParamVector3(L, valuePos, vectorValue);
            value = &vectorValue;
            valueType = elementType;
        } else if (elementType == GetMetaClassDescription<Color>()) {
            ScriptArguments::GetParamStoredColor(L, valuePos, colorValue);
            value = &colorValue;
            valueType = elementType;
        }
    };

    const int luaType = lua_type(L, valuePos);
    // lua_isnumber also accepts texts that read as numbers, and it is tested before the string
    // case: the text "12" given to an int32_t container is stored as the number 12.
    if (lua_isnumber(L, valuePos)) {
        if (elementType == GetMetaClassDescription<int32_t>()) {
            intValue = ScriptArguments::GetIntNearest(L, valuePos);
            value = &intValue;
            valueType = elementType;
        } else if (elementType == GetMetaClassDescription<float>()) {
            floatValue = static_cast<float>(lua_tonumber(L, valuePos));
            value = &floatValue;
            valueType = elementType;
        }
    } else if (luaType == LUA_TSTRING) {
        if (elementType == GetMetaClassDescription<String>()) {
            textValue = ScriptArguments::GetString(L, valuePos);
            value = &textValue;
            valueType = elementType;
        } else {
            readVectorOrColor();
        }
    } else if (luaType == LUA_TTABLE) {
        // A table is either a script object standing for an engine value or a plain table. A
        // script object whose engine object is gone is not reread as a plain table and ends in the
        // conversion error.
        Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, valuePos, true);
        if (proxy && proxy->GetObject() != nullptr) {
            value = proxy->GetObject();
            valueType = proxy->GetObjectDescription();
        } else if (!proxy) {
            readVectorOrColor();
        }
    }

    // Everything that found no conversion meets here, including nil and booleans, for which no
    // branch above exists.
    if (value == nullptr || valueType == nullptr) {
        const std::string message =
            std::string(": Can't convert LUA object to type '") + elementType->GetCleanTypeName().c_str() + "'\n";
        ScriptManager::ReportScriptError(L, message.c_str());
        return;
    }

    int index = -1;
    // Lua stack positions start at 1, which leaves 0 free to mean "no index given". The index is
    // examined only after the conversion, so an unsuitable value is reported in preference to a
    // bad index.
    if (indexPos != 0) {
        index = ScriptArguments::GetIndex(L, indexPos);
        // Negative indices are refused too: they must not reach the container.
        if (index < 0 || index >= container->GetSize()) {
            const std::string message = ": Index " + std::to_string(index) + " is out of range!\n";
            ScriptManager::ReportScriptError(L, message.c_str());
            return;
        }
    }

    // The key in the container's key type; a key that cannot be converted
    // stores nothing.
    TypedValue key(container->IsKeyed() ? container->GetContainerKeyClassDescription() : nullptr);
    // Stays null when no key was given, and is passed to the container that way. Otherwise it
    // points into key, which lives until the function returns.
    const void* keyValue = nullptr;
    if (keyPos != 0 && container->IsKeyed()) {
        if (!key.FromText(ScriptArguments::GetString(L, keyPos)))
            return;
        keyValue = key.Get();
    }

    // The one place that writes to the container. Without an index the position is the current
    // size, so a container of four elements is asked to add at 4.
    auto store = [&](const void* element) {
        if (indexPos != 0)
            container->SetElement(index, keyValue, element, elementType);
        else
            container->AddElement(container->GetSize(), keyValue, element, elementType);
    };

    // The types must be identical; only the handle case below bridges two different ones.
    if (valueType == elementType) {
        store(value);
        return;
    }
    // A script may hold the record of a loaded object where the container wants a handle to it.
    // The handle is rebuilt from the object's name as text, and if that fails nothing is stored
    // and no error is reported.
    if (valueType == GetMetaClassDescription<HandleObjectInfo>() && (elementType->mFlags & eMetaFlag_Handle) != 0) {
        TypedValue handle(elementType);
        HandleBase record(const_cast<HandleObjectInfo*>(static_cast<const HandleObjectInfo*>(value)));
        if (handle.FromText(record.GetObjectName()))
            store(handle.Get());
        return;
    }
    const std::string message = std::string(": Expected type '") + elementType->GetCleanTypeName().c_str() +
                                "' but received type '" + valueType->GetCleanTypeName().c_str() + "'.\n";
    ScriptManager::ReportScriptError(L, message.c_str());
}

// ---- Script functions ----------------------------------------------------------------

int luaContainerGetNumElements(lua_State* L)
{
    ScriptArguments::Begin(L);
    ContainerInterface* container = GetParamContainer(L, 1);
    lua_settop(L, 0);
    // A first argument that is not a container gives 0, the same as an empty one.
    lua_pushinteger(L, container != nullptr ? container->GetSize() : 0);
    return lua_gettop(L);
}

int luaContainerGetElement(lua_State* L)
{
    ScriptArguments::Begin(L);
    ContainerInterface* container = GetParamContainer(L, 1);
    // The second argument may be an index or a key. A missing container also becomes -1, so the
    // test for 0 or more below guards the use of the container too.
    const int index = container != nullptr ? GetParamElementIndex(L, 2, container) : -1;
    lua_settop(L, 0);
    void* element = index >= 0 ? container->GetElement(index) : nullptr;
    if (element != nullptr)
        ScriptValues::PushValue(L, element, container->GetContainerDataClassDescription());
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

int luaContainerGetElementName(lua_State* L)
{
    ScriptArguments::Begin(L);
    ContainerInterface* container = GetParamContainer(L, 1);
    // Takes an index only, not a key, and so does its own range check. Whatever fails gives an
    // empty name.
    const int index = ScriptArguments::GetIndex(L, 2);
    lua_settop(L, 0);
    String name;
    if (container != nullptr && index >= 0 && index < container->GetSize())
        name = container->GetElementName(index);
    lua_pushstring(L, name.c_str());
    return lua_gettop(L);
}

// Removes the first element repeatedly, at most as often as there were elements at the start: five
// elements mean no more than five removals.
int luaContainerClear(lua_State* L)
{
    ScriptArguments::Begin(L);
    ContainerInterface* container = GetParamContainer(L, 1);
    lua_settop(L, 0);
    if (container == nullptr)
        return 0;
    // Bounded: a container whose removal fails must not hold the loop.
    for (int left = container->GetSize(); left > 0 && container->GetSize() > 0; --left)
        container->RemoveElement(0);
    return 0;
}

int luaContainerInsertElement(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    // Script arguments are (container, value, optional key). The key counts only when exactly
    // three arguments are given, and no index is passed, so the value is added and does not
    // replace by position.
    StoreScriptValueInContainer(L, GetParamContainer(L, 1), 0, 2, count == 3 ? 3 : 0);
    lua_settop(L, 0);
    return 0;
}

int luaContainerRemoveElement(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    ContainerInterface* container = GetParamContainer(L, 1);
    // The optional third argument is the owner. It is marked before the element is looked up, so
    // the mark does not depend on a removal taking place.
    if (count == 3)
        MarkOwner(L, 3);
    const int index = container != nullptr ? GetParamElementIndex(L, 2, container) : -1;
    lua_settop(L, 0);
    if (index >= 0)
        container->RemoveElement(index);
    return 0;
}

int luaContainerSetElement(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    if (count == 4)
        MarkOwner(L, 4);
    ContainerInterface* container = GetParamContainer(L, 1);
    if (container != nullptr) {
        // Script arguments are (container, index or key, value, optional owner). A key goes
        // through the adding path with its key at position 2; an index replaces the element at
        // that position and must already exist.
        if (IsKeyArgument(L, 2, container))
            StoreScriptValueInContainer(L, container, 0, 3, 2);
        else
            StoreScriptValueInContainer(L, container, 2, 3, 0);
    }
    lua_settop(L, 0);
    return 0;
}

// One name yields the node object, the function and the script-visible text: ContainerClear
// becomes sContainerClear, &luaContainerClear and "ContainerClear". The function must therefore be
// called lua plus the script name.
#define CONTAINER_FUNCTION(name) ScriptFunctionNode s##name(gContainerScriptFunctions, &lua##name, #name);
// The macro already ends in a semicolon, so these lines carry none.
CONTAINER_FUNCTION(ContainerGetNumElements)
CONTAINER_FUNCTION(ContainerGetElement)
CONTAINER_FUNCTION(ContainerGetElementName)
CONTAINER_FUNCTION(ContainerClear)
CONTAINER_FUNCTION(ContainerInsertElement)
CONTAINER_FUNCTION(ContainerRemoveElement)
CONTAINER_FUNCTION(ContainerSetElement)
#undef CONTAINER_FUNCTION

} // namespace
