// The typed mixers: one AnimationMixer<T> per mixed value type, made through
// the value type's create-mixer operation (or its description's New) and
// kept in the size-class block pool that fits it. The entry lists, their
// order and the controller bookkeeping are the mixer base's.
#pragma once

#include "anim/AnimatedValueInterface.h"
#include "anim/AnimationMixerBase.h"
#include "anim/ComputedValueData.h"
#include "anim/MixerBlend.h"
#include "core/GPool.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"

#include <cstddef>
#include <new>
#include <type_traits>

template <class T>
class AnimationMixer : public AnimationMixerBase {
public:
    // Blocks of the size-class pool that fits the mixer; null when it has none
    // left.
    static void* operator new(size_t) noexcept { return GPoolBySize<AnimationMixer>::Alloc("AnimationMixer"); }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void operator delete(void* block) { GPoolBySize<AnimationMixer>::Free(block); }

    AnimationMixer() = default;
    // Name, flags, parent link and lowest partial priority; a copy starts
    // without entries, since an entry belongs to exactly one mixer.
    AnimationMixer(const AnimationMixer& other)
    {
        mName = other.mName;
        mFlags = other.mFlags;
        mpParentMixer = other.mpParentMixer;
        mMinPartialPriority = other.mMinPartialPriority;
    }

    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }

    // record: a constructed ComputedValueData<T>. Each entry is computed at
    // its own controller's time, so time and contribution are not used.
    void ComputeValue(void* record, float, float) override
    {
        if ((mFlags & eAnimValueMixerDirty) != 0)
            Refresh();
        auto* computed = static_cast<ComputedValueData<T>*>(record);
        if constexpr (std::is_same_v<T, Transform>) {
            MixerBlend::ComputeTransform(*this, computed);
        } else if constexpr (MixerBlend::kIsVertexSample<T>) {
            MixerBlend::ComputeVertexSample(*this, computed);
        } else if constexpr (MixerBlend::kBlends<T>) {
            MixerBlend::Compute(*this, computed);
        } else {
            // Not blended yet: no contribution, as without active entries,
            // and the caller keeps its prepared value.
            computed->SetContribution(0.0f);
        }
    }

    MetaClassDescription* GetMetaClassDescription() override
    {
        return MetaClassDescriptionStore<AnimationMixer<T>>::Get();
    }
};

template <class T>
struct MetaTypeName<AnimationMixer<T>> {
    static constexpr auto kName = kMetaTemplateName<"class AnimationMixer", MetaTypeName<T>::kName>;
};

template <class T>
struct MetaClassDescriptionBuilder<AnimationMixer<T>> {
    static void Build(MetaClassDescription& description)
    {
        using Mixer = AnimationMixer<T>;
        description.mpVTable = AnimatedValueFunctions<Mixer>::Table();
        MetaMemberList members(description);
        META_BASE(members, Mixer, AnimationValueInterfaceBase, 0);
    }
};

namespace AnimationMixerDetail {

// The create-mixer operation of T: a new empty mixer unless the request word
// asks for none; success either way (null when the pool gave nothing).
template <class T>
MetaOpResult CreateAnimMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* request = static_cast<MetaCreateAnimMixerInfo*>(userData);
    if (request == nullptr)
        return eMetaOpFail;
    request->mpMixer = request->mRequest != 0 ? nullptr : new AnimationMixer<T>();
    return eMetaOpSuccess;
}

// The start-up registration of a handle type that animations may key: the
// resource type's description, the handle's, then the handle's create-mixer
// operation. The record is linked again after each start's shutdown.
template <class R>
MetaClassDescription* AnimatedHandleDescription()
{
    MetaClassDescriptionStore<R>::Get();
    MetaClassDescription* handle = MetaClassDescriptionStore<Handle<R>>::Get();
    // Linked already in this start: the record must keep its link.
    if (handle->GetOperation(eMetaOpCreateAnimMixer) != nullptr)
        return handle;
    static MetaOperationRecord sRecord;
    sRecord = {eMetaOpCreateAnimMixer, &CreateAnimMixer<Handle<R>>, nullptr};
    handle->InstallOperation(&sRecord);
    return handle;
}

} // namespace AnimationMixerDetail

namespace Meta {

// The animation-mixer registration group of the built-in types: the
// create-mixer operation of Vector3, Quaternion, Transform, float, int, bool,
// String, Color, Polar, AnimOrChore and PhonemeKey, in that order.
void RegisterAnimationMixerCreators();
// The blend toward a second value of Vector3, Quaternion and Transform.
void RegisterMathLinearInterpolate();

} // namespace Meta
