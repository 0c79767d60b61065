// Test support: movies made by the ffmpeg tool in a scratch folder, and
// their frames decoded by the same tool to raw planes, independently of the
// engine's movie layer. Without the tool the tests that need it skip.
#pragma once

#include "platform/os/OsTime.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestMovies {

// A clock of milliseconds that only the test moves, in place of the OS's
// while it lives.
class Clock {
public:
    explicit Clock(uint64_t start)
    {
        Now() = start;
        mSource.ticks = [] { return Now().load(); };
        mSource.tickFrequency = [] { return uint64_t(1000); };
        OS::SetTimeSource(&mSource);
    }
    ~Clock() { OS::SetTimeSource(nullptr); }
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    void Advance(uint64_t ms) { Now() += ms; }

private:
    static std::atomic<uint64_t>& Now()
    {
        static std::atomic<uint64_t> sNow{0};
        return sNow;
    }
    OS::TimeSource mSource;
};

inline bool HaveFfmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test picture of frames frames at rate frames per second, width x height,
// encoded with the given output options into path. False when ffmpeg fails.
inline bool Make(const std::filesystem::path& path, int width, int height, int rate, int frames,
                 const std::string& outputOptions)
{
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(width) +
                                "x" + std::to_string(height) + ":rate=" + std::to_string(rate) + " -frames:v " +
                                std::to_string(frames) + " " + outputOptions + " '" + path.string() + "'";
    return std::system(command.c_str()) == 0;
}

// As Make, with a sine tone of seconds as the movie's sound (a second
// input, so frequency and rate go with it: "frequency=440:sample_rate=22050").
// The movie is cut by its length, not by its frame count, which would cut
// the sound at the last frame's start.
inline bool MakeWithTone(const std::filesystem::path& path, int width, int height, int rate, int frames,
                         const std::string& tone, double seconds, const std::string& outputOptions)
{
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(width) +
                                "x" + std::to_string(height) + ":rate=" + std::to_string(rate) +
                                " -f lavfi -i sine=" + tone + ":duration=" + std::to_string(seconds) +
                                " -t " + std::to_string(double(frames) / rate) + " " + outputOptions + " '" +
                                path.string() + "'";
    return std::system(command.c_str()) == 0;
}

// The planes of every frame, as ffmpeg decodes the movie to raw pixelFormat
// ("yuv420p": Y, Cb, Cr; "yuva420p": then A), one vector per frame.
inline std::vector<std::vector<uint8_t>> DecodeRaw(const std::filesystem::path& movie, const char* pixelFormat,
                                                   size_t frameSize)
{
    const std::filesystem::path raw = movie.string() + ".raw";
    const std::string command = "ffmpeg -v error -nostdin -y -i '" + movie.string() +
                                "' -f rawvideo -pix_fmt " + pixelFormat + " '" + raw.string() + "'";
    std::vector<std::vector<uint8_t>> frames;
    if (std::system(command.c_str()) != 0)
        return frames;
    const std::vector<uint8_t> bytes = ReadFile(raw);
    for (size_t at = 0; frameSize != 0 && at + frameSize <= bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameSize);
    return frames;
}

} // namespace TestMovies
