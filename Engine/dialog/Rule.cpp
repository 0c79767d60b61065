/*
 * Runs rules that test property values and change them. Rules owns its named Rule objects and
 * executes them in turn; a Rule evaluates its condition tree, then performs either its actions or
 * its else actions. A tree is made of LogicGroups whose leaves are LogicItems: property sets whose
 * keys name keys of a target set and whose values are the operands. Perform reports back up the
 * tree whether a value changed, and that answer decides whether a run-once rule is retired.
 */
#include "dialog/Rule.h"

#include "core/Console.h"
#include "core/Set.h"
#include "dialog/GameLogic.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperation.h"

#include <memory>

namespace {

const String kGameLogicItem("Game Logic");
const Symbol kInactiveKey("Inactive");

template <class V>
V Lookup(const Map<Symbol, V>& map, const Symbol& key)
{
    auto it = map.find(key);
    return it != map.end() ? it->second : V();
}

bool Equivalent(void* a, void* b, MetaClassDescription* type)
{
    MetaEquivalenceInfo info = {false, b};
    Meta::PerformOperation(a, type, nullptr, eMetaOpEquivalence, &info);
    return info.mbEqual;
}

// A value of the key's type, destroyed with its holder.
class TypedValue {
public:
    explicit TypedValue(MetaClassDescription* type) : mpType(type), mpValue(type->New()) {}
    ~TypedValue()
    {
        if (mpValue != nullptr)
            mpType->Delete(mpValue);
    }
    TypedValue(const TypedValue&) = delete;
    TypedValue& operator=(const TypedValue&) = delete;

    void* Get() const { return mpValue; }

private:
    MetaClassDescription* mpType;
    void* mpValue;
};

} // namespace

RuleServices& RuleServices::Get()
{
    static RuleServices sServices;
    return sServices;
}

// ---- LogicItem ---------------------------------------------------------------

LogicGroup::LogicItem::LogicItem()
{
    mPropertyFlags.Set(kItemSetFlag);
}

LogicGroup::LogicItem::LogicItem(const LogicItem& other) : PropertySet()
{
    *this = other;
}

LogicGroup::LogicItem& LogicGroup::LogicItem::operator=(const LogicItem& other)
{
    if (this == &other)
        return *this;
    ImportKeyValues(const_cast<LogicItem*>(&other), false, false, Handle<PropertySet>());
    mName = other.mName;
    mKeyNegateList = other.mKeyNegateList;
    mKeyComparisonList = other.mKeyComparisonList;
    mKeyActionList = other.mKeyActionList;
    return *this;
}

PropertySet* LogicGroup::LogicItem::Target(const Handle<PropertySet>& logicProps)
{
    // May be null, when the logic set is not there, no agent lookup is installed or the lookup
    // returns null; Test and Perform then skip the key.
    if (mName == kGameLogicItem)
        return logicProps.Get();
    RuleServices& services = RuleServices::Get();
    return services.mpFindAgentProps != nullptr ? services.mpFindAgentProps(Symbol(mName)) : nullptr;
}

// Compares the target's value of each key with this item's value. The loop stops once op is
// decided, so the last result is the answer: under eAll, true then false ends with false. With no
// keys, or no target for them, the answer is false.
bool LogicGroup::LogicItem::Test(const Handle<PropertySet>& logicProps, int32_t op)
{
    Set<Symbol> keys;
    GetKeys(keys, false);
    bool result = false;
    for (const Symbol& key : keys) {
        PropertySet* target = Target(logicProps);
        if (target == nullptr)
            continue;
        MetaClassDescription* type = target->GetKeyType(key);
        // A key the target does not have fails the whole item at once, also under eAny and with
        // negation, and the remaining keys are not looked at.
        if (type == nullptr)
            return false;
        void* value = target->GetKeyValuePtr(key, true);
        KeyInfo* own = GetKeyInfo(key, false, false);
        void* reference = own != nullptr ? own->mValue.GetValueAddress() : nullptr;
        // A reference of another type than the target's is no match.
        const bool sameType = own != nullptr && own->mValue.GetType() == type;
        int32_t comparison = Lookup(mKeyComparisonList, key);
        const bool negate = Lookup(mKeyNegateList, key);
        bool r = false;
        if (comparison != eEqual) {
            if (negate) {
                // Negation swaps the comparison rather than the result: not less than 5 becomes at
                // least 5, so 5 passes. The table is indexed by the comparison's number, so its
                // order has to follow the enum.
                static const int32_t kOpposite[] = {0, eGreaterOrEqual, eLessOrEqual, eGreater, eLess};
                if (comparison >= eLess && comparison <= eGreaterOrEqual)
                    comparison = kOpposite[comparison];
            }
            // The answers start false, so a type mismatch or missing value fails here even when
            // negated; in the equality branch below, negation turns that same failure into true.
            MetaComparisonInfo info = {false, false, false, reference};
            if (sameType && value != nullptr)
                Meta::PerformOperation(value, type, nullptr, eMetaOpComparison, &info);
            switch (comparison) {
            case eLess: r = info.mbLess; break;
            case eGreater: r = info.mbGreater; break;
            case eLessOrEqual: r = info.mbEqual || info.mbLess; break;
            case eGreaterOrEqual: r = info.mbEqual || info.mbGreater; break;
            default: r = false; break;
            }
        } else {
            r = sameType && value != nullptr && Equivalent(value, reference, type);
            if (negate)
                r = !r;
        }
        result = r;
        if ((r && op == eAny) || (!r && op == eAll))
            break;
    }
    return result;
}

