// Keyframed values as stored, written byte by byte from the layout (not by
// our writer): the two base blocks around the name and flags, the two bounds,
// then the block of the keys, each key's value in its own block when its type
// is written with one.
#pragma once

#include "meta/MetaTestSupport.h"
#include "anim/KeyframedValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace KeyframedFixture {

using MetaTest::Bytes;
using MetaTest::PutU32;
using MetaTest::PutU64;

inline void PutF32(Bytes& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

template <class T>
struct Stored;

template <>
struct Stored<bool> {
    static constexpr bool kBlock = false;
    static void Put(Bytes& out, bool v) { out.push_back(v ? '1' : '0'); }
    static std::vector<double> Parts(bool v) { return {v ? 1.0 : 0.0}; }
};
template <>
struct Stored<int> {
    static constexpr bool kBlock = false;
    static void Put(Bytes& out, int v) { PutU32(out, static_cast<uint32_t>(v)); }
    static std::vector<double> Parts(int v) { return {double(v)}; }
};
template <>
struct Stored<float> {
    static constexpr bool kBlock = false;
    static void Put(Bytes& out, float v) { PutF32(out, v); }
    static std::vector<double> Parts(float v) { return {v}; }
};
template <>
struct Stored<Color> {
    static constexpr bool kBlock = false;
    static void Put(Bytes& out, const Color& v)
    {
        for (float f : {v.r, v.g, v.b, v.a})
            PutF32(out, f);
    }
    static std::vector<double> Parts(const Color& v) { return {v.r, v.g, v.b, v.a}; }
};
template <>
struct Stored<Vector3> {
    static constexpr bool kBlock = false;
    static void Put(Bytes& out, const Vector3& v)
    {
        for (float f : {v.x, v.y, v.z})
            PutF32(out, f);
    }
    static std::vector<double> Parts(const Vector3& v) { return {v.x, v.y, v.z}; }
};
template <>
struct Stored<Polar> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const Polar& v)
    {
        for (float f : {v.mR, v.mTheta, v.mPhi})
            PutF32(out, f);
    }
    static std::vector<double> Parts(const Polar& v) { return {v.mR, v.mTheta, v.mPhi}; }
};
template <>
struct Stored<Quaternion> {
    static constexpr bool kBlock = false;
    static void Put(Bytes& out, const Quaternion& v)
    {
        for (float f : {v.x, v.y, v.z, v.w})
            PutF32(out, f);
    }
    static std::vector<double> Parts(const Quaternion& v) { return {v.x, v.y, v.z, v.w}; }
};
template <>
struct Stored<Transform> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const Transform& v)
    {
        Stored<Quaternion>::Put(out, v.mRot);
        Stored<Vector3>::Put(out, v.mTrans);
    }
    static std::vector<double> Parts(const Transform& v)
    {
        return {v.mRot.x, v.mRot.y, v.mRot.z, v.mRot.w, v.mTrans.x, v.mTrans.y, v.mTrans.z};
    }
};

template <class T>
struct Key {
    float mTime;
    int mMode;
    T mValue;
    char mInterpolate = '1';
};

template <class T>
Bytes ValueBytes(const T& v)
{
    Bytes out;
    if (Stored<T>::kBlock)
        PutU32(out, 0);  // the block size, filled in below
    size_t at = out.size();
    Stored<T>::Put(out, v);
    if (Stored<T>::kBlock) {
        uint32_t size = 4 + uint32_t(out.size() - at);
        std::memcpy(out.data(), &size, 4);
    }
    return out;
}

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// A keyframed value as the layout gives it: two base blocks around the
// name and flags, the two bounds, the block of the keys.
template <class T>
Bytes KeyframedBytes(uint64_t nameCrc, uint32_t flags, const T& minVal, const T& maxVal,
                     const std::vector<Key<T>>& keys, uint32_t storedCount)
{
    Bytes out;
    PutU32(out, 4 + 4 + 8 + 4 + 4);  // Baseclass_AnimatedValueInterface<T>
    PutU32(out, 4 + 8 + 4 + 4);      // Baseclass_AnimationValueInterfaceBase
    PutU64(out, nameCrc);
    PutU32(out, 0);  // debug text, empty
    PutU32(out, flags);
    Append(out, ValueBytes(minVal));
    Append(out, ValueBytes(maxVal));
    Bytes samples;
    PutU32(samples, storedCount);
    for (const Key<T>& key : keys) {
        PutF32(samples, key.mTime);
        samples.push_back(static_cast<uint8_t>(key.mInterpolate));
        PutU32(samples, static_cast<uint32_t>(key.mMode));
        Append(samples, ValueBytes(key.mValue));
    }
    PutU32(out, 4 + uint32_t(samples.size()));
    Append(out, samples);
    return out;
}

