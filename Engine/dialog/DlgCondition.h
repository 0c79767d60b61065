// What gates a dialog graph: conditions (a rule, a duration or an input)
// held in condition sets that must all hold, and the visibility conditions
// of every node and child (an optional rule, dying off after use, a
// downstream test and a script expression). This file holds the data, as
// stored with the graph; DlgConditionInstance.h holds what runs.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "dialog/DlgObjID.h"
#include "dialog/Rule.h"
#include "meta/Flags.h"

#include <memory>

class DlgConditionInstance;

class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    DlgCondition() = default;
    DlgCondition(const DlgCondition& other) : WeakPointerID(), DlgObjIDOwner(other) {}
    ~DlgCondition() override = default;
    // A new instance of the kind, owned by the caller.
    virtual DlgConditionInstance* CreateInstance() = 0;
    void* GetThisPointer() override { return this; }
};

class DlgConditionRule : public DlgCondition {
public:
    DlgConditionInstance* CreateInstance() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    Rule mRule;
};

class DlgConditionTime : public DlgCondition {
public:
    enum DurationClass : int32_t { eTimed = 1, eIndefinitely = 2 };

    DlgConditionInstance* CreateInstance() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    int32_t mDurationClass = eTimed;
    float mSeconds = 1.0f;
};

class DlgConditionInput : public DlgCondition {
public:
    DlgConditionInstance* CreateInstance() override;
    MetaClassDescription* GetMetaClassDescription() const override;
};

// Conditions that must all hold; the set owns them.
class DlgConditionSet {
public:
    DlgConditionSet() = default;
    // The copy holds copies of the conditions of its own.
    DlgConditionSet(const DlgConditionSet& other);
    DlgConditionSet& operator=(const DlgConditionSet& other);
    virtual ~DlgConditionSet();
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetThisPointer() { return this; }

    void DeleteConditions();

    DCArray<Ptr<DlgCondition>> mConditions;
};

struct DlgDownstreamVisibilityConditions {
    // Bit k: node kind k + 1; 0 turns the downstream test off.
    Flags mNodeTypeFlags;
    // -999: no limit.
    int32_t mMaxNumNodeEvals = -999;
};

class DlgVisibilityConditions : public WeakPointerID {
public:
    // mFlags bit 0: the object has a visibility rule.
    static constexpr uint32_t kHasRule = 0x1;

    DlgVisibilityConditions();
    // The copy owns a rule of its own.
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions& other);
    ~DlgVisibilityConditions() override;

    bool HasRule() const { return mFlags.Has(kHasRule); }
    // A new rule tests the runtime game-logic set and is flagged as a
    // visibility rule.
    Rule& GetOrCreateRule();
    void DeleteRule();

    bool mbDiesOff = false;
    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    String mScriptVisCond;

    std::unique_ptr<Rule> mpRule;
};

struct DlgVisibilityConditionsOwner {
    DlgVisibilityConditions mVisCond;
};
