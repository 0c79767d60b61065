// Keyframed values: an explicit, time-ordered list of keys that yields a
// value for any time. Evaluation is one binary search and one segment; the
// tangent modes of the segment's two keys pick a plain two-key blend, a held
// value or a Catmull-Rom curve (per-type rules in anim/Interpolation.h, and
// for the types that switch between keys and vertex samples in
// anim/SwitchedInterpolation.h and anim/VertexSampleInterpolation.h).
#pragma once

#include "anim/AnimatedValueInterface.h"
#include "anim/AnimatedValueTypes.h"
#include "anim/ComputedValueData.h"
#include "anim/Interpolation.h"
#include "anim/KeyEvaluation.h"
#include "anim/SwitchedInterpolation.h"
#include "anim/VertexSampleInterpolation.h"
#include "core/DCArray.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/os/OsWarnings.h"

#include <cstdint>

// Untyped access to the keys and flags of any keyframed value. Objects are
// destroyed through their animated-value side.
class KeyframedValueInterface {
public:
    virtual Symbol GetName() { return Symbol(); }
    virtual int GetNumKeys() { return 0; }
    // Unchecked: callers stay below GetNumKeys.
    virtual void* GetSample(int) { return nullptr; }
    virtual MetaClassDescription* GetSampleMetaClassDescription() { return nullptr; }
    virtual void* GetSampleValue(int) { return nullptr; }
    virtual MetaClassDescription* GetValueMetaClassDescription() { return nullptr; }
    virtual bool TestFlags(uint32_t) { return false; }
    virtual void SetFlags(uint32_t) {}
    virtual void ClearFlags(uint32_t) {}
    // Bits 24 to 31 of the flags: the value's kind.
    virtual int8_t GetFlagsByte() { return 0; }
    virtual MetaClassDescription* GetMetaClassDescription() = 0;
    virtual void* GetThisPointer() = 0;

protected:
    ~KeyframedValueInterface() = default;
};

META_CLASS_NAME(KeyframedValueInterface);
META_DECLARE_BUILDER_WITH_FLAGS(KeyframedValueInterface, eMetaFlag_NotSerialized);

// A keyframed value starts with its interface part, not with its animated
// value part: the whole object and its type are asked of the interface.
inline void KeyframedValueCastToConcrete(void** object, MetaClassDescription** type)
{
    if (object == nullptr || *object == nullptr)
        return;
    auto* value = static_cast<KeyframedValueInterface*>(*object);
    if (type != nullptr)
        *type = value->GetMetaClassDescription();
    *object = value->GetThisPointer();
}

// One key; KeyframedValue<T>::Sample.
template <class T>
struct KeyframedSample {
    float mTime = 0.0f;
    // 1 / gap to the next key, 0 for a gap not above 0.0001, 1 on the last
    // key. Derived on load, never stored.
    float mRecipTimeToNextSample = 1.0f;
    // Stored and copied only.
    bool mbInterpolateToNextKey = true;
    int mTangentMode = eTangentUnknown;
    T mValue = AnimatedValueType<T>::Default();
};

namespace KeyframedDetail {

// Whether the stream's class entry of the type matches the running program
// (the fast read may run); a write stream never matches.
bool CanReadFast(MetaClassDescription& type, MetaStream& stream);
// A 4-byte block size when the stream keeps member blocks.
void SkipBlockSize(MetaStream& stream);
// The name, then the flags word.
void ReadHeader(MetaStream& stream, Symbol& name, uint32_t& flags);
// The key count; -1 (stream failed, message logged) when the keys cannot fit
// in the bytes left.
int ReadKeyCount(MetaStream& stream, uint32_t minKeySize, MetaClassDescription& type);
// Whether count keys of at least minKeySize bytes fit in the bytes left; if
// not, a message is logged and the stream fails.
bool KeysFit(MetaStream& stream, uint32_t count, uint32_t minKeySize, MetaClassDescription& type);
float Reciprocal(float gap);
// Whether a member of the type is written with a block.
inline bool HasBlock(const MetaClassDescription* type)
{
    return (type->mFlags & eMetaFlag_NotBlocked) == 0;
}

} // namespace KeyframedDetail

