// The run-time state keys of one dialog node or child: the Symbols under
// which its instances keep state between runs in a context's instance
// property set. Each key is the owner's id continued with a name, so two
// owners never share one. Memory only; a copy starts without keys, since
// they are made from the id the copy may not keep.
//
// Main thread only.
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "dialog/DlgObjID.h"

#include <cstdint>

class PropertySet;

class DlgStatePropKeyOwner {
public:
    // Key numbers: 256 the died-off state; a Sequence's run state uses 1 to 7.
    enum : int32_t { eDiedOffKey = 256 };

    DlgStatePropKeyOwner() = default;
    DlgStatePropKeyOwner(const DlgStatePropKeyOwner&) {}
    DlgStatePropKeyOwner& operator=(const DlgStatePropKeyOwner&) { return *this; }
    virtual ~DlgStatePropKeyOwner() = default;

    // A key already registered keeps its first Symbol.
    void RegisterStateKey(const DlgObjID& owner, int32_t key, const String& name);
    // The empty Symbol when the key was never registered.
    Symbol GetStateKey(int32_t key) const;
    void RemoveStateKeys(PropertySet& set) const;

    Map<int, Symbol> mStateKeys;
};
