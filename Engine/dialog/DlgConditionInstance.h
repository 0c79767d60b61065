// The run-time side of dialog conditions: one instance per condition of a
// set, built when a choice or Wait node runs; the process-wide table through
// which a choice selection sets input conditions; and the visibility test of
// a node or child.
//
// Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/UID.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgStatePropKeyOwner.h"

#include <cstdint>

class PropertySet;

class DlgConditionInstance {
public:
    explicit DlgConditionInstance(DlgCondition* condition) : mpCondition(condition) {}
    DlgConditionInstance(const DlgConditionInstance&) = delete;
    DlgConditionInstance& operator=(const DlgConditionInstance&) = delete;
    virtual ~DlgConditionInstance() = default;

    virtual bool Evaluate() = 0;
    virtual void SetActive(bool active) { mbActive = active; }
    virtual void Pause() {}
    virtual void Resume() {}

    bool mbActive = true;
    WeakPtr<DlgCondition> mpCondition;
};

class DlgConditionInstanceRule : public DlgConditionInstance {
public:
    using DlgConditionInstance::DlgConditionInstance;
    bool Evaluate() override;
};

class DlgConditionInstanceTime : public DlgConditionInstance {
public:
    explicit DlgConditionInstanceTime(DlgCondition* condition);
    bool Evaluate() override;
    void SetActive(bool active) override;
    void Pause() override;
    void Resume() override;

    uint64_t mLastTicks = 0;
    float mElapsedSeconds = 0.0f;
    bool mbPaused = false;
};

class DlgConditionInstanceInput : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceInput(DlgCondition* condition);
    ~DlgConditionInstanceInput() override;
    bool Evaluate() override;

    // Stores the value of a live input; other ids are ignored.
    static void SetValue(int32_t id, bool value);
    static Map<int, bool>& GetValues();
};

class DlgConditionSetInstance {
public:
    // One active instance per condition of the set, in order; a null set
    // gives none.
    explicit DlgConditionSetInstance(DlgConditionSet* set);
    DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
    DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
    virtual ~DlgConditionSetInstance();

    // All conditions hold (an empty set does), stopping at the first that
    // does not.
    bool Evaluate();
    void Pause();
    void Resume();
    // The id of the set's input condition (the last one, with a warning,
    // when there are several).
    bool FindInputConditionUID(int32_t& id);

    DCArray<DlgConditionInstance*> mInstances;
};

// The visibility test of one node or child as it runs under an instance
// property set, which keeps whether the owner has died off.
class DlgVisibilityConditionsOwnerInstance {
public:
    explicit DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions)
        : mpVisibilityConditions(conditions)
    {
    }
    virtual ~DlgVisibilityConditionsOwnerInstance() = default;

    // The key under which an owner's died-off state is kept.
    static Symbol DiedOffKey(const Symbol& ownerID);
    // Registers that key (kind 256) on the owner; a later call keeps it.
    static void RegisterDiedOffKey(DlgStatePropKeyOwner& owner, const DlgObjID& id);

    virtual bool EvaluateVisibility(const Symbol& ownerID, PropertySet* instanceProps);
    // Node and child instances search downstream; here it holds.
    virtual bool EvaluateDownstreamVisibility() { return true; }
    void SetDiedOff(const Symbol& ownerID, PropertySet* instanceProps);

    bool mbDiedOff = false;
    WeakPtr<DlgVisibilityConditions> mpVisibilityConditions;
};

// What the conditions need from the layers above, filled in at start-up.
struct DlgConditionServices {
    // The game time scale times the bottom scene's; 1 when null.
    float (*mpGetTimeScale)() = nullptr;
    // Runs script text as a command; its results as texts.
    DCArray<String> (*mpExecuteCommand)(const String& text) = nullptr;

    static DlgConditionServices& Get();
};