template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
    using Sample = KeyframedSample<T>;
    using Base = AnimationValueInterfaceBase;

    KeyframedValue() = default;
    KeyframedValue(const KeyframedValue&) = default;
    KeyframedValue& operator=(const KeyframedValue&) = default;
    ~KeyframedValue() override = default;

    // ---- KeyframedValueInterface -----------------------------------------
    Symbol GetName() override { return Base::mName; }
    int GetNumKeys() override { return mSamples.GetSize(); }
    void* GetSample(int index) override { return mSamples.GetData() + index; }
    MetaClassDescription* GetSampleMetaClassDescription() override
    {
        return MetaClassDescriptionStore<Sample>::Get();
    }
    void* GetSampleValue(int index) override { return &mSamples.GetData()[index].mValue; }
    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }
    bool TestFlags(uint32_t mask) override { return (Base::mFlags & mask) != 0; }
    void SetFlags(uint32_t mask) override { Base::mFlags |= mask; }
    void ClearFlags(uint32_t mask) override { Base::mFlags &= ~mask; }
    int8_t GetFlagsByte() override { return static_cast<int8_t>(Base::mFlags >> 24); }
    MetaClassDescription* GetMetaClassDescription() override
    {
        return MetaClassDescriptionStore<KeyframedValue<T>>::Get();
    }
    void* GetThisPointer() override { return this; }

    // ---- animated value --------------------------------------------------
    float GetMinTime() override { return mSamples.GetSize() > 0 ? mSamples.GetData()[0].mTime : 1000000.0f; }
    float GetMaxTime() override
    {
        return mSamples.GetSize() > 0 ? mSamples.GetData()[mSamples.GetSize() - 1].mTime : 0.0f;
    }
    bool IsConstant() override { return mSamples.GetSize() < 2; }
    bool IsEmpty() override { return mSamples.GetSize() == 0; }

    // The contribution argument is not used.
    void ComputeValue(void* record, float time, float) override
    {
        AnimKeys::Compute<T>(record, Base::mFlags, KeyAccess{mSamples.GetData()}, mSamples.GetSize(), time);
    }

    // The value at a time; at least one key.
    T Evaluate(float time) const
    {
        return AnimKeys::Evaluate<T>(KeyAccess{mSamples.GetData()}, mSamples.GetSize(), time);
    }

    // The stored form. Writing, and reading a stream whose class entry does
    // not match, go through the general serializer; otherwise the keys are
    // read directly and the reciprocals derived.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData)
    {
        MetaStream* stream = static_cast<MetaStream*>(userData);
        if (object == nullptr || type == nullptr || stream == nullptr)
            return eMetaOpFail;
        if (!KeyframedDetail::CanReadFast(*type, *stream))
            return Meta::MetaOperation_Serialize(object, type, member, userData);
        return static_cast<KeyframedValue*>(object)->ReadFast(*stream, *type);
    }

    T mMinVal = AnimatedValueType<T>::Default();
    T mMaxVal = AnimatedValueType<T>::Default();
    DCArray<Sample> mSamples;

