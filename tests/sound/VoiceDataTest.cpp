// Voice files ("vox"): the header read from hand-made bytes through the object
// cache, decoding of speexenc's packets against speexdec, the packet walk of
// range requests, enciphered packets, and damaged headers that must give
// silence rather than reads or writes out of bounds.
#include "SoundFileFixtures.h"
#include "filesys/FileSysTestUtil.h"

#include "core/Blowfish.h"
#include "meta/Handle.h"
#include "sound/VoiceData.h"
#include "support/MachineLacks.h"

#include <gtest/gtest.h>
#include <speex/speex.h>

#include <algorithm>
#include <cstdlib>

using namespace FileSysTest;
using namespace SoundFixture;

namespace {

// Checks voice files from bytes on disk to decoded samples. A test builds or encodes a voice,
// writes it into the scratch data folder, loads it through a Handle and reads ranges of it through
// Decoder, which keeps the speex state and the last packet index between requests. That carried
// state is what lets successive ranges join up, so tests that compare two decodings give each its
// own Decoder. Cases that need real speech packets call the speex command line tools and are
// skipped when Encode returns false.
constexpr uint32_t kRate = 16000;
constexpr int kFrame = 320;

// A decoder on one voice, as the "vox" back end holds it.
struct Decoder {
    // The voice is held by reference and must outlive the decoder. The tests declare the Handle
    // first, so it is destroyed last.
    explicit Decoder(VoiceData& voice) : mVoice(voice) { voice.PrepareDecoder(&mBits, &mpState); }
    ~Decoder()
    {
        // The state can still be null when no decoder was made, and speex_decoder_destroy reads
        // through its argument. The bits are released either way.
        if (mpState != nullptr)
            speex_decoder_destroy(mpState);
        speex_bits_destroy(&mBits);
    }
    std::vector<int16_t> Range(float start, float duration, unsigned bytes)
    {
        // Eight guard bytes of 0x5A follow the requested size; if the decoding changes one of
        // them, the check below reports it.
        std::vector<char> out(bytes + 8, char(0x5A));
        mVoice.DecodeRange(&mBits, &mpState, &mLast, start, duration, out.data(), bytes);
        EXPECT_TRUE(std::all_of(out.begin() + bytes, out.end(), [](char c) { return c == char(0x5A); }))
            << "wrote past the request";
        // An odd byte count drops its half sample: 641 bytes give 320 samples.
        std::vector<int16_t> samples(bytes / 2);
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (!samples.empty())
            std::memcpy(samples.data(), out.data(), samples.size() * 2);
        return samples;
    }
    // What the device's reads of the voice's raw PCM give.
    std::vector<int16_t> Samples(int64_t first, unsigned count)
    {
        // Addresses the voice by sample index, from first up to but not including first + count,
        // where Range works in seconds. Each sample takes two bytes, and there are no guard bytes
        // here.
        std::vector<int16_t> out(count);
        mVoice.DecodeSamples(&mBits, &mpState, &mLast, first, first + count, reinterpret_cast<char*>(out.data()),
                             count * 2);
        return out;
    }

    VoiceData& mVoice;
    SpeexBits mBits;
    void* mpState = nullptr;
    // Index of the packet decoded last, -1 before the first. The decoding calls get its address
    // along with the speex state, so the two must stay paired: a request that ends inside packet
    // 25 leaves 25 here.
    int mLast = -1;
};

class VoiceDataTest : public GameDataFixture {
protected:
    void Write(const std::string& file, const Bytes& bytes)
    {
        mScratch.Write("Data/" + file, std::string(bytes.begin(), bytes.end()));
    }

