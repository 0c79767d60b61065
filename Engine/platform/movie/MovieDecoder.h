// Our movie layer: a movie read from a byte source and decoded frame by
// frame, paced by the clock, into planes the caller owns (the frame
// textures): luma, the two chroma planes at half size, and alpha for movies
// that carry it. Frames count from 1; stepping past the last frame goes back
// to the first. The movie's sound (its first audio stream) plays through the
// sound device it was opened with: it starts with the movie, pauses with it,
// starts over with it and follows its volume.
#pragma once

#include "platform/sound/SoundDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Where a movie's bytes come from.
class MovieSource {
public:
    virtual ~MovieSource() = default;
    // Bytes read; 0 at the end, negative on an error.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // origin: 0 start, 1 current, 2 end. The new position, or -1.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // -1 when unknown.
    virtual int64_t GetSize() = 0;
};

// A source over bytes the caller keeps alive.
class MovieMemorySource : public MovieSource {
public:
    MovieMemorySource(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(mSize); }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mPosition = 0;
};

class MovieDecoder {
public:
    enum Plane : int32_t { ePlaneY, ePlaneCR, ePlaneCB, ePlaneA, ePlaneCount };

    // Where DoFrame writes one plane.
    struct PlaneBuffer {
        uint8_t* mpData = nullptr;
        int32_t mPitch = 0;
    };

    // The plane sizes: Y and A at the picture size, cR and cB at half of it
    // (rounded up). The A plane exists only when the movie has alpha.
    struct FrameBuffersInfo {
        int32_t mWidth = 0;
        int32_t mHeight = 0;
        int32_t mChromaWidth = 0;
        int32_t mChromaHeight = 0;
        bool mbHasAlpha = false;
    };

    // The movie's sound as the layer hands it to the sound device:
    // interleaved 16-bit frames.
    struct AudioFormat {
        int32_t mChannels = 0; // 1 or 2
        int32_t mFrequency = 0;
        uint64_t mFrames = 0; // the length the movie gives
    };

    // Null when the bytes hold no video stream this layer can decode. The
    // decoder owns the source from then on. With an initialised sound device
    // the movie's sound plays through it; a movie without sound, or a sound
    // this layer cannot decode, plays silent.
    static std::unique_ptr<MovieDecoder> Open(std::unique_ptr<MovieSource> source, SoundDevice* sound = nullptr);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    int32_t GetFrameCount() const;
    int32_t GetCurrentFrame() const;
    // Frames per second as a ratio.
    void GetFrameRate(int32_t& numerator, int32_t& denominator) const;
    // Set when a frame could not be read or decoded.
    bool HasReadError() const;
    const FrameBuffersInfo& GetFrameBuffersInfo() const;

    // True while the current frame is not yet due (always while paused).
    bool Wait();
    // Decodes the current frame into the planes (indexed by Plane; the A
    // plane only when the movie has alpha). False on a read error.
    bool DoFrame(const PlaneBuffer (&planes)[ePlaneCount]);
    // True when the next frame is already due too: the current one is late.
    bool ShouldSkip();
    void NextFrame();
    void Pause(bool paused);
    bool IsPaused() const;
    // 0 .. 65536 (32768 is full volume, 65536 twice that).
    void SetVolume(int32_t volume);
    int32_t GetVolume() const;

    // The sound, read by a reader of its own over the movie's bytes (also
    // without a sound device); an empty format when the movie has none this
    // layer can decode. Reading here moves the playing channel's frames.
    bool HasAudio() const;
    const AudioFormat& GetAudioFormat() const;
    // Frames written; fewer than asked only at the end of the sound or on
    // damaged data.
    uint32_t ReadAudioFrames(int16_t* out, uint32_t frames);
    bool SeekAudioFrame(uint64_t frame);
    // The channel the sound plays on (a null channel without one).
    SoundChannel GetSoundChannel() const;

private:
    struct Impl;
    explicit MovieDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mpImpl;
};
