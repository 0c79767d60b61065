/*
 * Each bound engine object is tied to a Lua table by a chain of links that this code makes, checks
 * and takes apart. Push calls CreateTable when the proxy has no table in the current main state,
 * and FromTable walks back from a table to its proxy. SetObject keeps the object map and the lock
 * and unlock operations in step with the binding. A proxy ends in one of two ways: Release hands
 * it to the collector, whose handler deletes it, or engine code deletes it and the destructor cuts
 * the Lua side loose. Table references are used only after OwnsTableIn has matched the state's
 * generation.
 */
#include "script/ScriptObject.h"

#include "core/PoolSizes.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

#include <unordered_set>

DEFINE_POOLED_CLASS(ScriptObject, PoolSizes::kScriptObject)

namespace {

int32_t sLiveCount = 0;

// Every live proxy: a user datum read from a script table is trusted only when
// it names one of these, so a forged or stale datum is never dereferenced.
std::unordered_set<const ScriptObject*>& LiveProxies()
{
    static std::unordered_set<const ScriptObject*> sSet;
    return sSet;
}

// Registry names of metatables that this code looks up and does not create. Each lookup tests for
// a table first, so in a state without them the value goes without a metatable.
const char* const kPropertySetMetaTable = "PropertySetMetaTable";
const char* const kSymbolMetaTable = "SymbolMetaTable";
const char* const kCollectedMetaTable = "GarbageCollectedScriptObjectMetaTable";

// The "__gc" handler: the collector ends a released proxy. A datum cleared
// by a proxy deleted earlier holds null and is skipped.
int CollectScriptObject(lua_State* L)
{
    auto* block = static_cast<ScriptObject**>(lua_touserdata(L, 1));
    if (block != nullptr && *block != nullptr) {
        ScriptObject* proxy = *block;
        *block = nullptr;
        // Must come before the delete: it forgets the datum's block, so the destructor does not
        // write to memory the collector is about to free.
        proxy->MarkCollected();
        delete proxy;
    }
    lua_settop(L, 0);
    return 0;
}

// "__eq" of Symbol proxies: equal when they hold the same Symbol.
int SymbolEquals(lua_State* L)
{
    // FromTable gives null for anything but a live proxy's table, so comparing a Symbol with some
    // other value answers false.
    ScriptObject* a = ScriptObject::FromTable(L, 1);
    ScriptObject* b = ScriptObject::FromTable(L, 2);
    bool equal = a != nullptr && b != nullptr && a->GetState() == ScriptObject::eStateSymbol &&
                 b->GetState() == ScriptObject::eStateSymbol && a->GetSymbol() == b->GetSymbol();
    lua_settop(L, 0);
    lua_pushboolean(L, equal);
    return 1;
}

// Installed before any state exists, so the host's first Initialize sees them.
[[maybe_unused]] const bool sMetamethodsInstalled = [] {
    ScriptManager::spCollectScriptObject = &CollectScriptObject;
    ScriptManager::spSymbolEquals = &SymbolEquals;
    return true;
}();

// Each main state gets a number of its own, kept in its registry: a proxy
// uses its table reference only in the state that made it, even when a later
// state has the same address.
uint32_t StateGeneration(lua_State* main)
{
    // Numbers start at 1, which leaves 0 to mean "no table made yet" in mTableGeneration. If the
    // first main state got 1 and is closed, the next has an empty registry and gets 2, so proxies
    // still holding 1 no longer match.
    static uint32_t sLastGeneration = 0;
    static const char* const kKey = "ScriptObjectStateGeneration";
    lua_checkstack(main, 2);
    lua_getfield(main, LUA_REGISTRYINDEX, kKey);
    uint32_t generation = 0;
    if (lua_islightuserdata(main, -1)) {
        // The light user datum carries the number itself in its pointer value; it is not an
        // address and must not be dereferenced.
        generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(main, -1)));
    } else {
        generation = ++sLastGeneration;
        lua_pushlightuserdata(main, reinterpret_cast<void*>(static_cast<uintptr_t>(generation)));
        lua_setfield(main, LUA_REGISTRYINDEX, kKey);
    }
    lua_pop(main, 1);
    return generation;
}

