// Script callbacks: LUAFunction and LUAPropertyKeyCallback.
#include "script/LUAFunction.h"

#include "core/PoolSizes.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertySet.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

#include <algorithm>
#include <vector>

META_CLASS_NAME(LUAFunction);
META_DECLARE_BUILDER(LUAFunction);
META_DEFINE_BUILDER(LUAFunction) {}

DEFINE_POOLED_CLASS(LUAFunction, PoolSizes::kLUAFunction)
DEFINE_POOLED_CLASS(LUAPropertyKeyCallback, PoolSizes::kLUAPropertyKeyCallback)

namespace {

// Built on first use, so a callback constructed during static initialization already finds the
// list.
LinkedList<LUAFunction, 0>& Registry()
{
    static LinkedList<LUAFunction, 0> sList;
    return sList;
}

// Key callbacks retired during a sweep, waiting to leave their sets.
std::vector<LUAPropertyKeyCallback*>& Retired()
{
    static std::vector<LUAPropertyKeyCallback*> sList;
    return sList;
}

// The absolute position of index in L, 0 when it names no stack slot.
int AbsoluteIndex(lua_State* L, int index)
{
    const int top = lua_gettop(L);
    // With 5 slots in use, -2 becomes 4. Pseudo-indices such as LUA_GLOBALSINDEX lie far below
    // -top and give 0.
    if (index < 0 && -index <= top)
        return top + index + 1;
    if (index > 0 && index <= top)
        return index;
    return 0;
}

} // namespace

// ---- LUAFunction -------------------------------------------------------------------

LUAFunction::LUAFunction() : FunctionBase(kCallFormScript)
{
    // The other two constructors delegate here, so their objects are registered before they take a
    // reference.
    Registry().Insert(nullptr, this);
}

LUAFunction::LUAFunction(const String& name) : LUAFunction()
{
    SetFunction(name);
}

LUAFunction::LUAFunction(int index) : LUAFunction()
{
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr)
        return;
    const int position = AbsoluteIndex(L, index);
    if (position == 0)
        return;
    // The position is absolute, so it still names the original after the copy is pushed and
    // luaL_ref has popped it. A nil value yields LUA_REFNIL, which is -1, the same as no
    // reference.
    lua_pushvalue(L, position);
    mFunctionRef = luaL_ref(L, LUA_GLOBALSINDEX);
    lua_remove(L, position);
}

LUAFunction::~LUAFunction()
{
    ReleaseReference();
    Registry().Remove(this);
}

// Can be called repeatedly: the number is reset to -1, so a second call frees nothing. Without a
// Lua state there is nothing to free and only the number is forgotten.
void LUAFunction::ReleaseReference()
{
    lua_State* L = ScriptManager::GetState();
    if (L != nullptr && mFunctionRef != LUA_NOREF && mFunctionRef != LUA_REFNIL)
        luaL_unref(L, LUA_GLOBALSINDEX, mFunctionRef);
    mFunctionRef = -1;
}

void LUAFunction::SetFunction(const String& name)
{
    // The old function goes first, so a failure further down leaves the callback without a
    // function, not with the previous one.
    ReleaseReference();
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || name.empty() || !lua_checkstack(L, 2))
        return;
    // Raw: a metamethod of the globals may raise, and nothing protects us here.
    lua_pushstring(L, name.c_str());
    lua_rawget(L, LUA_GLOBALSINDEX);
    mFunctionRef = luaL_ref(L, LUA_GLOBALSINDEX);
}

void LUAFunction::SetFunctionFromStack(lua_State* L, int index)
{
    ReleaseReference();
    lua_State* main = ScriptManager::GetState();
    if (L == nullptr || main == nullptr || !lua_checkstack(L, 1) || !lua_checkstack(main, 1))
        return;
    const int position = AbsoluteIndex(L, index);
    if (position == 0)
        return;
    lua_pushvalue(L, position);
    // A Lua 5.1 coroutine can have its own globals table. The reference must be made through the
    // main state, because ReleaseReference frees it there.
    if (L != main)
        ScriptManager::XMove(L, main, 1);
    mFunctionRef = luaL_ref(main, LUA_GLOBALSINDEX);
}

void LUAFunction::ClearReference()
{
    ReleaseReference();
}

bool LUAFunction::PushFunction(lua_State* L) const
{
    if (L == nullptr || !lua_checkstack(L, 2))
        return false;
    // Pushes exactly one value, whatever it is. Both Call methods test for -1 before coming here.
    lua_rawgeti(L, LUA_GLOBALSINDEX, mFunctionRef);
    return true;
}

bool LUAFunction::SameFunction(const LUAFunction& other) const
{
    // Equal numbers settle it without a Lua state, so two callbacks that hold no function also
    // match.
    if (mFunctionRef == other.mFunctionRef)
        return true;
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || !lua_checkstack(L, 2))
        return false;
    // Each luaL_ref hands out a new number, so one function may be held as 7 here and 12 there;
    // only comparing the values shows they are the same. The raw comparison runs no metamethod.
    lua_rawgeti(L, LUA_GLOBALSINDEX, mFunctionRef);
    lua_rawgeti(L, LUA_GLOBALSINDEX, other.mFunctionRef);
    const bool equal = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return equal;
}