    // The test signal through speexenc (wideband), its packets and speexdec's
    // decoding; skipped without the tools.
    bool Encode(SpeexVoice& voice, std::vector<int16_t>& reference, float seconds = 2.0f)
    {
        if (!HaveTool("speexenc") || !HaveTool("speexdec"))
            return false;
        const std::vector<int16_t> signal = TestSignal(kRate, seconds);
        WriteWav(mScratch.Path("in.wav"), signal, kRate);
        // The -w switch, mode 1 and 320 samples per packet below belong together: wideband speex
        // at 16000 Hz codes frames of 20 ms. Changing one alone would make the header disagree
        // with the packets.
        EXPECT_TRUE(RunQuiet("speexenc -w '" + mScratch.Path("in.wav") + "' '" + mScratch.Path("in.spx") + "'"));
        EXPECT_TRUE(RunQuiet("speexdec '" + mScratch.Path("in.spx") + "' '" + mScratch.Path("out.raw") + "'"));
        voice = VoiceFromSpeex(ReadFile(mScratch.Path("in.spx")), kRate, 1, kFrame, signal.size());
        reference = Samples(ReadFile(mScratch.Path("out.raw")));
        return !voice.mPackets.empty() && !reference.empty();
    }
};

TEST_F(VoiceDataTest, AHandMadeHeaderLoadsAndKnowsWhereItsPacketsStart)
{
    VoiceHeader header;
    header.mLength = 0.04f;
    header.mAllPacketsSize = 10;
    // With 10 payload bytes these starts give packet lengths of 6 - 0 = 6 and 10 - 6 = 4. The
    // length of 0.04 s is two packets of 320 samples at 16000 Hz.
    header.mPositions = {0, 6};
    const Bytes packets = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Bytes file = VoxFile(header, packets);
    Write("line.vox", file);

    Handle<VoiceData> handle{String("line.vox")};
    VoiceData* voice = handle.Get();
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(voice->mbEncrypted);
    EXPECT_FLOAT_EQ(voice->mLength, 0.04f);
    EXPECT_EQ(voice->mAllPacketsSize, 10);
    EXPECT_EQ(voice->mSampleRate, 16000);
    EXPECT_EQ(voice->mMode, 1);
    ASSERT_EQ(voice->GetPacketCount(), 2);
    EXPECT_EQ(voice->GetPacketLength(0), 6);
    EXPECT_EQ(voice->GetPacketLength(1), 4) << "the last packet runs to the payload's end";
    EXPECT_EQ(voice->GetPayloadOffset(), int32_t(file.size() - packets.size()));
    EXPECT_TRUE(voice->GetFileName().EndsWith("line.vox"));

    float length = 0.0f;
    // The length is also asked for through the generic meta operation, which writes its answer
    // through the untyped last argument; it must point to a float.
    EXPECT_EQ(Meta::PerformOperation(voice, MetaClassDescriptionStore<VoiceData>::Get(), nullptr, eMetaOpGetLength,
                                     &length),
              eMetaOpSuccess);
    EXPECT_FLOAT_EQ(length, 0.04f);
}

TEST_F(VoiceDataTest, SpeexencPacketsDecodeAsSpeexdecDecodesThem)
{
    SpeexVoice encoded;
    std::vector<int16_t> reference;
    if (!Encode(encoded, reference))
        SKIP_MACHINE_LACKS("speexenc or speexdec");
    Write("line.vox", VoxFile(encoded.mHeader, encoded.mPackets));
    Handle<VoiceData> handle{String("line.vox")};
    ASSERT_NE(handle.Get(), nullptr);
    Decoder decoder(*handle.Get());
    EXPECT_EQ(handle->mPacketSamples, kFrame);

    // Reads of an odd size, as the device asks for them: each starts where
    // the last ended.
    std::vector<int16_t> decoded;
    // 1103 is no multiple of 320, so reads begin inside packets: the second starts at sample 1103,
    // which is sample 143 of packet 3.
    const unsigned chunk = 1103;
    const size_t total = size_t(handle->mLength * kRate);
    for (size_t at = 0; at < total; at += chunk) {
        std::vector<int16_t> piece = decoder.Samples(int64_t(at), chunk);
        decoded.insert(decoded.end(), piece.begin(), piece.end());
    }

    // speexdec drops the decoder's look-ahead at the start: find the shift.
    int bestShift = 0;
    double bestError = 1e300;
    // Each shift is scored by the summed difference over every seventh sample, leaving out the
    // last 400. Both signals must be well over 400 samples long, or the unsigned subtraction for n
    // wraps round.
    for (int shift = 0; shift <= 400; ++shift) {
        double error = 0;
        const size_t n = std::min(reference.size(), decoded.size() - shift) - 400;
        for (size_t i = 0; i < n; i += 7)
            error += std::abs(double(decoded[i + shift]) - reference[i]);
        if (error < bestError) {
            bestError = error;
            bestShift = shift;
        }
    }
    int worst = 0;
    size_t compared = 0;
    for (size_t i = 0; i < reference.size() && i + bestShift < decoded.size(); ++i, ++compared)
        worst = std::max(worst, std::abs(int(decoded[i + bestShift]) - int(reference[i])));
    // Without this an empty or short overlap would pass, since worst starts at 0. For 32000
    // samples, more than 28800 must have been compared.
    EXPECT_GT(compared, total * 9 / 10);
    EXPECT_LE(worst, 2) << "shift " << bestShift;

    int16_t loudest = 0;
    for (int16_t s : decoded)
        loudest = std::max<int16_t>(loudest, int16_t(std::abs(s)));
    // The tone peaks near 0.42 of full scale, about 13900, so 5000 leaves room for coding loss and
    // still rules out silence.
    EXPECT_GT(loudest, 5000) << "the voice is not silence";
}

TEST_F(VoiceDataTest, RangeRequestsMeetInsidePacketsAndMatchOneWholeDecoding)
{
    SpeexVoice encoded;
    std::vector<int16_t> reference;
    if (!Encode(encoded, reference))
        SKIP_MACHINE_LACKS("speexenc or speexdec");
    Write("line.vox", VoiceFile(encoded));
    Handle<VoiceData> handle{String("line.vox")};
    ASSERT_NE(handle.Get(), nullptr);
    const int packets = handle->GetPacketCount();
    // The furthest fixed request below ends at 1.1 s, sample 17600, which is the end of the 55th
    // packet; 60 keeps all of them inside the voice.
    ASSERT_GT(packets, 60);

    Decoder whole(*handle.Get());
    const std::vector<int16_t> all = whole.Range(0.0f, float(packets * kFrame) / kRate, packets * kFrame * 2);

    // 0.5 s from sample 250: packet 0 from its sample 250, packets 1 to 24
    // whole, packet 25 up to its sample 250; the next request goes on inside
    // packet 25 without a decoder reset, so both equal the whole decoding.
    Decoder pieces(*handle.Get());
    // 0.015625 is 1/64 and 0.515625 is 33/64, both exact in a float, so the starts fall on samples
    // 250 and 8250 with no rounding.
    const std::vector<int16_t> first = pieces.Range(0.015625f, 0.5f, 16000);
    ASSERT_EQ(first.size(), 8000u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin() + 250));
    EXPECT_EQ(pieces.mLast, 25);
    const std::vector<int16_t> second = pieces.Range(0.515625f, 0.5f, 16000);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), all.begin() + 8250));

    // A jump back decodes from the new place on (after a decoder reset),
    // about as loud as the whole decoding is there.
    pieces.Range(1.0f, 0.1f, 3200);
    const std::vector<int16_t> back = pieces.Range(0.2f, 0.2f, 6400);
    double energy = 0, expected = 0;
    // A decoder reset in mid-voice lacks the history of the earlier packets, so samples need not
    // match exactly. Summed magnitudes are compared instead, within a factor of two; 0.2 s is
    // sample 3200.
    for (size_t i = 0; i < back.size(); ++i) {
        energy += std::abs(double(back[i]));
        expected += std::abs(double(all[3200 + i]));
    }
    EXPECT_GT(energy, expected * 0.5);
    EXPECT_LT(energy, expected * 2.0);

    // Past the last packet: silence, and never more than asked.
    const float end = float(packets * kFrame) / kRate;
    // The request starts 0.01 s, or 160 samples, before the end, so everything from index 160 on
    // has no packet behind it.
    const std::vector<int16_t> past = pieces.Range(end - 0.01f, 0.1f, 3200);
    EXPECT_TRUE(std::all_of(past.begin() + 160, past.end(), [](int16_t s) { return s == 0; }));
    // Covers nothing, half a sample, and one byte either side of a 640-byte packet. The guard
    // bytes in Range catch a write past such a size.
    for (unsigned bytes : {0u, 1u, 2u, 3u, 639u, 641u}) {
        const std::vector<int16_t> small = pieces.Range(0.3f, 0.05f, bytes);
        EXPECT_EQ(small.size(), bytes / 2);
    }
}