// Changes only keys that already have a value in the target, of the operand's type, and returns
// true when at least one was written. With current 3 and operand 2, eAdd writes 5, eSubtract 1 and
// eSet 2.
bool LogicGroup::LogicItem::Perform(const Handle<PropertySet>& logicProps)
{
    Set<Symbol> keys;
    GetKeys(keys, false);
    bool changed = false;
    for (const Symbol& key : keys) {
        PropertySet* target = Target(logicProps);
        if (target == nullptr)
            continue;
        void* current = target->GetKeyValuePtr(key, true);
        MetaClassDescription* targetType = target->GetKeyType(key);
        KeyInfo* own = GetKeyInfo(key, false, false);
        if (current == nullptr || targetType == nullptr || own == nullptr)
            continue;
        MetaClassDescription* type = own->mValue.GetType();
        void* operand = own->mValue.GetValueAddress();
        // Arithmetic and comparison work on two values of one type.
        if (type != targetType)
            continue;
        const int32_t action = Lookup(mKeyActionList, key);
        // Declared outside the branch because newValue may point into it until SetValue below has
        // run.
        std::unique_ptr<TypedValue> computed;
        void* newValue = operand;
        if (action == eAdd || action == eSubtract) {
            computed = std::make_unique<TypedValue>(type);
            if (computed->Get() == nullptr)
                continue;
            MetaArithmeticInfo info = {action == eAdd ? 0 : 1, operand, computed->Get()};
            // A type without arithmetic leaves the key as it is.
            if (Meta::PerformArithmetic(current, type, info) != eMetaOpSuccess)
                continue;
            newValue = computed->Get();
        } else if (action != eSet) {
            continue;
        }
        // Writing an equal value would count as a change and could retire a run-once rule that did
        // nothing.
        if (Equivalent(newValue, current, type))
            continue;
        if (KeyInfo* info = target->GetKeyInfo(key, true, false)) {
            info->SetValue(target, newValue, type);
            changed = true;
        }
    }
    return changed;
}

// ---- LogicGroup --------------------------------------------------------------

static_assert(sizeof(DCArray<LogicGroup>) == sizeof(LogicGroup::mLogicGroups) &&
              alignof(DCArray<LogicGroup>) <= alignof(void*));

LogicGroup::LogicGroup()
{
    // mLogicGroups is raw storage for an array whose elements are LogicGroup itself, so each
    // constructor has to build the array in place before Groups() is used, and the destructor has
    // to end it by hand.
    new (mLogicGroups) DCArray<LogicGroup>();
}

LogicGroup::LogicGroup(int32_t op, int32_t type) : mOperator(op), mGroupOperator(op), mType(type)
{
    new (mLogicGroups) DCArray<LogicGroup>();
}

LogicGroup::LogicGroup(const LogicGroup& other)
    : mOperator(other.mOperator), mItems(other.mItems), mGroupOperator(other.mGroupOperator), mType(other.mType),
      mName(other.mName)
{
    new (mLogicGroups) DCArray<LogicGroup>(other.Groups());
}

LogicGroup& LogicGroup::operator=(const LogicGroup& other)
{
    if (this == &other)
        return *this;
    mOperator = other.mOperator;
    mItems = other.mItems;
    Groups() = other.Groups();
    mGroupOperator = other.mGroupOperator;
    mType = other.mType;
    mName = other.mName;
    return *this;
}

LogicGroup::~LogicGroup()
{
    Groups().~DCArray<LogicGroup>();
}

void LogicGroup::Clear()
{
    mOperator = eAll;
    mGroupOperator = eAll;
    mType = eConditions;
    mItems.clear();
    Groups().ClearElements();
}

// Nested groups without items count as empty; an item counts as content even when it has no keys.
bool LogicGroup::IsEmpty() const
{
    if (!mItems.empty())
        return false;
    for (const LogicGroup& group : Groups())
        if (!group.IsEmpty())
            return false;
    return true;
}

