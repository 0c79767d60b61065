// The sound readers: WAV headers written out byte by byte (good layouts
// decode to the samples they hold, damaged ones are refused with a reason),
// an Ogg Vorbis file made by oggenc from a sox tone decodes to that tone, and
// damaged Ogg Vorbis streams (found by fuzzing, or pages and Vorbis headers
// written out bit by bit) are refused before the decoding library stops.
#include "platform/sound/SoundDecoder.h"

#include "SoundTestSupport.h"
#include "support/BitWriter.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<SoundDecoder> OpenWav(const Bytes& bytes, std::string& error)
{
    return OpenWavDecoder(std::make_unique<SoundMemorySource>(bytes.data(), bytes.size()), error);
}

// "RIFF" size "WAVE", then the chunks given.
Bytes Riff(std::initializer_list<Bytes> chunks)
{
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes out = {'R', 'I', 'F', 'F'};
    uint32_t size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// "fmt " chunk of 16 bytes: tag, channels, rate, bytes/s, block align, bits.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits)
{
    uint32_t perSecond = rate * align;
    return {'f', 'm', 't', ' ', 16, 0, 0, 0,
            uint8_t(tag), uint8_t(tag >> 8), uint8_t(channels), 0,
            uint8_t(rate), uint8_t(rate >> 8), uint8_t(rate >> 16), 0,
            uint8_t(perSecond), uint8_t(perSecond >> 8), uint8_t(perSecond >> 16), 0,
            uint8_t(align), 0, uint8_t(bits), 0};
}

Bytes Chunk(const char* id, uint32_t size, Bytes data)
{
    Bytes out(id, id + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<int16_t> ReadAll(SoundDecoder& decoder)
{
    std::vector<int16_t> out(decoder.GetFormat().mFrames * decoder.GetFormat().mChannels + 64);
    uint32_t got = decoder.ReadFrames(out.data(), static_cast<uint32_t>(decoder.GetFormat().mFrames + 32));
    out.resize(size_t(got) * decoder.GetFormat().mChannels);
    return out;
}

TEST(WavDecoder, ReadsPcmLayouts)
{
    struct Case {
        const char* what;
        Bytes file;
        int channels, rate;
        std::vector<int16_t> samples;
    } cases[] = {
        {"16-bit mono", Riff({Fmt(1, 1, 8000, 2, 16), Chunk("data", 6, {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80})}), 1, 8000,
         {1, 32767, -32768}},
        // 8-bit samples are unsigned around 128.
        {"8-bit stereo", Riff({Fmt(1, 2, 11025, 2, 8), Chunk("data", 4, {0x80, 0xFF, 0x00, 0x81})}), 2, 11025,
         {0, 127 << 8, -128 * 256, 1 << 8}},
        // A chunk we do not know comes first and is skipped, odd size padded.
        {"skips unknown chunks", Riff({Chunk("LIST", 3, {1, 2, 3, 0}), Fmt(1, 1, 8000, 2, 16), Chunk("data", 2, {5, 0})}),
         1, 8000, {5}},
        // The data chunk claims more than the file holds: what is there plays.
        {"cut data chunk", Riff({Fmt(1, 1, 8000, 2, 16), Chunk("data", 1000, {7, 0, 8, 0})}), 1, 8000, {7, 8}},
        // The extensible header names PCM in its sub-format.
        {"extensible PCM",
         Riff({Chunk("fmt ", 40, {0xFE, 0xFF, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 22, 0, 16, 0,
                                  4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}),
               Chunk("data", 2, {9, 0})}),
         1, 8000, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto decoder = OpenWav(c.file, error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(decoder->GetFormat().mChannels, c.channels);
        EXPECT_EQ(decoder->GetFormat().mFrequency, c.rate);
        EXPECT_EQ(ReadAll(*decoder), c.samples);
        // Back to the start reads the same again.
        ASSERT_TRUE(decoder->SeekFrame(0));
        EXPECT_EQ(ReadAll(*decoder), c.samples);
    }
}

TEST(WavDecoder, RefusesDamagedOrUnsupportedFiles)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a WAV file"},
        {"not RIFF", Bytes(44, 'x'), "not a WAV file"},
        {"no chunks", Riff({}), "no format chunk"},
        {"data first", Riff({Chunk("data", 2, {0, 0}), Fmt(1, 1, 8000, 2, 16)}), "data before the format chunk"},
        {"short fmt", Riff({Chunk("fmt ", 8, {1, 0, 1, 0, 0x40, 0x1F, 0, 0})}), "damaged format chunk"},
        {"fmt past the end", Riff({Chunk("fmt ", 16, {1, 0, 1, 0})}), "damaged format chunk"},
        {"float samples", Riff({Fmt(3, 1, 8000, 4, 32), Chunk("data", 4, {0, 0, 0, 0})}), "unsupported encoding"},
        {"24-bit", Riff({Fmt(1, 1, 8000, 3, 24), Chunk("data", 3, {0, 0, 0})}), "unsupported encoding"},
        {"six channels", Riff({Fmt(1, 6, 8000, 12, 16), Chunk("data", 12, Bytes(12))}), "6 channels"},
        {"rate 0", Riff({Fmt(1, 1, 0, 2, 16), Chunk("data", 2, {0, 0})}), "0 samples per second"},
        {"block align lies", Riff({Fmt(1, 2, 8000, 2, 16), Chunk("data", 4, {0, 0, 0, 0})}), "block alignment"},
        {"no samples", Riff({Fmt(1, 1, 8000, 2, 16), Chunk("data", 0, {})}), "no samples"},
        {"no data", Riff({Fmt(1, 1, 8000, 2, 16)}), "no data chunk"},
        // A chunk size near 4 GB walks past the end instead of wrapping.
        {"huge chunk", Riff({Chunk("junk", 0xFFFFFFF0u, {}), Fmt(1, 1, 8000, 2, 16)}), "no format chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(OpenWav(c.file, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(OggVorbisDecoder, DecodesTheEncodersToneAndSeeks)
{
    // tone.wav: 0.25 s of 440 Hz at 22050 Hz (sox); tone.ogg: oggenc -q 0 of it.
    Bytes wav = SoundTest::Fixture("tone.wav");
    Bytes ogg = SoundTest::Fixture("tone.ogg");
    std::string error;
    auto reference = OpenWav(wav, error);
    ASSERT_TRUE(reference) << error;
    auto decoder = OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(ogg.data(), ogg.size()), error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->GetFormat().mChannels, 1);
    EXPECT_EQ(decoder->GetFormat().mFrequency, 22050);
    EXPECT_EQ(decoder->GetFormat().mFrames, reference->GetFormat().mFrames);

    std::vector<int16_t> want = ReadAll(*reference);
    std::vector<int16_t> got = ReadAll(*decoder);
    ASSERT_EQ(got.size(), want.size());
    // Lossy: compare the error's energy with the signal's.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        signal += double(want[i]) * want[i];
        noise += double(got[i] - want[i]) * (got[i] - want[i]);
    }
    EXPECT_LT(noise, signal * 0.01);

    ASSERT_TRUE(decoder->SeekFrame(5000));
    std::vector<int16_t> tail(1000);
    EXPECT_EQ(decoder->ReadFrames(tail.data(), 1000), want.size() - 5000);
    EXPECT_FALSE(decoder->SeekFrame(want.size() + 1));
}

// A seek to where the decoder already is (a channel starting at the top, a
// restart where it stands) reads nothing, and the frames after it are those
// of a decoder not seeked.
TEST(OggVorbisDecoder, ASeekToWhereItIsReadsNothing)
{
    class CountingSource : public SoundMemorySource {
    public:
        using SoundMemorySource::SoundMemorySource;
        uint32_t Read(void* buffer, uint32_t count) override
        {
            ++mReads;
            return SoundMemorySource::Read(buffer, count);
        }
        int mReads = 0;
    };
    Bytes ogg = SoundTest::Fixture("tone.ogg");
    std::string error;
    auto plain = OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(ogg.data(), ogg.size()), error);
    ASSERT_TRUE(plain) << error;
    std::vector<int16_t> want = ReadAll(*plain);

    auto owned = std::make_unique<CountingSource>(ogg.data(), ogg.size());
    CountingSource* source = owned.get();
    auto decoder = OpenOggVorbisDecoder(std::move(owned), error);
    ASSERT_TRUE(decoder) << error;
    for (uint32_t at : {0u, 1000u}) {
        SCOPED_TRACE(at);
        std::vector<int16_t> head(at);
        ASSERT_EQ(decoder->ReadFrames(head.data(), at), at);
        const int reads = source->mReads;
        ASSERT_TRUE(decoder->SeekFrame(at));
        EXPECT_EQ(source->mReads, reads);
        std::vector<int16_t> rest = ReadAll(*decoder);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), want.begin() + at, want.end()));
        EXPECT_EQ(rest.size(), want.size() - at);
        ASSERT_TRUE(decoder->SeekFrame(0));
    }
}

