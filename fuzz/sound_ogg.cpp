// Ogg Vorbis streams: opened by the sound layer's decoder (headers, length
// from the last page), then decoded in blocks up to a bound, with a seek
// into the middle and past the end. No leak is suppressed: the decoder
// refuses the chained streams whose failed open the Vorbis library leaks, and
// a suppressed leak would switch the fuzzer's leak check off for the rest of
// a run.
#include "FuzzSupport.h"

#include "platform/sound/SoundDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    std::unique_ptr<SoundDecoder> decoder =
        OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(data, size), error);
    if (decoder == nullptr)
        return 0;
    const SoundFormat& format = decoder->GetFormat();
    std::vector<int16_t> block(size_t(4096) * format.mChannels);
    for (int i = 0; i < 64 && decoder->ReadFrames(block.data(), 4096) > 0; ++i) {
    }
    decoder->SeekFrame(format.mFrames / 2);
    decoder->ReadFrames(block.data(), 4096);
    decoder->SeekFrame(format.mFrames + 1);
    return 0;
}