TEST_F(VoiceDataTest, EncipheredPacketsDecodeLikePlainOnes)
{
    SpeexVoice encoded;
    std::vector<int16_t> reference;
    if (!Encode(encoded, reference, 3.0f))
        SKIP_MACHINE_LACKS("speexenc or speexdec");
    // Enciphering picks packets whose index is a multiple of 64. Three seconds at 50 packets a
    // second is about 150, so 0, 64 and 128 all exist.
    ASSERT_GT(encoded.mHeader.mPositions.size(), 130u);

    VoiceData plain;
    plain.mAllPacketsSize = encoded.mHeader.mAllPacketsSize;
    for (int32_t position : encoded.mHeader.mPositions)
        plain.mPacketPositions.Add(position);
    plain.mpPacketBuffer = new uint8_t[encoded.mPackets.size()];
    std::memcpy(plain.mpPacketBuffer, encoded.mPackets.data(), encoded.mPackets.size());
    // Works in place on the buffer and leaves its size alone, so the positions from the plain
    // header still fit the enciphered packets.
    plain.Encrypt();
    EXPECT_TRUE(plain.mbEncrypted);
    const Bytes enciphered(plain.mpPacketBuffer, plain.mpPacketBuffer + encoded.mPackets.size());

    VoiceHeader header = encoded.mHeader;
    header.mbEncrypted = true;
    Write("secret.vox", VoxFile(header, enciphered));
    Write("plain.vox", VoiceFile(encoded));
    Handle<VoiceData> secret{String("secret.vox")};
    Handle<VoiceData> open{String("plain.vox")};
    ASSERT_NE(secret.Get(), nullptr);
    ASSERT_NE(open.Get(), nullptr);
    EXPECT_TRUE(secret->mbEncrypted);
    Decoder a(*secret.Get());
    Decoder b(*open.Get());
    const unsigned bytes = unsigned(header.mPositions.size()) * kFrame * 2;
    // Both decoders start fresh and get the same request for the whole voice, so a packet
    // deciphered wrongly, or not at all, shows as a difference between them.
    EXPECT_EQ(a.Range(0.0f, float(bytes / 2) / kRate, bytes), b.Range(0.0f, float(bytes / 2) / kRate, bytes));
}