TEST(OggVorbisDecoder, RefusesDamagedStreams)
{
    Bytes ogg = SoundTest::Fixture("tone.ogg");
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", Bytes(4000, 0x5A)},
        {"headers cut", Bytes(ogg.begin(), ogg.begin() + 60)},
        {"wav bytes", SoundTest::Fixture("tone.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(c.bytes.data(), c.bytes.size()), error));
        EXPECT_FALSE(error.empty());
    }
    // Damage anywhere: refused with a reason, or read to at most the length
    // it claims, never past a buffer.
    for (size_t at = 0; at + 64 <= ogg.size(); at += 200) {
        SCOPED_TRACE(at);
        Bytes damaged = ogg;
        for (size_t i = at; i < at + 64; ++i)
            damaged[i] ^= 0xA5;
        std::string error;
        auto decoder =
            OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(damaged.data(), damaged.size()), error);
        if (!decoder) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        std::vector<int16_t> out(size_t(decoder->GetFormat().mFrames) * decoder->GetFormat().mChannels + 4096);
        EXPECT_LE(decoder->ReadFrames(out.data(), static_cast<uint32_t>(decoder->GetFormat().mFrames + 2048)),
                  decoder->GetFormat().mFrames);
    }
}

// What the game does with a stream: reads, seeks into the middle and reads.
void PlayAndSeek(SoundDecoder& decoder)
{
    std::vector<int16_t> out(size_t(4096) * decoder.GetFormat().mChannels);
    decoder.ReadFrames(out.data(), 4096);
    decoder.SeekFrame(decoder.GetFormat().mFrames / 2);
    decoder.ReadFrames(out.data(), 4096);
}

