/*
 * Describes the rule classes to the meta system and supplies the stream operations of Rule and
 * Rules. Serializing a collection runs the default serializer for its plain members, then a block
 * in which each rule goes through Rule's own operation. That operation wraps the default
 * serializer again, tidying the logic groups around it and connecting the rule to its runtime
 * property sets afterwards. The builders decide what the default serializer sees; members left out
 * or flagged there are filled in by the operations or stay runtime state.
 */
#include "dialog/RuleDescriptions.h"

#include "core/Console.h"
#include "core/Set.h"
#include "dialog/GameLogic.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "meta/Handle.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

} // namespace

// No parent link of a "Game Logic" item is stored; groups that hold both
// items and sub-groups lose the sub-groups, in both directions.
MetaOpResult Rule::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                          void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Rule& rule = *static_cast<Rule*>(object);
    // The links have to go before the default serializer runs: a LogicItem is described with
    // PropertySet as its base, so its set is streamed along with it. A tree without such an item
    // yields null and is left alone.
    for (LogicGroup* group : {&rule.mConditions, &rule.mActions})
        if (LogicGroup::LogicItem* item = group->FindGameLogicItem())
            item->ClearParents();
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    // Checked after the default serializer, so that on read it sees the groups just loaded. A tree
    // that needs no repair returns false and leaves the stream unmarked.
    if (rule.mConditions.DropSubGroupsBesideItems()) {
        ConsoleLog(0) << "Fixing conditions for rule named " << rule.mName << "\n";
        stream->MarkDataChanged();
    }
    if (rule.mActions.DropSubGroupsBesideItems()) {
        ConsoleLog(0) << "Fixing actions for rule named " << rule.mName << "\n";
        stream->MarkDataChanged();
    }
    // The state set and the logic set are not described members, so the serializer does not
    // restore them and they are set from here on. The state set's name contains the rule name, so
    // this step must wait until mName has been read.
    if (stream->GetMode() == eMetaStream_Read)
        rule.AttachStateSet(stream->GetFileName());
    rule.SetLogicProps(GameLogic::GetRuntimeGameLogicProps());
    return result;
}

MetaOpResult Rule::MetaOperation_ScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    // A null object is accepted and still reports success. The count is not a described member, so
    // the default serializer does not carry it.
    if (object != nullptr)
        ++static_cast<Rule*>(object)->mScriptLockCount;
    return eMetaOpSuccess;
}

MetaOpResult Rule::MetaOperation_ScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (object != nullptr)
        --static_cast<Rule*>(object)->mScriptLockCount;
    return eMetaOpSuccess;
}

// The members, then one block: the rule names as a set, and each rule in
// ascending name order.
MetaOpResult Rules::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Rules& rules = *static_cast<Rules*>(object);
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
    MetaClassDescription* namesType = MetaClassDescriptionStore<Set<String>>::Get();
    MetaClassDescription* ruleType = MetaClassDescriptionStore<Rule>::Get();
    Set<String> names;
    stream->BeginBlock();
    if (stream->GetMode() == eMetaStream_Write) {
        // The set orders the names and the reader walks the same set, so rules are matched to
        // names by position alone. With rules "b" and "a" the block holds the names {a, b}, then
        // rule a, then rule b.
        for (const auto& [name, rule] : rules.mRuleMap)
            names.insert(name);
        ok &= Meta::PerformOperation(&names, namesType, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        for (const String& name : names)
            ok &= Meta::PerformOperation(rules.FindRule(name), ruleType, nullptr, eMetaOpSerialize, stream) ==
                  eMetaOpSuccess;
    } else {
        ok &= Meta::PerformOperation(&names, namesType, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        for (const String& name : names) {
            // After a failure the stream position can no longer be matched to the names, so the
            // remaining rules are not read. A failure of the members or of the name set also stops
            // here, before a rule is created.
            if (!ok || stream->IsFailed())
                break;
            Rule* rule = new Rule();
            // A name read twice keeps one rule.
            if (Rule* old = rules.FindRule(name))
                delete old;
            // The map takes the pointer before the rule is read, so a rule whose read fails is
            // still reachable through mRuleMap and not leaked. It also replaces at once the
            // pointer deleted just above. The key is the name from the set, not the rule's own
            // mName.
            rules.mRuleMap[name] = rule;
            ok &= Meta::PerformOperation(rule, ruleType, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        }
        // A failure may be recorded on the stream alone, so it is folded into the result here.
        if (stream->IsFailed())
            ok = false;
    }
    stream->EndBlock();
    // Set after the members have passed through, so a collection just read is inactive whatever
    // mFlags held in the stream.
    rules.mFlags.Set(Rules::kInactive);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

META_DEFINE_BUILDER(Rules)
{
    description.mpExt = "rules";
    description.mpVTable = MetaObjectFunctions<Rules>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Rules, mFlags, 0);
    META_MEMBER(members, Rules, mhLogicProps, 0);
    // Described but kept from the default serializer, because the operation above streams the
    // rules in its own block. Without the flag the map would be streamed a second time.
    META_MEMBER(members, Rules, mRuleMap, eMemberFlag_NotSerialized);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Rules::MetaOperation_Serialize, nullptr};
    // The class has no member for a name, so being given one is accepted and ignored.
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &Succeed, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sSetName);
}

