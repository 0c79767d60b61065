/*
 * Decides at run time whether dialog conditions hold. A DlgConditionSetInstance builds one
 * instance per condition, activates it, and from then on is polled through Evaluate, which asks
 * the instances in order. Rule instances test their rule, time instances add up scaled time
 * between polls, and input instances look up a flag in a process-wide map that SetValue changes by
 * id. Visibility is a separate test that combines a rule, a died-off flag, a downstream search and
 * a script.
 */
#include "dialog/DlgConditionInstance.h"

#include "core/Console.h"
#include "core/CycleTimer.h"
#include "dialog/DlgConditionDescriptions.h"
#include "meta/PropertySet.h"
#include "platform/os/OsTime.h"

namespace {

// One generator serves all input instances, because their ids are keys in the single map returned
// by GetValues and must not collide between sets.
UID::Generator& InputIDs()
{
    static UID::Generator sGenerator;
    return sGenerator;
}

float TimeScale()
{
    DlgConditionServices& services = DlgConditionServices::Get();
    return services.mpGetTimeScale != nullptr ? services.mpGetTimeScale() : 1.0f;
}

} // namespace

DlgConditionServices& DlgConditionServices::Get()
{
    static DlgConditionServices sServices;
    return sServices;
}

// ---- Kinds -------------------------------------------------------------------

bool DlgConditionInstanceRule::Evaluate()
{
    // The condition is held weakly, so it may be gone by now; that counts as not holding. The
    // description must match exactly before the downcast, so a class derived from DlgConditionRule
    // would also give false.
    DlgCondition* condition = mpCondition.Get();
    if (condition == nullptr || condition->GetMetaClassDescription() != MetaClassDescriptionStore<DlgConditionRule>::Get())
        return false;
    return static_cast<DlgConditionRule*>(condition)->mRule.TestConditions();
}

DlgConditionInstanceTime::DlgConditionInstanceTime(DlgCondition* condition)
    : DlgConditionInstance(condition), mLastTicks(OS::GetTicks())
{
    // The clock stays off until SetActive(true), which DlgConditionSetInstance calls right after
    // creating the instance. Until then Evaluate returns false and adds no time.
    mbActive = false;
}

void DlgConditionInstanceTime::SetActive(bool active)
{
    // Activation restarts the count from zero, even when the instance was already active.
    // Deactivation keeps the elapsed time but stops Evaluate from adding to it. The paused state
    // is not touched either way.
    mbActive = active;
    if (active) {
        mLastTicks = OS::GetTicks();
        mElapsedSeconds = 0.0f;
    }
}

bool DlgConditionInstanceTime::Evaluate()
{
    DlgCondition* condition = mpCondition.Get();
    if (!mbActive || mbPaused || condition == nullptr ||
        condition->GetMetaClassDescription() != MetaClassDescriptionStore<DlgConditionTime>::Get())
        return false;
    const DlgConditionTime& time = *static_cast<DlgConditionTime*>(condition);
    // An indefinite duration does not run out, so a set that contains one cannot evaluate to true.
    if (time.mDurationClass == DlgConditionTime::eIndefinitely)
        return false;
    // The whole span since the last poll is added at the time scale in force now. With mSeconds at
    // 2 and a scale of 0.5, four real seconds are needed. If an earlier condition of the set kept
    // this one from being polled for a while, the next poll catches up on that span in one step.
    const uint64_t now = OS::GetTicks();
    const uint64_t delta = now - mLastTicks;
    mLastTicks = now;
    const float seconds = static_cast<float>(static_cast<double>(delta) * CycleTimer::GetSecondsPerCycle());
    mElapsedSeconds += seconds * TimeScale();
    return mElapsedSeconds >= time.mSeconds;
}

void DlgConditionInstanceTime::Pause()
{
    // Called for its side effect: it adds the time since the last poll before the flag stops
    // further counting. Setting mbPaused first would make Evaluate return early and lose that
    // time.
    Evaluate();
    mbPaused = true;
}

void DlgConditionInstanceTime::Resume()
{
    mbPaused = false;
    // Moves the start of the next span to now, so that the time spent paused is not counted.
    mLastTicks = OS::GetTicks();
}

DlgConditionInstanceInput::DlgConditionInstanceInput(DlgCondition* condition)
    : DlgConditionInstance(condition), UID::Owner(InputIDs())
{
    // The entry must exist before a selection arrives, since SetValue changes existing entries and
    // adds none.
    GetValues()[miUniqueID] = false;
}

DlgConditionInstanceInput::~DlgConditionInstanceInput()
{
    // With the entry gone, a late SetValue for this id is ignored instead of leaving a stale value
    // behind.
    GetValues().erase(miUniqueID);
}

bool DlgConditionInstanceInput::Evaluate()
{
    if (!mbActive)
        return false;
    auto it = GetValues().find(miUniqueID);
    return it != GetValues().end() && it->second;
}

void DlgConditionInstanceInput::SetValue(int32_t id, bool value)
{
    auto it = GetValues().find(id);
    if (it != GetValues().end())
        it->second = value;
}

Map<int, bool>& DlgConditionInstanceInput::GetValues()
{
    static Map<int, bool> sValues;
    return sValues;
}

// ---- Condition sets ----------------------------------------------------------