// Streams found by fuzzing whose first codebook has more codes than its
// lengths allow. The decoding library zeroes every codebook and, after a
// seek, divides by their dimension: they are refused before that, with the
// reason. damaged_codebook.ogg is plain; in damaged_page_before_headers.ogg
// a damaged page comes first, which the Ogg layer passes over.
TEST(OggVorbisDecoder, RefusesASetupHeaderThatCannotBeDecoded)
{
    for (const char* name : {"damaged_codebook.ogg", "damaged_page_before_headers.ogg"}) {
        SCOPED_TRACE(name);
        Bytes ogg = SoundTest::Fixture(name);
        std::string error;
        auto decoder = OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(ogg.data(), ogg.size()), error);
        if (decoder != nullptr)
            PlayAndSeek(*decoder);
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(error, "damaged Vorbis setup header: codebook 0 has more codes than its lengths allow");
    }
}

// Vorbis packs its headers least significant bit first.
using TestBits::BitWriter;

void PutText(BitWriter& w, const char* text)
{
    for (; *text != 0; ++text)
        w.Put(uint8_t(*text), 8);
}

// The smallest Vorbis stream: mono at 8000 Hz, blocks of 64 samples, one
// codebook with entries of the code lengths given, a floor without points and
// a residue that only names that book as its class book. Each audio packet is
// one byte: no floor, so silence.
Bytes VorbisIdHeader()
{
    BitWriter w;
    w.Put(1, 8);
    PutText(w, "vorbis");
    w.Put(0, 32);    // version
    w.Put(1, 8);     // channels
    w.Put(8000, 32); // samples per second
    w.Put(0, 32);    // bit rates: maximum, nominal, minimum
    w.Put(0, 32);
    w.Put(0, 32);
    w.Put(6, 4); // block sizes 2^6 and 2^6
    w.Put(6, 4);
    w.Put(1, 1); // framing
    return w.Get();
}

