/*
 * Copies, describes and serializes the conditions and visibility conditions of dialog graphs. The
 * description a condition answers identifies its kind: copying compares its address, writing
 * stores its symbol, and reading turns that symbol back into a kind and creates the object. A set
 * deletes its conditions itself, while visibility conditions pair an optional rule with the
 * kHasRule flag. Writing and the object-state operation drop that flag for an empty rule while
 * they run. The builders at the end install these functions in the descriptions.
 */
#include "dialog/DlgCondition.h"

#include "dialog/DlgConditionDescriptions.h"
#include "dialog/DlgConditionInstance.h"
#include "dialog/DlgEnumMembers.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/GameLogic.h"
#include "dialog/Rule.h"
#include "dialog/RuleDescriptions.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"

// ---- Conditions --------------------------------------------------------------

DlgConditionInstance* DlgConditionRule::CreateInstance()
{
    return new DlgConditionInstanceRule(this);
}

DlgConditionInstance* DlgConditionTime::CreateInstance()
{
    return new DlgConditionInstanceTime(this);
}

DlgConditionInstance* DlgConditionInput::CreateInstance()
{
    return new DlgConditionInstanceInput(this);
}

// Copying and the set's serialization tell kinds apart by this address, so each concrete kind has
// to answer its own store.
MetaClassDescription* DlgConditionRule::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgConditionRule>::Get();
}

MetaClassDescription* DlgConditionTime::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgConditionTime>::Get();
}

MetaClassDescription* DlgConditionInput::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgConditionInput>::Get();
}

// ---- Condition sets ----------------------------------------------------------

namespace {

// By the kind's description, the one the condition answers.
DlgCondition* CopyCondition(DlgCondition* condition)
{
    // A null condition gets a null kind, which matches none of the stores below. A new kind needs
    // a branch here as well as in ConditionKind and NewCondition.
    MetaClassDescription* kind = condition != nullptr ? condition->GetMetaClassDescription() : nullptr;
    if (kind == MetaClassDescriptionStore<DlgConditionRule>::Get())
        return new DlgConditionRule(*static_cast<DlgConditionRule*>(condition));
    if (kind == MetaClassDescriptionStore<DlgConditionTime>::Get())
        return new DlgConditionTime(*static_cast<DlgConditionTime*>(condition));
    if (kind == MetaClassDescriptionStore<DlgConditionInput>::Get())
        return new DlgConditionInput(*static_cast<DlgConditionInput*>(condition));
    // The set's assignment leaves out a condition that comes back null, so a copy can hold fewer
    // conditions than its source.
    return nullptr;
}

} // namespace

// mConditions is already built and empty when the assignment runs, so its DeleteConditions has
// nothing to delete.
DlgConditionSet::DlgConditionSet(const DlgConditionSet& other)
{
    *this = other;
}

DlgConditionSet& DlgConditionSet::operator=(const DlgConditionSet& other)
{
    // Without this test, assigning a set to itself would delete the very conditions it is about to
    // copy.
    if (this == &other)
        return *this;
    DeleteConditions();
    for (const Ptr<DlgCondition>& condition : other.mConditions)
        if (DlgCondition* copy = CopyCondition(condition.Get()))
            mConditions.Add(Ptr<DlgCondition>(copy));
    return *this;
}

DlgConditionSet::~DlgConditionSet()
{
    DeleteConditions();
}

MetaClassDescription* DlgConditionSet::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgConditionSet>::Get();
}

// The conditions are deleted through their virtual destructor, then the array is emptied, so that
// a second call, such as the destructor's after an explicit one, finds nothing left to delete.
void DlgConditionSet::DeleteConditions()
{
    for (Ptr<DlgCondition>& condition : mConditions)
        delete condition.Get();
    mConditions.ClearElements();
}

// ---- Visibility conditions ---------------------------------------------------

DlgVisibilityConditions::DlgVisibilityConditions() = default;

// The WeakPointerID base starts anew instead of being copied from other, and the assignment does
// not touch it either.
DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other) : WeakPointerID()
{
    *this = other;
}

DlgVisibilityConditions& DlgVisibilityConditions::operator=(const DlgVisibilityConditions& other)
{
    if (this == &other)
        return *this;
    DeleteRule();
    // A rule whose flag is off in the source is not copied. DeleteRule has run by now, so this
    // object then ends up without one.
    if (other.HasRule() && other.mpRule)
        mpRule = std::make_unique<Rule>(*other.mpRule);
    mFlags = other.mFlags;
    mbDiesOff = other.mbDiesOff;
    mDownstreamVisCond = other.mDownstreamVisCond;
    mScriptVisCond = other.mScriptVisCond;
    return *this;
}

DlgVisibilityConditions::~DlgVisibilityConditions()
{
    DeleteRule();
}

