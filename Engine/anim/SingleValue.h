// Single values: a constant track, one value for every time. SingleValue<T>
// stores its value in the value's own stored form; SingleVector3Value and
// SingleQuaternionValue hold the same and are stored packed in 32 bits.
#pragma once

#include "anim/AnimatedValueInterface.h"
#include "anim/AnimatedValueTypes.h"
#include "anim/ComputedValueData.h"
#include "anim/KeyEvaluation.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }
    MetaClassDescription* GetMetaClassDescription() override { return MetaClassDescriptionStore<SingleValue>::Get(); }
    bool IsConstant() override { return true; }
    bool IsEmpty() override { return false; }

    // The time and contribution arguments are not used.
    void ComputeValue(void* record, float, float) override { AnimKeys::Store<T>(record, mFlags, mValue); }

    // The value's own stored form, nothing else; success whatever the
    // value's serializer answered.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData);

    T mValue = AnimatedValueType<T>::Default();
};

// The packed forms. Vector3: a u32 code; 0xFFFFFFFF is followed by a full
// vector, any other code holds x, y, z in 10 bits each (bits 0-29) over
// [-r, r], r picked by bits 30-31 from 1, 1.5, 2. Quaternion: its 32-bit
// compressed form.
class SingleVector3Value : public SingleValue<Vector3> {
public:
    MetaClassDescription* GetMetaClassDescription() override;
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData);
    static Vector3 Unpack(uint32_t code);
};

class SingleQuaternionValue : public SingleValue<Quaternion> {
public:
    MetaClassDescription* GetMetaClassDescription() override;
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData);
};

namespace SingleValueDetail {
MetaOpResult SerializeValue(void* value, MetaClassDescription* type, void* userData);
} // namespace SingleValueDetail

template <class T>
MetaOpResult SingleValue<T>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                     void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    return SingleValueDetail::SerializeValue(&static_cast<SingleValue*>(object)->mValue,
                                             MetaClassDescriptionStore<T>::Get(), userData);
}

template <class T>
struct MetaTypeName<SingleValue<T>> {
    static constexpr auto kName = kMetaTemplateName<"class SingleValue", MetaTypeName<T>::kName>;
};

template <class T>
struct MetaClassDescriptionBuilder<SingleValue<T>> {
    static void Build(MetaClassDescription& description)
    {
        BuildValueOnBaseDescription<SingleValue<T>>(description);
        static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SingleValue<T>::MetaOperation_Serialize, nullptr};
        description.InstallOperation(&sSerialize);
    }
};

META_CLASS_NAME(SingleVector3Value);
META_CLASS_NAME(SingleQuaternionValue);
META_DECLARE_BUILDER(SingleVector3Value);
META_DECLARE_BUILDER(SingleQuaternionValue);