void RunLockOperation(void* object, MetaClassDescription* description, MetaOpId id)
{
    if (object == nullptr || description == nullptr)
        return;
    // Types without the operation bind and unbind without it.
    if (MetaOperation operation = description->GetOperation(id))
        operation(object, description, nullptr, nullptr);
}

} // namespace

// A new proxy starts in the object list, matching the default mState. The list bit is set by hand
// with the insertion, because Unlink and UpdateList trust the bits to tell where the node is.
ScriptObject::ScriptObject()
{
    ++sLiveCount;
    LiveProxies().insert(this);
    mFlags = eFlagInObjectList;
    GetObjectList().Insert(nullptr, this);
}

ScriptObject::~ScriptObject()
{
    --sLiveCount;
    LiveProxies().erase(this);
    Unlink();
    // Runs while mTableRef is still valid, since unbinding an agent also removes the property-set
    // entry from its table.
    SetObject(nullptr, nullptr);
    lua_State* main = ScriptManager::GetState();
    // A released proxy has no reference left and skips this; its datum is dealt with below. For
    // the others, clearing the key makes a table that a script still holds read as no proxy.
    if (mTableRef != -1 && main != nullptr && OwnsTableIn(main))
        DropTable(true);
    mTableRef = -1;
    // A released datum the collector has not reached yet would hand it this
    // address; the block is alive as long as the collection has not run.
    if (mpUserData != nullptr && HasFlags(eFlagReleased) && !HasFlags(eFlagCollected) && main != nullptr &&
        OwnsTableIn(main))
        *static_cast<ScriptObject**>(mpUserData) = nullptr;
}

// False until CreateTable has run once. A reference is just an integer, so using it in another
// state would reach or free an unrelated slot there.
bool ScriptObject::OwnsTableIn(lua_State* main) const
{
    return main != nullptr && mTableGeneration != 0 && mTableGeneration == StateGeneration(main);
}

void ScriptObject::DestroyAllScriptObjects()
{
    // The head is read afresh each time: the destructor unlinks the proxy, which moves the head on
    // and ends the loop.
    while (ScriptObject* proxy = GetObjectList().GetHead())
        delete proxy;
    while (ScriptObject* proxy = GetThreadList().GetHead())
        delete proxy;
    while (ScriptObject* proxy = GetReleasedList().GetHead())
        delete proxy;
}

int ScriptObject::PushHandleProxy(lua_State* L, const HandleBase& handle, int32_t state)
{
    if (L == nullptr)
        return 0;
    Ptr<ScriptObject> proxy = ScriptHandles::GetHandleScriptObject(handle, state);
    // The result is the stack top that Push answers, not a count of pushed values; CreateTable
    // tests it only against 0.
    return proxy ? proxy->Push(L, false) : 0;
}

ScriptObject* ScriptObject::ModifyRefCount(ScriptObject* proxy, int32_t delta)
{
    if (proxy != nullptr)
        proxy->mRefCount += delta;
    return proxy;
}

// CreateTable, FromTable, Release, HasUserData and DropTable all get the key here, so writing and
// lookup agree. The literal serves when there is no main state.
void ScriptObject::PushKey(lua_State* L)
{
    if (ScriptManager::GetState() != nullptr)
        ScriptManager::PushScriptObjectKey(L);
    else
        lua_pushstring(L, kKeyName);
}

int ScriptObject::CreateTable()
{
    lua_State* main = ScriptManager::GetState();
    if (main == nullptr)
        return -1;
    // On a repeated call the old table loses its reference. It may live on in scripts, but its
    // datum no longer equals mpUserData, so FromTable rejects it.
    if (mTableRef != -1 && OwnsTableIn(main))
        luaL_unref(main, LUA_GLOBALSINDEX, mTableRef);
    mTableRef = -1;
    lua_checkstack(main, 10);
    lua_newtable(main);
    PushKey(main);
    // A full pointer: the datum holds the proxy's 64-bit address.
    auto* block = static_cast<ScriptObject**>(lua_newuserdata(main, sizeof(ScriptObject*)));
    *block = this;
    mpUserData = block;
    mTableGeneration = StateGeneration(main);
    lua_rawset(main, -3);
    if (IsAgent()) {
        // Scripts reach an agent's keys as agent.mProps.Key.
        lua_pushstring(main, kAgentPropsKey);
        // A push leaves key and value for lua_rawset to take; a failed one leaves just the key,
        // popped below. Either way the new table is back on top for luaL_ref.
        if (PushHandleProxy(main, static_cast<Agent*>(mpObject)->mhProps, eStatePropertySet) != 0)
            lua_rawset(main, -3);
        else
            lua_pop(main, 1);
    } else if (MetaClassDescription* resource = GetHandleResourceDescription();
               resource != nullptr && resource == MetaClassDescriptionStore<PropertySet>::Get()) {
        luaL_getmetatable(main, kPropertySetMetaTable);
        if (lua_istable(main, -1))
            lua_setmetatable(main, -2);
        else
            lua_pop(main, 1);
    }
    // Takes the table off the stack and stores it in the globals table under an integer key. That
    // entry keeps the table alive until luaL_unref.
    mTableRef = luaL_ref(main, LUA_GLOBALSINDEX);
    return mTableRef;
}

