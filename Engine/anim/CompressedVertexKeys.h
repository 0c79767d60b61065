// Compressed vertex animation: every key is a whole sample of vertex
// positions (or normals), sample 0 coded absolutely and each later one as
// deltas from the one before. Evaluation decodes forward, keeps the two
// samples around the current time in two recycled buffers and blends them
// into a fresh copy for the result.
#pragma once

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/KeyTimeTrack.h"
#include "core/BitBuffer.h"
#include "render/Z4VertexSample.h"

#include <cstdint>
#include <type_traits>

template <class D>
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
    using Sample = Z4VertexBufferSample<D, Z4HeapAllocator>;
    static constexpr bool kNormals = std::is_same_v<D, Z4NormalSampleData>;

    CompressedVertexKeys() = default;
    CompressedVertexKeys(const CompressedVertexKeys& other);
    CompressedVertexKeys& operator=(const CompressedVertexKeys&) = delete;

    MetaClassDescription* GetValueMetaClassDescription() override;
    // A u16 byte length and the sample bits (into the context's key block),
    // the sample and vertex counts (u16 each), then the time track.
    MetaOpResult Serialize(AnimationValueLoadContext& context, uint16_t format = 0) override;
    // Always into the value part, with contribution 1.
    void ComputeValue(void* record, float time, float contribution) override;
    MetaClassDescription* GetMetaClassDescription() override;

    int GetSampleCount() const { return mSampleCount; }
    int GetVertexCount() const { return mVertexCount; }

private:
    void Reset();
    // The next sample as deltas from the first buffer into the second.
    void DecodeDelta();

    KeyTimeTrack mTimes;
    BitBuffer mSamples;
    Ptr<Z4VertexSampleDataBase> mpFirst;
    Ptr<Z4VertexSampleDataBase> mpSecond;
    uint16_t mSampleCount = 0;
    uint16_t mVertexCount = 0;
    uint16_t mDecodedIndex = 0;
    // Set when the bits ended before a sample did: no later sample is read.
    bool mbExhausted = false;
};

using CompressedVertexPositionKeys = CompressedVertexKeys<Z4PositionSampleData>;
using CompressedVertexNormalKeys = CompressedVertexKeys<Z4NormalSampleData>;

META_TYPE_NAME(CompressedVertexPositionKeys, "class CompressedVertexPositionKeys");
META_TYPE_NAME(CompressedVertexNormalKeys, "class CompressedVertexNormalKeys");
META_DECLARE_BUILDER(CompressedVertexPositionKeys);
META_DECLARE_BUILDER(CompressedVertexNormalKeys);