Bytes VorbisCommentHeader()
{
    BitWriter w;
    w.Put(3, 8);
    PutText(w, "vorbis");
    w.Put(4, 32);
    PutText(w, "test"); // vendor
    w.Put(0, 32);      // no comments
    w.Put(1, 1);
    return w.Get();
}

Bytes VorbisSetupHeader(const std::vector<uint32_t>& codeLengths)
{
    BitWriter w;
    w.Put(5, 8);
    PutText(w, "vorbis");
    w.Put(0, 8);         // one codebook
    w.Put(0x564342, 24); // its sync pattern
    w.Put(1, 16);        // dimension
    w.Put(uint32_t(codeLengths.size()), 24); // entries
    w.Put(0, 1);                             // lengths not ordered
    w.Put(0, 1);                             // every entry used
    for (uint32_t length : codeLengths)
        w.Put(length - 1, 5);
    w.Put(0, 4); // no lookup table
    w.Put(0, 6); // one time-domain transform, type 0
    w.Put(0, 16);
    w.Put(0, 6); // one floor of type 1: no partitions, multiplier 1, range 2^6
    w.Put(1, 16);
    w.Put(0, 5);
    w.Put(0, 2);
    w.Put(6, 4);
    w.Put(0, 6); // one residue of type 2 over samples [0, 32) in groups of 16
    w.Put(2, 16);
    w.Put(0, 24);
    w.Put(32, 24);
    w.Put(15, 24);
    w.Put(0, 6); // one classification, class book 0, no cascade
    w.Put(0, 8);
    w.Put(0, 3);
    w.Put(0, 1);
    w.Put(0, 6); // one mapping of type 0: one submap, no coupling
    w.Put(0, 16);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 2);
    w.Put(0, 8); // submap: time, floor 0, residue 0
    w.Put(0, 8);
    w.Put(0, 8);
    w.Put(0, 6); // one mode: short blocks, window and transform 0, mapping 0
    w.Put(0, 1);
    w.Put(0, 16);
    w.Put(0, 16);
    w.Put(0, 8);
    w.Put(1, 1); // framing
    return w.Get();
}