int ScriptObject::Push(lua_State* L, bool keep)
{
    lua_State* main = ScriptManager::GetState();
    if (main == nullptr || L == nullptr)
        return 0;
    // A reference made in an earlier main state counts as none, so the proxy gets a fresh table in
    // the current one.
    if (mTableRef == -1 || !OwnsTableIn(main))
        CreateTable();
    lua_checkstack(main, 2);
    lua_rawgeti(main, LUA_GLOBALSINDEX, mTableRef);
    // References are resolved on the main state's stack, then the table is moved over. lua_xmove
    // needs both stacks to belong to the same Lua state, so L must be a coroutine of main.
    if (L != main) {
        lua_checkstack(L, 2);
        lua_xmove(main, L, 1);
    }
    // After this release the engine's reference is gone, and the copy on L's stack is what keeps
    // the table alive until the script stores it.
    if (!keep && mpObjectDescription != nullptr && (mpObjectDescription->mFlags & kMetaFlagReleaseAfterPush) != 0)
        Release(L, true);
    return lua_gettop(L);
}

void ScriptObject::Release(lua_State* L, bool tableOnTop)
{
    if (HasFlags(eFlagReleased)) {
        UpdateList();
        return;
    }
    lua_State* main = ScriptManager::GetState();
    if (L == nullptr)
        L = main;
    if (mTableRef != -1 && main != nullptr && L != nullptr && OwnsTableIn(main)) {
        lua_checkstack(L, 4);
        int pushed = 0;
        if (!tableOnTop) {
            lua_rawgeti(main, LUA_GLOBALSINDEX, mTableRef);
            if (L != main)
                lua_xmove(main, L, 1);
            // Counts what has to come off again: table and datum make 2, while with tableOnTop
            // only the datum is popped and the caller's table stays.
            pushed = 1;
        }
        PushKey(L);
        lua_rawget(L, -2);
        ++pushed;
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            // This metatable is what arms the datum for the collector. It has to be set before the
            // reference is dropped below, while the table can still be reached.
            luaL_getmetatable(L, kCollectedMetaTable);
            if (lua_istable(L, -1))
                lua_setmetatable(L, -2);
            else
                lua_pop(L, 1);
        }
        lua_pop(L, pushed);
    }
    mFlags |= eFlagReleased;
    // FindProxy must not hand out a proxy the collector may delete. The object itself stays bound
    // and locked, so scripts holding the table can still use it until the destructor unbinds it.
    if (mpObject != nullptr) {
        Map<void*, ScriptObject*>& map = GetProxyMap();
        auto it = map.find(mpObject);
        if (it != map.end() && it->second == this)
            map.erase(it);
    }
    UpdateList();
    if (mTableRef != -1 && main != nullptr && OwnsTableIn(main))
        luaL_unref(main, LUA_GLOBALSINDEX, mTableRef);
    mTableRef = -1;
}

// The old binding is undone in full before the new one is stored, because IsAgent and the unlock
// operation read the old object and description. Binding the same object again therefore unlocks
// and relocks it.
void ScriptObject::SetObject(void* object, MetaClassDescription* description)
{
    if (mpObject != nullptr) {
        if (IsAgent())
            ClearAgentProps();
        RunLockOperation(mpObject, mpObjectDescription, eMetaOpScriptUnlock);
        Map<void*, ScriptObject*>& map = GetProxyMap();
        auto it = map.find(mpObject);
        // Another proxy may have been bound to the same object since and taken over the entry;
        // that entry must stay.
        if (it != map.end() && it->second == this)
            map.erase(it);
    }
    mpObject = object;
    mpObjectDescription = description;
    if (object != nullptr) {
        RunLockOperation(object, description, eMetaOpScriptLock);
        GetProxyMap()[object] = this;
    }
}