// An empty tree passes here, though Test alone answers false for it. The exception covers just the
// root: an empty subgroup beside filled ones tests false and so fails an eAll group.
bool LogicGroup::Evaluate(const Handle<PropertySet>& logicProps)
{
    if (logicProps.Get() == nullptr)
        return false;
    return IsEmpty() || Test(logicProps);
}

// When a group has items, its subgroups are not tested. mOperator joins both the keys inside an
// item and the items with each other; mGroupOperator joins the subgroups.
bool LogicGroup::Test(const Handle<PropertySet>& logicProps)
{
    bool result = false;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems) {
            result = item.Test(logicProps, mOperator);
            if ((!result && mOperator == eAll) || (result && mOperator == eAny))
                break;
        }
        return result;
    }
    for (LogicGroup& group : Groups()) {
        result = group.Test(logicProps);
        if ((!result && mGroupOperator == eAll) || (result && mGroupOperator == eAny))
            break;
    }
    return result;
}

// Unlike Test, this has no early stop and ignores the operators: each item runs, or each subgroup
// when there are no items.
bool LogicGroup::Perform(const Handle<PropertySet>& logicProps)
{
    bool changed = false;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems)
            changed |= item.Perform(logicProps);
        return changed;
    }
    for (LogicGroup& group : Groups())
        changed |= group.Perform(logicProps);
    return changed;
}

LogicGroup::LogicItem* LogicGroup::FindItem(const String& name)
{
    auto it = mItems.find(name);
    return it != mItems.end() ? &it->second : nullptr;
}

LogicGroup::LogicItem* LogicGroup::FindGameLogicItem()
{
    if (LogicItem* item = FindItem(kGameLogicItem))
        return item;
    for (LogicGroup& group : Groups())
        if (LogicItem* item = group.FindGameLogicItem())
            return item;
    return nullptr;
}

// Removes subgroups that Test and Perform would not visit anyway, from the deepest level up, and
// tells whether some were removed.
bool LogicGroup::DropSubGroupsBesideItems()
{
    bool dropped = false;
    for (LogicGroup& group : Groups())
        dropped |= group.DropSubGroupsBesideItems();
    if (!mItems.empty() && Groups().GetSize() > 0) {
        Groups().ClearElements();
        dropped = true;
    }
    return dropped;
}

// ---- Rule --------------------------------------------------------------------

Rule::Rule()
{
    mFlags.Set(eDefault1 | eDefault2);
    SetLogicProps(GameLogic::GetRuntimeGameLogicProps());
}

Rule::Rule(const Rule& other)
{
    *this = other;
}

Rule& Rule::operator=(const Rule& other)
{
    if (this == &other)
        return *this;
    mFlags = other.mFlags;
    mName = other.mName;
    mConditions = other.mConditions;
    mActions = other.mActions;
    // The copied items have no parents yet.
    SetLogicProps(other.mhLogicProps);
    return *this;
}

void Rule::SetLogicProps(const Handle<PropertySet>& logicProps)
{
    mhLogicProps = logicProps;
    for (LogicGroup* group : {&mConditions, &mActions}) {
        if (LogicGroup::LogicItem* item = group->FindGameLogicItem()) {
            item->ClearParents();
            if (!logicProps.IsEmpty())
                item->AddParent(logicProps, false);
        }
    }
}

// A rule without a state set counts as active, and SetInactive does nothing for it, so eRunOnce
// has an effect only while mhStateProps resolves to a set.
bool Rule::IsActive()
{
    PropertySet* state = mhStateProps.Get();
    if (state == nullptr)
        return true;
    bool inactive = false;
    state->GetKeyValue<bool>(kInactiveKey, &inactive, true);
    return !inactive;
}

void Rule::SetInactive()
{
    if (PropertySet* state = mhStateProps.Get()) {
        const bool inactive = true;
        state->SetKeyValue<bool>(kInactiveKey, &inactive, true);
    }
}

bool Rule::TestConditions()
{
    return IsActive() && mConditions.Evaluate(mhLogicProps);
}

void Rule::Perform(LogicGroup& group)
{
    // Checked again because Execute sends an inactive rule to the else branch: TestConditions
    // answers false for inactivity as well as for failed conditions.
    if (!IsActive())
        return;
    // When nothing changed, the rule is neither logged nor retired, so a run-once rule can try
    // again on the next execution. Either branch can use up its one run.
    if (!group.Perform(mhLogicProps))
        return;
    ConsoleLog(1) << "Executed Rule: \"" << mName << "\"\n";
    if (mFlags.Has(eRunOnce)) {
        SetInactive();
        ConsoleLog(1) << "Setting Rule to Inactive: \"" << mName << "\"\n";
    }
}

