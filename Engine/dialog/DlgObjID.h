// The 64-bit id of every dialog-graph object, the bases through which
// objects carry their id (DlgObjIDOwner) and their authoring task number
// (TaskOwner), and an id paired with the graph it names an object in.
//
// Ids are authored with the data; the run time copies, compares and prints
// them, and clears them only on request.
#pragma once

#include "core/String.h"
#include "core/Symbol.h"
#include "core/Long32.h"
#include "meta/Handle.h"

#include <cstdint>

class Dlg;
class MetaClassDescription;

class DlgObjID {
public:
    // The null id: the Symbol of "_*_**_TheEnd_**_*_" (0 is a separate,
    // cleared id).
    static const Symbol& NullID();
    static constexpr const char* kTextPrefix = "dlg_id: ";

    DlgObjID() : mID(NullID()) {}
    explicit DlgObjID(uint64_t value) { mID.mCrc64 = value; }

    bool IsNull() const { return mID == NullID(); }
    // The cleared id, 0.
    void Reset() { mID = Symbol(); }
    uint64_t GetValue() const { return mID.mCrc64; }

    bool operator==(const DlgObjID& other) const { return mID == other.mID; }
    bool operator!=(const DlgObjID& other) const { return !(mID == other.mID); }

    // "dlg_id: " and the unsigned decimal value.
    String ToText() const;
    // A text that begins with "dlg_id: " gives the id it names (every
    // "dlg_id: " removed, the rest read as an unsigned decimal number; true).
    // Any other text leaves id null and gives the Symbol of the text as the
    // name to look up (false).
    static bool FromText(const String& text, DlgObjID& id, Symbol& name);

    Symbol mID;
};

// Unsigned order of the 64-bit value.
struct DlgObjIDLess {
    bool operator()(const DlgObjID& a, const DlgObjID& b) const { return a.GetValue() < b.GetValue(); }
};

class DlgObjIDOwner {
public:
    DlgObjIDOwner() = default;
    DlgObjIDOwner(const DlgObjIDOwner&) = default;
    DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
    virtual ~DlgObjIDOwner() = default;
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetThisPointer() { return this; }

    DlgObjID& GetID() { return mDlgObjID; }
    const DlgObjID& GetID() const { return mDlgObjID; }

    DlgObjID mDlgObjID;
};

class TaskOwner {
public:
    TaskOwner() = default;
    TaskOwner(const TaskOwner&) = default;
    TaskOwner& operator=(const TaskOwner&) = default;
    virtual ~TaskOwner() = default;
    virtual bool TaskOwnerQuery() { return false; }
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetThisPointer() { return this; }

    ULong32 mTaskID = 0;
};

struct DlgObjIDAndDlg {
    DlgObjID mID;
    Handle<Dlg> mDlg;
};
