// Rules over property sets: a Rule tests keys of the game-logic set and of
// agents' sets against reference values (its conditions) and writes keys
// (its actions, or its else-actions when the conditions fail). Conditions and
// actions are trees of LogicGroups whose leaves are LogicItems: a property
// set of reference values or operands, with per-key comparison, negation and
// action kinds. Rules is the "rules" resource, a named collection of rules.
//
// Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <new>

class MetaStream;

class LogicGroup {
public:
    // How items or sub-groups combine.
    enum : int32_t { eAll = 1, eAny = 2 };
    // mType.
    enum : int32_t { eConditions = 1, eActions = 2 };
    // Comparison kinds of mKeyComparisonList (0 or absent: equal).
    enum : int32_t { eEqual = 0, eLess = 1, eGreater = 2, eLessOrEqual = 3, eGreaterOrEqual = 4 };
    // Action kinds of mKeyActionList (0 or absent: set).
    enum : int32_t { eSet = 0, eAdd = 1, eSubtract = 2 };

    class LogicItem : public PropertySet {
    public:
        // The property-set flag every new item carries.
        static constexpr uint32_t kItemSetFlag = 0x20;

        LogicItem();
        // The key values are imported; the copy is not flagged.
        LogicItem(const LogicItem& other);
        LogicItem& operator=(const LogicItem& other);

        // From the set pool when the item fits its blocks, else the heap.
        using PropertySet::operator new;
        using PropertySet::operator delete;
        static void* operator new(size_t size, const std::nothrow_t&) noexcept
        {
            return PropertySet::operator new(size);
        }

        bool Test(const Handle<PropertySet>& logicProps, int32_t op);
        // Whether any key of a target changed.
        bool Perform(const Handle<PropertySet>& logicProps);

        // "Game Logic", or the name of the agent whose set is the target.
        String mName;
        Map<Symbol, bool> mKeyNegateList;
        Map<Symbol, int> mKeyComparisonList;
        Map<Symbol, int> mKeyActionList;

    private:
        PropertySet* Target(const Handle<PropertySet>& logicProps);
    };

    LogicGroup();
    LogicGroup(int32_t op, int32_t type);
    LogicGroup(const LogicGroup& other);
    LogicGroup& operator=(const LogicGroup& other);
    ~LogicGroup();

    // The sub-groups.
    DCArray<LogicGroup>& Groups() { return *std::launder(reinterpret_cast<DCArray<LogicGroup>*>(mLogicGroups)); }
    const DCArray<LogicGroup>& Groups() const
    {
        return *std::launder(reinterpret_cast<const DCArray<LogicGroup>*>(mLogicGroups));
    }

    void Clear();
    bool IsEmpty() const;
    bool Evaluate(const Handle<PropertySet>& logicProps);
    bool Test(const Handle<PropertySet>& logicProps);
    bool Perform(const Handle<PropertySet>& logicProps);
    LogicItem* FindItem(const String& name);
    // The item named "Game Logic", here or in a sub-group, depth first.
    LogicItem* FindGameLogicItem();
    // Drops the sub-groups of every group, this one included, that also has
    // items; whether any were dropped.
    bool DropSubGroupsBesideItems();

    int32_t mOperator = eAll;
    Map<String, LogicItem> mItems;
    // A DCArray<LogicGroup>, built in place by the constructors: the array
    // type needs a complete element type, which this class is not yet here.
    alignas(void*) unsigned char mLogicGroups[3 * sizeof(void*)];
    int32_t mGroupOperator = eAll;
    int32_t mType = eConditions;
    String mName = String("0");
};

class Rule {
public:
    // mFlags.
    enum : uint32_t {
        eDefault1 = 0x1,
        eDefault2 = 0x2,
        eVisibilityRule = 0x4,
        eRunOnce = 0x20,
    };

    // Takes the runtime game-logic set.
    Rule();
    // The logic set, flags, name, conditions and actions; the else group,
    // agent category, state set and lock count stay this rule's own.
    Rule(const Rule& other);
    Rule& operator=(const Rule& other);

    void SetLogicProps(const Handle<PropertySet>& logicProps);
    bool IsActive();
    void SetInactive();
    bool TestConditions();
    void PerformActions();
    void PerformElseActions();
    void Execute();
    bool IsEmpty() const;
    void ClearConditionsAndActions();
    // The state set a rule read from stream takes: the file name without
    // folder and extension, ":  ", and the name without '.', '\' and '/'.
    static String StateSetName(const String& fileName, const String& ruleName);
    void AttachStateSet(const String& fileName);

    // Operation 20: the groups are checked and repaired around the default
    // serializer. 18 and 19 count script references.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ScriptLock(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ScriptUnlock(void* object, MetaClassDescription* type,
                                                   MetaMemberDescription* member, void* userData);

    String mName;
    Flags mFlags;
    LogicGroup mConditions{LogicGroup::eAll, LogicGroup::eConditions};
    LogicGroup mActions{LogicGroup::eAll, LogicGroup::eActions};
    LogicGroup mElse{LogicGroup::eAll, LogicGroup::eActions};
    String mAgentCategory;

    Handle<PropertySet> mhLogicProps;
    // Holds the bool key "Inactive".
    Handle<PropertySet> mhStateProps;
    int32_t mScriptLockCount = 0;

private:
    void Perform(LogicGroup& group);
};

class Rules {
public:
    // mFlags bit 0: inactive.
    static constexpr uint32_t kInactive = 0x1;

    Rules();
    // The rules are copied into rules of this object's own.
    Rules(const Rules& other);
    Rules& operator=(const Rules& other);
    ~Rules();

    void SetActive(bool active);
    void SetLogicProps(const Handle<PropertySet>& logicProps);
    // Every rule, in ascending name order; the active bit is not consulted.
    void Execute();
    Rule* AddRule(const String& name);
    void RemoveRule(const String& name);
    void RenameRule(const String& oldName, const String& newName);
    Rule* FindRule(const String& name) const;
    void DeleteRules();

    // Operation 20: the members, then one block with the rule names and each
    // rule in ascending name order.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);

    Flags mFlags;
    Handle<PropertySet> mhLogicProps;
    Map<String, Rule*> mRuleMap;
};

// What the rules need from the layers above, filled in at start-up.
struct RuleServices {
    // The property set of the agent of that name; null when there is none
    // or its set cannot be loaded.
    PropertySet* (*mpFindAgentProps)(const Symbol& name) = nullptr;

    static RuleServices& Get();
};