bool LUAFunction::IsEqual(const FunctionBase* other) const
{
    const LUAFunction* function = dynamic_cast<const LUAFunction*>(other);
    return function != nullptr && SameFunction(*function);
}

MetaClassDescription* LUAFunction::GetArgMetaClassDescription() const
{
    return GetMetaClassDescription<LUAFunction>();
}

void LUAFunction::Call(void* argument, MetaClassDescription* type)
{
    lua_State* L = ScriptManager::GetState();
    if (mFunctionRef == -1 || L == nullptr)
        return;
    // The function lands at base + 1 and its argument at base + 2; anything left above base
    // afterwards is dropped.
    const int base = lua_gettop(L);
    if (!PushFunction(L))
        return;
    ScriptValues::PushValue(L, argument, type);
    // The object may be deleted by what the function does: no member is
    // touched after this.
    ScriptManager::ExecuteFunction(L, base + 1);
    if (lua_gettop(L) > base)
        lua_settop(L, base);
}

void LUAFunction::ClearAllReferences()
{
    // Only the visited callback can be deleted (a key callback removes
    // itself from its set), so the next one is safe to take first.
    LUAFunction* function = Registry().GetHead();
    while (function != nullptr) {
        LUAFunction* next = LinkedList<LUAFunction, 0>::GetNext(function);
        // Virtual: a plain callback only loses its function, while a key callback also leaves its
        // set and may be deleted by it.
        function->ClearReference();
        function = next;
    }
}

int32_t LUAFunction::GetLiveCount()
{
    return Registry().GetCount();
}

// ---- LUAPropertyKeyCallback ------------------------------------------------------------

int32_t LUAPropertyKeyCallback::sCallDepth = 0;

LUAPropertyKeyCallback::~LUAPropertyKeyCallback()
{
    // Leaves no dangling pointer for RemoveRetired when the object dies while still waiting.
    if (mbRetired) {
        std::vector<LUAPropertyKeyCallback*>& retired = Retired();
        retired.erase(std::remove(retired.begin(), retired.end(), this), retired.end());
    }
    mpSet = nullptr;
}

void LUAPropertyKeyCallback::Retire()
{
    // Not ClearReference, which would take the callback out of its set at once, in the middle of
    // the sweep. With the reference at -1, Call returns early if the sweep still reaches it. The
    // flag keeps repeated calls from listing it twice.
    ReleaseReference();
    if (!mbRetired)
        Retired().push_back(this);
    mbRetired = true;
}

void LUAPropertyKeyCallback::RemoveRetired()
{
    if (IsAnyCallRunning())
        return;
    std::vector<LUAPropertyKeyCallback*>& retired = Retired();
    while (!retired.empty()) {
        LUAPropertyKeyCallback* callback = retired.back();
        // Taken off the list and unmarked first, because ClearReference may delete the callback;
        // its destructor then has no list to search. Reading the back anew each round keeps the
        // loop valid if the list changes meanwhile.
        retired.pop_back();
        callback->mbRetired = false;
        callback->ClearReference();
    }
}

bool LUAPropertyKeyCallback::IsEqual(const FunctionBase* other) const
{
    // A retired callback has lost its function, so comparing functions would make it equal to
    // others without one on the same key and set.
    if (mbMatchSelfOnly || mbRetired)
        return other == this;
    const LUAPropertyKeyCallback* callback = dynamic_cast<const LUAPropertyKeyCallback*>(other);
    return callback != nullptr && callback->mKey == mKey && callback->mpSet.Get() == mpSet.Get() &&
           SameFunction(*callback);
}

void LUAPropertyKeyCallback::Call(void*, MetaClassDescription*)
{
    lua_State* L = ScriptManager::GetState();
    if (mFunctionRef == -1 || L == nullptr)
        return;
    const int base = lua_gettop(L);
    if (!PushFunction(L))
        return;
    // Copies: the function may remove this callback, which deletes it.
    const Ptr<PropertySet> set = mpSet;
    const Symbol key = mKey;
    ScriptValues::PushValue(L, &key, GetMetaClassDescription<Symbol>());
    if (set)
        ScriptPropertySet::PushPropertyValue(L, set, key, true);
    else
        lua_pushnil(L);
    // A counter, not a flag, because calls nest: if the function changes a property that runs
    // another key callback, the depth goes 1, 2, 1 and the outer call still counts as running. It
    // is static, so it can be lowered even after this object is deleted.
    ++sCallDepth;
    ScriptManager::ExecuteFunction(L, base + 1);
    --sCallDepth;
    if (lua_gettop(L) > base)
        lua_settop(L, base);
}

void LUAPropertyKeyCallback::ClearReference()
{
    ReleaseReference();
    if (!mpSet)
        return;
    PropertySet* set = mpSet.Get();
    // A copy, since mKey dies with this object if the set deletes it during the removal.
    const Symbol key = mKey;
    // The reference is already -1 here, so without this the set could take an equal neighbour that
    // also holds no function for this callback.
    mbMatchSelfOnly = true;
    if (set->RemoveKeyCallback(key, *this))
        return; // deleted by the set
    // The set did not hold this callback, so the object is still alive: normal matching returns
    // and the link to the set is dropped.
    mbMatchSelfOnly = false;
    mpSet = nullptr;
}
