// ScriptObject: the proxy through which an engine object (a resource handle's
// cache record, a property set, a Symbol value) reaches Lua. The proxy carries
// one Lua table in the main state; the table holds, under "__ScriptObject", a
// user datum with the proxy's address. Pushing the proxy pushes that table,
// and reading an argument back goes table -> user datum -> proxy -> object.
//
// Two lifetimes: Ptr<ScriptObject> counts engine holders (the count never
// deletes); once released, the Lua collector ends the proxy through the
// host's "__gc" handler. Every proxy is in exactly one of three global lists
// (objects, threads, released). Main thread only.
#pragma once

#include "core/GPool.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"

#include <cstdint>

struct lua_State;
class HandleBase;
class MetaClassDescription;

class ScriptObject : public WeakPointerID, public ListNode<ScriptObject> {
    DECLARE_POOLED_CLASS(ScriptObject)

public:
    enum State : int32_t {
        eStateObject = 1,
        eStateSleepingThread = 2,
        eStateExecutingThread = 3,
        eStateDeadThread = 4,
        eStateSymbol = 5,
        eStateAgent = 6,
        eStatePropertySet = 7,
        eStateChore = 8,
        eStateScene = 9,
        eStateTexture = 10,
        eStateDlg = 11,
    };

    enum Flags : uint32_t {
        eFlagTimedSleep = 0x1,
        eFlagReleased = 0x2,
        eFlagCollected = 0x4,
        eFlagNotAllowedToSleep = 0x80,
        eFlagInObjectList = 0x100,
        eFlagInThreadList = 0x200,
        eFlagInReleasedList = 0x400,
        eFlagListMask = 0x700,
    };

    // A description flag: proxies of such types go to the collector right
    // after their first push, as nothing in the engine keeps them.
    static constexpr uint32_t kMetaFlagReleaseAfterPush = 0x800;

    // The key of the proxy's user datum in its table.
    static constexpr const char* kKeyName = "__ScriptObject";
    // The key of an agent proxy's property-set proxy in its table.
    static constexpr const char* kAgentPropsKey = "mProps";

    using List = LinkedList<ScriptObject>;

    ScriptObject();
    ~ScriptObject() override;
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // The hook of Ptr<ScriptObject>; reaching 0 deletes nothing.
    static ScriptObject* ModifyRefCount(ScriptObject* proxy, int32_t delta);
    int32_t ModifyRefCount(int32_t delta) { return mRefCount += delta; }
    int32_t GetRefCount() const { return mRefCount; }

    // Pushes the table on L (made first if needed; moved from the main state
    // when L is a coroutine) and answers the new top; 0 without a main state.
    int Push(lua_State* L, bool keep = false);
    // (Re)creates the table in the main state; answers its reference.
    int CreateTable();
    // Hands the proxy to the Lua collector.
    void Release(lua_State* L, bool tableOnTop);
    // Binds an engine object; null unbinds.
    void SetObject(void* object, MetaClassDescription* description);
    void SetState(int32_t state);
    void SetSymbol(const Symbol& symbol);
    void SetSleepTime(float seconds);
    void MarkCollected();
    bool HasUserData();
    void DropTable(bool clearKey);
    // Re-sorts the proxy into the list its flags and state call for.
    void UpdateList();

    String GetTypeName() const;
    String GetIdText() const { return String(); }

    void* GetObject() const { return mpObject; }
    MetaClassDescription* GetObjectDescription() const { return mpObjectDescription; }
    const Symbol& GetSymbol() const { return mSymbol; }
    int32_t GetState() const { return mState; }
    uint32_t GetFlags() const { return mFlags; }
    bool HasFlags(uint32_t flags) const { return (mFlags & flags) != 0; }
    int32_t GetTableRef() const { return mTableRef; }
    float GetSleepTime() const { return mSleepTime; }
    // The resource description when the object is a resource handle's cache
    // record, else null.
    MetaClassDescription* GetHandleResourceDescription() const;

    // The proxy of the handle's cache record (made and bound when there is
    // none), given state and pushed; 0 for an empty handle.
    static int PushHandleProxy(lua_State* L, const HandleBase& handle, int32_t state);
    // Deletes every proxy; the host's shutdown runs it while the main state
    // still exists, so tables are cleared rather than left to the collector.
    static void DestroyAllScriptObjects();

    // The proxy bound to object (count + 1), or null.
    static Ptr<ScriptObject> FindProxy(void* object);

    static List& GetObjectList();
    static List& GetThreadList();
    static List& GetReleasedList();
    static int32_t GetLiveCount();
    // The object-to-proxy map, keyed by object address.
    static Map<void*, ScriptObject*>& GetProxyMap();

    // The proxy in a table at index of L; null for any other value.
    static ScriptObject* FromTable(lua_State* L, int index);

private:
    void Unlink();
    bool IsAgent() const;
    // An unbound agent's table no longer leads to its set.
    void ClearAgentProps();
    bool OwnsTableIn(lua_State* main) const;
    static void PushKey(lua_State* L);

    int32_t mRefCount = 0;
    int32_t mTableRef = -1;
    int32_t mState = eStateObject;
    float mSleepTime = 0.0f;
    void* mpObject = nullptr;
    MetaClassDescription* mpObjectDescription = nullptr;
    Symbol mSymbol;
    uint32_t mFlags = 0;
    // The user datum's block and the state that owns it: lets a proxy deleted
    // before the collector ran clear the address the "__gc" handler would read.
    void* mpUserData = nullptr;
    uint32_t mTableGeneration = 0;
};

template <>
struct PtrRefCountTraits<ScriptObject> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCounting;
};
