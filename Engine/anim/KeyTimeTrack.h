// The key times of a compressed key stream: delta-coded steps in runs, read
// forward one key at a time. A track finds the key interval of a time by
// decoding on from where it stands, and starts again from key 0 when the
// time lies before its interval. It does not know its key count: every call
// is given the count of the value stream that owns it.
#pragma once

#include "core/BitBuffer.h"

#include <cstdint>

class AnimationValueLoadContext;

class KeyTimeTrack {
public:
    // The stored track: a length byte (255: a u16 length follows), then that
    // many bytes of bits, which go into the context's key block. Stands on
    // key 0 afterwards. False (an empty track, the stream failed) when the
    // block has no room for them. A write stream gets a length of 0.
    bool Serialize(AnimationValueLoadContext& context);

    // Reads other's bytes (which stay other's) and stands on key 0: what a
    // copy of a compressed value takes of its source's track.
    void ShareFrom(const KeyTimeTrack& other);
    // Before key 0: the first run header comes next.
    void Reset();
    // The next key's time becomes the interval end; nothing past count.
    void DecodeRun(int count);
    // The interval [start, end] holding the time and the index of the key at
    // its start (at least 0). Before key 0, start = end = key 0's time; past
    // the last key, start = end = the last key's time.
    int SeekTime(float time, int count, float& start, float& end);

    // Where a time lies in [start, end], as the compressed values blend.
    static float IntervalFraction(float time, float start, float end);

    // Decodes key 0 afresh: the interval [t(0), t(0)].
    void StandOnFirstKey(int count);

    // The run-scale table of the stored header's index (7: raw floats).
    static constexpr float kScaleTable[7] = {1.0f / 10.0f, 1.0f / 6.0f, 1.0f / 3.0f, 1.0f / 2.0f,
                                            2.0f / 3.0f,  1.0f,        2.0f};
    static constexpr uint32_t kHeaderBits = 13;

    BitBuffer mBits;
    float mIntervalStart = 0.0f;
    float mIntervalEnd = 0.0f;
    float mDelta = 0.0f;
    int32_t mKeyIndex = -1;
    float mRunScale = 0.0f;
    uint8_t mRunWidth = 0;
    // Wraps: a stored run length of 0 lasts 256 keys.
    uint8_t mRunKeysLeft = 0;
    bool mRunRelative = false;
};

// A length byte, and a u16 after it when the byte is 255; then the bytes,
// taken from the context's key block into bits. Shared by the compressed
// streams, whose value bytes are stored the same way. False when the block
// has no room (the stream is marked failed, bits left empty).
bool ReadKeyStreamBytes(AnimationValueLoadContext& context, uint32_t length, BitBuffer& bits);
// bits reading other's bytes from the start, without owning them.
void ShareKeyStreamBytes(BitBuffer& bits, const BitBuffer& other);
uint32_t ReadKeyStreamLength(AnimationValueLoadContext& context);