private:
    // The keys as the shared evaluation reads them; each key keeps the
    // reciprocal of the gap to the next.
    struct KeyAccess {
        const Sample* mpKeys;
        float Time(int i) const { return mpKeys[i].mTime; }
        const T& Value(int i) const { return mpKeys[i].mValue; }
        int Mode(int i) const { return mpKeys[i].mTangentMode; }
        float Recip(int lo, int) const { return mpKeys[lo].mRecipTimeToNextSample; }
    };

    MetaOpResult ReadFast(MetaStream& stream, MetaClassDescription& type)
    {
        KeyframedDetail::SkipBlockSize(stream);
        KeyframedDetail::SkipBlockSize(stream);
        KeyframedDetail::ReadHeader(stream, Base::mName, Base::mFlags);
        MetaClassDescription* valueType = MetaClassDescriptionStore<T>::Get();
        MetaOperation read = valueType->GetOperation(eMetaOpSerialize);
        if (read == nullptr)
            read = &Meta::MetaOperation_Serialize;
        const bool blocked = KeyframedDetail::HasBlock(valueType);
        for (T* bound : {&mMinVal, &mMaxVal}) {
            if (blocked)
                KeyframedDetail::SkipBlockSize(stream);
            read(bound, valueType, nullptr, &stream);
        }
        KeyframedDetail::SkipBlockSize(stream);
        const uint32_t keySize = 9 + (blocked ? 4 : 0) + AnimatedValueType<T>::kMinStoredSize;
        const int n = KeyframedDetail::ReadKeyCount(stream, keySize, type);
        mSamples.ClearElements();
        if (n < 0)
            return eMetaOpFail;
        if (n > 0 && !mSamples.Reallocate(n)) {
            stream.SetFailed();
            return eMetaOpFail;
        }
        for (int i = 0; i < n && !stream.IsFailed(); ++i) {
            Sample key;
            stream.ReadBytes(&key.mTime, 4);
            char interpolate = 0;
            stream.ReadBytes(&interpolate, 1);
            key.mbInterpolateToNextKey = interpolate == '1';
            int32_t mode = 0;
            stream.ReadBytes(&mode, 4);
            key.mTangentMode = mode;
            if (blocked)
                KeyframedDetail::SkipBlockSize(stream);
            valueType->Destroy(&key.mValue);
            valueType->Construct(&key.mValue);
            read(&key.mValue, valueType, nullptr, &stream);
            // GCC 12 cannot see that a counted pointer copied from a live one holds a
            // reference, and sees the copy free it (OsWarnings.h).
            GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
            mSamples.Add(key);
            GCC_WRONG_WARNING_END
            if (i >= 1) {
                Sample* keys = mSamples.GetData();
                keys[i - 1].mRecipTimeToNextSample = KeyframedDetail::Reciprocal(keys[i].mTime - keys[i - 1].mTime);
            }
        }
        if (mSamples.GetSize() > 0)
            mSamples.GetData()[mSamples.GetSize() - 1].mRecipTimeToNextSample = 1.0f;
        // A short stream is a failed load, not a success with keys missing.
        return stream.IsFailed() ? eMetaOpFail : eMetaOpSuccess;
    }
};

// ---- names and descriptions ----------------------------------------------

template <class T>
struct MetaTypeName<KeyframedValue<T>> {
    static constexpr auto kName = kMetaTemplateName<"class KeyframedValue", MetaTypeName<T>::kName>;
};

template <class T>
struct MetaTypeName<KeyframedSample<T>> {
    static constexpr auto kName = MetaConcatName<MetaTypeName<KeyframedValue<T>>::kName, "::Sample">();
};

namespace KeyframedDetail {
// The five tangent mode names of the Sample's mTangentMode.
MetaEnumDescription* TangentModeNames();
} // namespace KeyframedDetail

template <class T>
struct MetaClassDescriptionBuilder<KeyframedSample<T>> {
    static void Build(MetaClassDescription& description)
    {
        using S = KeyframedSample<T>;
        description.mpVTable = MetaObjectFunctions<S>::Table();
        MetaMemberList members(description);
        META_MEMBER(members, S, mTime, 0);
        META_MEMBER(members, S, mbInterpolateToNextKey, 0);
        static MetaMemberDescription sMode;
        members.Add<int>(sMode, "mTangentMode", MetaMemberOffset<S, int>(&S::mTangentMode), eMemberFlag_EnumValue)
            .mpValueNames = KeyframedDetail::TangentModeNames();
        META_MEMBER(members, S, mValue, 0);
        META_MEMBER(members, S, mRecipTimeToNextSample, eMemberFlag_NotSerialized | 0x20);
    }
};

template <class T>
struct MetaClassDescriptionBuilder<KeyframedValue<T>> {
    static void Build(MetaClassDescription& description)
    {
        using V = KeyframedValue<T>;
        using Typed = AnimatedValueInterface<T>;
        description.mpVTable = AnimatedValueFunctions<V, &KeyframedValueCastToConcrete>::Table();
        MetaMemberList members(description);
        // The letter T, not the value type: the name enters the stored
        // version information, the same for every keyframed value.
        static MetaMemberDescription sTyped;
        members.AddBase<V, Typed>(sTyped, "Baseclass_AnimatedValueInterface<T>", 0);
        META_BASE(members, V, KeyframedValueInterface, 0);
        META_MEMBER(members, V, mMinVal, 0);
        META_MEMBER(members, V, mMaxVal, 0);
        META_MEMBER(members, V, mSamples, 0);
        static MetaOperationRecord sSerialize = {eMetaOpSerialize, &V::MetaOperation_Serialize, nullptr};
        description.InstallOperation(&sSerialize);
    }
};
