// The readers behind the sound layer: bytes from a source, 16-bit PCM out.
// They read outside data, so every size they take from a file is checked
// against what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where a sound's bytes come from, position 0 being the sound's first byte.
class SoundByteSource {
public:
    virtual ~SoundByteSource() = default;
    // Bytes read; fewer than asked at the end or on an error.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual bool Seek(uint32_t position) = 0;
    virtual uint32_t Tell() const = 0;
    virtual uint32_t GetSize() const = 0;
};

// Bytes the caller keeps alive.
class SoundMemorySource : public SoundByteSource {
public:
    SoundMemorySource(const uint8_t* data, size_t size);
    uint32_t Read(void* buffer, uint32_t count) override;
    bool Seek(uint32_t position) override;
    uint32_t Tell() const override { return mPosition; }
    uint32_t GetSize() const override { return mSize; }

private:
    const uint8_t* mpData;
    uint32_t mSize;
    uint32_t mPosition = 0;
};

struct SoundFormat {
    int32_t mChannels = 0;  // 1 or 2
    int32_t mFrequency = 0; // frames per second
    uint64_t mFrames = 0;
};

// Interleaved 16-bit frames from one reading position.
class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;
    const SoundFormat& GetFormat() const { return mFormat; }
    // Frames written (channels samples each); fewer than asked only at the
    // end or when the data turns out damaged.
    virtual uint32_t ReadFrames(int16_t* out, uint32_t frames) = 0;
    virtual bool SeekFrame(uint64_t frame) = 0;
    // Memory the decoder holds besides its source.
    virtual size_t GetMemoryUse() const = 0;

protected:
    SoundFormat mFormat;
};

// Each returns null with a reason in error when the bytes are not a sound it
// can play.
std::unique_ptr<SoundDecoder> OpenWavDecoder(std::unique_ptr<SoundByteSource> source, std::string& error);
std::unique_ptr<SoundDecoder> OpenOggVorbisDecoder(std::unique_ptr<SoundByteSource> source, std::string& error);
std::unique_ptr<SoundDecoder> OpenRawPcm16Decoder(std::unique_ptr<SoundByteSource> source, int32_t channels,
                                                  int32_t frequency, std::string& error);
// Frames already decoded (a sample), shared by the channels that play it.
std::unique_ptr<SoundDecoder> OpenMemoryPcmDecoder(std::shared_ptr<const std::vector<int16_t>> frames,
                                                   const SoundFormat& format);

// The largest channel count and frequency the layer plays.
constexpr int32_t kSoundMaxChannels = 2;
constexpr int32_t kSoundMaxFrequency = 384000;