DlgConditionSetInstance::DlgConditionSetInstance(DlgConditionSet* set)
{
    if (set == nullptr)
        return;
    // The set owns these instances and deletes them in its destructor. SetActive(true) is what
    // starts the time conditions, so their durations run from the construction of the set.
    for (Ptr<DlgCondition>& condition : set->mConditions) {
        DlgConditionInstance* instance = condition->CreateInstance();
        instance->SetActive(true);
        mInstances.Add(instance);
    }
}

DlgConditionSetInstance::~DlgConditionSetInstance()
{
    for (DlgConditionInstance* instance : mInstances)
        delete instance;
}

bool DlgConditionSetInstance::Evaluate()
{
    // Stops at the first failure, so the order of the conditions decides which later instances are
    // polled at all.
    for (DlgConditionInstance* instance : mInstances)
        if (!instance->Evaluate())
            return false;
    return true;
}

void DlgConditionSetInstance::Pause()
{
    for (DlgConditionInstance* instance : mInstances)
        instance->Pause();
}

void DlgConditionSetInstance::Resume()
{
    for (DlgConditionInstance* instance : mInstances)
        instance->Resume();
}

bool DlgConditionSetInstance::FindInputConditionUID(int32_t& id)
{
    // UninitUID stands for "none found" and is what the caller gets in id when the result is
    // false.
    id = UID::Generator::UninitUID();
    for (DlgConditionInstance* instance : mInstances) {
        DlgCondition* condition = instance->mpCondition.Get();
        if (condition == nullptr ||
            condition->GetMetaClassDescription() != MetaClassDescriptionStore<DlgConditionInput>::Get())
            continue;
        // The loop goes on after a match in order to notice further inputs. With input ids 4 and
        // then 7, it logs the warning and returns 7.
        if (id != UID::Generator::UninitUID())
            ConsoleLog(0) << "Warning, DlgConditionSetInstance has > 1 input instances...\n";
        id = static_cast<DlgConditionInstanceInput*>(instance)->miUniqueID;
    }
    return id != UID::Generator::UninitUID();
}

// ---- Visibility --------------------------------------------------------------

Symbol DlgVisibilityConditionsOwnerInstance::DiedOffKey(const Symbol& ownerID)
{
    // Works on a copy, so the caller's id stays as it is. Mixing the owner's id into the key lets
    // many owners keep their state in one property set.
    Symbol key = ownerID;
    key.Concat("vis died off");
    return key;
}

void DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(DlgStatePropKeyOwner& owner, const DlgObjID& id)
{
    // The text must stay the same as in DiedOffKey, or the registered key and the key read at run
    // time would differ.
    owner.RegisterStateKey(id, DlgStatePropKeyOwner::eDiedOffKey, String("vis died off"));
}

bool DlgVisibilityConditionsOwnerInstance::EvaluateVisibility(const Symbol& ownerID, PropertySet* instanceProps)
{
    // Without conditions the owner is visible. Otherwise the rule sets the first result and the
    // later tests can only turn it to false. They still run when the result is already false, so
    // the downstream search and the script happen regardless of the rule.
    DlgVisibilityConditions* conditions = mpVisibilityConditions.Get();
    if (conditions == nullptr)
        return true;
    bool result = true;
    const Symbol diedOff = DiedOffKey(ownerID);
    // A stored state replaces the member; without the key or the property set, mbDiedOff keeps
    // what this instance last knew.
    if (instanceProps != nullptr && instanceProps->ExistKey(diedOff, true))
        instanceProps->GetKeyValue<bool>(diedOff, &mbDiedOff, true);
    if (conditions->HasRule())
        result = conditions->GetOrCreateRule().TestConditions();
    if (conditions->mbDiesOff)
        result = result && !mbDiedOff;
    if (conditions->mDownstreamVisCond.mNodeTypeFlags.Get() != 0)
        result = EvaluateDownstreamVisibility() && result;
    String script = conditions->mScriptVisCond;
    script.Trim();
    DlgConditionServices& services = DlgConditionServices::Get();
    if (!script.empty() && services.mpExecuteCommand != nullptr) {
        // The command must return a value to be tested. "IsOpen()" becomes "return IsOpen()" with
        // a newline, while a script that contains "return " anywhere is run as written.
        if (script.find("return ") == String::npos) {
            String wrapped("return ");
            wrapped += script;
            wrapped += "\n";
            script = wrapped;
        }
        // A single "false" or "nil" among the results, in any letter case, hides the owner. Other
        // texts, or no results, leave the outcome of the earlier tests.
        for (const String& value : services.mpExecuteCommand(script)) {
            if (value.EqualsNoCase(String("false")) || value.EqualsNoCase(String("nil"))) {
                result = false;
                break;
            }
        }
    }
    return result;
}

void DlgVisibilityConditionsOwnerInstance::SetDiedOff(const Symbol& ownerID, PropertySet* instanceProps)
{
    DlgVisibilityConditions* conditions = mpVisibilityConditions.Get();
    if (conditions == nullptr || !conditions->mbDiesOff)
        return;
    // The member serves this instance even without a property set; the stored key lets another
    // instance that evaluates the same owner under the same set see the state too.
    mbDiedOff = true;
    if (instanceProps != nullptr) {
        const bool value = true;
        instanceProps->SetKeyValue<bool>(DiedOffKey(ownerID), &value, true);
    }
}
