/*
 * Gives value types the operations by which animation code creates mixers and computed values and
 * blends one value toward another. Three registration functions each install one kind of operation
 * on a fixed set of type descriptions. A static initialiser hands them over as hooks, along with
 * two mixer factories for the vertex samples, so it must run before start-up asks for the groups.
 * The explicit instantiations at the end emit the mixers' code here.
 */
#include "anim/AnimationMixer.h"

#include "anim/AnimOrChore.h"
#include "anim/ComputedValueDerived.h"
#include "anim/PhonemeKey.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/MetaIntrinsics.h"
#include "meta/ValueTypeDescriptions.h"

#include <type_traits>

namespace {

// Initialises T's description when needed; an operation of that id that T
// already has is kept. The record's link is left alone: after an earlier
// start it may still be in the list.
template <class T, MetaOpId Id>
void Install(MetaOperation function)
{
    // Static because the description links to the record after this call returns; each pair of T
    // and Id is a separate instantiation and so has its own record.
    static MetaOperationRecord sRecord;
    sRecord.mId = Id;
    sRecord.mpOpFn = function;
    MetaClassDescriptionStore<T>::Get()->InstallOperation(&sRecord);
}

template <class T>
void InstallMixerCreator()
{
    Install<T, eMetaOpCreateAnimMixer>(&AnimationMixerDetail::CreateAnimMixer<T>);
}

template <class T>
void InstallComputedValueCreator()
{
    Install<T, eMetaOpCreateComputedValue>(&ComputedValueDetail::CreateComputedValue<T>);
}

template <class T>
MetaOpResult LinearInterpolate(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* info = static_cast<MetaLinearInterpolateInfo*>(userData);
    // Fails before anything is written, so the object keeps its value. The casts below are
    // unchecked: both pointers must refer to a T.
    if (object == nullptr || info == nullptr || info->mpOther == nullptr)
        return eMetaOpFail;
    T& value = *static_cast<T*>(object);
    const T& other = *static_cast<const T*>(info->mpOther);
    const float f = info->mFraction;
    if constexpr (std::is_same_v<T, Vector3>) {
        // The fraction is not clamped: from x = 2 toward 6, 0.25 gives 2 + 0.25 * 4 = 3, and 1.5
        // overshoots to 8.
        value = Vector3(value.x + f * (other.x - value.x), value.y + f * (other.y - value.y),
                        value.z + f * (other.z - value.z));
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        // The current value is also an input to Slerp, so the result is built apart and assigned
        // afterwards.
        Quaternion out;
        Slerp(value, other, f, out);
        value = out;
    } else {
        // Every other T lands here and must have mRot and mTrans. Rotation and translation blend
        // separately; a refers into value, which is overwritten only once the new Transform is
        // complete.
        Quaternion rot;
        Slerp(value.mRot, other.mRot, f, rot);
        const Vector3& a = value.mTrans;
        const Vector3& b = other.mTrans;
        value = Transform{rot, Vector3(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z))};
    }
    return eMetaOpSuccess;
}

template <class T>
AnimationMixerBase* NewMixer()
{
    // Null when the pool has no block left, since the mixer's operator new is noexcept and the
    // constructor is then skipped.
    return new AnimationMixer<T>();
}

// The start-up groups and the vertex samples' create-mixer operations find
// these through hooks, set before main in every program that links the
// mixers.
const bool sGroupsSet = (Meta::SetCreateAnimMixersRegistration(&Meta::RegisterAnimationMixerCreators),
                         Meta::SetLinearInterpolateRegistration(&Meta::RegisterMathLinearInterpolate),
                         Meta::SetCreateComputedValuesRegistration(&Meta::RegisterComputedValueCreators),
                         Z4VertexSampleDetail::SetMixerCreators(&NewMixer<Z4PositionSample>,
                                                                &NewMixer<Z4NormalSample>),
                         true);

} // namespace

void Meta::RegisterAnimationMixerCreators()
{
    // Only marks the constant as used; the hooks were set by its initialiser.
    static_cast<void>(sGroupsSet);
    InstallMixerCreator<Vector3>();
    InstallMixerCreator<Quaternion>();
    InstallMixerCreator<Transform>();
    InstallMixerCreator<float>();
    InstallMixerCreator<int>();
    InstallMixerCreator<bool>();
    InstallMixerCreator<String>();
    InstallMixerCreator<Color>();
    InstallMixerCreator<Polar>();
    AnimOrChore::RegisterCreateAnimMixer();
    InstallMixerCreator<PhonemeKey>();
}

// Shares its record with the group's call, so calling both installs one operation.
void AnimOrChore::RegisterCreateAnimMixer()
{
    InstallMixerCreator<AnimOrChore>();
}

void Meta::RegisterComputedValueCreators()
{
    InstallComputedValueCreator<Vector3>();
    InstallComputedValueCreator<Quaternion>();
    InstallComputedValueCreator<Transform>();
    InstallComputedValueCreator<float>();
    InstallComputedValueCreator<int>();
    InstallComputedValueCreator<bool>();
    InstallComputedValueCreator<String>();
    InstallComputedValueCreator<Color>();
    InstallComputedValueCreator<AnimOrChore>();
    InstallComputedValueCreator<PhonemeKey>();
    InstallComputedValueCreator<Polar>();
}

// A further type needs its own branch in LinearInterpolate, or it is treated as a Transform.
void Meta::RegisterMathLinearInterpolate()
{
    Install<Vector3, eMetaOpLinearInterpolate>(&LinearInterpolate<Vector3>);
    Install<Quaternion, eMetaOpLinearInterpolate>(&LinearInterpolate<Quaternion>);
    Install<Transform, eMetaOpLinearInterpolate>(&LinearInterpolate<Transform>);
}

template class AnimationMixer<Vector3>;
template class AnimationMixer<Quaternion>;
template class AnimationMixer<Transform>;
template class AnimationMixer<float>;
template class AnimationMixer<int>;
template class AnimationMixer<bool>;
template class AnimationMixer<String>;
template class AnimationMixer<Color>;
template class AnimationMixer<Polar>;
template class AnimationMixer<AnimOrChore>;
template class AnimationMixer<PhonemeKey>;
// ScriptEnum and the two vertex samples are not in the creator group above; the samples' mixers
// come from NewMixer through the hook.
template class AnimationMixer<ScriptEnum>;
template class AnimationMixer<Z4PositionSample>;
template class AnimationMixer<Z4NormalSample>;
