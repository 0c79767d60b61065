#include "anim/AnimOrChore.h"

#include "anim/ChoreDescriptions.h"
#include "meta/MetaDefaults.h"

MetaOpResult Meta::MetaOperation_ConvertFromAnimOrChore(void* object, MetaClassDescription* type,
                                                        MetaMemberDescription* member, void* userData)
{
    auto* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpFrom == nullptr)
        return eMetaOpFail;
    AnimOrChore& value = *static_cast<AnimOrChore*>(object);
    if (info->mpFromObjDescription == MetaClassDescriptionStore<Handle<Animation>>::Get()) {
        // A copy first: the source may be this very value's handle.
        Handle<Animation> source = *static_cast<const Handle<Animation>*>(info->mpFrom);
        value.mhAnim.Clear();
        value.mhChore.Clear();
        value.mhAnim = source;
        return eMetaOpSuccess;
    }
    if (info->mpFromObjDescription == MetaClassDescriptionStore<Handle<Chore>>::Get()) {
        Handle<Chore> source = *static_cast<const Handle<Chore>*>(info->mpFrom);
        value.mhAnim.Clear();
        value.mhChore.Clear();
        value.mhChore = source;
        return eMetaOpSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
}

META_DEFINE_BUILDER(Animation)
{
    description.mpExt = "anm";
}

template struct MetaClassDescriptionStore<Handle<Animation>>;

// Its text forms, comparison and dependent loading come with the chores.
META_DEFINE_BUILDER(AnimOrChore)
{
    description.mFlags |= eMetaFlag_ValueType;
    description.mpVTable = MetaObjectFunctions<AnimOrChore>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, AnimOrChore, mhAnim, 0);
    META_MEMBER(members, AnimOrChore, mhChore, 0);
    static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &Meta::MetaOperation_ConvertFromAnimOrChore,
                                               nullptr};
    description.InstallOperation(&sConvertFrom);
}
