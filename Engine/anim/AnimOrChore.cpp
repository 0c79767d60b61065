#include "anim/AnimOrChore.h"

#include "anim/ChoreDescriptions.h"
#include "meta/MetaDefaults.h"

namespace {

// Both handles cleared, then the one of the source's kind takes it. A copy
// first: the source may be this very value's handle.
template <class R>
void TakeOnly(AnimOrChore& value, Handle<R> AnimOrChore::*member, const void* from)
{
    Handle<R> source = *static_cast<const Handle<R>*>(from);
    value.mhAnim.Clear();
    value.mhChore.Clear();
    value.*member = source;
}

} // namespace

MetaOpResult Meta::MetaOperation_ConvertFromAnimOrChore(void* object, MetaClassDescription* type,
                                                        MetaMemberDescription* member, void* userData)
{
    auto* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpFrom == nullptr)
        return eMetaOpFail;
    AnimOrChore& value = *static_cast<AnimOrChore*>(object);
    if (info->mpFromObjDescription == MetaClassDescriptionStore<Handle<Animation>>::Get()) {
        TakeOnly(value, &AnimOrChore::mhAnim, info->mpFrom);
        return eMetaOpSuccess;
    }
    if (info->mpFromObjDescription == MetaClassDescriptionStore<Handle<Chore>>::Get()) {
        TakeOnly(value, &AnimOrChore::mhChore, info->mpFrom);
        return eMetaOpSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
}

META_DEFINE_BUILDER(Animation)
{
    description.mpExt = "anm";
    description.mpVTable = MetaObjectFunctions<Animation>::Table();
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
