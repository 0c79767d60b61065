// The sound resource: the file a name resolves to, the back end its extension
// picks, "aud" files decoding from their own header's end, short and long
// voices, the stream count, and the release of idle back ends by memory.
#include "SoundFileFixtures.h"
#include "SoundTestEnvironment.h"

#include "meta/Handle.h"
#include "platform/sound/SoundDecoder.h"
#include "sound/AudioData.h"
#include "sound/VoiceData.h"
#include "support/MachineLacks.h"

#include <gtest/gtest.h>
#include <speex/speex.h>

#include <algorithm>
#include <cmath>

using namespace SoundFixture;

namespace {

// Supplies the sound tests with input whose right decoding is known: Ogg data together with the
// samples a separate decoder makes of it, and plain WAV files built in memory. Tests write such
// bytes into the game data folder, load them through a SoundData handle and then look at the back
// end that was opened for them. Tests that need an outside encoder skip themselves where the
// machine has none.
class SoundDataTest : public SoundTestEnvironment::Fixture {
protected:
    // The test signal through oggenc at the given quality, and oggdec's
    // decoding of it; false without the tools.
    bool EncodeOgg(Bytes& ogg, std::vector<int16_t>& reference, float seconds = 1.5f)
    {
        // Checked before any file is written, so that a machine without the tools leads the caller
        // to a skip and not to a failure.
        if (!HaveTool("oggenc") || !HaveTool("oggdec"))
            return false;
        // The signal goes from WAV to Ogg and from Ogg to raw samples. The -R option leaves out
        // the WAV header, so the raw file can be read as 16-bit samples from its first byte.
        WriteWav(mScratch.Path("tone.wav"), TestSignal(44100, seconds), 44100);
        EXPECT_TRUE(RunQuiet("oggenc -Q -q 4 -o '" + mScratch.Path("tone.ogg") + "' '" + mScratch.Path("tone.wav") + "'"));
        EXPECT_TRUE(RunQuiet("oggdec -Q -R -o '" + mScratch.Path("tone.raw") + "' '" + mScratch.Path("tone.ogg") + "'"));
        ogg = ReadFile(mScratch.Path("tone.ogg"));
        reference = Samples(ReadFile(mScratch.Path("tone.raw")));
        return !ogg.empty() && !reference.empty();
    }

