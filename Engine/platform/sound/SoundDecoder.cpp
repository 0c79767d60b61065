// Byte sources and the two decoders without a format of their own: raw
// 16-bit PCM and frames held in memory.
#include "platform/sound/SoundDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// Positions are 32-bit, so a longer buffer is readable only in its first 0xFFFFFFFF bytes.
SoundMemorySource::SoundMemorySource(const uint8_t* data, size_t size)
    : mpData(data), mSize(static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max())))
{
}

uint32_t SoundMemorySource::Read(void* buffer, uint32_t count)
{
    // mPosition stays at or below mSize, since Seek refuses more and a read stops there, so this
    // cannot wrap. With 100 bytes, position 90 and 20 asked, 10 are read.
    uint32_t n = std::min(count, mSize - mPosition);
    // An empty source may come with a null pointer, which memcpy must not get even for zero bytes.
    if (n)
        std::memcpy(buffer, mpData + mPosition, n);
    mPosition += n;
    return n;
}

bool SoundMemorySource::Seek(uint32_t position)
{
    // The position just past the last byte is allowed; a read there gives 0 bytes.
    if (position > mSize)
        return false;
    mPosition = position;
    return true;
}

namespace {

// Raw PCM is read straight into int16_t without swapping bytes, so another byte order would garble
// it.
static_assert(std::endian::native == std::endian::little, "sound data is little-endian 16-bit PCM");

class RawPcm16Decoder : public SoundDecoder {
public:
    RawPcm16Decoder(std::unique_ptr<SoundByteSource> source, int32_t channels, int32_t frequency)
        : mpSource(std::move(source))
    {
        mFormat.mChannels = channels;
        mFormat.mFrequency = frequency;
        // Only whole frames count: 1003 bytes of stereo at 4 bytes a frame give 250 frames, and
        // the last 3 bytes are not played.
        mFormat.mFrames = mpSource->GetSize() / FrameBytes();
        mpSource->Seek(0);
    }

    uint32_t ReadFrames(int16_t* out, uint32_t frames) override
    {
        uint64_t left = mFormat.mFrames - std::min(mFrame, mFormat.mFrames);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, left));
        uint32_t got = mpSource->Read(out, n * FrameBytes()) / FrameBytes();
        mFrame += got;
        return got;
    }

    bool SeekFrame(uint64_t frame) override
    {
        // Checked in 64 bits first: a frame within the clip lies within the source's size, so the
        // cast loses nothing. mFrame changes only once the source has moved.
        if (frame > mFormat.mFrames || !mpSource->Seek(static_cast<uint32_t>(frame * FrameBytes())))
            return false;
        mFrame = frame;
        return true;
    }

    size_t GetMemoryUse() const override { return sizeof(*this); }

private:
    uint32_t FrameBytes() const { return static_cast<uint32_t>(mFormat.mChannels) * 2; }

    std::unique_ptr<SoundByteSource> mpSource;
    uint64_t mFrame = 0;
};

class MemoryPcmDecoder : public SoundDecoder {
public:
    MemoryPcmDecoder(std::shared_ptr<const std::vector<int16_t>> frames, const SoundFormat& format)
        : mpFrames(std::move(frames))
    {
        mFormat = format;
        // The length comes from the samples really held, not from the given format, so reads stay
        // inside the vector. The channel count must not be 0.
        mFormat.mFrames = mpFrames->size() / static_cast<size_t>(format.mChannels);
    }

    uint32_t ReadFrames(int16_t* out, uint32_t frames) override
    {
        uint64_t left = mFormat.mFrames - std::min(mFrame, mFormat.mFrames);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, left));
        std::memcpy(out, mpFrames->data() + mFrame * mFormat.mChannels, size_t(n) * mFormat.mChannels * 2);
        mFrame += n;
        return n;
    }

    bool SeekFrame(uint64_t frame) override
    {
        if (frame > mFormat.mFrames)
            return false;
        mFrame = frame;
        return true;
    }

    // The frames belong to the clip.
    size_t GetMemoryUse() const override { return sizeof(*this); }

private:
    std::shared_ptr<const std::vector<int16_t>> mpFrames;
    uint64_t mFrame = 0;
};

} // namespace

std::unique_ptr<SoundDecoder> OpenRawPcm16Decoder(std::unique_ptr<SoundByteSource> source, int32_t channels,
                                                  int32_t frequency, std::string& error)
{
    // Refused before the decoder is built, as its constructor divides by the frame size, which 0
    // channels would make 0.
    if (channels < 1 || channels > kSoundMaxChannels) {
        error = "raw PCM with " + std::to_string(channels) + " channels";
        return nullptr;
    }
    if (frequency < 1 || frequency > kSoundMaxFrequency) {
        error = "raw PCM at " + std::to_string(frequency) + " samples per second";
        return nullptr;
    }
    return std::make_unique<RawPcm16Decoder>(std::move(source), channels, frequency);
}

std::unique_ptr<SoundDecoder> OpenMemoryPcmDecoder(std::shared_ptr<const std::vector<int16_t>> frames,
                                                   const SoundFormat& format)
{
    return std::make_unique<MemoryPcmDecoder>(std::move(frames), format);
}
