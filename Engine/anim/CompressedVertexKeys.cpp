/*
 * Plays back vertex samples by decoding them one after another and blending the two around the
 * requested time. Between calls the first buffer stands for sample mDecodedIndex and the second
 * for the one after it; Reset establishes this pair and ComputeValue moves it forward by swapping
 * the buffers and decoding the next delta into the freed one. Deltas cannot be undone, so an
 * earlier time starts again at sample 0. The blend happens in the record's own block, which keeps
 * both buffers intact as the base for later deltas.
 */
#include "anim/CompressedVertexKeys.h"

#include "anim/AnimatedValueInterface.h"
#include "anim/ComputedValueData.h"
#include "meta/MetaStream.h"
#include "platform/os/OsWarnings.h"
#include "render/Z4CompressedVertexStream.h"

#include <cstring>
#include <utility>

namespace {

// Gives a block resized to count vertices, or null on failure. A count of 0 may come without data,
// so callers check the count before copying.
Z4VertexSampleDataBase* UniqueOfSize(Ptr<Z4VertexSampleDataBase>& data, int count)
{
    Z4VertexSampleDataBase* block = MakeVertexSampleDataUnique(data);
    if (block == nullptr || !block->Resize(count) || (count > 0 && block->mpData == nullptr))
        return nullptr;
    return block;
}

float* Floats(Z4VertexSampleDataBase* block)
{
    return static_cast<float*>(block->mpData);
}

} // namespace

template <class D>
CompressedVertexKeys<D>::CompressedVertexKeys(const CompressedVertexKeys& other)
    : AnimationValueInterfaceBase(other), mSampleCount(other.mSampleCount), mVertexCount(other.mVertexCount)
{
    // The copy decodes the same bytes into buffers of its own.
    ShareKeyStreamBytes(mSamples, other.mSamples);
    mTimes.ShareFrom(other.mTimes);
    // Reset sizes the buffers and decodes the first samples, so the bytes and both counts must be
    // in place before it runs.
    Reset();
}

template <class D>
MetaClassDescription* CompressedVertexKeys<D>::GetValueMetaClassDescription()
{
    return MetaClassDescriptionStore<Sample>::Get();
}

template <class D>
MetaClassDescription* CompressedVertexKeys<D>::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<CompressedVertexKeys>::Get();
}

template <class D>
MetaOpResult CompressedVertexKeys<D>::Serialize(AnimationValueLoadContext& context, uint16_t)
{
    MetaStream& stream = context.GetStream();
    if (stream.GetMode() != eMetaStream_Read) {
        // No writer: an empty stream, no samples.
        const uint8_t none[7] = {};
        // The seven zero bytes are the u16 length, the two u16 counts and the time track's
        // one-byte length.
        stream.WriteBytes(none, 7);
        return eMetaOpSuccess;
    }
    uint16_t length = 0;
    stream.ReadBytes(&length, 2);
    bool read = ReadKeyStreamBytes(context, length, mSamples);
    stream.ReadBytes(&mSampleCount, 2);
    stream.ReadBytes(&mVertexCount, 2);
    read = mTimes.Serialize(context) && read;
    Reset();
    return read ? eMetaOpSuccess : eMetaOpFail;
}

template <class D>
void CompressedVertexKeys<D>::Reset()
{
    mDecodedIndex = 0;
    mbExhausted = false;
    mSamples.SetPosition(0);
    Z4VertexSampleDataBase* first = UniqueOfSize(mpFirst, mVertexCount);
    Z4VertexSampleDataBase* second = UniqueOfSize(mpSecond, mVertexCount);
    if (first == nullptr || second == nullptr) {
        mbExhausted = true;
        return;
    }
    bool decoded = true;
    if (mSampleCount > 0) {
        if constexpr (kNormals)
            decoded = Z4CompressedVertex::DecodeNormalSample(mSamples, Floats(first), mVertexCount);
        else
            decoded = Z4CompressedVertex::DecodePositionSample(mSamples, Floats(first), 12, mVertexCount);
    }
    mbExhausted = !decoded;
    // A stream of fewer than two samples holds its first one (or none) for
    // every time.
    if (mSampleCount < 2) {
        // ComputeValue takes the second buffer as its source when there is no later sample, so a
        // single sample has to be present there too.
        if (mVertexCount > 0)
            std::memcpy(second->mpData, first->mpData, size_t(mVertexCount) * 12);
        return;
    }
    DecodeDelta();
}

