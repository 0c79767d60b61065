// Compressed key lists: the load-only, compact form of a keyframed track.
// Three parallel arrays (values, times, 2-bit tangent-mode codes) instead of
// one record per key; times and codes, and the values of the plain types,
// lie in the loading animation's key block, so such a track takes no heap
// memory. Evaluated like a keyframed value with the same keys; the
// reciprocal of a segment's gap is computed per call, not stored.
#pragma once

#include "anim/AnimatedValueInterface.h"
#include "anim/KeyEvaluation.h"
#include "anim/KeyframedValue.h"
#include "core/GlobalHeap.h"
#include "meta/MetaStream.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace CompressedKeysDetail {

// The types whose values lie in the key block; the others are constructed
// one by one in an array of their own.
template <class T>
inline constexpr bool kPlain = std::is_arithmetic_v<T> || std::is_same_v<T, Color> || std::is_same_v<T, Vector3> ||
                               std::is_same_v<T, Quaternion> || std::is_same_v<T, Polar> ||
                               std::is_same_v<T, Transform>;

} // namespace CompressedKeysDetail

template <class T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
    enum : uint16_t { eOwnedValues = 0x1, eOwnedTimes = 0x2, eOwnedModes = 0x4 };

    CompressedKeys() = default;
    // Refers to the source's arrays without owning them: the source keeps
    // them and must outlive the copy.
    CompressedKeys(const CompressedKeys& other)
        : AnimationValueInterfaceBase(other), mpValues(other.mpValues), mpTimes(other.mpTimes),
          mpTangentModes(other.mpTangentModes), mNumKeys(other.mNumKeys)
    {
    }
    CompressedKeys& operator=(const CompressedKeys&) = delete;
    ~CompressedKeys() override { Release(); }

    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }
    MetaClassDescription* GetMetaClassDescription() override
    {
        return MetaClassDescriptionStore<CompressedKeys>::Get();
    }

    // u16 n; n times (value, f32 time); (n + 3) / 4 bytes of codes.
    MetaOpResult Serialize(AnimationValueLoadContext& context, uint16_t format = 0) override;

    void ComputeValue(void* record, float time, float) override
    {
        AnimKeys::Compute<T>(record, mFlags, *this, mNumKeys, time);
    }

    // ---- the keys, as the shared evaluation reads them --------------------
    float Time(int i) const { return mpTimes[i]; }
    const T& Value(int i) const { return mpValues[i]; }
    int Mode(int i) const { return int(mpTangentModes[i >> 2] >> (2 * (i & 3)) & 3) + 1; }
    float Recip(int lo, int hi) const
    {
        const float gap = mpTimes[hi] - mpTimes[lo];
        return gap > 0.0001f ? 1.0f / gap : 0.0f;
    }

    T* mpValues = nullptr;
    float* mpTimes = nullptr;
    uint8_t* mpTangentModes = nullptr;
    uint16_t mNumKeys = 0;
    uint16_t mOwnedArrays = 0;

private:
    void Release()
    {
        if ((mOwnedArrays & eOwnedValues) != 0 && mpValues != nullptr) {
            for (int i = 0; i < mNumKeys; ++i)
                mpValues[i].~T();
            GlobalHeap::Free(mpValues);
        }
        if ((mOwnedArrays & eOwnedTimes) != 0)
            GlobalHeap::Free(mpTimes);
        if ((mOwnedArrays & eOwnedModes) != 0)
            GlobalHeap::Free(mpTangentModes);
        mpValues = nullptr;
        mpTimes = nullptr;
        mpTangentModes = nullptr;
        mNumKeys = 0;
        mOwnedArrays = 0;
    }
};

template <class T>
MetaOpResult CompressedKeys<T>::Serialize(AnimationValueLoadContext& context, uint16_t)
{
    MetaStream& stream = context.GetStream();
    if (stream.GetMode() != eMetaStream_Read) {
        // No writer: an empty list.
        const uint16_t none = 0;
        stream.WriteBytes(&none, 2);
        return eMetaOpSuccess;
    }
    Release();
    MetaClassDescription* valueType = MetaClassDescriptionStore<T>::Get();
    uint16_t count = 0;
    stream.ReadBytes(&count, 2);
    if (!KeyframedDetail::KeysFit(stream, count, AnimatedValueType<T>::kMinStoredSize + 4, *GetMetaClassDescription()))
        return eMetaOpFail;
    const int n = count;
    if (n == 0)
        return eMetaOpSuccess;
    void* values = nullptr;
    if constexpr (CompressedKeysDetail::kPlain<T>) {
        values = context.Allocate(uint32_t(sizeof(T)) * uint32_t(n));
    } else {
        values = GlobalHeap::Alloc(sizeof(T) * size_t(n));
        if (values != nullptr)
            mOwnedArrays |= eOwnedValues;
    }
    float* times = static_cast<float*>(context.Allocate(4 * uint32_t(n)));
    uint8_t* modes = static_cast<uint8_t*>(context.Allocate(uint32_t(n + 3) / 4));
    if (values == nullptr || times == nullptr || modes == nullptr) {
        if ((mOwnedArrays & eOwnedValues) != 0)
            GlobalHeap::Free(values);
        mOwnedArrays = 0;
        stream.SetFailed();
        return eMetaOpFail;
    }
    mpValues = static_cast<T*>(values);
    mpTimes = times;
    mpTangentModes = modes;
    mNumKeys = uint16_t(n);
    for (int i = 0; i < n; ++i)
        ::new (&mpValues[i]) T(AnimatedValueType<T>::Default());
    for (int i = 0; i < n; ++i) {
        Meta::SerializeObject(&mpValues[i], valueType, stream);
        stream.ReadBytes(&mpTimes[i], 4);
    }
    stream.ReadBytes(mpTangentModes, (n + 3) / 4);
    return eMetaOpSuccess;
}

template <class T>
struct MetaTypeName<CompressedKeys<T>> {
    static constexpr auto kName = kMetaTemplateName<"class CompressedKeys", MetaTypeName<T>::kName>;
};

template <class T>
struct MetaClassDescriptionBuilder<CompressedKeys<T>> {
    static void Build(MetaClassDescription& description)
    {
        BuildValueOnBaseDescription<CompressedKeys<T>>(description);
    }
};
