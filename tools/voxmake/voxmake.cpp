// voxmake: writes a voice ("vox": a header, then speex packets) from
// speexenc's output, and reads voices back. Used for the demo game's spoken
// lines (tools/make-demo-voices.sh, tools/make-demo-lipsync.sh).
//
//   voxmake SPEECH.spx SPEECH.wav VOICE.vox
//                      the speex packets of SPEECH.spx (speexenc's Ogg
//                      file, one mono stream) as VOICE.vox; its length is
//                      that of SPEECH.wav, the 16-bit mono sound it was
//                      encoded from, at the stream's rate
//   voxmake --length VOICE.vox
//                      prints the voice's length in seconds
//   voxmake --pcm VOICE.vox SAMPLES.raw
//                      decodes the whole voice as the engine does, into
//                      16-bit samples at its rate
//
// A voice is written whole or not at all.
#include "ResourceFile.h"

#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/SerializedVersionInfo.h"
#include "meta/ObjCacheMgr.h"
#include "sound/VoiceData.h"

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadAll(const std::string& path, Bytes& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

uint32_t U32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t U16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

// The samples of a 16-bit mono PCM wave file at rate; false with a reason
// when it is not one.
bool WaveSamples(const Bytes& wav, uint32_t rate, size_t& samples, std::string& error)
{
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
        error = "is not a wave file";
        return false;
    }
    bool format = false;
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = U32(wav.data() + at + 4);
        const uint8_t* body = wav.data() + at + 8;
        if (size > wav.size() - at - 8)
            break;
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && size >= 16) {
            if (U16(body) != 1 || U16(body + 2) != 1 || U32(body + 4) != rate || U16(body + 14) != 16) {
                error = "is not 16-bit mono PCM at " + std::to_string(rate) + " Hz, the speech's rate";
                return false;
            }
            format = true;
        } else if (std::memcmp(wav.data() + at, "data", 4) == 0 && format) {
            samples = size / 2;
            return true;
        }
        at += 8 + size + size % 2;
    }
    error = "has no format and data chunks";
    return false;
}

// The packets of the first logical stream of an Ogg file, in order.
std::vector<Bytes> OggPackets(const Bytes& file)
{
    std::vector<Bytes> packets;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool started = false;
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    if (buffer != nullptr) {
        std::memcpy(buffer, file.data(), file.size());
        ogg_sync_wrote(&sync, long(file.size()));
    }
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0)
            continue;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

int Make(const std::string& spxPath, const std::string& wavPath, const std::string& voxPath)
{
    Bytes spx, wav;
    if (!ReadAll(spxPath, spx)) {
        std::fprintf(stderr, "voxmake: cannot read %s\n", spxPath.c_str());
        return 1;
    }
    if (!ReadAll(wavPath, wav)) {
        std::fprintf(stderr, "voxmake: cannot read %s\n", wavPath.c_str());
        return 1;
    }
    // The stream's first packet is its speex header, the second its
    // comments; the speech follows.
    const std::vector<Bytes> packets = OggPackets(spx);
    SpeexHeader* speex = packets.empty() ? nullptr
                                          : speex_packet_to_header(reinterpret_cast<char*>(const_cast<uint8_t*>(
                                                                       packets[0].data())),
                                                                   int(packets[0].size()));
    if (speex == nullptr || packets.size() < 3 || speex->nb_channels != 1 || speex->rate <= 0 ||
        speex->mode < 0 || speex->mode >= SPEEX_NB_MODES || speex->frame_size <= 0 ||
        speex->frame_size > VoiceData::kMaxPacketSamples) {
        if (speex != nullptr)
            speex_header_free(speex);
        std::fprintf(stderr, "voxmake: %s is not speexenc's mono speech\n", spxPath.c_str());
        return 1;
    }
    const uint32_t rate = uint32_t(speex->rate);
    const int32_t mode = speex->mode;
    const int32_t frameSize = speex->frame_size;
    speex_header_free(speex);
    size_t samples = 0;
    std::string error;
    if (!WaveSamples(wav, rate, samples, error)) {
        std::fprintf(stderr, "voxmake: %s %s\n", wavPath.c_str(), error.c_str());
        return 1;
    }
    Bytes all;
    std::vector<int> positions;
    for (size_t i = 2; i < packets.size(); ++i) {
        if (packets[i].size() > size_t(VoiceData::kMaxPacketBytes)) {
            std::fprintf(stderr, "voxmake: %s: packet %zu is longer than a speex frame can be\n", spxPath.c_str(),
                         i - 2);
            return 1;
        }
        positions.push_back(int(all.size()));
        all.insert(all.end(), packets[i].begin(), packets[i].end());
    }
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    VoiceData voice;
    voice.mLength = float(samples) / float(rate);
    voice.mAllPacketsSize = int32_t(all.size());
    voice.mPacketSamples = frameSize;
    voice.mSampleRate = int32_t(rate);
    voice.mMode = mode;
    for (int position : positions)
        voice.mPacketPositions.Add(position);
    // A plain stream (MBIN: its class named, nothing scrambled) for the
    // header, the packets after it as they are: the engine reads them
    // straight from the file. (A scrambled header's short last block is
    // stored as it is, and its reader would take it with packets after it
    // for a whole block.)
    MetaStream header;
    header.OpenMemory(String(voxPath.c_str()), eMetaStream_Write);
    MetaClassDescription* type = MetaClassDescriptionStore<VoiceData>::Get();
    if (Meta::PerformOperation(&voice, type, nullptr, eMetaOpSerialize, &header) != eMetaOpSuccess ||
        header.IsFailed()) {
        std::fprintf(stderr, "voxmake: the voice for %s cannot be serialized\n", voxPath.c_str());
        return 1;
    }
    Bytes file;
    const auto put32 = [&file](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(uint8_t(value >> shift));
    };
    const std::string typeName = type->mpTypeInfoName;
    put32(eMetaStreamMBIN);
    put32(1);
    put32(uint32_t(typeName.size()));
    file.insert(file.end(), typeName.begin(), typeName.end());
    put32(type->GetSerializedVersionInfo()->mVersionCrc);
    file.insert(file.end(), header.GetData(), header.GetData() + header.GetDataSize());
    file.insert(file.end(), all.begin(), all.end());
    if (!ResourceFile::WriteBytes(voxPath, file.data(), file.size(), error)) {
        std::fprintf(stderr, "voxmake: %s\n", error.c_str());
        return 1;
    }
    std::printf("voxmake: %s written (%.2f s)\n", voxPath.c_str(), double(voice.mLength));
    return 0;
}