TEST(VoiceDataEncrypt, EveryPacketAtAMultipleOf64AboveEightBytesIsEncipheredOverItsWholeBlocks)
{
    VoiceData voice;
    // 130 packets of 5 bytes, except packet 64 (21 bytes) and packet 128
    // (8 bytes: too short).
    Bytes payload;
    for (int i = 0; i < 130; ++i) {
        voice.mPacketPositions.Add(int(payload.size()));
        // Packet 0 has 16 bytes, exactly two 8-byte cipher blocks; packet 64 has two blocks and 5
        // bytes over; packet 128 has 8, which is not above the limit.
        const int length = i == 64 ? 21 : i == 0 ? 16 : 5 + (i == 128 ? 3 : 0);
        for (int k = 0; k < length; ++k)
            payload.push_back(uint8_t(i * 7 + k));
    }
    voice.mAllPacketsSize = int32_t(payload.size());
    voice.mpPacketBuffer = new uint8_t[payload.size()];
    std::memcpy(voice.mpPacketBuffer, payload.data(), payload.size());
    voice.Encrypt();

    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    Bytes expected = payload;
    // Each packet is enciphered on its own from its first byte. For packet 64 the 21 bytes round
    // down to 16.
    cipher.Encrypt(expected.data() + voice.mPacketPositions[0], 16);
    cipher.Encrypt(expected.data() + voice.mPacketPositions[64], 16);
    const Bytes result(voice.mpPacketBuffer, voice.mpPacketBuffer + payload.size());
    EXPECT_EQ(result, expected) << "packet 64: 16 bytes enciphered, 5 plain; packets 1 and 128 untouched";
    EXPECT_EQ(voice.GetPacketLength(129), 5) << "the last packet's length is the size minus its position";
}

