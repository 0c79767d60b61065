/*
 * Gives a value holding an animation handle and a chore handle its type-system behaviour:
 * conversion from either handle type, to and from a resource name, comparison by name, and loading
 * of dependent resources. Only one of the two handles should carry a name, so the code that fills
 * one clears both first, and the code that reads looks at the animation before the chore. The
 * operation functions check and cast their raw pointers, then pass the work to the member
 * functions or the file-local helpers. The builder at the end installs them in the type
 * description, through which generic code reaches them.
 */
#include "anim/AnimOrChore.h"

#include "anim/ChoreDescriptions.h"
#include "core/Console.h"
#include "meta/MetaDefaults.h"

namespace {

// Both handles cleared, then the one of the source's kind takes it. A copy
// first: the source may be this very value's handle.
template <class R>
void TakeOnly(AnimOrChore& value, Handle<R> AnimOrChore::*member, const void* from)
{
    // The cast relies on the caller passing a Handle<R>: the setters guarantee it by their
    // signatures, the conversion by comparing the source's description first. In
    // value.SetChore(value.mhChore), reading the source after the two clears would store an empty
    // handle.
    Handle<R> source = *static_cast<const Handle<R>*>(from);
    value.mhAnim.Clear();
    value.mhChore.Clear();
    value.*member = source;
}

// The handle's dependent resources through its handle type; the failure
// names the handle's object.
template <class R>
MetaOpResult LoadDependents(Handle<R>& handle, void* userData)
{
    // The operation runs on the handle's description, not on the resource's, so the object passed
    // must be the handle itself.
    MetaClassDescription* type = MetaClassDescriptionStore<Handle<R>>::Get();
    const MetaOpResult result =
        Meta::PerformOperation(&handle, type, nullptr, eMetaOpLoadDependentResources, userData);
    // Only an outright failure is logged; the result goes back to the caller unchanged either way.
    if (result == eMetaOpFail) {
        String name;
        Meta::PerformOperation(&handle, type, nullptr, eMetaOpGetObjectName, &name);
        ConsoleLog(0) << "\"" << name << "\": Failed to load all dependant resources.\n";
    }
    return result;
}

} // namespace

const String& AnimOrChore::GetName() const
{
    // If both handles ever carried a name, the animation's would win here and in everything built
    // on this: comparison, text conversion and operator==. The result is a reference, so copy it
    // before changing the value.
    if (!mhAnim.GetObjectName().empty())
        return mhAnim.GetObjectName();
    if (!mhChore.GetObjectName().empty())
        return mhChore.GetObjectName();
    return String::EmptyString;
}

void AnimOrChore::SetFromString(const String& name)
{
    mhAnim.Clear();
    mhChore.Clear();
    // The extension alone picks the handle: "walk.anm" fills mhAnim and "walk.chore" fills
    // mhChore. A name with another extension, or with none, leaves the value empty whatever it
    // held before.
    const String extension = name.GetExtension();
    MetaClassDescription* chore = MetaClassDescriptionStore<Chore>::Get();
    MetaClassDescription* animation = MetaClassDescriptionStore<Animation>::Get();
    if (extension == chore->mpExt)
        mhChore.SetObjectByName(name, chore);
    else if (extension == animation->mpExt)
        mhAnim.SetObjectByName(name, animation);
}

void AnimOrChore::SetAnimation(const Handle<Animation>& animation)
{
    TakeOnly(*this, &AnimOrChore::mhAnim, &animation);
}

void AnimOrChore::SetChore(const Handle<Chore>& chore)
{
    TakeOnly(*this, &AnimOrChore::mhChore, &chore);
}

MetaOpResult Meta::MetaOperation_EquivalenceAnimOrChore(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                        void* userData)
{
    // The answer travels in mbEqual, while the return value only tells whether a comparison took
    // place; on failure mbEqual is untouched. Two values without a name compare equal, since both
    // yield the empty string.
    auto* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpOther == nullptr)
        return eMetaOpFail;
    info->mbEqual = static_cast<const AnimOrChore*>(object)->GetName() ==
                    static_cast<const AnimOrChore*>(info->mpOther)->GetName();
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_FromStringAnimOrChore(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                       void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    // Succeeds even when the extension is unknown and the value ends up empty; a caller that cares
    // must look at the name afterwards.
    static_cast<AnimOrChore*>(object)->SetFromString(*static_cast<const String*>(userData));
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_ToStringAnimOrChore(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                     void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = static_cast<const AnimOrChore*>(object)->GetName();
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_LoadDependentResourcesAnimOrChore(void* object, MetaClassDescription*,
                                                                   MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    auto& value = *static_cast<AnimOrChore*>(object);
    // At most one handle is followed, in the same order as GetName. A value without a name has
    // nothing to load and counts as a success.
    if (!value.mhAnim.GetObjectName().empty())
        return LoadDependents(value.mhAnim, userData);
    if (!value.mhChore.GetObjectName().empty())
        return LoadDependents(value.mhChore, userData);
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_ConvertFromAnimOrChore(void* object, MetaClassDescription* type,
                                                        MetaMemberDescription* member, void* userData)
{
    auto* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpFrom == nullptr)
        return eMetaOpFail;
    AnimOrChore& value = *static_cast<AnimOrChore*>(object);
    // Descriptions are compared by address, so only these exact handle types take the short way.
    // The test must come before TakeOnly, which casts the raw source pointer without checking it.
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

META_DEFINE_BUILDER(AnimOrChore)
{
    description.mFlags |= eMetaFlag_ValueType;
    description.mpVTable = MetaObjectFunctions<AnimOrChore>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, AnimOrChore, mhAnim, 0);
    META_MEMBER(members, AnimOrChore, mhChore, 0);
    // The records are static so that the addresses handed to InstallOperation stay valid after the
    // builder returns.
    static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &Meta::MetaOperation_ConvertFromAnimOrChore,
                                               nullptr};
    static MetaOperationRecord sToString = {eMetaOpToString, &Meta::MetaOperation_ToStringAnimOrChore, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &Meta::MetaOperation_FromStringAnimOrChore,
                                              nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &Meta::MetaOperation_EquivalenceAnimOrChore,
                                               nullptr};
    static MetaOperationRecord sDependents = {eMetaOpLoadDependentResources,
                                              &Meta::MetaOperation_LoadDependentResourcesAnimOrChore, nullptr};
    description.InstallOperation(&sConvertFrom);
    description.InstallOperation(&sToString);
    description.InstallOperation(&sFromString);
    description.InstallOperation(&sEquivalence);
    description.InstallOperation(&sDependents);
}