// A voice file read as the engine reads it, its packets held in memory.
bool ReadVoice(const std::string& path, VoiceData& voice)
{
    Bytes bytes;
    if (!ReadAll(path, bytes))
        return false;
    const bool ok = ResourceFile::Read(&voice, MetaClassDescriptionStore<VoiceData>::Get(), path);
    const int64_t payload = voice.GetPayloadOffset();
    if (!ok || voice.mAllPacketsSize <= 0 || payload < 0 || int64_t(bytes.size()) - payload < voice.mAllPacketsSize ||
        !(voice.mLength > 0.0f) || voice.mSampleRate <= 0)
        return false;
    voice.mpPacketBuffer = new uint8_t[size_t(voice.mAllPacketsSize)];
    std::memcpy(voice.mpPacketBuffer, bytes.data() + payload, size_t(voice.mAllPacketsSize));
    return true;
}

int Read(const std::string& voxPath, const char* pcmPath)
{
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    VoiceData voice;
    if (!ReadVoice(voxPath, voice)) {
        std::fprintf(stderr, "voxmake: %s is not a voice that can be read whole\n", voxPath.c_str());
        return 1;
    }
    if (pcmPath == nullptr) {
        std::printf("%.3f\n", double(voice.mLength));
        return 0;
    }
    SpeexBits bits;
    void* decoder = nullptr;
    int last = -1;
    voice.PrepareDecoder(&bits, &decoder);
    const int64_t count = int64_t(double(voice.mLength) * voice.mSampleRate);
    std::vector<char> pcm(size_t(count) * 2);
    voice.DecodeSamples(&bits, &decoder, &last, 0, count, pcm.data(), unsigned(pcm.size()));
    if (decoder != nullptr)
        speex_decoder_destroy(decoder);
    speex_bits_destroy(&bits);
    if (decoder == nullptr) {
        std::fprintf(stderr, "voxmake: %s has no speex mode %d\n", voxPath.c_str(), voice.mMode);
        return 1;
    }
    std::string error;
    if (!ResourceFile::WriteBytes(pcmPath, pcm.data(), pcm.size(), error)) {
        std::fprintf(stderr, "voxmake: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--length") == 0)
        return Read(argv[2], nullptr);
    if (argc == 4 && std::strcmp(argv[1], "--pcm") == 0)
        return Read(argv[2], argv[3]);
    if (argc == 4 && argv[1][0] != '-')
        return Make(argv[1], argv[2], argv[3]);
    std::fprintf(stderr, "usage: voxmake SPEECH.spx SPEECH.wav VOICE.vox\n"
                         "       voxmake --length VOICE.vox\n"
                         "       voxmake --pcm VOICE.vox SAMPLES.raw\n");
    return 2;
}