uint32_t OggChecksum(const Bytes& page)
{
    uint32_t crc = 0;
    for (uint8_t byte : page) {
        crc ^= uint32_t(byte) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One Ogg page holding whole packets (each shorter than 255 * 255 bytes).
// flags: 2 first page of its stream, 4 last. A wrong checksum on request.
Bytes OggPage(uint32_t serial, uint32_t sequence, uint8_t flags, uint64_t granule, const std::vector<Bytes>& packets,
              bool wrongChecksum = false)
{
    Bytes lacing, body;
    for (const Bytes& packet : packets) {
        lacing.insert(lacing.end(), packet.size() / 255, 255);
        lacing.push_back(uint8_t(packet.size() % 255));
        body.insert(body.end(), packet.begin(), packet.end());
    }
    Bytes page = {'O', 'g', 'g', 'S', 0, flags};
    for (int i = 0; i < 8; ++i)
        page.push_back(uint8_t(granule >> (8 * i)));
    for (uint32_t value : {serial, sequence, 0u})
        for (int i = 0; i < 4; ++i)
            page.push_back(uint8_t(value >> (8 * i)));
    page.push_back(uint8_t(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    const uint32_t crc = OggChecksum(page) ^ (wrongChecksum ? 1u : 0u);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = uint8_t(crc >> (8 * i));
    return page;
}

constexpr int kAudioPackets = 40;

// A logical stream of the smallest layout: headers on two pages, then the
// audio; kAudioPackets - 1 blocks of 32 samples.
Bytes SmallVorbisStream(uint32_t serial, const std::vector<uint32_t>& codeLengths)
{
    Bytes out = OggPage(serial, 0, 2, 0, {VorbisIdHeader()});
    Bytes headers = OggPage(serial, 1, 0, 0, {VorbisCommentHeader(), VorbisSetupHeader(codeLengths)});
    Bytes audio = OggPage(serial, 2, 4, (kAudioPackets - 1) * 32, std::vector<Bytes>(kAudioPackets, Bytes{0}));
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A codebook of one entry must have a code of one bit: the decoding library
// cannot build one of two bits, zeroes every codebook and divides by their
// dimension later. The setup header is walked where the library finds it:
// past damaged bytes, past pages with a wrong checksum and pages of other
// streams, and in every link of a chained stream.
TEST(OggVorbisDecoder, WalksEverySetupHeaderTheDecoderReads)
{
    const Bytes good = SmallVorbisStream(0x51, {1});
    const Bytes overfull = SmallVorbisStream(0x52, {1, 1, 1});
    // The overfull stream's setup page, preceded by a good one under the same
    // serial and sequence numbers but with a wrong checksum.
    const Bytes hiddenOverfull = Join({OggPage(0x52, 0, 2, 0, {VorbisIdHeader()}),
                                       OggPage(0x52, 1, 0, 0, {VorbisCommentHeader(), VorbisSetupHeader({1})}, true),
                                       Bytes(overfull.begin() + 58, overfull.end())});
    // A damaged page whose lacing claims more bytes than the headers after it
    // take: the Ogg layer reads on past them before it can pass it over.
    const Bytes longDamagedPage = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x52, 0, 0, 0, 0, 0, 0, 0,
                                   1, 2, 3, 4, 1, 200};
    ASSERT_GT(overfull.size(), 200u) << "the damaged page must end inside the stream";
    const std::string damaged = "damaged Vorbis setup header: codebook 0 has ";
    const std::string tooMany = damaged + "more codes than its lengths allow";
    struct Case {
        const char* what;
        Bytes stream;
        std::string error; // empty: opens
        uint64_t frames;
    } cases[] = {
        {"one-bit code", good, "", (kAudioPackets - 1) * 32},
        {"two good links", Join({good, SmallVorbisStream(0x53, {2, 1, 2})}), "", 2 * (kAudioPackets - 1) * 32},
        {"two-bit code", SmallVorbisStream(0x52, {2}), damaged + "code lengths that leave codes unused", 0},
        {"overfull code", overfull, tooMany, 0},
        {"damaged bytes first", Join({Bytes{'O', 'g', 'g', 'S', 0, 2, 9, 9}, overfull}), tooMany, 0},
        {"page with a wrong checksum first", hiddenOverfull, tooMany, 0},
        {"damaged page longer than the headers first", Join({longDamagedPage, overfull}), tooMany, 0},
        {"another stream's page first", Join({OggPage(0x99, 0, 2, 0, {Bytes(30, 7)}), overfull}), tooMany, 0},
        {"bad second link", Join({good, overfull}), tooMany, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto decoder =
            OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(c.stream.data(), c.stream.size()), error);
        if (c.error.empty()) {
            ASSERT_NE(decoder, nullptr) << error;
            EXPECT_EQ(decoder->GetFormat().mFrames, c.frames);
            continue;
        }
        if (decoder != nullptr)
            PlayAndSeek(*decoder);
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(error, c.error);
    }

    // The smallest stream plays: silence, to its end.
    std::string error;
    auto decoder = OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(good.data(), good.size()), error);
    ASSERT_NE(decoder, nullptr) << error;
    const uint32_t frames = (kAudioPackets - 1) * 32;
    std::vector<int16_t> out(frames + 64, 1);
    EXPECT_EQ(decoder->ReadFrames(out.data(), frames + 64), frames);
    EXPECT_EQ(std::count(out.begin(), out.begin() + frames, 0), frames);
}

// A chained stream whose third link or later cannot be opened makes the
// decoding library fail its open without freeing the links before it (the
// sanitizer's leak check finds it): such chains are refused before that, with
// the link named.
TEST(OggVorbisDecoder, RefusesAChainWhoseLaterLinkCannotBeOpened)
{
    const auto link = [](uint32_t serial, const Bytes& setup) {
        return Join({OggPage(serial, 0, 2, 0, {VorbisIdHeader()}),
                     OggPage(serial, 1, 0, 0, {VorbisCommentHeader(), setup}),
                     OggPage(serial, 2, 4, (kAudioPackets - 1) * 32, std::vector<Bytes>(kAudioPackets, Bytes{0}))});
    };
    const Bytes setup = VorbisSetupHeader({1});
    const Bytes cutSetup(setup.begin(), setup.begin() + 12);
    const Bytes notVorbis = Join({OggPage(0x70, 0, 2, 0, {Bytes(30, 7)}), OggPage(0x70, 1, 4, 0, {Bytes(30, 7)})});
    const uint64_t frames = (kAudioPackets - 1) * 32;
    struct Case {
        const char* what;
        Bytes stream;
        std::string error; // empty: opens
    } cases[] = {
        {"three good links", Join({link(1, setup), link(2, setup), link(3, setup)}), ""},
        {"third link's setup header cut", Join({link(1, setup), link(2, setup), link(3, cutSetup)}),
         "damaged Vorbis headers in link 3 of a chained stream"},
        {"third link not Vorbis", Join({link(1, setup), link(2, setup), notVorbis}),
         "damaged Vorbis headers in link 3 of a chained stream"},
        {"fourth link's setup header cut",
         Join({link(1, setup), link(2, setup), link(3, setup), link(4, cutSetup)}),
         "damaged Vorbis headers in link 4 of a chained stream"},
        {"a second link's identification page alone",
         Join({link(1, setup), link(2, setup), OggPage(3, 0, 2, 0, {VorbisIdHeader()})}),
         "damaged Vorbis headers in link 3 of a chained stream"},
        // Past a later link's headers the decoder reads on to its first audio
        // page, here the next link's first page: it finds that link without
        // it.
        {"a link without audio before the last",
         Join({link(1, setup), OggPage(2, 0, 2, 0, {VorbisIdHeader()}),
               OggPage(2, 1, 0, 0, {VorbisCommentHeader(), setup}), link(3, setup)}),
         "damaged Vorbis headers in link 3 of a chained stream"},
        // There it reads the last page, and looks for a link there again.
        {"a link without audio before a last page alone",
         Join({link(1, setup), OggPage(2, 0, 2, 0, {VorbisIdHeader()}),
               OggPage(2, 1, 0, 0, {VorbisCommentHeader(), setup}), OggPage(3, 0, 2, 0, {VorbisIdHeader()})}),
         "damaged Vorbis headers in link 3 of a chained stream"},
        // The last page belongs to the first link: the decoder reads one link.
        {"a foreign page inside one link",
         Join({OggPage(1, 0, 2, 0, {VorbisIdHeader()}), OggPage(1, 1, 0, 0, {VorbisCommentHeader(), setup}),
               OggPage(0x70, 1, 0, 0, {Bytes(30, 7)}),
               OggPage(1, 2, 4, (kAudioPackets - 1) * 32, std::vector<Bytes>(kAudioPackets, Bytes{0}))}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto decoder =
            OpenOggVorbisDecoder(std::make_unique<SoundMemorySource>(c.stream.data(), c.stream.size()), error);
        if (c.error.empty()) {
            ASSERT_NE(decoder, nullptr) << error;
            EXPECT_EQ(decoder->GetFormat().mFrames % frames, 0u);
            PlayAndSeek(*decoder);
            continue;
        }
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(error, c.error);
    }
}

TEST(RawPcm16Decoder, FramesFromBytesAndBadParameters)
{
    Bytes bytes = {1, 0, 2, 0, 3, 0, 4, 0, 5}; // two stereo frames and a stray byte
    std::string error;
    auto decoder = OpenRawPcm16Decoder(std::make_unique<SoundMemorySource>(bytes.data(), bytes.size()), 2, 16000, error);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->GetFormat().mFrames, 2u);
    EXPECT_EQ(ReadAll(*decoder), (std::vector<int16_t>{1, 2, 3, 4}));

    for (auto [channels, rate] : {std::pair{0, 16000}, {3, 16000}, {1, 0}, {1, -5}}) {
        EXPECT_FALSE(OpenRawPcm16Decoder(std::make_unique<SoundMemorySource>(bytes.data(), bytes.size()), channels, rate,
                                         error));
    }
}

} // namespace