template <class D>
void CompressedVertexKeys<D>::DecodeDelta()
{
    if (mbExhausted)
        return;
    Z4VertexSampleDataBase* first = mpFirst.Get();
    // The second buffer's old contents are not needed: the new sample is built from the first
    // buffer plus the deltas.
    Z4VertexSampleDataBase* second = UniqueOfSize(mpSecond, mVertexCount);
    if (first == nullptr || second == nullptr) {
        mbExhausted = true;
        return;
    }
    bool decoded;
    if constexpr (kNormals)
        decoded = Z4CompressedVertex::DecodeNormalDeltaSample(mSamples, Floats(first), Floats(second), mVertexCount);
    else
        decoded = Z4CompressedVertex::DecodePositionDeltaSample(mSamples, Floats(first), Floats(second),
                                                                mVertexCount);
    mbExhausted = !decoded;
}

template <class D>
void CompressedVertexKeys<D>::ComputeValue(void* record, float time, float)
{
    auto& out = *static_cast<ComputedValueData<Sample>*>(record);
    out.SetContribution(1.0f);
    float start = 0.0f;
    float end = 0.0f;
    const int a = mTimes.SeekTime(time, mSampleCount, start, end);
    if (a < mDecodedIndex)
        Reset();
    // The bound keeps a real sample in the second buffer: with 5 samples and a = 4 the loop stops
    // at index 3, holding samples 3 and 4. Since a + 1 is then not below 5, the second buffer is
    // copied below without blending. Running out of bits also ends the loop.
    while (mDecodedIndex < a && mDecodedIndex + 2 < mSampleCount && !mbExhausted) {
        // GCC 12 cannot see that a counted pointer copied from a live one holds a
        // reference, and sees the copy free it (OsWarnings.h).
        GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
        std::swap(mpFirst, mpSecond);
        GCC_WRONG_WARNING_END
        DecodeDelta();
        ++mDecodedIndex;
    }
    // The record's block may be shared, so it is made unique before being written.
    Z4VertexSampleDataBase* result = MakeVertexSampleDataUnique(out.mValue.mpData);
    const Z4VertexSampleDataBase* source = a + 1 < mSampleCount ? mpFirst.Get() : mpSecond.Get();
    if (result == nullptr || source == nullptr || !result->Resize(source->mNumVerts))
        return;
    if (source->mNumVerts > 0 && result->mpData != nullptr && source->mpData != nullptr)
        std::memcpy(result->mpData, source->mpData, size_t(source->mNumVerts) * size_t(source->mVertSize));
    // The result holds the first sample at this point and is blended in place towards the second.
    if (a + 1 < mSampleCount && mpSecond.Get() != nullptr)
        result->Lerp(*mpSecond, KeyTimeTrack::IntervalFraction(time, start, end));
}

// The member bodies are in this source file, so a further sample type needs its own instantiation
// here.
template class CompressedVertexKeys<Z4PositionSampleData>;
template class CompressedVertexKeys<Z4NormalSampleData>;

META_DEFINE_BUILDER(CompressedVertexPositionKeys)
{
    BuildValueOnBaseDescription<CompressedVertexPositionKeys>(description);
}

META_DEFINE_BUILDER(CompressedVertexNormalKeys)
{
    BuildValueOnBaseDescription<CompressedVertexNormalKeys>(description);
}