bool ScriptObject::IsAgent() const
{
    // Goes by the bound type, not by mState, so a proxy in eStateAgent without an Agent bound is
    // not one.
    return mpObject != nullptr && mpObjectDescription == MetaClassDescriptionStore<Agent>::Get();
}

void ScriptObject::ClearAgentProps()
{
    lua_State* main = ScriptManager::GetState();
    if (mTableRef == -1 || main == nullptr || !OwnsTableIn(main))
        return;
    lua_checkstack(main, 3);
    lua_rawgeti(main, LUA_GLOBALSINDEX, mTableRef);
    lua_pushstring(main, kAgentPropsKey);
    lua_pushnil(main);
    lua_rawset(main, -3);
    lua_pop(main, 1);
}

void ScriptObject::SetState(int32_t state)
{
    if (state == mState)
        return;
    mState = state;
    // Threads are the host's own records here: no proxy waits on controllers
    // or dialogs, so entering the dead state has nothing to detach.
    UpdateList();
}

void ScriptObject::SetSymbol(const Symbol& symbol)
{
    // Set directly, without SetState: a Symbol proxy stays in the list it is in, and UpdateList
    // leaves that state alone too.
    mState = eStateSymbol;
    mSymbol = symbol;
    lua_State* main = ScriptManager::GetState();
    if (main == nullptr)
        return;
    // Restoring this top at the end removes the table, and whatever the metatable lookup left, in
    // one step.
    int top = lua_gettop(main);
    if (Push(main, false) == 0)
        return;
    luaL_getmetatable(main, kSymbolMetaTable);
    if (lua_istable(main, -1))
        lua_setmetatable(main, -2);
    lua_settop(main, top);
}

void ScriptObject::SetSleepTime(float seconds)
{
    mFlags |= eFlagTimedSleep;
    mSleepTime = seconds;
}

void ScriptObject::MarkCollected()
{
    // The list bit is kept, so the destructor can still take the proxy out of the released list.
    mFlags = (mFlags & ~uint32_t(eFlagReleased)) | eFlagCollected;
    mpUserData = nullptr;
}

bool ScriptObject::HasUserData()
{
    lua_State* main = ScriptManager::GetState();
    if (mTableRef == -1 || main == nullptr || !OwnsTableIn(main))
        return false;
    lua_checkstack(main, 2);
    lua_rawgeti(main, LUA_GLOBALSINDEX, mTableRef);
    PushKey(main);
    lua_rawget(main, -2);
    bool result = lua_type(main, -1) == LUA_TUSERDATA;
    lua_pop(main, 2);
    return result;
}

void ScriptObject::DropTable(bool clearKey)
{
    lua_State* main = ScriptManager::GetState();
    if (mTableRef == -1 || main == nullptr || !OwnsTableIn(main)) {
        // The number belongs to another state or to none, so it is forgotten without an unref.
        mTableRef = -1;
        return;
    }
    if (clearKey) {
        lua_checkstack(main, 3);
        // Without clearKey the table keeps its datum, and scripts holding it can still reach the
        // proxy while it lives.
        lua_rawgeti(main, LUA_GLOBALSINDEX, mTableRef);
        PushKey(main);
        lua_pushnil(main);
        lua_rawset(main, -3);
        lua_pop(main, 1);
    }
    luaL_unref(main, LUA_GLOBALSINDEX, mTableRef);
    mTableRef = -1;
}

// Relies on at most one list bit being set. Afterwards the proxy is in no list, so a caller that
// keeps it must insert it again and set the new bit, as UpdateList does.
void ScriptObject::Unlink()
{
    if (HasFlags(eFlagInObjectList))
        GetObjectList().Remove(this);
    else if (HasFlags(eFlagInThreadList))
        GetThreadList().Remove(this);
    else if (HasFlags(eFlagInReleasedList))
        GetReleasedList().Remove(this);
    mFlags &= ~uint32_t(eFlagListMask);
}

