// What an animated value's load receives: the stream being read and the
// animation's key data block, from which compressed values take the room for
// their keys instead of the heap. Pieces are handed out in order, each
// rounded up to a multiple of 4 bytes.
#pragma once

#include <cstdint>

class MetaStream;

class AnimationValueLoadContext {
public:
    explicit AnimationValueLoadContext(MetaStream& stream, void* keyStorage = nullptr, uint32_t keyStorageSize = 0)
        : mpStream(&stream), mpKeyStorage(static_cast<uint8_t*>(keyStorage)), mKeyStorageSize(keyStorageSize)
    {
    }

    MetaStream& GetStream() const { return *mpStream; }

    // The next n bytes of the block; n = 0 gives the current position and
    // takes nothing. Null, and nothing taken, when the block has no room
    // left for them: a value never writes past the block.
    void* Allocate(uint32_t n)
    {
        const uint64_t rounded = (uint64_t(n) + 3) & ~uint64_t(3);
        if (mpKeyStorage == nullptr || uint64_t(mUsed) + n > mKeyStorageSize)
            return nullptr;
        void* piece = mpKeyStorage + mUsed;
        mUsed = uint32_t(uint64_t(mUsed) + rounded > mKeyStorageSize ? mKeyStorageSize : mUsed + rounded);
        return piece;
    }

    uint32_t GetUsed() const { return mUsed; }

private:
    MetaStream* mpStream;
    uint8_t* mpKeyStorage;
    uint32_t mKeyStorageSize;
    uint32_t mUsed = 0;
};
