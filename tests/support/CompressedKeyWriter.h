// A writer of compressed key streams for tests and benchmarks (the engine
// only reads them): bit fields least significant bit first, and encoders
// that code given keys the simplest way the format allows. Key times step
// by 1/30 s from 0 (one relative run of width 0), values go one absolute
// run per key with a raw scale and 16-bit codes, each step taken from the
// previously decoded key, so the error of every key stays within one
// quantisation step (scale / 65535) of its run.
#pragma once

#include "anim/KeyframedValue.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace CompressedKeyWriter {

using Bytes = std::vector<uint8_t>;

class BitWriter {
public:
    void Put(uint32_t value, uint32_t width)
    {
        for (uint32_t i = 0; i < width; ++i, ++mBits) {
            if (mBits % 8 == 0)
                mBytes.push_back(0);
            if ((value >> i) & 1u)
                mBytes.back() |= uint8_t(1u << (mBits % 8));
        }
    }
    void PutFloat(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Put(bits, 32);
    }
    const Bytes& GetBytes() const { return mBytes; }
    uint32_t GetBitCount() const { return mBits; }

private:
    Bytes mBytes;
    uint32_t mBits = 0;
};

inline void PutU16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// A length byte (255 and a u16 for 255 bytes or more), then the bytes.
inline void PutStream(Bytes& out, const Bytes& bytes)
{
    if (bytes.size() < 255) {
        out.push_back(uint8_t(bytes.size()));
    } else {
        out.push_back(255);
        PutU16(out, uint16_t(bytes.size()));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A time track of count keys at 0, 1/30, 2/30 ... seconds: D = 0, R = 8,
// S = 0, T = 0, then relative runs of width 0 (of 256 keys each).
inline Bytes UniformTimeTrack(int count)
{
    BitWriter bits;
    bits.Put(0, 3);  // D: runs have no delta codes
    bits.Put(7, 3);  // run-length width 8
    bits.Put(0, 4);  // S
    bits.Put(0, 3);  // T
    for (int left = count; left > 0; left -= 256) {
        bits.Put(1, 1);  // relative: the step of 1/30 stays
        bits.Put(0, 8);  // 256 keys
    }
    return bits.GetBytes();
}

// The key times UniformTimeTrack gives, accumulated as the reader does.
inline std::vector<float> UniformTimes(int count)
{
    std::vector<float> times;
    const float step = 1.0f / 30.0f;
    float t = -step;
    for (int i = 0; i < count; ++i)
        times.push_back(t += step);
    return times;
}

// The smallest code whose symmetric value reaches d, held to the width.
inline uint32_t SymmetricCode(double d, float scale, uint32_t width)
{
    const double mask = double((uint64_t(1) << width) - 1);
    if (scale <= 0.0f)
        return 0;
    const double q = std::round((d + scale) / (2.0 * scale) * mask);
    return uint32_t(std::clamp(q, 0.0, mask));
}

inline float Symmetric(uint32_t q, float scale, uint32_t width)
{
    const double mask = double((uint64_t(1) << width) - 1);
    return float(-double(scale) + 2.0 * double(scale) * (double(q) / mask));
}

// Components of the geometric values in stored order.
inline std::vector<float> Components(const Vector3& v)
{
    return {v.x, v.y, v.z};
}
inline std::vector<float> Components(const Quaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}
inline std::vector<float> Components(const Transform& t)
{
    return {t.mRot.x, t.mRot.y, t.mRot.z, t.mRot.w, t.mTrans.x, t.mTrans.y, t.mTrans.z};
}

// The value bits of a geometric stream: header, then one absolute run per
// key (its raw scale and mode code). modes are the keys' 2-bit codes.
template <class Value>
Bytes GeometricValueBits(const std::vector<Value>& keys, const std::vector<uint32_t>& modes)
{
    constexpr uint32_t kWidth = 16;
    const int components = int(Components(Value()).size());
    BitWriter bits;
    bits.Put(uint32_t(keys.size()), 14);
    for (int c = 0; c < components; ++c)
        bits.Put(5, 3);  // code widths up to 31
    bits.Put(0, 4);      // S (raw scales)
    bits.Put(15, 4);     // T = 15: raw float scales
    bits.Put(0, 3);      // run-length width 1
    bits.Put(modes.empty() ? 1 : modes[0], 2);
    bits.Put(1, 1);  // runs carry a mode code
    std::vector<float> previous = Components(Value());
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::vector<float> target = Components(keys[k]);
        float scale = 0.0f;
        for (int c = 0; c < components; ++c)
            scale = std::max(scale, std::fabs(target[c] - previous[c]));
        scale = scale > 0.0f ? scale * 1.0001f : 1e-6f;
        bits.Put(0, 1);  // absolute
        for (int c = 0; c < components; ++c)
            bits.Put(kWidth, 5);
        bits.Put(1, 1);  // one key
        bits.PutFloat(scale);
        bits.Put(k < modes.size() ? modes[k] : 1, 2);
        for (int c = 0; c < components; ++c) {
            const uint32_t q = SymmetricCode(double(target[c]) - previous[c], scale, kWidth);
            bits.Put(q, kWidth);
            previous[c] += Symmetric(q, scale, kWidth);
        }
        // Rotations are renormalised after each key, as the reader does.
        if (components >= 4) {
            Quaternion r(previous[0], previous[1], previous[2], previous[3]);
            r.Normalize();
            previous[0] = r.x, previous[1] = r.y, previous[2] = r.z, previous[3] = r.w;
        }
    }
    return bits.GetBytes();
}

// A whole stored stream: the value bits, then the uniform time track.
template <class Value>
Bytes GeometricStream(const std::vector<Value>& keys, const std::vector<uint32_t>& modes)
{
    Bytes out;
    PutStream(out, GeometricValueBits(keys, modes));
    PutStream(out, UniformTimeTrack(int(keys.size())));
    return out;
}

// The same keys uncompressed: at the uniform times, with the modes of the
// codes and the reciprocals of the gaps as a load derives them.
template <class T>
void FillKeyframed(KeyframedValue<T>& value, const std::vector<T>& keys, const std::vector<uint32_t>& modes)
{
    const std::vector<float> times = UniformTimes(int(keys.size()));
    for (size_t k = 0; k < keys.size(); ++k) {
        KeyframedSample<T> key;
        key.mTime = times[k];
        key.mTangentMode = int(modes[k]) + 1;
        key.mValue = keys[k];
        if (k + 1 < keys.size())
            key.mRecipTimeToNextSample = 1.0f / (times[k + 1] - times[k]);
        value.mSamples.Add(key);
    }
}

} // namespace CompressedKeyWriter
