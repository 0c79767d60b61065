// WAV files: the header walked by the sound layer's reader, then the samples
// read in blocks (up to a bound), a seek into the middle and a read again.
#include "FuzzSupport.h"

#include "platform/sound/SoundDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    std::unique_ptr<SoundDecoder> decoder = OpenWavDecoder(std::make_unique<SoundMemorySource>(data, size), error);
    if (decoder == nullptr)
        return 0;
    const SoundFormat& format = decoder->GetFormat();
    std::vector<int16_t> block(size_t(4096) * format.mChannels);
    for (int i = 0; i < 256 && decoder->ReadFrames(block.data(), 4096) == 4096; ++i) {
    }
    decoder->SeekFrame(format.mFrames / 2);
    decoder->ReadFrames(block.data(), 4096);
    decoder->SeekFrame(format.mFrames + 1);
    return 0;
}