META_DEFINE_BUILDER(Rule)
{
    description.mpVTable = MetaObjectFunctions<Rule>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Rule, mName, 0);
    META_MEMBER(members, Rule, mFlags, 0);
    META_MEMBER(members, Rule, mConditions, 0);
    META_MEMBER(members, Rule, mActions, 0);
    META_MEMBER(members, Rule, mElse, 0);
    META_MEMBER(members, Rule, mAgentCategory, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Rule::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sLock = {eMetaOpScriptLock, &Rule::MetaOperation_ScriptLock, nullptr};
    static MetaOperationRecord sUnlock = {eMetaOpScriptUnlock, &Rule::MetaOperation_ScriptUnlock, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sLock);
    description.InstallOperation(&sUnlock);
}

META_DEFINE_BUILDER(LogicGroup)
{
    description.mpVTable = MetaObjectFunctions<LogicGroup>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LogicGroup, mOperator, 0);
    META_MEMBER(members, LogicGroup, mItems, 0);
    static MetaMemberDescription sLogicGroups;
    // The member is declared as raw bytes, so its real type is named by hand and only the offset
    // is taken from the declaration. The array size in the template argument must equal the one in
    // Rule.h: three pointers, 24 bytes where a pointer has 8.
    members.Add<DCArray<LogicGroup>>(sLogicGroups, "mLogicGroups",
                                     MetaMemberOffset<LogicGroup, unsigned char[3 * sizeof(void*)]>(
                                         &LogicGroup::mLogicGroups),
                                     0);
    META_MEMBER(members, LogicGroup, mGroupOperator, 0);
    META_MEMBER(members, LogicGroup, mType, 0);
    META_MEMBER(members, LogicGroup, mName, 0);
}

META_DEFINE_BUILDER(LogicGroup::LogicItem)
{
    description.mpVTable = MetaObjectFunctions<LogicGroup::LogicItem>::Table();
    MetaMemberList members(description);
    META_BASE(members, LogicGroup::LogicItem, PropertySet, 0);
    META_MEMBER(members, LogicGroup::LogicItem, mName, 0);
    META_MEMBER(members, LogicGroup::LogicItem, mKeyNegateList, 0);
    META_MEMBER(members, LogicGroup::LogicItem, mKeyComparisonList, 0);
    META_MEMBER(members, LogicGroup::LogicItem, mKeyActionList, 0);
}

META_DEFINE_CONTAINER(Map<String, Rule*>);
META_DEFINE_CONTAINER(Map<String, LogicGroup::LogicItem>);
META_DEFINE_CONTAINER(DCArray<LogicGroup>);
META_DEFINE_CONTAINER(Map<Symbol, bool>);
META_DEFINE_CONTAINER(Map<Symbol, int>);
META_DEFINE_CONTAINER(DCArray<Handle<Rules>>);
// No builder here has a member of this type, so it gets a start-up step of its own.
META_REGISTER_AT_STARTUP(MetaStartupStep(31), DCArray<Handle<Rules>>);
template struct MetaClassDescriptionStore<Handle<Rules>>;
