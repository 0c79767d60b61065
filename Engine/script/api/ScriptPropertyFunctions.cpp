// The property module: scripts read and write keys of property sets, create
// and remove keys, list them, manage the parent sets (called globals here),
// import key values and attach script callbacks to key changes. The first
// argument is always the set: a resource name (extension "prop") or a set's
// resource object; a set that does not load makes a function do nothing or
// answer nil or false.
#include "core/Console.h"
#include "core/Set.h"
#include "meta/MetaClassDescription.h"
#include "meta/PropertySet.h"
#include "script/LUAFunction.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertySet.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

#include <memory>

namespace {

// mPropertyFlags bits the script functions change.
constexpr uint32_t kChangedByScript = 0x100;
// This bit takes precedence over kChangedByScript: MarkChangedByScript leaves a set carrying it
// alone, and luaPropertyDontSaveInSaveGames clears the other bit when setting it.
constexpr uint32_t kNotInSaveGames = 0x200;
// Update-state bit: the set has key callbacks to run.
constexpr uint32_t kCallbacksToRun = 0x10;

// Resolves a set argument to a plain pointer, null when the set does not load, so callers test it
// before use. The handle is passed out only to a caller that needs more than the set, such as its
// name for an error message.
PropertySet* GetParamSet(lua_State* L, int index, Handle<PropertySet>* handleOut = nullptr)
{
    // This is the later script call that RemoveKeyCallback relies on: callbacks retired during a
    // key callback are cleaned up from here. It runs before the argument is resolved.
    LUAPropertyKeyCallback::RemoveRetired();
    Handle<PropertySet> handle = ScriptArguments::GetParamPropertySetHandle(L, index);
    PropertySet* set = handle.Get();
    if (handleOut != nullptr)
        *handleOut = handle;
    return set;
}

// A table indexed from 1 of Symbol values, ascending by hash.
void PushKeyTable(lua_State* L, PropertySet* set)
{
    Set<Symbol> keys;
    // True includes the keys of the parent sets, so the table can be longer than the plain count
    // given by PropertyNumKeys.
    set->GetKeys(keys, true);
    // The array part is sized in advance, so filling it does not make the table grow step by step.
    lua_createtable(L, static_cast<int>(keys.size()), 0);
    int position = 1;
    for (const Symbol& key : keys) {
        lua_checkstack(L, 2);
        ScriptValues::PushSymbol(L, key);
        // With the key pushed the table sits at -2. lua_rawseti pops the key, which leaves the
        // table on top for the next round and as the result at the end.
        lua_rawseti(L, -2, position++);
    }
}

// The callback of a key-callback function: built from the argument at
// index (a global's name, or the value itself), the key and the set.
std::unique_ptr<LUAPropertyKeyCallback> MakeKeyCallback(lua_State* L, int index, const Symbol& key,
                                                        PropertySet* set)
{
    // Ownership stays with the unique_ptr until AttachKeyCallback releases it. A callback built
    // only as a pattern for a search or a removal is destroyed at the end of the calling
    // statement.
    std::unique_ptr<LUAPropertyKeyCallback> callback(new LUAPropertyKeyCallback());
    if (ScriptArguments::IsString(L, index))
        callback->SetFunction(ScriptArguments::GetString(L, index));
    else
        callback->SetFunctionFromStack(L, index);
    // These fields are filled in for patterns too, so a callback built for a comparison describes
    // the same key and set as the attached one. The set must not be null here, as its key type is
    // looked up.
    callback->mKey = key;
    callback->mpSet = Ptr<PropertySet>(set);
    callback->mpArgDescription = set->GetKeyType(key);
    return callback;
}

// Attaches unless an equal callback is there; false after which the
// callback has been destroyed.
bool AttachKeyCallback(PropertySet* set, const Symbol& key, std::unique_ptr<LUAPropertyKeyCallback> callback)
{
    // Looking first keeps the same callback from being attached twice to one key, where it would
    // run twice for a change.
    if (set->HasKeyCallback(key, callback.get()))
        return false;
    // Ownership is given up only after the set has accepted the callback. Releasing it earlier
    // would leak it on a refusal.
    if (!set->AddKeyCallback(key, callback.get()))
        return false;
    callback.release(); // the set owns it now
    return true;
}

// Visits the script callbacks of one key of the set, or of all its keys
// when key is null.
template <class Visit>
void ForEachScriptCallback(PropertySet* set, const Symbol* key, Visit&& visit)
{
    // The records form the outer list, one key to a record, and each record holds its own list of
    // callbacks.
    for (PropertyKeyCallbacks* record = set->GetKeyCallbackRecords().GetHead(); record != nullptr;
         record = LinkedList<PropertyKeyCallbacks, 0>::GetNext(record)) {
        if (key != nullptr && record->mKey != *key)
            continue;
        for (FunctionBase* c = record->mCallbacks.GetHead(); c != nullptr;
             c = LinkedList<FunctionBase, 0>::GetNext(c)) {
            // Callbacks that are not script ones are skipped. The visitor must leave the callback
            // linked and alive, because the loop reads its next link after the visit; Retire meets
            // that, deleting does not.
            if (auto* callback = dynamic_cast<LUAPropertyKeyCallback*>(c))
                visit(callback);
        }
    }
}

// Removes the callback equal to pattern. Inside a key callback the set is
// sweeping its callbacks, so the match is only retired (it stops calling and
// matching) and leaves the set on a later script call.
bool RemoveKeyCallback(PropertySet* set, const Symbol& key, const FunctionBase& pattern)
{
    // With no key callback running nothing is walking the list, so the set can unlink the callback
    // directly.
    if (!LUAPropertyKeyCallback::IsAnyCallRunning())
        return set->RemoveKeyCallback(key, pattern);
    bool found = false;
    ForEachScriptCallback(set, &key, [&](LUAPropertyKeyCallback* callback) {
        // Only the first match is retired; the walk goes on but found blocks further ones. As a
        // retired callback no longer matches, repeating the same removal within that key callback
        // returns false unless another equal one exists.
        if (!found && pattern.IsEqual(callback)) {
            callback->Retire();
            found = true;
        }
    });
    return found;
}

void MarkChangedByScript(PropertySet* set)
{
    // A set that is kept out of save games does not get the changed bit, so the two bits are not
    // set together by this function.
    if (!set->mPropertyFlags.Has(kNotInSaveGames))
        set->mPropertyFlags.Set(kChangedByScript);
}

// ---- Values --------------------------------------------------------------------

int luaPropertyGet(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<PropertySet> handle = ScriptArguments::GetParamPropertySetHandle(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    // The key and the handle are already in C++ objects, so the arguments can go. What is then on
    // the stack is exactly the result.
    lua_settop(L, 0);
    ScriptPropertySet::PushPropertyValueFromHandle(L, handle, key, false);
    return lua_gettop(L);
}

// The value is converted before the stack is cleared.
int luaPropertySet(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    // A set that did not load makes the assignment a quiet no-op, with no script error.
    if (set != nullptr)
        ScriptPropertySet::SetPropertyValueFromStack(L, Ptr<PropertySet>(set), key, 3);
    lua_settop(L, 0);
    return 0;
}

int luaPropertyCreate(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Handle<PropertySet> handle = ScriptArguments::GetParamPropertySetHandle(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    String typeName = ScriptArguments::GetString(L, 3);
    // The type is resolved before the set is touched, so an unknown type name reports an error and
    // creates no key.
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(typeName));
    if (type == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Type name \"" << typeName.c_str() << "\" is invalid.\n";
        lua_settop(L, 0);
        return 0;
    }
    if (PropertySet* set = handle.Get()) {
        // The key gets its type before the value is written, so the optional fourth argument goes
        // into a key that already exists.
        set->AddKey(key, type);
        // The number of arguments decides, not the value: an explicit nil in fourth place still
        // counts as a value to set.
        if (count >= 4)
            ScriptPropertySet::SetPropertyValueFromStack(L, Ptr<PropertySet>(set), key, 4);
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyRemove(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    if (set != nullptr) {
        set->RemoveKey(key);
        // Pending callbacks are run at once and not left for a later update, so scripts watching
        // the set hear of the removal before this call returns.
        set->CallPendingCallbacks(true);
    }
    return 0;
}

int luaPropertyExists(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    // Parents are searched unless the script says otherwise. Once a third argument is present its
    // truth decides, so an explicit nil limits the search to the set itself.
    const bool searchParents = count >= 3 ? lua_toboolean(L, 3) != 0 : true;
    lua_settop(L, 0);
    lua_pushboolean(L, set != nullptr && set->ExistKey(key, searchParents));
    return lua_gettop(L);
}

int luaPropertyGetKeyType(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    // A missing set and a key without a type both end as null here, and the script gets nil for
    // either.
    MetaClassDescription* type = set != nullptr ? set->GetKeyType(key) : nullptr;
    if (type != nullptr)
        ScriptValues::PushSymbol(L, Symbol(type->GetCleanTypeName()));
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

// ---- Keys ----------------------------------------------------------------------

int luaPropertyKeys(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    lua_settop(L, 0);
    if (set == nullptr) {
        // The error message is the one difference from luaPropertyGetKeys, which answers nil
        // silently.
        ScriptManager::ScriptErrorStream(0) << "Property object is nil.\n";
        lua_pushnil(L);
    } else {
        PushKeyTable(L, set);
    }
    return lua_gettop(L);
}

int luaPropertyGetKeys(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    lua_settop(L, 0);
    if (set == nullptr)
        lua_pushnil(L);
    else
        PushKeyTable(L, set);
    return lua_gettop(L);
}

int luaPropertyNumKeys(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    // Parents are left out by default, the reverse of luaPropertyExists.
    const bool withParents = count >= 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (set == nullptr) {
        lua_pushnil(L);
        return lua_gettop(L);
    }
    size_t total = set->mKeyMap.size();
    // The sizes are simply added up: a set with 3 keys and parents with 4 and 2 gives 9. A key
    // present in several sets is counted in each, so the total can exceed the length of the table
    // from PropertyKeys.
    if (withParents) {
        Set<Handle<PropertySet>> parents;
        set->GetParents(parents, true);
        for (const Handle<PropertySet>& parent : parents) {
            // Parents that do not load add nothing, and the set itself is skipped so its own keys
            // are not counted twice if the parents lead back to it.
            if (PropertySet* parentSet = parent.Get(); parentSet != nullptr && parentSet != set)
                total += parentSet->mKeyMap.size();
        }
    }
    lua_pushinteger(L, static_cast<lua_Integer>(total));
    return lua_gettop(L);
}

int luaPropertyClearKeys(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    lua_settop(L, 0);
    if (set == nullptr)
        return 0;
    // Which way the keys are cleared depends on whether a key callback is on the call stack, the
    // same test as in RemoveKeyCallback.
    if (!LUAPropertyKeyCallback::IsAnyCallRunning()) {
        set->ClearKeys(true);
        return 0;
    }
    // Inside a key callback the set is sweeping its callbacks: the script's
    // ones are retired rather than deleted under the sweep.
    set->ClearKeys(false);
    // The null key selects the script callbacks of all keys. They stay linked for now and are
    // cleaned up through a later GetParamSet.
    ForEachScriptCallback(set, nullptr, [](LUAPropertyKeyCallback* callback) { callback->Retire(); });
    return 0;
}

// ---- Parents -------------------------------------------------------------------

int luaPropertyAddGlobal(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Handle<PropertySet> parent = ScriptArguments::GetParamPropertySetHandle(L, 2);
    lua_settop(L, 0);
    // The parent has to load as well; otherwise the call changes nothing and reports nothing.
    if (set != nullptr && parent.Get() != nullptr)
        set->AddParent(parent, true);
    return 0;
}

int luaPropertyHasGlobal(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Handle<PropertySet> parent = ScriptArguments::GetParamPropertySetHandle(L, 2);
    // Without a third argument the whole chain of parents is searched; false restricts the test to
    // direct parents.
    const bool recursive = count >= 3 ? lua_toboolean(L, 3) != 0 : true;
    lua_settop(L, 0);
    lua_pushboolean(L, set != nullptr && parent.Get() != nullptr && set->IsMyParent(parent, recursive));
    return lua_gettop(L);
}

int luaPropertyRemoveGlobal(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Handle<PropertySet> parent = ScriptArguments::GetParamPropertySetHandle(L, 2);
    // Script values are one higher than the modes: 1 becomes mode 0 and 2 becomes mode 1. Anything
    // else, such as 3, 1.5 or a missing argument, gives mode 2. Numeric text like "1" passes
    // lua_isnumber and counts as its number.
    int mode = 2;
    if (count >= 3 && lua_isnumber(L, 3)) {
        const lua_Number number = lua_tonumber(L, 3);
        mode = number == 1 ? 0 : number == 2 ? 1 : 2;
    }
    lua_settop(L, 0);
    if (set != nullptr && parent.Get() != nullptr)
        set->RemoveParent(parent, mode);
    return 0;
}

int luaPropertyClearGlobals(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    lua_settop(L, 0);
    if (set != nullptr)
        set->ClearParents();
    return 0;
}

int luaPropertyGetGlobals(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    lua_settop(L, 0);
    if (set == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Property object is nil.\n";
        lua_pushnil(L);
        return lua_gettop(L);
    }
    Set<Handle<PropertySet>> parents;
    set->GetParents(parents, false);
    // The parents come back as an array from 1, in the order the Set iterates them. An empty table
    // means no parents, while nil means the set itself did not load.
    lua_createtable(L, static_cast<int>(parents.size()), 0);
    int position = 1;
    for (const Handle<PropertySet>& parent : parents) {
        lua_checkstack(L, 2);
        ScriptValues::PushPropertySetHandle(L, parent);
        lua_rawseti(L, -2, position++);
    }
    return lua_gettop(L);
}

// ---- Local and inherited values --------------------------------------------------

int luaPropertyIsLocal(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    // A value is local when the set that owns it is this very set. An inherited value has another
    // owner and gives false.
    lua_pushboolean(L, set != nullptr && set->FindValueOwner(key).Get() == set);
    return lua_gettop(L);
}

int luaPropertyMakeLocal(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    bool made = false;
    // A value that is already local is left untouched, so the result is true only when this call
    // did the work. A missing set also gives false.
    if (set != nullptr && set->FindValueOwner(key).Get() != set) {
        set->MakeKeyLocal(key);
        // Marked only when the set really changed; a set excluded from save games stays unmarked.
        MarkChangedByScript(set);
        made = true;
    }
    lua_pushboolean(L, made);
    return lua_gettop(L);
}

int luaPropertyGetKeyPropertySet(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    // This asks for the set that defines the key, while luaPropertyGetValuePropertySet asks for
    // the one that holds its value. The two can differ when a set overrides a value it inherits.
    if (set != nullptr)
        ScriptValues::PushPropertySetHandle(L, set->FindKeyDefiner(key));
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

int luaPropertyGetValuePropertySet(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    if (set != nullptr)
        ScriptValues::PushPropertySetHandle(L, set->FindValueOwner(key));
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

// Shared by both import functions. The one flag fills two parameters of the set's own import, so
// the variants switch both together.
int ImportKeyValues(lua_State* L, bool withParents)
{
    const int count = ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    PropertySet* source = GetParamSet(L, 2);
    // Stays an empty handle unless a third argument names a set, so by default no set is singled
    // out to be skipped.
    Handle<PropertySet> skip;
    if (count >= 3)
        skip = ScriptArguments::GetParamPropertySetHandle(L, 3);
    lua_settop(L, 0);
    // Importing a set into itself is ruled out, along with the cases where either set did not
    // load.
    if (set != nullptr && source != nullptr && source != set)
        set->ImportKeyValues(source, withParents, withParents, skip);
    return 0;
}

int luaPropertyImportKeyValues(lua_State* L)
{
    return ImportKeyValues(L, true);
}

int luaPropertyImportLocalKeyValues(lua_State* L)
{
    return ImportKeyValues(L, false);
}

// ---- Key callbacks -----------------------------------------------------------------

int luaPropertyAddKeyCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    // The null test has to come first, since MakeKeyCallback uses the set. Failure means either
    // that an equal callback is already attached or that the set refused the new one.
    if (set != nullptr && !AttachKeyCallback(set, key, MakeKeyCallback(L, 3, key, set))) {
        // Symbols keep only their hash: the key's text is the argument's.
        const String name = ScriptArguments::IsString(L, 2) ? ScriptArguments::GetString(L, 2) : String();
        ScriptManager::ScriptErrorStream(0) << "Callback for key \"" << name.c_str() << "\" could not be added.\n";
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyHasKeyCallback(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    bool has = false;
    if (set != nullptr) {
        // With a third argument the question is whether that particular callback is attached.
        // Without one, the null pattern asks whether the key has a callback at all.
        if (count >= 3)
            has = set->HasKeyCallback(key, MakeKeyCallback(L, 3, key, set).get());
        else
            has = set->HasKeyCallback(key, nullptr);
    }
    lua_settop(L, 0);
    lua_pushboolean(L, has);
    return lua_gettop(L);
}

int luaPropertyRemoveKeyCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    Symbol key = ScriptArguments::GetParamSymbol(L, 2);
    // The pattern is a temporary that lives until the whole condition is evaluated, long enough
    // for the comparison. The attached callback is a separate object and is the one removed or
    // retired.
    if (set != nullptr && !RemoveKeyCallback(set, key, *MakeKeyCallback(L, 3, key, set)))
        ConsoleLog(0) << "Failed to remove callback.\n";
    lua_settop(L, 0);
    return 0;
}

// One callback per key of the key source (argument 2, else the set itself).
int MultiKeyCallback(lua_State* L, bool add)
{
    const int count = ScriptArguments::Begin(L);
    Handle<PropertySet> handle;
    PropertySet* set = GetParamSet(L, 1, &handle);
    // Null here means the set supplies its own keys, which happens for an explicit nil and also
    // when the named source does not load.
    PropertySet* source = lua_isnil(L, 2) ? nullptr : GetParamSet(L, 2);
    const bool withParents = count >= 4 ? lua_toboolean(L, 4) != 0 : true;
    if (set != nullptr) {
        // The keys are collected into a Set of their own first, so attaching or removing callbacks
        // does not alter what the loop walks over.
        Set<Symbol> keys;
        (source != nullptr ? source : set)->GetKeys(keys, withParents);
        // The source contributes only the key names; the callbacks are attached to, or removed
        // from, the set in argument 1.
        for (const Symbol& key : keys) {
            if (add) {
                // A new callback is built for each key, because each one stores its key and an
                // attached one belongs to the set. A failure is reported and the remaining keys
                // are still handled.
                if (!AttachKeyCallback(set, key, MakeKeyCallback(L, 3, key, set)))
                    ScriptManager::ScriptErrorStream(0)
                        << "Callback for property set \"" << handle.GetObjectName().c_str() << "\" is invalid.\n";
            } else if (!RemoveKeyCallback(set, key, *MakeKeyCallback(L, 3, key, set))) {
                // A key without a matching callback is only logged, so one miss does not stop the
                // removal for the others.
                ConsoleLog(0) << "Failed to remove callback.\n";
            }
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyAddMultiKeyCallback(lua_State* L)
{
    return MultiKeyCallback(L, true);
}

int luaPropertyRemoveMultiKeyCallback(lua_State* L)
{
    return MultiKeyCallback(L, false);
}

int luaPropertyClearKeyCallbacks(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

// ---- Flags ---------------------------------------------------------------------------

// The whole set is flagged; the key is read and not used.
int luaPropertySetModified(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    if (set != nullptr)
        set->MarkModified(kCallbacksToRun);
    return 0;
}

int luaPropertyDontSaveInSaveGames(lua_State* L)
{
    ScriptArguments::Begin(L);
    PropertySet* set = GetParamSet(L, 1);
    lua_settop(L, 0);
    if (set != nullptr) {
        // The changed bit is dropped as well, so an earlier change by script does not leave both
        // bits set. From here on MarkChangedByScript skips this set.
        set->mPropertyFlags.Clear(kChangedByScript);
        set->mPropertyFlags.Set(kNotInSaveGames);
    }
    return 0;
}

// The C++ function must be called lua plus the script name, as the macro pastes the two:
// PropertyGet registers luaPropertyGet through an object named sPropertyGet. The semicolon is part
// of the macro, so the uses below have none.
#define PROPERTY_FUNCTION(name) ScriptFunctionNode s##name(gPropertyScriptFunctions, &lua##name, #name);
PROPERTY_FUNCTION(PropertyGetKeys)
PROPERTY_FUNCTION(PropertyDontSaveInSaveGames)
PROPERTY_FUNCTION(PropertyCreate)
PROPERTY_FUNCTION(PropertyClearKeys)
PROPERTY_FUNCTION(PropertyClearGlobals)
PROPERTY_FUNCTION(PropertyRemove)
PROPERTY_FUNCTION(PropertyExists)
PROPERTY_FUNCTION(PropertyGet)
PROPERTY_FUNCTION(PropertyGetKeyType)
PROPERTY_FUNCTION(PropertyGetKeyPropertySet)
PROPERTY_FUNCTION(PropertyGetValuePropertySet)
PROPERTY_FUNCTION(PropertySet)
PROPERTY_FUNCTION(PropertyNumKeys)
PROPERTY_FUNCTION(PropertyKeys)
PROPERTY_FUNCTION(PropertyAddGlobal)
PROPERTY_FUNCTION(PropertyHasGlobal)
PROPERTY_FUNCTION(PropertyGetGlobals)
PROPERTY_FUNCTION(PropertyRemoveGlobal)
PROPERTY_FUNCTION(PropertyIsLocal)
PROPERTY_FUNCTION(PropertyMakeLocal)
PROPERTY_FUNCTION(PropertyImportKeyValues)
PROPERTY_FUNCTION(PropertyImportLocalKeyValues)
PROPERTY_FUNCTION(PropertyAddKeyCallback)
PROPERTY_FUNCTION(PropertyHasKeyCallback)
PROPERTY_FUNCTION(PropertyRemoveKeyCallback)
PROPERTY_FUNCTION(PropertyClearKeyCallbacks)
PROPERTY_FUNCTION(PropertyAddMultiKeyCallback)
PROPERTY_FUNCTION(PropertyRemoveMultiKeyCallback)
PROPERTY_FUNCTION(PropertySetModified)
#undef PROPERTY_FUNCTION

} // namespace
