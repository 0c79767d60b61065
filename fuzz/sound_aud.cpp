// An audio file ("aud"): its header read from the input; the Ogg data it
// points at must lie inside the file.
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "sound/AudioData.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.aud");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            AudioData audio;
            if (Meta::PerformOperation(&audio, MetaClassDescriptionStore<AudioData>::Get(), nullptr,
                                       eMetaOpSerialize, &in) == eMetaOpSuccess &&
                !in.IsFailed()) {
                if (audio.mPayloadOffset < 0 || size_t(audio.mPayloadOffset) + size_t(audio.mPayloadSize) != size)
                    std::abort();
            }
            in.Close();
        }
    }
    delete file;
    return 0;
}
