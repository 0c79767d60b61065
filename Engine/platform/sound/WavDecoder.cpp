// WAV files: a "RIFF" "WAVE" header, then chunks (id, u32 size, data padded
// to an even size). We play integer PCM of 8 or 16 bits, mono or stereo,
// from the "fmt " chunk (format tag 1, or 0xFFFE whose sub-format is PCM)
// and the first "data" chunk after it. A data chunk that claims more than the
// file holds is cut to what is there.
#include "platform/sound/SoundDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a WAV source into 16-bit frames in two stages. OpenWavDecoder walks the chunks once,
// checks the format and passes the source to a WavDecoder, which then reads and seeks without
// checking the format again. The decoder's arithmetic relies on those checks: a channel count
// within the limit and 1 or 2 bytes per sample. Its frame counter and the source's position must
// move together.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kDecodeBlockFrames = 1024;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would reach the
// sign bit of an int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

class WavDecoder : public SoundDecoder {
public:
    WavDecoder(std::unique_ptr<SoundByteSource> source, const SoundFormat& format, uint32_t dataStart,
               int32_t bytesPerSample)
        : mpSource(std::move(source)), mDataStart(dataStart), mBytesPerSample(bytesPerSample)
    {
        mFormat = format;
        mpSource->Seek(mDataStart);
    }

    uint32_t ReadFrames(int16_t* out, uint32_t frames) override
    {
        // The min keeps the subtraction from wrapping below zero; at the end left is 0 and nothing
        // is read.
        uint64_t left = mFormat.mFrames - std::min(mFrame, mFormat.mFrames);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, left));
        uint32_t frameBytes = static_cast<uint32_t>(mFormat.mChannels * mBytesPerSample);
        if (mBytesPerSample == 2) {
            // 16-bit samples go straight into out, and the division counts whole frames only.
            uint32_t got = mpSource->Read(out, n * frameBytes) / frameBytes;
            mFrame += got;
            return got;
        }
        // 8-bit samples are unsigned around 128.
        uint32_t done = 0;
        // One byte per sample here, so a full block of the widest allowed format just fits.
        uint8_t block[kDecodeBlockFrames * kSoundMaxChannels];
        while (done < n) {
            uint32_t want = std::min(n - done, kDecodeBlockFrames);
            uint32_t got = mpSource->Read(block, want * frameBytes) / frameBytes;
            // Byte 0 becomes -32768, 128 becomes 0 and 255 becomes 32512; the index continues
            // after the blocks already done.
            for (uint32_t i = 0; i < got * mFormat.mChannels; ++i)
                out[done * mFormat.mChannels + i] = static_cast<int16_t>((block[i] - 128) << 8);
            done += got;
            // A short read means the source has no more to give, so asking again could loop
            // forever.
            if (got < want)
                break;
        }
        mFrame += done;
        return done;
    }

    bool SeekFrame(uint64_t frame) override
    {
        // Frame 1000 of 16-bit stereo with data at byte 44 is byte 44 + 1000 * 2 * 2 = 4044.
        // Seeking to the frame just past the last is allowed.
        uint64_t byte = mDataStart + frame * mFormat.mChannels * mBytesPerSample;
        if (frame > mFormat.mFrames || !mpSource->Seek(static_cast<uint32_t>(byte)))
            return false;
        // Set only after the source has moved, so a refused seek leaves the counter as it was.
        mFrame = frame;
        return true;
    }

    size_t GetMemoryUse() const override { return sizeof(*this); }

private:
    std::unique_ptr<SoundByteSource> mpSource;
    uint32_t mDataStart;
    int32_t mBytesPerSample;
    uint64_t mFrame = 0;
};

} // namespace

// Owns the source from the call on: a failure destroys it and returns null with the reason in
// error.
std::unique_ptr<SoundDecoder> OpenWavDecoder(std::unique_ptr<SoundByteSource> source, std::string& error)
{
    const uint64_t size = source->GetSize();
    uint8_t header[12];
    if (!source->Seek(0) || source->Read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return nullptr;
    }

    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t frequency = 0;
    uint64_t position = 12;
    // Requiring a whole chunk header also guarantees body <= size, which the subtraction for
    // dataBytes needs.
    while (position + 8 <= size) {
        uint8_t chunk[8];
        if (!source->Seek(static_cast<uint32_t>(position)) || source->Read(chunk, 8) != 8)
            break;
        // Held in 64 bits so that a huge claimed size cannot wrap the next position.
        const uint64_t chunkSize = U32(chunk + 4);
        const uint64_t body = position + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunkSize, sizeof(fmt)));
            if (chunkSize < 16 || source->Read(fmt, want) != want) {
                error = "damaged format chunk";
                return nullptr;
            }
            tag = U16(fmt);
            channels = U16(fmt + 2);
            frequency = U32(fmt + 4);
            blockAlign = U16(fmt + 12);
            bits = U16(fmt + 14);
            // The extensible form names its real format in the first two
            // bytes of its sub-format GUID.
            if (tag == kFormatExtensible && want >= 26)
                tag = U16(fmt + 24);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "data before the format chunk";
                return nullptr;
            }
            if (tag != kFormatPcm || (bits != 8 && bits != 16)) {
                error = "unsupported encoding (format " + std::to_string(tag) + ", " + std::to_string(bits) + " bits)";
                return nullptr;
            }
            if (channels < 1 || channels > kSoundMaxChannels) {
                error = std::to_string(channels) + " channels";
                return nullptr;
            }
            if (frequency < 1 || frequency > uint32_t(kSoundMaxFrequency)) {
                error = std::to_string(frequency) + " samples per second";
                return nullptr;
            }
            const int32_t bytesPerSample = bits / 8;
            // Also proves blockAlign is not zero before it divides below.
            if (blockAlign != channels * bytesPerSample) {
                error = "block alignment " + std::to_string(blockAlign) + " does not match the format";
                return nullptr;
            }
            // With body at 44 in a file of 1044 bytes, a claim of 5000 is cut to 1000: 250 frames
            // of 16-bit stereo.
            const uint64_t dataBytes = std::min(chunkSize, size - body);
            SoundFormat format;
            format.mChannels = channels;
            format.mFrequency = static_cast<int32_t>(frequency);
            format.mFrames = dataBytes / blockAlign;
            if (format.mFrames == 0) {
                error = "no samples";
                return nullptr;
            }
            return std::make_unique<WavDecoder>(std::move(source), format, static_cast<uint32_t>(body), bytesPerSample);
        }
        // A 5-byte chunk advances 6 past its header. Even an empty chunk advances by its 8 header
        // bytes, so the walk ends.
        position = body + chunkSize + (chunkSize & 1);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return nullptr;
}
