// Test support for the sound layer: files served from memory through the
// layer's file callbacks, OpenAL Soft's wave-file output for the cases that
// listen (never a sound card), and a reader of the wave file it writes.
#pragma once

#include "platform/sound/SoundDevice.h"
#include "support/AudioOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace SoundTest {

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef ENGINE_SOUND_FIXTURES
inline std::vector<uint8_t> Fixture(const char* name)
{
    return ReadFile(std::filesystem::path(ENGINE_SOUND_FIXTURES) / name);
}
#endif

// Named files in memory, read through the callbacks; counts what is open.
class MemoryFiles {
public:
    MemoryFiles()
    {
        mCallbacks.mpOpen = &Open;
        mCallbacks.mpClose = &Close;
        mCallbacks.mpRead = &Read;
        mCallbacks.mpSeek = &Seek;
        mCallbacks.mpUserData = this;
    }
    void Add(const std::string& name, std::vector<uint8_t> bytes) { mFiles[name] = std::move(bytes); }
    const SoundFileCallbacks& Callbacks() const { return mCallbacks; }
    int OpenCount() const { return mOpen; }

private:
    struct Handle {
        const std::vector<uint8_t>* mpBytes;
        uint32_t mPosition = 0;
    };
    static SoundResult Open(const char* name, uint32_t* size, void** handle, void* user)
    {
        auto* self = static_cast<MemoryFiles*>(user);
        auto it = self->mFiles.find(name);
        if (it == self->mFiles.end())
            return eSoundErrFileNotFound;
        *size = static_cast<uint32_t>(it->second.size());
        *handle = new Handle{&it->second};
        ++self->mOpen;
        return eSoundOk;
    }
    static SoundResult Close(void* handle, void* user)
    {
        if (handle) {
            delete static_cast<Handle*>(handle);
            --static_cast<MemoryFiles*>(user)->mOpen;
        }
        return eSoundOk;
    }
    static SoundResult Read(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
    {
        auto* h = static_cast<Handle*>(handle);
        uint32_t left = static_cast<uint32_t>(h->mpBytes->size()) - std::min<uint32_t>(h->mPosition, h->mpBytes->size());
        *read = std::min(size, left);
        std::memcpy(buffer, h->mpBytes->data() + h->mPosition, *read);
        h->mPosition += *read;
        return *read == size ? eSoundOk : eSoundErrFileEof;
    }
    static SoundResult Seek(void* handle, uint32_t position, void*)
    {
        static_cast<Handle*>(handle)->mPosition = position;
        return eSoundOk;
    }

    std::map<std::string, std::vector<uint8_t>> mFiles;
    SoundFileCallbacks mCallbacks;
    int mOpen = 0;
};

// A WAV of 16-bit samples made in the test: the 44-byte canonical header.
inline std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int channels, int frequency)
{
    auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [](std::vector<uint8_t>& b, uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(b, 16);
    u16(b, 1);                                 // PCM
    u16(b, uint16_t(channels));                // channels
    u32(b, uint32_t(frequency));               // samples per second
    u32(b, uint32_t(frequency * channels * 2)); // bytes per second
    u16(b, uint16_t(channels * 2));            // block alignment
    u16(b, 16);                                // bits per sample
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(b, dataBytes);
    for (int16_t s : samples)
        u16(b, uint16_t(s));
    return b;
}

// A square wave of the given amplitude: every sample far from 0, so any
// stretch of it is loud.
inline std::vector<int16_t> Square(int frames, int channels, int16_t amplitude, int period = 40)
{
    std::vector<int16_t> out;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out.push_back((f / (period / 2)) % 2 ? amplitude : int16_t(-amplitude));
    return out;
}

// The wave output the test process writes: its file and the configuration
// that names it, made once.
class WaveOutput {
public:
    static WaveOutput& Get()
    {
        static WaveOutput output;
        return output;
    }
    const std::filesystem::path& File() const { return mFile; }
    const std::filesystem::path& Configuration() const { return mConf; }

    static constexpr int kFrequency = 44100;
    static constexpr int kVoices = 4;

private:
    WaveOutput()
    {
        auto base = std::filesystem::temp_directory_path() / ("engine_sound_" + std::to_string(getpid()));
        mFile = base.string() + ".wav";
        mConf = base.string() + ".conf";
        std::ofstream conf(mConf);
        // Few voices, so that running out of them can be tested.
        conf << "[general]\nfrequency=" << kFrequency << "\nchannels=stereo\nsample-type=int16\nsources="
             << kVoices << "\n"
             << "[wave]\nfile=" << mFile.string() << "\n";
    }
    ~WaveOutput()
    {
        std::error_code ignored;
        std::filesystem::remove(mFile, ignored);
        std::filesystem::remove(mConf, ignored);
    }

    std::filesystem::path mFile;
    std::filesystem::path mConf;
};

// The output of a case that listens: the wave file.
inline TestSupport::ScopedAudioOutput WaveFileOutput()
{
    return TestSupport::ScopedAudioOutput(TestSupport::AudioOutput::eWave, WaveOutput::Get().Configuration().string());
}

// A device's updates, watched by the output's own clock: the first output
// frame by which an update came later than a voice's queue surely lasts (a
// gap the machine made, not the device). A start queues half a second; an
// update tops a voice's queue up to three blocks of 8,192 frames or more,
// of which the first may be all but played (0.37 s at the output's rate).
// Checks of gaps judge what played before that frame.
class UpdateWatch {
public:
    explicit UpdateWatch(SoundDevice& device) : mDevice(device) {}

    // A channel starts now: watched from here.
    void Starting()
    {
        mDeadline = mDevice.GetMixedFrames() + int64_t(kHeldAfterAStart * WaveOutput::kFrequency);
        mLate = -1;
    }
    void Update()
    {
        const int64_t before = mDevice.GetMixedFrames();
        mDevice.Update();
        const int64_t after = mDevice.GetMixedFrames();
        if (mDeadline >= 0 && after > mDeadline && mLate < 0)
            mLate = mDeadline;
        mDeadline = std::max(mDeadline, before + int64_t(kHeldAfterAnUpdate * WaveOutput::kFrequency));
    }
    // The output frame by which the updates came too late since the start;
    // -1 when none did.
    int64_t Late() const { return mLate; }

private:
    static constexpr double kHeldAfterAStart = 0.5;
    static constexpr double kHeldAfterAnUpdate = 0.35;
    SoundDevice& mDevice;
    int64_t mDeadline = -1;
    int64_t mLate = -1;
};

// The samples of a written wave file (16-bit; the extensible header too).
struct WrittenWave {
    int mChannels = 0;
    int mFrequency = 0;
    std::vector<int16_t> mSamples;

    size_t Frames() const { return mChannels ? mSamples.size() / mChannels : 0; }
    // Largest magnitude over both channels of frame f.
    int Peak(size_t f) const
    {
        int peak = 0;
        for (int c = 0; c < mChannels; ++c)
            peak = std::max(peak, std::abs(int(mSamples[f * mChannels + c])));
        return peak;
    }
    // Frames of the first and last sample above threshold; false when none.
    bool LoudSpan(int threshold, size_t& first, size_t& last) const
    {
        bool any = false;
        for (size_t f = 0; f < Frames(); ++f)
            if (Peak(f) > threshold) {
                if (!any)
                    first = f;
                last = f;
                any = true;
            }
        return any;
    }
    // Loud stretches: [first, last] frames above threshold, split at
    // silences of more than gap frames.
    std::vector<std::pair<size_t, size_t>> LoudParts(int threshold, size_t gap) const
    {
        std::vector<std::pair<size_t, size_t>> parts;
        for (size_t f = 0; f < Frames(); ++f) {
            if (Peak(f) <= threshold)
                continue;
            if (parts.empty() || f - parts.back().second > gap)
                parts.push_back({f, f});
            parts.back().second = f;
        }
        return parts;
    }
    // Root mean square over [from, to) frames.
    double Rms(size_t from, size_t to) const
    {
        double sum = 0;
        size_t n = 0;
        for (size_t f = from; f < to && f < Frames(); ++f)
            for (int c = 0; c < mChannels; ++c, ++n)
                sum += double(mSamples[f * mChannels + c]) * mSamples[f * mChannels + c];
        return n ? std::sqrt(sum / n) : 0.0;
    }
};

// A sound as an output at another rate plays it: linear interpolation at the
// exact ratio of the rates, output frame n at input frame n * from / to.
inline std::vector<double> ExactResampling(const std::vector<int16_t>& pcm, int from, int to)
{
    std::vector<double> out;
    for (uint64_t n = 0;; ++n) {
        const uint64_t at = n * uint64_t(from);
        const size_t i = size_t(at / uint64_t(to));
        if (i + 1 >= pcm.size())
            return out;
        const double frac = double(at % uint64_t(to)) / to;
        out.push_back(pcm[i] + (pcm[i + 1] - pcm[i]) * frac);
    }
}

// The correlation of the output's first channel, from frame start, with a
// reference, over count frames from frame from of the reference.
inline double Correlation(const WrittenWave& wave, size_t start, const std::vector<double>& reference, size_t from,
                          size_t count)
{
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t k = from; k < from + count && k < reference.size() && start + k < wave.Frames(); ++k) {
        const double x = wave.mSamples[(start + k) * wave.mChannels], y = reference[k];
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

// A sound played as its reference: the frame where it begins, found from
// the output frames the sound layer logged for its start (first to last; the
// output's limiter looks ahead up to 10 ms) as the offset at which its first
// half second matches best, and the 50 ms windows that do not match the
// reference at that one offset (second, correlation). Windows too quiet to
// tell (below 500 root mean square) are not counted, nor those that end past
// the output frame judgedUntil.
struct PlayedSound {
    size_t mStart = 0;
    std::vector<std::pair<double, double>> mPoorWindows;
    size_t mWindows = 0;
};

inline PlayedSound ComparePlayed(const WrittenWave& wave, const std::vector<double>& reference, size_t first,
                                 size_t last, double threshold, size_t judgedUntil = SIZE_MAX)
{
    PlayedSound played;
    const size_t window = size_t(wave.mFrequency) / 20;
    played.mStart = first;
    double best = -2.0;
    for (size_t at = first; at <= last + size_t(wave.mFrequency) / 100; ++at) {
        const double c = Correlation(wave, at, reference, 0, window * 10);
        if (c > best) {
            best = c;
            played.mStart = at;
        }
    }
    for (size_t from = 0; from + window <= reference.size() && played.mStart + from + window <= judgedUntil;
         from += window) {
        double energy = 0;
        for (size_t k = from; k < from + window; ++k)
            energy += reference[k] * reference[k];
        if (energy < 500.0 * 500.0 * double(window))
            continue;
        ++played.mWindows;
        const double c = Correlation(wave, played.mStart, reference, from, window);
        if (c < threshold)
            played.mPoorWindows.emplace_back(double(from) / wave.mFrequency, c);
    }
    return played;
}

inline bool ReadWrittenWave(const std::filesystem::path& path, WrittenWave& out)
{
    std::vector<uint8_t> b = ReadFile(path);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return false;
    auto u16 = [&](size_t p) { return uint16_t(b[p] | (b[p + 1] << 8)); };
    auto u32 = [&](size_t p) { return uint32_t(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (uint32_t(b[p + 3]) << 24)); };
    size_t p = 12;
    int bits = 0;
    while (p + 8 <= b.size()) {
        uint32_t size = u32(p + 4);
        if (std::memcmp(&b[p], "fmt ", 4) == 0) {
            out.mChannels = u16(p + 10);
            out.mFrequency = static_cast<int>(u32(p + 12));
            bits = u16(p + 22);
        } else if (std::memcmp(&b[p], "data", 4) == 0) {
            if (bits != 16)
                return false;
            // The writer fills in the size when it closes; take what is there.
            size_t n = std::min<size_t>(size, b.size() - p - 8) / 2;
            out.mSamples.resize(n);
            std::memcpy(out.mSamples.data(), &b[p + 8], n * 2);
            return true;
        }
        p += 8 + size + (size & 1);
    }
    return false;
}

} // namespace SoundTest
