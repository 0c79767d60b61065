// Sound files for the tests: "vox" and "aud" files put together by hand from
// their stored layout (a meta stream header, then the payload), speex packets
// taken out of speexenc's Ogg output, and the reference decodings of speexdec
// and oggdec. The encoders run on a short tone-and-noise signal written here.
#pragma once

#include "meta/MetaStreamFixtures.h"
#include "meta/SerializedVersionInfo.h"
#include "sound/AudioData.h"
#include "sound/VoiceData.h"

#include <ogg/ogg.h>
#include <speex/speex.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SoundFixture {

using Bytes = MetaStreamFixture::Bytes;
using MetaStreamFixture::PutBytes;
using MetaStreamFixture::PutU32;

inline void PutU16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void PutFloat(Bytes& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// A member that is not a plain value sits in a block: a u32 size that counts
// itself, then the member's bytes.
inline void PutBlock(Bytes& out, const Bytes& content)
{
    PutU32(out, uint32_t(4 + content.size()));
    PutBytes(out, content);
}

struct VoiceHeader {
    bool mbEncrypted = false;
    float mLength = 0.0f;
    int32_t mAllPacketsSize = 0;
    int32_t mPacketSamples = 320;
    int32_t mSampleRate = 16000;
    int32_t mMode = 1;
    std::vector<int32_t> mPositions;
};

// The "vox" layout: a plain (MBIN) meta stream with VoiceData's class entry,
// its members in order, then the packets.
inline Bytes VoxFile(const VoiceHeader& header, const Bytes& packets)
{
    MetaClassDescription* type = MetaClassDescriptionStore<VoiceData>::Get();
    Bytes body;
    body.push_back(header.mbEncrypted ? '1' : '0'); // mbEncrypted: bool as a digit
    PutFloat(body, header.mLength);                  // mLength
    PutU32(body, uint32_t(header.mAllPacketsSize));  // mAllPacketsSize
    PutU32(body, uint32_t(header.mPacketSamples));   // mPacketSamples
    PutU32(body, uint32_t(header.mSampleRate));      // mSampleRate
    PutU32(body, uint32_t(header.mMode));            // mMode
    Bytes positions;                                 // mPacketPositions: count, values
    PutU32(positions, uint32_t(header.mPositions.size()));
    for (int32_t position : header.mPositions)
        PutU32(positions, uint32_t(position));
    PutBlock(body, positions);
    Bytes file = MetaStreamFixture::File(
        MetaStreamFixture::kMBIN,
        {{"class VoiceData", type->mHash, type->GetSerializedVersionInfo()->mVersionCrc}}, body);
    PutBytes(file, packets);
    return file;
}

// The "aud" layout: AudioData's members, its wave format in the file order,
// two unused int32, then the Ogg data.
inline Bytes AudFile(const std::string& fileName, float length, const Bytes& ogg, uint16_t channels = 1,
                     uint32_t rate = 44100)
{
    MetaClassDescription* type = MetaClassDescriptionStore<AudioData>::Get();
    Bytes body;
    Bytes name;
    MetaStreamFixture::PutText(name, fileName);
    PutBlock(body, name);                 // mFilename
    PutFloat(body, length);               // mLength
    PutU16(body, channels);               // channels
    PutU16(body, 16);                     // bits per sample
    PutU32(body, rate);                   // samples per second
    PutU32(body, rate * 2u * channels);   // average bytes per second
    PutU16(body, uint16_t(2 * channels)); // block alignment
    PutU16(body, 1);                      // format tag
    PutU32(body, 0);                      // unused
    PutU32(body, 0);                      // unused
    Bytes file = MetaStreamFixture::File(
        MetaStreamFixture::kMBIN,
        {{"class AudioData", type->mHash, type->GetSerializedVersionInfo()->mVersionCrc}}, body);
    PutBytes(file, ogg);
    return file;
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<int16_t> Samples(const Bytes& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A 16-bit mono WAV file.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate)
{
    Bytes out;
    const uint32_t data = uint32_t(samples.size() * 2);
    for (char c : std::string("RIFF"))
        out.push_back(uint8_t(c));
    PutU32(out, 36 + data);
    for (char c : std::string("WAVEfmt "))
        out.push_back(uint8_t(c));
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, 1);
    PutU32(out, rate);
    PutU32(out, rate * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    for (char c : std::string("data"))
        out.push_back(uint8_t(c));
    PutU32(out, data);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(samples.data());
    out.insert(out.end(), raw, raw + data);
    WriteFile(path, out);
}

// A voice-like test signal: a gliding tone with a little noise, fading in and
// out, so that the codec has something to code and silence is easy to tell.
inline std::vector<int16_t> TestSignal(uint32_t rate, float seconds)
{
    std::vector<int16_t> samples(size_t(float(rate) * seconds));
    uint32_t noise = 12345;
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        phase += 2.0 * M_PI * (220.0 + 180.0 * t) / rate;
        noise = noise * 1103515245u + 12345u;
        const double envelope = std::min(1.0, std::min(t, seconds - t) * 8.0);
        const double value = envelope * (0.45 * std::sin(phase) + 0.15 * std::sin(3.0 * phase)) +
                             0.02 * (double((noise >> 16) & 0x7FFF) / 16384.0 - 1.0);
        samples[i] = int16_t(std::lround(value * 32767.0));
    }
    return samples;
}

// Every packet of the first logical stream of an Ogg file, in order.
inline std::vector<Bytes> OggPackets(const Bytes& file)
{
    std::vector<Bytes> packets;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool streamReady = false;
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamReady) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamReady = true;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (streamReady)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

inline bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool RunQuiet(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// speexenc's packets as a "vox" payload (the Ogg stream's first two packets
// are its header and comments): the packets back to back and where each
// starts.
struct SpeexVoice {
    VoiceHeader mHeader;
    Bytes mPackets;
};

inline SpeexVoice VoiceFromSpeex(const Bytes& spx, uint32_t rate, int32_t mode, int32_t frameSize, size_t sourceSamples)
{
    SpeexVoice voice;
    const std::vector<Bytes> packets = OggPackets(spx);
    for (size_t i = 2; i < packets.size(); ++i) {
        voice.mHeader.mPositions.push_back(int32_t(voice.mPackets.size()));
        PutBytes(voice.mPackets, packets[i]);
    }
    voice.mHeader.mAllPacketsSize = int32_t(voice.mPackets.size());
    voice.mHeader.mPacketSamples = frameSize;
    voice.mHeader.mSampleRate = int32_t(rate);
    voice.mHeader.mMode = mode;
    voice.mHeader.mLength = float(sourceSamples) / float(rate);
    return voice;
}

inline Bytes VoiceFile(const SpeexVoice& voice)
{
    return VoxFile(voice.mHeader, voice.mPackets);
}

// The test signal at rate through speexenc in speex mode (0 narrowband,
// 1 wideband, 2 ultra-wideband), as a voice; folder holds the files made on
// the way. False when speexenc fails.
inline bool EncodeVoice(const std::string& folder, uint32_t rate, int32_t mode, float seconds, SpeexVoice& voice)
{
    static const char* const kSwitches[] = {"-n", "-w", "-u"};
    if (mode < 0 || mode > 2)
        return false;
    const std::string base = folder + "/voice" + std::to_string(rate);
    const std::vector<int16_t> signal = TestSignal(rate, seconds);
    WriteWav(base + ".wav", signal, rate);
    if (!RunQuiet(std::string("speexenc ") + kSwitches[mode] + " '" + base + ".wav' '" + base + ".spx'"))
        return false;
    voice = VoiceFromSpeex(ReadFile(base + ".spx"), rate, mode, 160 << mode, signal.size());
    return !voice.mPackets.empty();
}

// One continuous decoding of a voice's packets, straight through speex: a
// fresh decoder with perceptual enhancement, every packet in order.
inline std::vector<int16_t> ContinuousDecoding(const SpeexVoice& voice)
{
    std::vector<int16_t> out;
    void* state = speex_decoder_init(speex_lib_get_mode(voice.mHeader.mMode));
    if (state == nullptr)
        return out;
    int on = 1;
    speex_decoder_ctl(state, SPEEX_SET_ENH, &on);
    SpeexBits bits;
    speex_bits_init(&bits);
    const std::vector<int32_t>& positions = voice.mHeader.mPositions;
    std::vector<int16_t> frame(size_t(voice.mHeader.mPacketSamples));
    for (size_t i = 0; i < positions.size(); ++i) {
        const size_t end = i + 1 < positions.size() ? size_t(positions[i + 1]) : voice.mPackets.size();
        speex_bits_read_from(&bits, reinterpret_cast<const char*>(voice.mPackets.data() + positions[i]),
                             int(end - size_t(positions[i])));
        speex_decode_int(state, &bits, frame.data());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(state);
    return out;
}

} // namespace SoundFixture