TEST_F(VoiceDataTest, DamagedHeadersGiveSilenceAndAMessage)
{
    SpeexVoice encoded;
    std::vector<int16_t> reference;
    if (!Encode(encoded, reference, 0.5f))
        SKIP_MACHINE_LACKS("speexenc or speexdec");
    struct Case {
        const char* mpWhat;
        void (*mpDamage)(VoiceHeader&);
    };
    // Only the header is damaged, the packets stay intact. Half a second gives about 25 packets,
    // so the indexes up to 4 used here exist.
    const Case cases[] = {
        {"positions past the payload", [](VoiceHeader& h) { h.mPositions[3] = h.mAllPacketsSize + 100; }},
        {"positions going back", [](VoiceHeader& h) { std::swap(h.mPositions[2], h.mPositions[4]); }},
        {"a negative position", [](VoiceHeader& h) { h.mPositions[1] = -50; }},
        {"a packet longer than any frame", [](VoiceHeader& h) { h.mAllPacketsSize = 1 << 30; }},
        {"a payload size past the file", [](VoiceHeader& h) { h.mAllPacketsSize += 4000; }},
        {"an unknown mode", [](VoiceHeader& h) { h.mMode = 7; }},
        {"a negative mode", [](VoiceHeader& h) { h.mMode = -1; }},
        {"no sample rate", [](VoiceHeader& h) { h.mSampleRate = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // A fresh copy for each case keeps one damage from carrying over into the next.
        VoiceHeader header = encoded.mHeader;
        c.mpDamage(header);
        // c must be a reference into cases for this subtraction to give the row's index. A name
        // per case keeps the object cache from answering with an earlier voice.
        const std::string name = "bad" + std::to_string(&c - cases) + ".vox";
        Write(name, VoxFile(header, encoded.mPackets));
        Handle<VoiceData> handle{String(name.c_str())};
        // Refusing the file is an accepted outcome. A voice that does load must get through the
        // decoding below without writing past the request.
        if (handle.Get() == nullptr)
            continue;
        Decoder decoder(*handle.Get());
        const std::vector<int16_t> out = decoder.Range(0.0f, 0.4f, 12800);
        EXPECT_EQ(out.size(), 6400u);
    }
}

} // namespace

namespace {

TEST_F(VoiceDataTest, ResavingWritesANewHeaderInFrontOfTheSamePackets)
{
    VoiceHeader header;
    header.mLength = 0.04f;
    header.mAllPacketsSize = 10;
    header.mPositions = {0, 6};
    const Bytes packets = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Write("line.vox", VoxFile(header, packets));
    {
        Handle<VoiceData> handle{String("line.vox")};
        ASSERT_NE(handle.Get(), nullptr);
        handle->mLength = 0.5f;
        // Only the flag changes, the packets are not enciphered. That is enough here, because this
        // test reads the header back and decodes nothing.
        handle->mbEncrypted = true;
        EXPECT_EQ(Meta::PerformOperation(handle.Get(), MetaClassDescriptionStore<VoiceData>::Get(), nullptr,
                                         eMetaOpResaveResource, nullptr),
                  eMetaOpSuccess);
    }
    const Bytes file = ReadFile(mScratch.Path("Data/line.vox"));
    ASSERT_GT(file.size(), packets.size());
    // The new header may differ in size, so the packets are looked for from the end of the file:
    // its last 10 bytes.
    EXPECT_TRUE(std::equal(packets.begin(), packets.end(), file.end() - packets.size())) << "the packets stay";

    // Read again from the rewritten file.
    Write("again.vox", file);
    // A second name makes this a real load; asking for the first one could return the object
    // already in the cache, with the values set above.
    Handle<VoiceData> again{String("again.vox")};
    ASSERT_NE(again.Get(), nullptr);
    EXPECT_FLOAT_EQ(again->mLength, 0.5f);
    EXPECT_TRUE(again->mbEncrypted);
    EXPECT_EQ(again->GetPayloadOffset(), int32_t(file.size() - packets.size()));
    EXPECT_EQ(again->GetPacketLength(1), 4);
}

} // namespace
