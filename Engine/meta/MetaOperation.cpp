/*
 * Dispatches numbered operations on objects known only by address and description. A single
 * request tries the type's own operation, then the switch that maps an id to its default, and
 * otherwise answers not applicable. The member walk applies one id to each direct member but takes
 * its fallback from the caller, so the switch plays no part there. Nothing here keeps state
 * between calls; results travel through the user data and the return value.
 */
#include "meta/MetaOperation.h"

#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/SerializedVersionInfo.h"

namespace {

// Stands in for types without their own operation 48, so a request gets a definite failure and the
// user data stays untouched.
MetaOpResult CreateComputedValueUnsupported(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpFail;
}

} // namespace

bool Meta::PerformOperationOnMembers(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     MetaOpId id, MetaOperation defaultFn, void* userData)
{
    if (type == nullptr)
        return false;
    // No object to take member addresses from.
    if (object == nullptr)
        return type->mpFirstMember == nullptr;
    bool result = true;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        // Offsets count bytes, hence the char cast: a member at offset 8 of an object at 0x1000 is
        // handed over as 0x1008.
        void* address = static_cast<char*>(object) + m->mOffset;
        MetaClassDescription* memberType = m->GetMemberTypeDescription();
        // Starting from not applicable lets a member without a description, or without any
        // function to call, pass as no failure.
        MetaOpResult r = eMetaOpNotApplicable;
        MetaOperation op = memberType != nullptr ? memberType->GetOperation(id) : nullptr;
        if (op != nullptr)
            r = op(address, memberType, m, userData);
        else if (defaultFn != nullptr && memberType != nullptr)
            r = defaultFn(address, memberType, m, userData);
        // Only a fail clears the result, and nothing sets it again: success, fail, success visits
        // three members and returns false.
        if (r == eMetaOpFail)
            result = false;
    }
    return result;
}

MetaOperation Meta::GetDefaultOperation(MetaOpId id)
{
    switch (id) {
    case eMetaOpAddToChoreInst:
        return &MetaOperation_AddToChoreInstUnsupported;
    case eMetaOpConvertFrom:
        return &MetaOperation_ConvertFrom;
    case eMetaOpCreateAnimMixer:
        return &MetaOperation_CreateAnimMixerUnsupported;
    case eMetaOpEquivalence:
        return &MetaOperation_Equivalence;
    case eMetaOpFromString:
        return &MetaOperation_FromStringUnsupported;
    case eMetaOpLoadDependentResources:
        return &MetaOperation_LoadDependentResourcesNone;
    case eMetaOpObjectState:
        return &MetaOperation_ObjectState;
    case eMetaOpSerialize:
        return &MetaOperation_Serialize;
    case eMetaOpSerializedVersionInfo:
        return &MetaOperation_SerializedVersionInfo;
    case eMetaOpToString:
        return &MetaOperation_ToStringUnsupported;
    case eMetaOpGetObjectName:
        return &MetaOperation_GetObjectName;
    case eMetaOpLoad:
        return &MetaOperation_Load;
    case eMetaOpCollectTyped:
        return &MetaOperation_CollectTyped;
    case eMetaOpClearObjIDs:
        return &MetaOperation_ClearObjIDs;
    case eMetaOpComparison:
        return &MetaOperation_Comparison;
    case eMetaOpCreateComputedValue:
        return &CreateComputedValueUnsupported;
    // Callers must test for null before calling, as PerformOperation does.
    default:
        return nullptr;
    }
}

MetaOpResult Meta::PerformOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    MetaOpId id, void* userData)
{
    if (type == nullptr)
        return eMetaOpFail;
    MetaOperation op = type->GetOperation(id);
    if (op == nullptr)
        op = GetDefaultOperation(id);
    return op != nullptr ? op(object, type, member, userData) : eMetaOpNotApplicable;
}