template <class T>
Bytes KeyframedBytes(const std::vector<Key<T>>& keys)
{
    return KeyframedBytes<T>(0x1122334455667788ull, 0x03000000u, keys.front().mValue, keys.back().mValue, keys,
                             uint32_t(keys.size()));
}

// ---- the types that switch between keys ------------------------------------

inline void PutText(Bytes& out, const std::string& text)
{
    PutU32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

template <>
struct Stored<String> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const String& v) { PutText(out, v.c_str()); }
};
// Its String member, in a block of its own.
template <>
struct Stored<ScriptEnum> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const ScriptEnum& v)
    {
        PutU32(out, 4 + 4 + uint32_t(v.mCurValue.size()));
        PutText(out, v.mCurValue.c_str());
    }
};
// The phoneme's hash and an empty debug text, then the four numbers.
template <>
struct Stored<PhonemeKey> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const PhonemeKey& v)
    {
        PutU64(out, v.mPhoneme.mCrc64);
        PutU32(out, 0);
        for (float f : {v.mFadeInTime, v.mHoldTime, v.mFadeOutTime, v.mTargetContribution})
            PutF32(out, f);
    }
};
// The resource name.
template <class R>
struct Stored<Handle<R>> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const Handle<R>& v) { PutText(out, v.GetObjectName().c_str()); }
};

// The animation's name, then the chore's, each a handle in its own block.
template <>
struct Stored<AnimOrChore> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const AnimOrChore& v)
    {
        for (const HandleBase* handle : {static_cast<const HandleBase*>(&v.mhAnim), static_cast<const HandleBase*>(&v.mhChore)}) {
            const std::string name = handle->GetObjectName().c_str();
            PutU32(out, 4 + 4 + uint32_t(name.size()));
            PutText(out, name);
        }
    }
};

// The vertex count, the bytes per vertex (12), then x, y, z of each vertex.
template <class D, class A>
struct Stored<Z4VertexBufferSample<D, A>> {
    static constexpr bool kBlock = true;
    static void Put(Bytes& out, const Z4VertexBufferSample<D, A>& v)
    {
        const Z4VertexSampleDataBase* data = v.mpData.Get();
        const int count = data != nullptr ? data->mNumVerts : 0;
        PutU32(out, uint32_t(count));
        PutU32(out, 12);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                PutF32(out, data->GetVertex(i)[c]);
    }
};

template <class T>
MetaOpResult Load(KeyframedValue<T>& value, const Bytes& bytes, std::initializer_list<MetaStream::ClassEntry> entries = {})
{
    MetaStream in;
    MetaTest::OpenRead(in, bytes, entries);
    AnimationValueLoadContext context(in);
    return static_cast<AnimationValueInterfaceBase&>(value).Serialize(context);
}

// The value read from the bytes and written again through the general
// serializer gives the same bytes.
template <class T>
void ExpectWritesBack(const Bytes& expected)
{
    KeyframedValue<T> value;
    ASSERT_EQ(Load(value, expected), eMetaOpSuccess);
    MetaStream out;
    out.OpenMemory("out", eMetaStream_Write);
    AnimationValueLoadContext context(out);
    ASSERT_EQ(static_cast<AnimationValueInterfaceBase&>(value).Serialize(context), eMetaOpSuccess);
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);
}

// The segment of an evaluation at t strictly inside the keys: the index of
// its earlier key and u, computed as the rules give them.
template <class K>
std::pair<int, float> RefSegment(const std::vector<K>& keys, float t)
{
    int i = 0;
    while (keys[i + 1].mTime <= t)
        ++i;
    const float gap = keys[i + 1].mTime - keys[i].mTime;
    return {i, (t - keys[i].mTime) * (gap > 0.0001f ? 1.0f / gap : 0.0f)};
}

} // namespace KeyframedFixture
