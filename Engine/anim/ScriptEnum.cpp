#include "anim/ScriptEnum.h"

#include "anim/AnimationMixer.h"
#include "anim/ComputedValueDerived.h"
#include "core/LinearHeap.h"

#include <algorithm>
#include <iterator>

namespace {

// Byte for byte: case matters.
MetaOpResult Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpOther == nullptr)
        return eMetaOpFail;
    info->mbEqual = static_cast<const ScriptEnum*>(object)->mCurValue ==
                    static_cast<const ScriptEnum*>(info->mpOther)->mCurValue;
    return eMetaOpSuccess;
}

MetaOpResult ToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = static_cast<const ScriptEnum*>(object)->mCurValue;
    return eMetaOpSuccess;
}

// Any text is taken: it is not checked against the declared value names.
MetaOpResult FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    static_cast<ScriptEnum*>(object)->mCurValue = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

// On ScriptEnum's own description once a script declared an enumeration.
constexpr uint32_t kScriptEnumDeclaredFlag = 0x200;

struct OperationEntry {
    int32_t mId;
    MetaOperation mpFunction;
};

constexpr OperationEntry kOperations[] = {
    {eMetaOpEquivalence, &Equivalence},
    {eMetaOpToString, &ToString},
    {eMetaOpFromString, &FromString},
    {eMetaOpCreateAnimMixer, &AnimationMixerDetail::CreateAnimMixer<ScriptEnum>},
    {eMetaOpCreateComputedValue, &ComputedValueDetail::CreateComputedValue<ScriptEnum>},
};
constexpr size_t kOperationCount = sizeof(kOperations) / sizeof(kOperations[0]);

// ScriptEnum's own records, linked in with the first declaration.
MetaOperationRecord sOwnRecords[kOperationCount];

// records: one per operation, linked into this description only.
void Install(MetaClassDescription* type, MetaOperationRecord* records)
{
    for (size_t i = 0; i < kOperationCount; ++i) {
        records[i] = {kOperations[i].mId, kOperations[i].mpFunction, nullptr};
        type->InstallOperation(&records[i]);
    }
}

} // namespace

void ScriptEnum::InstallMetaOperations(MetaClassDescription* declared)
{
    MetaClassDescription* own = MetaClassDescriptionStore<ScriptEnum>::Get();
    own->mFlags |= kScriptEnumDeclaredFlag;
    // An id the description has already keeps its operation, so the records
    // of a later declaration are not linked into ScriptEnum's again.
    if (own->GetOperation(eMetaOpCreateAnimMixer) == nullptr)
        Install(own, sOwnRecords);
    // A declared type's records go with the run-time descriptions: the
    // reflection arena is reset when they are.
    if (declared != nullptr && declared != own) {
        if (auto* records = GetReflectionArena().AllocArray<MetaOperationRecord>(kOperationCount))
            Install(declared, records);
    }
}

void ScriptEnum::ForgetDeclarations()
{
    MetaClassDescription* own = MetaClassDescriptionStore<ScriptEnum>::Get();
    own->mFlags &= ~kScriptEnumDeclaredFlag;
    auto isOwn = [](const MetaOperationRecord* record) {
        return std::any_of(std::begin(sOwnRecords), std::end(sOwnRecords),
                           [record](const MetaOperationRecord& r) { return &r == record; });
    };
    for (MetaOperationRecord** link = &own->mpFirstOperation; *link != nullptr;) {
        if (isOwn(*link))
            *link = (*link)->mpNext;
        else
            link = &(*link)->mpNext;
    }
}

// The layout and table of String; no operations of its own, so it is stored,
// compared and copied as its member.
META_DEFINE_BUILDER(ScriptEnum)
{
    description.mpVTable = MetaObjectFunctions<String>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ScriptEnum, mCurValue, 0);
}
