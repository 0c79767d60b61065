// A voice file ("vox"): its header read from the input, then time ranges and
// sample ranges decoded from the packets behind it (ranges picked by the
// input's last bytes), each into a buffer of exactly the size asked for.
// Then the same file as a sound resource's voice back end reads it for the
// device: from its start to a place the input picks, on from a seek, and
// from its start again (a channel started over, which takes a new decoder).
#include "FuzzSupport.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaStream.h"
#include "sound/SoundData.h"
#include "sound/VoiceData.h"

#include <speex/speex.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The scratch folder as the game data, once.
void UseScratchFolder()
{
    static const bool sReady = [] {
        FileSysBase* fileSys = new FileSysBase;
        fileSys->AddDirectory(new DirectoryWin32(String((Fuzz::ScratchFolder().string() + "/").c_str()), false),
                              true);
        return true;
    }();
    (void)sReady;
}

// The device's reads of the voice back end: pieces of odd sizes.
void ReadThroughTheBackEnd(const uint8_t* data, size_t size, const uint8_t (&pick)[8])
{
    UseScratchFolder();
    Fuzz::WriteFile(Fuzz::ScratchFolder() / "fuzz.vox", data, size);
    SoundData owner;
    SoundDataVoxImpl backEnd(owner);
    // No sound device here: the clip is refused, the voice stays open.
    backEnd.Open(String("fuzz.vox"), SoundData::eFlagForceStream);
    const uint32_t pcm = backEnd.GetPcmSize();
    if (backEnd.GetVoiceData() == nullptr || pcm == 0)
        return;
    std::vector<char> piece(4096);
    auto read = [&](uint32_t from, uint32_t bytes) {
        backEnd.Seek(from);
        for (uint32_t done = 0; done < bytes;) {
            const uint32_t step = std::min<uint32_t>(bytes - done, 1000 + 2 * (done % 7));
            backEnd.Read(piece.data(), step);
            done += step;
        }
    };
    const uint32_t bound = std::min<uint32_t>(pcm, 12000);
    read(0, (pick[0] * 47u + pick[1]) % bound + 2);
    read((uint32_t(pick[2]) * 997u % pcm) & ~1u, uint32_t(pick[3]) * 8 + 2);
    read(0, (pick[4] * 31u + pick[5]) % bound + 2);
}

} // namespace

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

    ReadThroughTheBackEnd(data, size, pick);
    return 0;
}