void ScriptObject::UpdateList()
{
    // Being released outranks the state: a later SetState on such a proxy does not move it back.
    if (HasFlags(eFlagReleased)) {
        if (!HasFlags(eFlagInReleasedList)) {
            Unlink();
            GetReleasedList().Insert(nullptr, this);
            mFlags |= eFlagInReleasedList;
        }
        return;
    }
    if (mState == eStateSymbol)
        return;
    // States 1 and 6 to 11 are objects: eStatePropertySet (7) goes to the object list,
    // eStateDeadThread (4) to the thread list. A state added after eStateDlg would count as a
    // thread unless this range is widened.
    bool object = mState == eStateObject || (mState >= eStateAgent && mState <= eStateDlg);
    if (object) {
        if (!HasFlags(eFlagInObjectList)) {
            Unlink();
            GetObjectList().Insert(nullptr, this);
            mFlags |= eFlagInObjectList;
        }
    } else if (!HasFlags(eFlagInThreadList)) {
        Unlink();
        GetThreadList().Insert(nullptr, this);
        mFlags |= eFlagInThreadList;
    }
}

MetaClassDescription* ScriptObject::GetHandleResourceDescription() const
{
    if (mpObject == nullptr || mpObjectDescription != MetaClassDescriptionStore<HandleObjectInfo>::Get())
        return nullptr;
    return static_cast<HandleObjectInfo*>(mpObject)->GetObjectDescription();
}

String ScriptObject::GetTypeName() const
{
    // Thread and Symbol states name themselves, whatever object is bound; the other states take
    // the name from the bound type.
    switch (mState) {
    case eStateSleepingThread:
        return String("SleepingThread");
    case eStateExecutingThread:
        return String("ExecutingThread");
    case eStateDeadThread:
        return String("DeadThread");
    case eStateSymbol:
        return String("Symbol");
    default:
        break;
    }
    if (mpObjectDescription == nullptr)
        return String();
    String name = mpObjectDescription->GetCleanTypeName();
    if (name == String("HandleObjectInfo")) {
        MetaClassDescription* resource = GetHandleResourceDescription();
        String result("Handle<");
        // A record with an unknown resource type yields "Handle<>".
        if (resource != nullptr)
            result += resource->GetCleanTypeName();
        result += ">";
        return result;
    }
    return name;
}

Ptr<ScriptObject> ScriptObject::FindProxy(void* object)
{
    Map<void*, ScriptObject*>& map = GetProxyMap();
    auto it = map.find(object);
    return Ptr<ScriptObject>(it == map.end() ? nullptr : it->second);
}

ScriptObject* ScriptObject::FromTable(lua_State* L, int index)
{
    if (L == nullptr || !lua_istable(L, index))
        return nullptr;
    // Pushing the key would shift a relative index: with three values on the stack, -1 becomes 3
    // and still means the table afterwards. Pseudo-indices, from LUA_REGISTRYINDEX down, are left
    // as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    lua_checkstack(L, 2);
    PushKey(L);
    lua_rawget(L, index);
    ScriptObject* proxy = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        auto* block = static_cast<ScriptObject**>(lua_touserdata(L, -1));
        // The size is checked before the block is read, so a foreign user datum of another size is
        // not taken for a pointer.
        if (block != nullptr && lua_objlen(L, -1) == sizeof(ScriptObject*)) {
            ScriptObject* candidate = *block;
            // The set lookup compares addresses without touching the candidate. The second test
            // catches a stale datum whose address now belongs to a newer proxy, as that proxy has
            // a different block.
            if (LiveProxies().count(candidate) != 0 && candidate->mpUserData == block)
                proxy = candidate;
        }
    }
    lua_pop(L, 1);
    return proxy;
}

ScriptObject::List& ScriptObject::GetObjectList()
{
    static List sList;
    return sList;
}

ScriptObject::List& ScriptObject::GetThreadList()
{
    static List sList;
    return sList;
}

ScriptObject::List& ScriptObject::GetReleasedList()
{
    static List sList;
    return sList;
}

int32_t ScriptObject::GetLiveCount() { return sLiveCount; }

// Holds plain pointers and adds no count, so Release and SetObject must erase a proxy's entry
// before it goes away.
Map<void*, ScriptObject*>& ScriptObject::GetProxyMap()
{
    static Map<void*, ScriptObject*> sMap;
    return sMap;
}
