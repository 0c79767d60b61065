// LUAFunction: a callback (FunctionBase) that calls a Lua function, so any
// engine callback list can hold script code. The function is kept as a
// reference in the globals table of the host's main state (-1: none; a
// callback without one stays in its list and does nothing when called).
// Every live LUAFunction is in one global list, so the host can drop all
// references when the Lua state goes away. Main thread only.
//
// LUAPropertyKeyCallback watches one key of a PropertySet and is called with
// the key and the key's current value.
#pragma once

#include "core/Callback.h"
#include "core/GPool.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"

#include <cstdint>

struct lua_State;
class PropertySet;

class LUAFunction : public FunctionBase, public ListNode<LUAFunction, 0> {
    DECLARE_POOLED_CLASS(LUAFunction)

public:
    // The call form of script callbacks.
    static constexpr uint16_t kCallFormScript = 16;

    LUAFunction();
    // Looks the global up at once (see SetFunction).
    explicit LUAFunction(const String& name);
    // References the value at index of the main state and removes it there;
    // index is meant to be the top. An index outside the stack references
    // nothing and changes nothing.
    explicit LUAFunction(int index);
    ~LUAFunction() override;

    bool IsEqual(const FunctionBase* other) const override;
    MetaClassDescription* GetArgMetaClassDescription() const override;
    // Calls the function with the value pushed by its description (nil for a
    // null value), as a new script thread or a protected call as the host is
    // set; the main state's stack is left as it was.
    void Call(void* argument, MetaClassDescription* type) override;

    // Drops the reference, then references the global of that name; an empty
    // name or a global that holds nil leaves none.
    virtual void SetFunction(const String& name);
    virtual void ClearReference();

    // References a copy of the value at index of L (moved to the main state
    // when L is a coroutine); L's stack is left as it was.
    void SetFunctionFromStack(lua_State* L, int index);

    int32_t GetReference() const { return mFunctionRef; }

    // ClearReference on every live LUAFunction; run when the Lua state goes.
    static void ClearAllReferences();
    static int32_t GetLiveCount();

protected:
    void ReleaseReference();
    // Pushes the referenced value on the main state; false (nothing pushed)
    // without a state.
    bool PushFunction(lua_State* L) const;
    bool SameFunction(const LUAFunction& other) const;

    int32_t mFunctionRef = -1;
};

class LUAPropertyKeyCallback : public LUAFunction {
    DECLARE_POOLED_CLASS(LUAPropertyKeyCallback)

public:
    LUAPropertyKeyCallback() = default;
    ~LUAPropertyKeyCallback() override;

    // Same key, same set and the same Lua function; the stored type is not
    // compared.
    bool IsEqual(const FunctionBase* other) const override;
    MetaClassDescription* GetArgMetaClassDescription() const override { return mpArgDescription; }
    // The set's arguments are not used: the function gets the key (a Symbol
    // value) and the key's current value, parents searched.
    void Call(void* argument, MetaClassDescription* type) override;
    // Also unregisters this callback from its set, which deletes it when the
    // set held it: the caller must not touch the object afterwards.
    void ClearReference() override;

    // True while a key callback runs: the set is inside its update sweep,
    // which must not lose a callback under its feet.
    static bool IsAnyCallRunning() { return sCallDepth > 0; }
    // Removal that a sweep survives: the callback drops its function, stops
    // matching any other, and stays in its set until RemoveRetired runs
    // outside every key callback.
    void Retire();
    bool IsRetired() const { return mbRetired; }
    static void RemoveRetired();

    Symbol mKey;
    Ptr<PropertySet> mpSet;
    MetaClassDescription* mpArgDescription = nullptr;

private:
    static int32_t sCallDepth;

    // While set, IsEqual matches this object only: ClearReference removes
    // itself and never an equal neighbour.
    bool mbMatchSelfOnly = false;
    bool mbRetired = false;
};
