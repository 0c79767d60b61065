/*
 * Decodes key times from a packed bit stream, where each key is stored as a step from the one
 * before and steps are grouped in runs. The track is a cursor: it holds one interval between
 * neighbouring keys, and SeekTime moves it forward by decoding or back by starting again from the
 * first key. The caller passes the number of keys on each seek.
 */
#include "anim/KeyTimeTrack.h"

#include "anim/AnimationValueLoadContext.h"
#include "core/Quantize.h"
#include "meta/MetaStream.h"

namespace {

constexpr float kDefaultStep = 1.0f / 30.0f;

struct TrackHeader {
    uint32_t mDeltaWidthBits;
    uint32_t mRunLengthBits;
    uint32_t mScaleBits;
    uint32_t mScaleIndex;
};

// From the lowest bit: 3 bits, 3 bits stored less one, 4 bits and 3 bits. The word 7701 gives 5,
// 3, 8 and 7.
TrackHeader ReadTrackHeader(const BitBuffer& bits)
{
    const uint32_t word = bits.ReadBits(0, KeyTimeTrack::kHeaderBits);
    return {word & 7, (word >> 3 & 7) + 1, word >> 6 & 15, word >> 10 & 7};
}

} // namespace

uint32_t ReadKeyStreamLength(AnimationValueLoadContext& context)
{
    MetaStream& stream = context.GetStream();
    uint8_t length = 0;
    stream.ReadBytes(&length, 1);
    // 255 marks a 16-bit length that follows, so 200 takes one byte and 300 takes three.
    if (length != 255)
        return length;
    uint16_t length16 = 0;
    stream.ReadBytes(&length16, 2);
    return length16;
}

bool ReadKeyStreamBytes(AnimationValueLoadContext& context, uint32_t length, BitBuffer& bits)
{
    MetaStream& stream = context.GetStream();
    bits.SetBuffer(nullptr, 0);
    if (length == 0)
        return true;
    void* bytes = context.Allocate(length);
    if (bytes == nullptr || int64_t(length) > stream.BytesLeft()) {
        stream.SetFailed();
        return false;
    }
    stream.ReadBytes(bytes, int(length));
    bits.SetBuffer(bytes, length);
    return true;
}

void ShareKeyStreamBytes(BitBuffer& bits, const BitBuffer& other)
{
    // GetSize counts bits, while SetBuffer takes bytes.
    bits.SetBuffer(other.GetData(), other.GetSize() / 8);
}

void KeyTimeTrack::ShareFrom(const KeyTimeTrack& other)
{
    ShareKeyStreamBytes(mBits, other.mBits);
    StandOnFirstKey(1);
}

void KeyTimeTrack::StandOnFirstKey(int count)
{
    Reset();
    DecodeRun(count);
    // An empty interval at the first key. If its step is relative with delta 0, that key lies at
    // -1/30 + 1/30 = 0.
    mIntervalStart = mIntervalEnd;
}

bool KeyTimeTrack::Serialize(AnimationValueLoadContext& context)
{
    MetaStream& stream = context.GetStream();
    if (stream.GetMode() != eMetaStream_Read) {
        const uint8_t none = 0;
        stream.WriteBytes(&none, 1);
        return true;
    }
    const bool read = ReadKeyStreamBytes(context, ReadKeyStreamLength(context), mBits);
    StandOnFirstKey(1);
    return read;
}

void KeyTimeTrack::Reset()
{
    mDelta = kDefaultStep;
    mKeyIndex = -1;
    mBits.SetPosition(kHeaderBits);
    mIntervalStart = -kDefaultStep;
    mIntervalEnd = -kDefaultStep;
    // The next DecodeRun counts this down to 0 and so reads a run header first.
    mRunKeysLeft = 1;
}

void KeyTimeTrack::DecodeRun(int count)
{
    ++mKeyIndex;
    if (mKeyIndex >= count)
        return;
    // A run length of 3 serves this key and the next two; the fourth call reads a new header.
    if (--mRunKeysLeft == 0) {
        const TrackHeader header = ReadTrackHeader(mBits);
        mRunRelative = mBits.ReadBits(1) != 0;
        mRunWidth = uint8_t(mBits.ReadBits(header.mDeltaWidthBits));
        mRunKeysLeft = uint8_t(mBits.ReadBits(header.mRunLengthBits));
        if (mRunWidth != 0) {
            if (header.mScaleIndex == 7)
                mRunScale = mBits.ReadFloat();
            else
                mRunScale = DequantizeUnsigned(mBits.ReadBits(header.mScaleBits), int(header.mScaleBits),
                                               kScaleTable[header.mScaleIndex]);
        }
    }
    const float delta = DequantizeDelta(mBits.ReadBits(mRunWidth), mRunWidth, mRunScale, mRunRelative);
    // After a step of 0.1, a relative 0.02 gives 0.12 and an absolute one 0.02.
    mDelta = mRunRelative ? mDelta + delta : delta;
    mIntervalEnd += mDelta;
}

int KeyTimeTrack::SeekTime(float time, int count, float& start, float& end)
{
    if (mIntervalStart > time) {
        if (mKeyIndex > 0)
            StandOnFirstKey(count);
        if (time <= mIntervalStart) {
            start = mIntervalStart;
            end = mIntervalEnd;
            return 0;
        }
    }
    // Past the last key DecodeRun adds no step, leaving start and end both at that key's time.
    while (mKeyIndex < count && (time < mIntervalStart || time > mIntervalEnd)) {
        mIntervalStart = mIntervalEnd;
        DecodeRun(count);
    }
    start = mIntervalStart;
    end = mIntervalEnd;
    // The index of the key at the interval's start; with 4 keys and a time past the end, mKeyIndex
    // is 4 and the answer 3.
    return mKeyIndex > 1 ? mKeyIndex - 1 : 0;
}

float KeyTimeTrack::IntervalFraction(float time, float start, float end)
{
    float f = time - start;
    if (!(f > 0.0f))
        f = 0.0f;
    // Equal ends would divide by zero, so the plain distance is used, capped at 1.
    if (start != end)
        f /= end - start;
    else if (f > 1.0f)
        f = 1.0f;
    return f;
}
