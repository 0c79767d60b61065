// Movie files: opened through the movie layer, then every frame (up to a
// bound) decoded into planes sized from the movie, stepping past the end
// once, with blocks of the sound read between the frames; then the sound
// moved back into its middle and read once more.
#include "FuzzSupport.h"

#include "platform/movie/MovieDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<MovieDecoder> movie = MovieDecoder::Open(std::make_unique<MovieMemorySource>(data, size));
    if (movie == nullptr)
        return 0;
    const MovieDecoder::FrameBuffersInfo& info = movie->GetFrameBuffersInfo();
    const size_t luma = size_t(info.mWidth) * size_t(info.mHeight);
    const size_t chroma = size_t(info.mChromaWidth) * size_t(info.mChromaHeight);
    std::vector<uint8_t> y(luma), cr(chroma), cb(chroma), a(info.mbHasAlpha ? luma : 0);
    MovieDecoder::PlaneBuffer planes[MovieDecoder::ePlaneCount] = {
        {y.data(), info.mWidth},
        {cr.data(), info.mChromaWidth},
        {cb.data(), info.mChromaWidth},
        {a.empty() ? nullptr : a.data(), info.mWidth},
    };
    std::vector<int16_t> sound(size_t(1024) * 2);
    const int32_t frames = movie->GetFrameCount() < 64 ? movie->GetFrameCount() + 1 : 64;
    for (int32_t i = 0; i < frames && !movie->HasReadError(); ++i) {
        movie->DoFrame(planes);
        movie->ShouldSkip();
        movie->NextFrame();
        movie->ReadAudioFrames(sound.data(), 1024);
    }
    if (movie->HasAudio() && movie->SeekAudioFrame(movie->GetAudioFormat().mFrames / 2 % 65536))
        movie->ReadAudioFrames(sound.data(), 1024);
    return 0;
}
