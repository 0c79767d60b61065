/*
 * Loads an animated value by way of its type description: virtual calls give the type and the
 * object's address, and the serialize operation found in the type's list gets the context's
 * stream. The base's own stored members are described here too.
 */
#include "anim/AnimationValueInterfaceBase.h"

#include "anim/AnimationValueLoadContext.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaStream.h"

MetaOpResult AnimationValueInterfaceBase::Serialize(AnimationValueLoadContext& context, uint16_t)
{
    MetaStream& stream = context.GetStream();
    MetaClassDescription* type = GetMetaClassDescription();
    if (type == nullptr)
        return eMetaOpFail;
    void* object = GetThisPointer();
    // link points at whichever pointer leads to record, so a record can be unhooked without a
    // second walk: a list A, S, B with S the serialize record becomes S, A, B. The list belongs to
    // the type, so the new order holds for all its values.
    MetaOperationRecord** link = &type->mpFirstOperation;
    for (MetaOperationRecord* record = *link; record != nullptr; link = &record->mpNext, record = *link) {
        if (record->mId != eMetaOpSerialize)
            continue;
        if (record != type->mpFirstOperation) {
            *link = record->mpNext;
            record->mpNext = type->mpFirstOperation;
            type->mpFirstOperation = record;
        }
        return record->mpOpFn(object, type, nullptr, &stream);
    }
    return Meta::MetaOperation_Serialize(object, type, nullptr, &stream);
}

MetaClassDescription* AnimationValueInterfaceBase::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<AnimationValueInterfaceBase>::Get();
}

// Abstract: no function table.
META_DEFINE_BUILDER(AnimationValueInterfaceBase)
{
    MetaMemberList members(description);
    META_MEMBER(members, AnimationValueInterfaceBase, mName, 0);
    // Described as an int, as stored files name it.
    static MetaMemberDescription sFlags;
    members.Add<int>(sFlags, "mFlags", MetaMemberOffset<AnimationValueInterfaceBase, uint32_t>(
                                           &AnimationValueInterfaceBase::mFlags),
                     0);
}

// An animation's values; stored as their count only (Ptr elements are not
// serialised).
META_DEFINE_CONTAINER(DCArray<Ptr<AnimationValueInterfaceBase>>);
