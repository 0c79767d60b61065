// A voice file ("vox"): its header read from the input, then time ranges and
// sample ranges decoded from the packets behind it (ranges picked by the
// input's last bytes), each into a buffer of exactly the size asked for.
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "sound/VoiceData.h"

#include <speex/speex.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.vox");
    VoiceData voice;
    {
        MetaStream in;
        if (!in.Open(file, eMetaStream_Read)) {
            delete file;
            return 0;
        }
        Meta::PerformOperation(&voice, MetaClassDescriptionStore<VoiceData>::Get(), nullptr, eMetaOpSerialize,
                               &in);
        in.Close();
    }
    // The voice reads its packets from the file, as it does from disk.
    file->Seek(0, FileInterface::eSeekBegin);
    delete voice.mpFile;
    voice.mpFile = file;

    SpeexBits bits;
    void* decoder = nullptr;
    voice.PrepareDecoder(&bits, &decoder);
    int last = -1;
    uint8_t pick[8] = {};
    std::memcpy(pick, data + (size > 8 ? size - 8 : 0), size > 8 ? 8 : size);
    std::vector<char> out(4096 + 8);
    for (int round = 0; round < 4; ++round) {
        const unsigned bytes = (pick[round] * 13u + round) % 4096u;
        const float start = float(pick[round + 4]) * 0.01f;
        voice.DecodeRange(&bits, &decoder, &last, start, float(bytes) / 32000.0f, out.data(), bytes);
        voice.DecodeSamples(&bits, &decoder, &last, int64_t(pick[round]) * 37, int64_t(pick[round]) * 37 + bytes / 2,
                            out.data(), bytes);
    }
    if (decoder != nullptr)
        speex_decoder_destroy(decoder);
    speex_bits_destroy(&bits);
    return 0;
}