void Rule::PerformActions()
{
    Perform(mActions);
}

void Rule::PerformElseActions()
{
    Perform(mElse);
}

void Rule::Execute()
{
    if (TestConditions())
        PerformActions();
    else
        PerformElseActions();
}

bool Rule::IsEmpty() const
{
    return mActions.IsEmpty() && mConditions.IsEmpty();
}

void Rule::ClearConditionsAndActions()
{
    mConditions.Clear();
    mActions.Clear();
}

// For the file data\levels\door.rules and the rule open.left, folder and extension are cut to
// leave door, the dot is taken out of the rule name, and the result is "door:  openleft", with two
// spaces after the colon.
String Rule::StateSetName(const String& fileName, const String& ruleName)
{
    String base = fileName;
    size_t slash = base.find_last_of('\\');
    if (slash == String::npos)
        slash = base.find_last_of('/');
    if (slash != String::npos)
        base.erase(0, slash + 1);
    if (const size_t dot = base.find_last_of('.'); dot != String::npos)
        base.erase(dot);
    String name = ruleName;
    name.RemoveChars(".\\/");
    base += ":  ";
    base += name;
    return base;
}

void Rule::AttachStateSet(const String& fileName)
{
    mhStateProps = PropertySet::GetOrCreateHandle(StateSetName(fileName, mName));
    if (PropertySet* state = mhStateProps.Get()) {
        // An existing key is kept, so a rule already retired in that set stays inactive.
        if (!state->ExistKey(kInactiveKey, true)) {
            const bool inactive = false;
            state->SetKeyValue<bool>(kInactiveKey, &inactive, true);
        }
    }
}

// ---- Rules -------------------------------------------------------------------

Rules::Rules()
{
    SetLogicProps(GameLogic::GetRuntimeGameLogicProps());
    mFlags.Set(kInactive);
}

Rules::Rules(const Rules& other)
{
    *this = other;
}

Rules& Rules::operator=(const Rules& other)
{
    // Without this check, self-assignment would delete the rules it is about to copy.
    if (this == &other)
        return *this;
    DeleteRules();
    mFlags = other.mFlags;
    mhLogicProps = other.mhLogicProps;
    for (const auto& [name, rule] : other.mRuleMap)
        mRuleMap[name] = new Rule(*rule);
    return *this;
}

Rules::~Rules()
{
    DeleteRules();
}

// The map holds owning raw pointers, so Rule pointers handed out by FindRule or AddRule are
// invalid after this.
void Rules::DeleteRules()
{
    for (auto& [name, rule] : mRuleMap)
        delete rule;
    mRuleMap.clear();
}

void Rules::SetActive(bool active)
{
    if (active)
        mFlags.Clear(kInactive);
    else
        mFlags.Set(kInactive);
}

// Pushes the handle into the rules present now; ones added later take it from mhLogicProps in
// AddRule.
void Rules::SetLogicProps(const Handle<PropertySet>& logicProps)
{
    mhLogicProps = logicProps;
    for (auto& [name, rule] : mRuleMap)
        rule->SetLogicProps(logicProps);
}

void Rules::Execute()
{
    for (auto& [name, rule] : mRuleMap)
        if (rule != nullptr)
            rule->Execute();
}

Rule* Rules::FindRule(const String& name) const
{
    auto it = mRuleMap.find(name);
    return it != mRuleMap.end() ? it->second : nullptr;
}

Rule* Rules::AddRule(const String& name)
{
    if (Rule* existing = FindRule(name)) {
        ConsoleLog(0) << "Rules::AddRule" << ": A rule name \"" << name << "\" already exists.\n";
        return existing;
    }
    Rule* rule = new Rule();
    rule->mName = name;
    rule->SetLogicProps(mhLogicProps);
    mRuleMap[name] = rule;
    return rule;
}

void Rules::RemoveRule(const String& name)
{
    auto it = mRuleMap.find(name);
    if (it == mRuleMap.end()) {
        ConsoleLog(0) << "Rules::RemoveRule" << ": Rule named \"" << name << "\" does not exist.\n";
        return;
    }
    delete it->second;
    mRuleMap.erase(it);
}

// The map key and mName have to agree, so the entry is taken out and put back under the new name.
// An unknown old name is ignored without a message.
void Rules::RenameRule(const String& oldName, const String& newName)
{
    auto it = mRuleMap.find(oldName);
    if (it == mRuleMap.end() || oldName == newName)
        return;
    Rule* rule = it->second;
    mRuleMap.erase(it);
    // The new name may already be taken: the rule there goes.
    if (Rule* displaced = FindRule(newName))
        delete displaced;
    rule->mName = newName;
    // Also overwrites the entry that, after a clash, still points at the deleted rule.
    mRuleMap[newName] = rule;
}
