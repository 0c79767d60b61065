// Bit-packed, delta-coded key streams: vector, rotation and transform tracks
// and lip-sync phoneme events. The three geometric classes decode keys
// forward through a window of four (the four points a cubic segment needs)
// and blend with the tangent rules of keyframed values; the phoneme class
// hands each key over once, on the first evaluation at or after its time.
// The stream bytes lie in the loading animation's key block; the engine only
// reads these streams.
#pragma once

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/KeyTimeTrack.h"
#include "anim/PhonemeKey.h"
#include "core/BitBuffer.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector.h"

#include <cstdint>

namespace CompressedStreamDetail {

// What differs between the three geometric streams: the value, its float
// components in stored order, and the range table of quantised run scales.
struct Vector3Stream {
    using Value = Vector3;
    static constexpr int kComponents = 3;
    static constexpr float kRanges[15] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                          2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
};

struct QuaternionStream {
    using Value = Quaternion;
    static constexpr int kComponents = 4;
    static constexpr float kRanges[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                          2.0f,  2.5f,  3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
};

// Rotation x, y, z, w, then translation x, y, z.
struct TransformStream {
    using Value = Transform;
    static constexpr int kComponents = 7;
    static constexpr float kRanges[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                          2.0f,  3.0f,  4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
};

// The stream header's bit count: key count, code-width field widths, scale
// width, range index, run-length width, initial mode, mode flag.
template <class Stream>
constexpr uint32_t kHeaderBits = 14 + 3 * Stream::kComponents + 4 + 4 + 3 + 2 + 1;

} // namespace CompressedStreamDetail

template <class Stream>
class CompressedGeometricKeys : public AnimationValueInterfaceBase {
public:
    using Value = typename Stream::Value;
    static constexpr int kComponents = Stream::kComponents;

    CompressedGeometricKeys() { Reset(); }
    CompressedGeometricKeys(const CompressedGeometricKeys& other);
    CompressedGeometricKeys& operator=(const CompressedGeometricKeys&) = delete;

    MetaClassDescription* GetValueMetaClassDescription() override;
    // The value bytes (a length byte, 255: a u16 follows), then the time
    // track; both into the context's key block.
    MetaOpResult Serialize(AnimationValueLoadContext& context, uint16_t format = 0) override;
    void ComputeValue(void* record, float time, float contribution) override;
    MetaClassDescription* GetMetaClassDescription() override;

    // The value at a time; the stream holds at least one key.
    Value Evaluate(float time);
    int GetKeyCount() const { return mKeyCount; }

private:
    struct Entry {
        float c[kComponents];
    };

    void Reset();
    void DecodeNextKey();
    void ReadRunHeader();
    static Value ToValue(const Entry& entry);

    KeyTimeTrack mTimes;
    BitBuffer mValues;
    uint16_t mKeyCount = 0;

    int16_t mLastDecoded = -1;
    uint8_t mRing = 0;
    Entry mWindow[4] = {};
    // Two bits per key, the most recent lowest.
    uint32_t mModeCodes = 0;
    float mAccumulator[kComponents] = {};
    bool mRunRelative = false;
    uint8_t mRunWidths[kComponents] = {};
    uint8_t mRunLength = 1;
    uint8_t mRunDecoded = 0;
    float mRunScale = 0.0f;
    uint8_t mModeCode = 0;
};

using CompressedVector3Keys2 = CompressedGeometricKeys<CompressedStreamDetail::Vector3Stream>;
using CompressedQuaternionKeys2 = CompressedGeometricKeys<CompressedStreamDetail::QuaternionStream>;
using CompressedTransformKeys = CompressedGeometricKeys<CompressedStreamDetail::TransformStream>;

class CompressedPhonemeKeys : public AnimationValueInterfaceBase {
public:
    CompressedPhonemeKeys() = default;
    CompressedPhonemeKeys(const CompressedPhonemeKeys& other);
    CompressedPhonemeKeys& operator=(const CompressedPhonemeKeys&) = delete;

    MetaClassDescription* GetValueMetaClassDescription() override;
    MetaOpResult Serialize(AnimationValueLoadContext& context, uint16_t format = 0) override;
    // Writes a key into the record only on the evaluation that reaches it.
    void ComputeValue(void* record, float time, float contribution) override;
    MetaClassDescription* GetMetaClassDescription() override;

    static constexpr uint32_t kHeaderBits = 32;

private:
    void Reset();
    uint32_t KeyCount() const;

    KeyTimeTrack mTimes;
    BitBuffer mValues;
    int32_t mLastDelivered = -1;
    uint32_t mRunDecoded = 0;
    uint8_t mRunWidths[4] = {};
    uint8_t mRunLength = 1;
    float mRunScale = 0.0f;
};

// The phoneme of a stored index ("AA" to "Neutral", 0 to 12).
const Symbol& PhonemeNameOfIndex(uint32_t index);

// ---- descriptions ----------------------------------------------------------

META_TYPE_NAME(CompressedVector3Keys2, "class CompressedVector3Keys2");
META_TYPE_NAME(CompressedQuaternionKeys2, "class CompressedQuaternionKeys2");
META_TYPE_NAME(CompressedTransformKeys, "class CompressedTransformKeys");
META_CLASS_NAME(CompressedPhonemeKeys);
META_DECLARE_BUILDER(CompressedVector3Keys2);
META_DECLARE_BUILDER(CompressedQuaternionKeys2);
META_DECLARE_BUILDER(CompressedTransformKeys);
META_DECLARE_BUILDER(CompressedPhonemeKeys);