    // Builds a mono 16-bit WAV file at 22050 Hz holding a square wave. 22050 samples make one
    // second and take up 44100 bytes after the header.
    static std::vector<uint8_t> Wav(size_t samples)
    {
        std::vector<int16_t> pcm(samples);
        // The sign changes every 20 samples, so one wave is 40 samples long, about 551 Hz.
        for (size_t i = 0; i < samples; ++i)
            pcm[i] = int16_t((i / 20) % 2 ? 8000 : -8000);
        Bytes out;
        for (char c : std::string("RIFF"))
            out.push_back(uint8_t(c));
        // The RIFF size counts all that follows it: 4 bytes of "WAVE", 24 of the format chunk, 8
        // of the data chunk's head, then the samples. For 2205 samples that is 36 + 4410 = 4446.
        PutU32(out, uint32_t(36 + samples * 2));
        for (char c : std::string("WAVEfmt "))
            out.push_back(uint8_t(c));
        // The format chunk has 16 bytes: PCM, one channel, 22050 samples and so 44100 bytes per
        // second, 2 bytes per frame, 16 bits per sample. Rate, bytes per second and frame size
        // must agree with each other.
        PutU32(out, 16);
        PutU16(out, 1);
        PutU16(out, 1);
        PutU32(out, 22050);
        PutU32(out, 44100);
        PutU16(out, 2);
        PutU16(out, 16);
        for (char c : std::string("data"))
            out.push_back(uint8_t(c));
        PutU32(out, uint32_t(samples * 2));
        // The samples are copied as they lie in memory, which is the order WAV wants on a
        // little-endian machine.
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(pcm.data());
        out.insert(out.end(), raw, raw + samples * 2);
        return out;
    }
};

TEST_F(SoundDataTest, ANameResolvesToTheFileThatShipsAndPicksItsBackEnd)
{
    // The click exists as a WAV file and the music only as an "aud" file, so asking for
    // "music.wav" or "music.mp3" can succeed only by falling back to the other extension.
    WriteBytes("click.wav", Wav(2205));
    Bytes ogg;
    std::vector<int16_t> reference;
    if (!EncodeOgg(ogg, reference, 0.3f))
        SKIP_MACHINE_LACKS("oggenc or oggdec");
    WriteBytes("music.aud", AudFile("music.wav", 0.3f, ogg, 1, 44100));

    struct Case {
        const char* mpAsked;
        const char* mpResolved; // empty: no resource
    };
    const Case cases[] = {{"click.wav", "click.wav"}, {"music.wav", "music.aud"}, {"music.mp3", "music.aud"},
                          {"missing.wav", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpAsked);
        EXPECT_EQ(std::string(SoundData::ResolveFileName(String(c.mpAsked)).c_str()), c.mpResolved);
        Handle<SoundData> handle{String(c.mpAsked)};
        SoundData* data = handle.Get();
        // Loading must agree with resolving: an empty expected name means the handle has to stay
        // without a resource, and the case ends there.
        ASSERT_EQ(data != nullptr, *c.mpResolved != 0);
        if (data == nullptr)
            continue;
        // The resource carries the name of the file that was found, not the one asked for.
        EXPECT_STREQ(data->mName.c_str(), c.mpResolved);
        data->Open();
        ASSERT_NE(data->GetBackEnd(), nullptr);
        // The type of the back end shows which one was picked; only a name ending in "aud" may get
        // this one.
        const bool aud = dynamic_cast<SoundDataAudImpl*>(data->GetBackEnd()) != nullptr;
        EXPECT_EQ(aud, String(c.mpResolved).EndsWith("aud"));
        EXPECT_NE(data->GetClip(), nullptr);
        EXPECT_TRUE(data->GetBackEnd()->IsStreamed()) << "as loaded, file and aud sounds stream";
    }
    EXPECT_EQ(MetaClassDescription::FindByExtension("aud"), MetaClassDescriptionStore<SoundData>::Get());
}

TEST_F(SoundDataTest, EveryAudFileDecodesFromItsOwnHeadersEndAsOggdecDecodesIt)
{
    Bytes ogg;
    std::vector<int16_t> reference;
    if (!EncodeOgg(ogg, reference))
        SKIP_MACHINE_LACKS("oggenc or oggdec");
    // Headers of different sizes: the second file's Ogg data starts
    // elsewhere than the first's.
    WriteBytes("a.aud", AudFile("a.wav", 1.5f, ogg));
    WriteBytes("b.aud", AudFile("a much longer original file name.wav", 1.5f, ogg));

    for (const char* name : {"a.aud", "b.aud"}) {
        SCOPED_TRACE(name);
        Handle<SoundData> handle{String(name)};
        ASSERT_NE(handle.Get(), nullptr);
        // Nothing calls Open in this test; once the length has been asked for, the back end is
        // there to be examined.
        EXPECT_NEAR(handle->GetLength(), 1.5f, 0.01f) << "the clip opened at its header's end";
        const SoundDataAudImpl* backEnd = dynamic_cast<SoundDataAudImpl*>(handle->GetBackEnd());
        ASSERT_NE(backEnd, nullptr);
        ASSERT_NE(backEnd->GetAudioData(), nullptr);
        const AudioData& header = *backEnd->GetAudioData();
        EXPECT_EQ(header.mWaveFormat.mChannels, 1);
        EXPECT_EQ(header.mWaveFormat.mSamplesPerSec, 44100u);
        EXPECT_EQ(header.mWaveFormat.mExtraSize, 18) << "not stored; set on reading";
        EXPECT_EQ(header.mPayloadSize, int32_t(ogg.size()));

        // The bytes from the header's end decode to oggdec's samples.
        const Bytes file = ReadFile(mScratch.Path(std::string("Data/") + name));
        // The payload runs from the header's end to the end of the file with nothing after it, so
        // an offset wrong by even one byte fails here before any decoding.
        ASSERT_EQ(size_t(header.mPayloadOffset) + ogg.size(), file.size());
        std::string error;
        std::unique_ptr<SoundDecoder> decoder = OpenOggVorbisDecoder(
            std::make_unique<SoundMemorySource>(file.data() + header.mPayloadOffset, ogg.size()), error);
        ASSERT_NE(decoder, nullptr) << error;
        // The buffer has room for 4096 samples more than expected, so a decoder that delivers too
        // many is caught by the size check and not cut off at the right length. With one channel,
        // a frame is one sample.
        std::vector<int16_t> decoded(reference.size() + 4096);
        decoded.resize(decoder->ReadFrames(decoded.data(), uint32_t(decoded.size())));
        ASSERT_EQ(decoded.size(), reference.size());
        // Two decoders may round differently, so a difference of up to two 16-bit steps is
        // accepted for any sample.
        int worst = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            worst = std::max(worst, std::abs(int(decoded[i]) - int(reference[i])));
        EXPECT_LE(worst, 2);
    }
}

TEST_F(SoundDataTest, ShortVoicesAreSamplesThatPlayOnceLongOnesStreamAndLoop)
{
    struct Case {
        float mLength;
        bool mbStreamed;
        int32_t mLoopCount;
    };
    // One length on either side of the limit between the two kinds: 0.3 s is held as a sample with
    // loop count 0, 4 s is streamed with loop count -1.
    for (const Case& c : {Case{0.3f, false, 0}, Case{4.0f, true, -1}}) {
        SCOPED_TRACE(c.mLength);
        VoiceHeader header;
        header.mLength = c.mLength;
        header.mAllPacketsSize = 6;
        header.mPositions = {0, 3};
        // The length is part of the name, giving "voice3.vox" and "voice40.vox", so the second
        // case loads its own resource and not the first one's.
        const std::string name = "voice" + std::to_string(int(c.mLength * 10)) + ".vox";
        WriteBytes(name, VoxFile(header, {1, 2, 3, 4, 5, 6}));
        Handle<SoundData> handle{String(name.c_str())};
        ASSERT_NE(handle.Get(), nullptr);
        EXPECT_FLOAT_EQ(handle->GetLength(), c.mLength);
        SoundDataVoxImpl* backEnd = dynamic_cast<SoundDataVoxImpl*>(handle->GetBackEnd());
        ASSERT_NE(backEnd, nullptr);
        EXPECT_EQ(backEnd->IsStreamed(), c.mbStreamed);
        ASSERT_NE(backEnd->GetClip(), nullptr);
        EXPECT_EQ(backEnd->GetClip()->GetLoopCount(), c.mLoopCount);
        // The size is in bytes at 16 kHz with two bytes per sample: 0.3 s gives 4800 samples and
        // 9600 bytes, 4 s gives 128000 bytes.
        EXPECT_EQ(backEnd->GetPcmSize(), uint32_t(16000 * c.mLength) * 2);
    }
}

// Three voices of 8, 16 and 32 kHz (narrowband, wideband, ultra-wideband)
// streamed at once, the device reading each in turn in pieces of odd sizes:
// each voice's samples are those of one continuous decoding of its packets
// (a fresh decoder, every packet in order), 50 ms window by window. A
// stream must never decode the packet where two of its reads meet again
// because another voice decoded in between.
TEST_F(SoundDataTest, VoicesStreamedTogetherPlayAsTheirContinuousDecodings)
{
    if (!HaveTool("speexenc"))
        SKIP_MACHINE_LACKS("speexenc");
    // One voice with its reference decoding and what has been read of it so far. mChunk counts
    // bytes, while both vectors hold samples. The back end belongs to the sound that mhSound
    // refers to.
    struct Voice {
        uint32_t mRate;
        int32_t mMode;
        unsigned mChunk;
        std::vector<int16_t> mContinuous{};
        std::vector<int16_t> mPlayed{};
        SoundDataVoxImpl* mpBackEnd = nullptr;
        Handle<SoundData> mhSound{};
    };
    // Speex packs 20 ms into a frame, which is 160, 320 or 640 samples at these rates. None of the
    // chunks is a multiple of its frame, so reads keep ending inside a packet, which is where one
    // voice could disturb another.
    Voice voices[] = {{8000, 0, 1103 * 2}, {16000, 1, 1711 * 2}, {32000, 2, 2917 * 2}};
    for (Voice& v : voices) {
        const std::string base = "voice" + std::to_string(v.mRate);
        SpeexVoice voice;
        ASSERT_TRUE(EncodeVoice(mScratch.Path(), v.mRate, v.mMode, 3.0f, voice));
        WriteBytes(base + ".vox", VoiceFile(voice));

        v.mContinuous = ContinuousDecoding(voice);
        ASSERT_FALSE(v.mContinuous.empty());

        v.mhSound = Handle<SoundData>(String((base + ".vox").c_str()));
        ASSERT_NE(v.mhSound.Get(), nullptr);
        v.mhSound->Open();
        v.mpBackEnd = dynamic_cast<SoundDataVoxImpl*>(v.mhSound->GetBackEnd());
        ASSERT_NE(v.mpBackEnd, nullptr);
    }

    // The device's reads, voice after voice.
    for (bool reading = true; reading;) {
        // Set again by every voice that still had something to read, so the loop ends after the
        // first round in which all were finished.
        reading = false;
        for (Voice& v : voices) {
            // The shorter of the two lengths, so that neither the reads nor the comparison run
            // past the end of either.
            const size_t total = std::min<size_t>(v.mpBackEnd->GetPcmSize() / 2, v.mContinuous.size());
            if (v.mPlayed.size() >= total)
                continue;
            // Whole samples only, and no more than are left: of 24000 samples at 8 kHz, 21 pieces
            // of 1103 are read and then one of 837. The back end must fill each piece completely.
            const unsigned bytes = unsigned(std::min<size_t>(v.mChunk / 2, total - v.mPlayed.size()) * 2);
            std::vector<int16_t> piece(bytes / 2);
            EXPECT_EQ(v.mpBackEnd->Read(piece.data(), bytes), bytes);
            v.mPlayed.insert(v.mPlayed.end(), piece.begin(), piece.end());
            reading = true;
        }
    }

    for (const Voice& v : voices) {
        SCOPED_TRACE(v.mRate);
        // A twentieth of a second: 400, 800 or 1600 samples. Small windows keep a short
        // disturbance from being averaged away over the whole voice.
        const size_t window = v.mRate / 20;
        int loud = 0;
        std::vector<std::pair<double, double>> poor;
        for (size_t at = 0; at + window <= v.mPlayed.size(); at += window) {
            double sxy = 0, sxx = 0, syy = 0;
            for (size_t k = at; k < at + window; ++k) {
                const double x = v.mPlayed[k], y = v.mContinuous[k];
                sxy += x * y;
                sxx += x * x;
                syy += y * y;
            }
            // Windows whose reference has an effective value below 1000 are left out, as in near
            // silence tiny differences would spoil the correlation. This also keeps syy above zero
            // in the division.
            if (syy < double(window) * 1000.0 * 1000.0)
                continue;
            ++loud;
            const double correlation = sxy / std::sqrt(sxx * syy);
            if (correlation < 0.999)
                poor.emplace_back(double(at) / v.mRate, correlation);
        }
        // Three seconds hold about 60 windows. Enough of them must be loud, or the test could pass
        // by having skipped them all.
        EXPECT_GT(loud, 40);
        // The message is put together only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(poor.empty()) << poor.size() << " windows below 0.999, the first at " << poor.front().first
                                  << " s: " << poor.front().second;
    }
}

// A channel that starts over (queued again when its loop count changes, or
// looping) reads its voice again from the start: it must decode as it did
// the first time, as one continuous decoding gives it, not from a decoder
// that speex's reset left half as it was.
TEST_F(SoundDataTest, AVoiceReadAgainFromItsStartDecodesAsItFirstDid)
{
    if (!HaveTool("speexenc"))
        SKIP_MACHINE_LACKS("speexenc");
    for (int32_t mode : {0, 1, 2}) {
        // Each mode doubles the rate: 8000, 16000 and 32000 Hz for modes 0, 1 and 2.
        const uint32_t rate = 8000u << mode;
        SCOPED_TRACE(rate);
        SpeexVoice voice;
        ASSERT_TRUE(EncodeVoice(mScratch.Path(), rate, mode, 1.0f, voice));
        const std::string name = "again" + std::to_string(rate) + ".vox";
        WriteBytes(name, VoiceFile(voice));
        const std::vector<int16_t> continuous = ContinuousDecoding(voice);
        Handle<SoundData> sound{String(name.c_str())};
        ASSERT_NE(sound.Get(), nullptr);
        sound->Open();
        auto* backEnd = dynamic_cast<SoundDataVoxImpl*>(sound->GetBackEnd());
        ASSERT_NE(backEnd, nullptr);
        const size_t total = std::min<size_t>(backEnd->GetPcmSize() / 2, continuous.size());
        std::vector<int16_t> played(total);
        // The first pass leaves the decoder in the middle of the voice, so the second Seek(0) has
        // real state to get rid of. The second pass overwrites the buffer from its start, so the
        // comparison below sees only what the second reading gave.
        for (int pass = 0; pass < 2; ++pass) {
            backEnd->Seek(0);
            // The first pass stops part of the way in.
            const size_t end = pass == 0 ? total / 3 : total;
            for (size_t at = 0; at < end; at += 1500)
                backEnd->Read(played.data() + at, unsigned(std::min<size_t>(1500, end - at) * 2));
        }
        // Compared sample by sample with no tolerance: the same packets through an equally fresh
        // decoder must give identical output.
        size_t differ = 0;
        for (size_t i = 0; i < total; ++i)
            differ += played[i] != continuous[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << "samples unlike the continuous decoding";
    }
}

TEST_F(SoundDataTest, AThirdStreamIsRefusedAndTheCountNeverGoesBelowZero)
{
    WriteBytes("loop.wav", Wav(22050));
    Handle<SoundData> handle{String("loop.wav")};
    ASSERT_NE(handle.Get(), nullptr);
    SoundData& data = *handle.Get();
    data.Open();
    // Two streams of one sound are allowed. The third is refused without being counted, and the
    // console hears of it once.
    EXPECT_TRUE(data.RegisterStream());
    EXPECT_TRUE(data.RegisterStream());
    EXPECT_FALSE(data.RegisterStream());
    EXPECT_EQ(data.GetStreamCount(), 2);
    EXPECT_EQ(mCapture->Count("Sound \"loop.wav\" is streamed multiple times!"), 1);
    // One more call than there are streams: the count has to stop at zero, or the next
    // registration would start from a wrong number.
    data.UnregisterStream(false);
    data.UnregisterStream(false);
    data.UnregisterStream(false);
    EXPECT_EQ(data.GetStreamCount(), 0);
    EXPECT_NE(data.GetBackEnd(), nullptr) << "a sound effect keeps its back end";
    // The argument decides what happens when the last stream ends: false kept the back end above,
    // true lets it go.
    EXPECT_TRUE(data.RegisterStream());
    data.UnregisterStream(true);
    EXPECT_EQ(data.GetBackEnd(), nullptr) << "a voice line lets its back end go with its last stream";
}

TEST_F(SoundDataTest, IdleBackEndsGoLeastRecentlyUsedFirstUntilMemoryIsBelowTheLimit)
{
    // Three samples of about 5 MB each: 15 MB, above the 12 MB limit.
    const size_t samples = 5 * 1024 * 1024 / 2;
    std::vector<Handle<SoundData>> handles;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        WriteBytes(name, Wav(samples));
        handles.emplace_back(String(name));
        SoundData* data = handles.back().Get();
        ASSERT_NE(data, nullptr);
        // Sounds loaded from files stream by default and would not fill the device's memory. The
        // flag is set before Open because the kind of clip is settled when the back end opens.
        data->mFlags |= SoundData::eFlagPreferSample;
    }
    // Opened in the order b, a, c: b is the least recently used.
    for (int i : {1, 0, 2}) {
        handles[i]->Open();
        ASSERT_NE(handles[i]->GetClip(), nullptr);
    }
    ASSERT_GT(SoundSystem::GetDevice()->GetMemoryInUse(), SoundData::kIdleReleaseThreshold);
    EXPECT_EQ(SoundData::GetBackEndCount(), 3);

    // Not forced: b goes, which is enough.
    EXPECT_GT(SoundData::ReleaseIdleBackEnds(false), size_t(4) * 1024 * 1024);
    // Letting b go leaves about 10 MB, below the limit of 12, so the release stops there and a and
    // c, which were used later, stay.
    EXPECT_EQ(handles[1]->GetBackEnd(), nullptr);
    EXPECT_NE(handles[0]->GetBackEnd(), nullptr);
    EXPECT_NE(handles[2]->GetBackEnd(), nullptr);
    EXPECT_EQ(SoundData::ReleaseIdleBackEnds(false), 0u) << "below the limit nothing goes";

    // Forced: every idle one goes, but never one that plays.
    handles[2]->RegisterStream();
    // Memory is already below the limit, so only forcing can release a. The registered stream is
    // what marks c as playing and protects it.
    SoundData::ReleaseIdleBackEnds(true);
    EXPECT_EQ(handles[0]->GetBackEnd(), nullptr);
    EXPECT_NE(handles[2]->GetBackEnd(), nullptr);
    // With its stream gone c is idle again, which the next release needs in order to take it.
    handles[2]->UnregisterStream(false);

    // The sound system's out-of-memory mark forces the next release.
    SoundSystem::SetOutOfMemory();
    // Taking the mark returns it and clears it at once. Memory is still below the limit, so c can
    // go only because the mark was set, and asking again finds nothing.
    SoundData::ReleaseIdleBackEnds(SoundSystem::TakeOutOfMemory());
    EXPECT_EQ(handles[2]->GetBackEnd(), nullptr);
    EXPECT_FALSE(SoundSystem::TakeOutOfMemory());
}

} // namespace

namespace {

TEST_F(SoundDataTest, ARestartOfTheSoundSystemClosesBackEndsThatReopenAfterIt)
{
    WriteBytes("loop.wav", Wav(22050));
    Handle<SoundData> handle{String("loop.wav")};
    ASSERT_NE(handle.Get(), nullptr);
    // Asking for the clip opens the back end without a call to Open. The same holds after the
    // restart, so the handle goes on working without the resource being loaded anew.
    ASSERT_NE(handle->GetClip(), nullptr);
    SoundSystem::Shutdown();
    // Checked before the system starts again, since any later request for the clip would open a
    // new back end and hide one that had been kept.
    EXPECT_EQ(handle->GetBackEnd(), nullptr) << "no clip of the old device is kept";
    SoundSystem::Initialize();
    EXPECT_NE(handle->GetClip(), nullptr);
    EXPECT_NEAR(handle->GetLength(), 1.0f, 0.01f);
}

} // namespace
