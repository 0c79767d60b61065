// The sound steps of a stream's start against those of its steady play: the
// demo's ambience (Ogg Vorbis at 22,050 Hz, converted to the output's rate)
// started as the engine starts a sound (paused, loop count, group, unpaused)
// in a step after the device's update, then an update every 1/60 s for 1.5 s,
// on OpenAL Soft's null output (mixing in real time, as a sound card would
// take the frames). Each step is timed on the thread's processor clock, so
// the machine's load does not lengthen it. The subject is the longest step
// of the start's first quarter second (the start and the updates that fill
// the queue after it), the anchor the longest step after that (an update that
// tops up a block the voice played through, about every 0.37 s).
// ratio_vs_steady_update is the anchor's time over the subject's: 0.25 means
// a start's longest step costs four steady top-ups.
#include "platform/sound/SoundDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kClip = ENGINE_DEMO_PACK "/demo_ambience.aud";

SoundResult Open(const char* name, uint32_t* size, void** handle, void*)
{
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return eSoundErrFileNotFound;
    std::fseek(file, 0, SEEK_END);
    *size = static_cast<uint32_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    return eSoundOk;
}
SoundResult Close(void* handle, void*)
{
    std::fclose(static_cast<FILE*>(handle));
    return eSoundOk;
}
SoundResult Read(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    *read = static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    return *read == size ? eSoundOk : eSoundErrFileEof;
}
SoundResult Seek(void* handle, uint32_t position, void*)
{
    return std::fseek(static_cast<FILE*>(handle), long(position), SEEK_SET) == 0 ? eSoundOk : eSoundErrFileEof;
}

// Where the Ogg data starts: after the file's own header.
uint32_t OggOffset(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("OggS");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(at);
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_SoundStreamStart(benchmark::State& state)
{
    // Never a sound card.
    setenv("ALSOFT_DRIVERS", "null", 0);
    SoundDevice device;
    if (device.Initialize(32) != eSoundOk || device.IsSilent()) {
        state.SkipWithError("no audio output");
        return;
    }
    SoundFileCallbacks files;
    files.mpOpen = &Open;
    files.mpClose = &Close;
    files.mpRead = &Read;
    files.mpSeek = &Seek;
    device.SetFileSystem(files);
    SoundCreateInfo info;
    info.mFileOffset = OggOffset(kClip);
    SoundClip* clip = nullptr;
    if (device.CreateStream(kClip, info, &clip) != eSoundOk) {
        state.SkipWithError("the demo's ambience could not be opened");
        return;
    }
    clip->SetLoopMode(true);

    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::microseconds(16667);
    double startSeconds = 0, steadySeconds = 0;
    for (auto _ : state) {
        double start = 0, steady = 0;
        const Clock::time_point begin = Clock::now();
        SoundChannel channel;
        for (int step = 0; Clock::now() - begin < std::chrono::milliseconds(1500); ++step) {
            const double before = ThreadSeconds();
            device.Update();
            if (step == 0) {
                device.PlayClip(clip, true, &channel);
                channel.SetLoopCount(-1);
                channel.SetGroup(nullptr);
                channel.SetPaused(false);
            }
            const double took = ThreadSeconds() - before;
            double& longest = Clock::now() - begin < std::chrono::milliseconds(250) ? start : steady;
            longest = std::max(longest, took);
            std::this_thread::sleep_until(begin + frame * (step + 1));
        }
        channel.Stop();
        state.SetIterationTime(start);
        startSeconds += start;
        steadySeconds += steady;
    }
    if (startSeconds > 0) {
        const double n = double(state.iterations());
        state.counters["ratio_vs_steady_update"] = steadySeconds / startSeconds;
        state.counters["start_step_ms"] = startSeconds * 1000.0 / n;
        state.counters["steady_step_ms"] = steadySeconds * 1000.0 / n;
    }
}
BENCHMARK(BM_SoundStreamStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