Rule& DlgVisibilityConditions::GetOrCreateRule()
{
    // Only a new rule gets the runtime properties and the visibility flag; an existing one comes
    // back as it was. kHasRule is set in both cases, which brings a rule back into use if its flag
    // had been cleared.
    if (!mpRule) {
        mpRule = std::make_unique<Rule>();
        mpRule->SetLogicProps(GameLogic::GetRuntimeGameLogicProps());
        mpRule->mFlags.Clear(Rule::eDefault2);
        mpRule->mFlags.Set(Rule::eVisibilityRule);
    }
    mFlags.Set(kHasRule);
    return *mpRule;
}

void DlgVisibilityConditions::DeleteRule()
{
    mpRule.reset();
    mFlags.Clear(kHasRule);
}

// ---- Descriptions --------------------------------------------------------------

namespace {

constexpr uint32_t kDlgMemberFlag = 0x20;

MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// An empty rule is stored as no rule; the object itself keeps it.
MetaOpResult SerializeVisibility(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DlgVisibilityConditions& conditions = *static_cast<DlgVisibilityConditions*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    const Flags kept = conditions.mFlags;
    // The default serialization below writes mFlags, so the bit has to go before it runs. With
    // flags 0x5 and an empty rule, the stream gets 0x4 and no rule body, and the object has 0x5
    // again at the end.
    if (writing && conditions.HasRule() && (!conditions.mpRule || conditions.mpRule->IsEmpty()))
        conditions.mFlags.Clear(DlgVisibilityConditions::kHasRule);
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
    // This has to follow the members: when reading, only they tell whether a rule body comes next.
    // The flags of a failed stream are not acted on.
    if (conditions.HasRule() && !stream->IsFailed()) {
        // When writing, a flag still set here means the test above found a rule that is not empty,
        // so the pointer can be dereferenced. When reading, a missing rule is created first and an
        // existing one is read into in place.
        Rule& rule = writing ? *conditions.mpRule : conditions.GetOrCreateRule();
        ok &= Meta::PerformOperation(&rule, MetaClassDescriptionStore<Rule>::Get(), nullptr, eMetaOpSerialize,
                                     stream) == eMetaOpSuccess;
    }
    // Only writing puts the old flags back; after reading, those from the stream must stay.
    if (writing)
        conditions.mFlags = kept;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Follows the same convention as writing: an empty rule counts as none, so an object with an empty
// rule and one without any present the same flags and no rule here.
MetaOpResult VisibilityObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                   void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    DlgVisibilityConditions& conditions = *static_cast<DlgVisibilityConditions*>(object);
    const Flags kept = conditions.mFlags;
    if (conditions.HasRule() && (!conditions.mpRule || conditions.mpRule->IsEmpty()))
        conditions.mFlags.Clear(DlgVisibilityConditions::kHasRule);
    bool ok = Meta::MetaOperation_ObjectState(object, type, member, userData) == eMetaOpSuccess;
    // The flag was cleared above if the rule was null or empty, so the pointer passed here is not
    // null.
    if (conditions.HasRule())
        ok &= Meta::PerformOperation(conditions.mpRule.get(), MetaClassDescriptionStore<Rule>::Get(), nullptr,
                                     eMetaOpObjectState, userData) == eMetaOpSuccess;
    conditions.mFlags = kept;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// The kinds a condition set can hold, by the Symbol of their type names.
MetaClassDescription* ConditionKind(uint64_t typeSymbol)
{
    for (MetaClassDescription* kind :
         {MetaClassDescriptionStore<DlgConditionRule>::Get(), MetaClassDescriptionStore<DlgConditionTime>::Get(),
          MetaClassDescriptionStore<DlgConditionInput>::Get()})
        if (kind->GetDescriptionSymbol().mCrc64 == typeSymbol)
            return kind;
    // Null tells the reader that the symbol belongs to no kind a set can hold.
    return nullptr;
}

DlgCondition* NewCondition(MetaClassDescription* kind)
{
    if (kind == MetaClassDescriptionStore<DlgConditionRule>::Get())
        return new DlgConditionRule();
    if (kind == MetaClassDescriptionStore<DlgConditionTime>::Get())
        return new DlgConditionTime();
    // Whatever is neither a rule nor a time condition becomes an input condition, so the caller
    // must pass a kind that ConditionKind returned, and not null.
    return new DlgConditionInput();
}

// A count, then each condition as its type Symbol and its body.
MetaOpResult SerializeConditionSet(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DlgConditionSet& set = *static_cast<DlgConditionSet*>(object);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        // A set of two is written as 4 bytes of count, then twice an 8-byte symbol with the
        // condition's body behind it. No body length is stored.
        const int32_t count = set.mConditions.GetSize();
        stream->WriteBytes(&count, 4);
        for (Ptr<DlgCondition>& condition : set.mConditions) {
            MetaClassDescription* kind = condition->GetMetaClassDescription();
            const uint64_t symbol = kind->GetDescriptionSymbol().mCrc64;
            stream->WriteBytes(&symbol, 8);
            // A failure is remembered but does not end the loop, so the remaining conditions are
            // still written.
            ok &= Meta::PerformOperation(condition.Get(), kind, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        }
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    int32_t count = 0;
    stream->ReadBytes(&count, 4);
    // Reading replaces the contents: the old conditions are deleted before the first new one
    // arrives, even if the stream then turns out to be bad.
    set.DeleteConditions();
    // The count comes from the stream, so the failure test stops a count larger than the data
    // behind it. A count of 0 or less leaves the set empty.
    for (int32_t i = 0; i < count && !stream->IsFailed(); ++i) {
        uint64_t symbol = 0;
        if (stream->ReadBytes(&symbol, 8) != 8)
            return eMetaOpFail;
        MetaClassDescription* kind = ConditionKind(symbol);
        if (kind == nullptr) {
            // With no length stored, the body of an unknown kind cannot be skipped. Failing the
            // stream keeps later reads from taking that body for something else.
            stream->SetFailed();
            return eMetaOpFail;
        }
        DlgCondition* condition = NewCondition(kind);
        ok &= Meta::PerformOperation(condition, kind, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        // Added even when its body failed to read, so that the set owns the condition and deletes
        // it; ok carries the failure to the caller.
        set.mConditions.Add(Ptr<DlgCondition>(condition));
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

MetaOpResult ClearConditionSetIDs(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    bool ok = true;
    // Each condition is cleared under its own kind's description. Unlike in serialization, any
    // result other than eMetaOpFail counts as success here, and a failure does not spare the
    // conditions after it.
    for (Ptr<DlgCondition>& condition : static_cast<DlgConditionSet*>(object)->mConditions)
        ok &= Meta::PerformOperation(condition.Get(), condition->GetMetaClassDescription(), nullptr,
                                     eMetaOpClearObjIDs, userData) != eMetaOpFail;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

} // namespace

META_DEFINE_BUILDER(DlgConditionRule)
{
    description.mpVTable = MetaObjectFunctions<DlgConditionRule>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgConditionRule, DlgObjIDOwner, 0);
    META_MEMBER(members, DlgConditionRule, mRule, 0);
}

META_DEFINE_BUILDER(DlgConditionTime)
{
    description.mpVTable = MetaObjectFunctions<DlgConditionTime>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgConditionTime, DlgObjIDOwner, 0);
    // The field is a plain int32_t, so the names are tied to numbers here; they must agree with
    // DurationClass.
    DLG_ENUM_MEMBER(members, DlgConditionTime, mDurationClass, {"eTimed", 1},
                     {"eIndefinitely", 2});
    META_MEMBER(members, DlgConditionTime, mSeconds, 0);
}

// An input condition has no data of its own, so the base is all it describes.
META_DEFINE_BUILDER(DlgConditionInput)
{
    description.mpVTable = MetaObjectFunctions<DlgConditionInput>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgConditionInput, DlgObjIDOwner, 0);
}

// No member is listed: mConditions holds pointers to objects of differing kinds, and the two
// operations installed here walk them instead.
META_DEFINE_BUILDER(DlgConditionSet)
{
    description.mpVTable = MetaObjectFunctions<DlgConditionSet>::Table();
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeConditionSet, nullptr};
    static MetaOperationRecord sClear = {eMetaOpClearObjIDs, &ClearConditionSetIDs, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sClear);
}

META_DEFINE_BUILDER(DlgDownstreamVisibilityConditions)
{
    description.mpVTable = MetaObjectFunctions<DlgDownstreamVisibilityConditions>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgDownstreamVisibilityConditions, mNodeTypeFlags, 0);
    META_MEMBER(members, DlgDownstreamVisibilityConditions, mMaxNumNodeEvals, 0);
}

// mpRule is not listed as a member, so the serialize and object-state operations handle the rule
// themselves. mFlags has to stay listed, because its bit tells the reader whether a rule body
// follows.
META_DEFINE_BUILDER(DlgVisibilityConditions)
{
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<DlgVisibilityConditions>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgVisibilityConditions, mbDiesOff, 0);
    META_MEMBER(members, DlgVisibilityConditions, mFlags, kDlgMemberFlag);
    META_MEMBER(members, DlgVisibilityConditions, mDownstreamVisCond, 0);
    META_MEMBER(members, DlgVisibilityConditions, mScriptVisCond, 0);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeVisibility, nullptr};
    static MetaOperationRecord sState = {eMetaOpObjectState, &VisibilityObjectState, nullptr};
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sState);
}

// No operation is installed here; the handling of the rule belongs to the description of mVisCond.
META_DEFINE_BUILDER(DlgVisibilityConditionsOwner)
{
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<DlgVisibilityConditionsOwner>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgVisibilityConditionsOwner, mVisCond, 0);
}
