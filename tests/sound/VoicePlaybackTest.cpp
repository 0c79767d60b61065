// Voices as the player hears them: speexenc's packets in "vox" files of 8, 16
// and 32 kHz (the 16 kHz one enciphered), each asked for by the "wav" name of
// the line it voices, played one after another through the sound system into
// OpenAL Soft's wave-file output at 44.1 kHz. Every 50 ms of each, at the one
// offset where it begins, is its continuous decoding resampled at the exact
// ratio of the rates: a frame dropped or repeated between the decoder and the
// output, or an output stepping through the voice at a rounded ratio, shows
// as windows that no longer match (up to where the test's updates, by the
// output's clock, came later than a voice's queue lasts: a busy machine's
// gap). These run apart from the other sound tests, in a process whose audio
// output is the wave file.
#include "SoundFileFixtures.h"
#include "SoundTestEnvironment.h"

#include "meta/Handle.h"
#include "platform/sound/SoundTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/MachineLacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

using namespace SoundFixture;
using SoundTest::WaveOutput;

class VoicePlayback : public SoundTestEnvironment::Fixture {
protected:
    VoicePlayback() : Fixture(TestSupport::AudioOutput::eWave, WaveOutput::Get().Configuration().string()) {}
    void SetUp() override
    {
        if (!HaveTool("speexenc"))
            SKIP_MACHINE_LACKS("speexenc");
        Fixture::SetUp();
    }
};

TEST_F(VoicePlayback, EveryWindowOfAPlayedVoiceIsItsDecodingResampled)
{
    struct Voice {
        uint32_t mRate;
        int32_t mMode;
        bool mbEnciphered;
        std::vector<int16_t> mDecoded{};
        int64_t mJudgedUntil = -1;
    };
    Voice voices[] = {{8000, 0, false}, {16000, 1, true}, {32000, 2, false}};
    ConsoleCaptureBase console;
    SoundDevice* device = SoundSystem::GetDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(device->IsSilent());
    SoundTest::UpdateWatch watch(*device);
    for (Voice& v : voices) {
        SCOPED_TRACE(v.mRate);
        SpeexVoice voice;
        ASSERT_TRUE(EncodeVoice(mScratch.Path(), v.mRate, v.mMode, 1.2f, voice));
        v.mDecoded = ContinuousDecoding(voice);
        Bytes packets = voice.mPackets;
        if (v.mbEnciphered) {
            VoiceData plain;
            plain.mAllPacketsSize = voice.mHeader.mAllPacketsSize;
            for (int32_t position : voice.mHeader.mPositions)
                plain.mPacketPositions.Add(position);
            plain.mpPacketBuffer = new uint8_t[packets.size()];
            std::memcpy(plain.mpPacketBuffer, packets.data(), packets.size());
            plain.Encrypt();
            packets.assign(plain.mpPacketBuffer, plain.mpPacketBuffer + packets.size());
            ASSERT_NE(packets, voice.mPackets);
            voice.mHeader.mbEncrypted = true;
        }
        const std::string name = "line" + std::to_string(v.mRate);
        WriteBytes(name + ".vox", VoxFile(voice.mHeader, packets));

        Handle<SoundData> sound{String((name + ".wav").c_str())};
        ASSERT_NE(sound.Get(), nullptr);
        ASSERT_EQ(sound->mName, String((name + ".vox").c_str()));
        SoundClip* clip = sound->GetClip();
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->IsStream());
        SoundChannel channel;
        ASSERT_EQ(device->PlayClip(clip, true, &channel), eSoundOk);
        channel.SetLoopCount(0);
        watch.Starting();
        channel.SetPaused(false);
        // The limit only stops a voice that never ends.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool playing = true;
        while (playing && std::chrono::steady_clock::now() < until) {
            watch.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            playing = channel.IsPlaying(&playing) == eSoundOk && playing;
        }
        ASSERT_FALSE(playing);
        v.mJudgedUntil = watch.Late();
    }
    SoundSystem::Shutdown();

    SoundTest::WrittenWave wave;
    ASSERT_TRUE(SoundTest::ReadWrittenWave(WaveOutput::Get().File(), wave));
    ASSERT_EQ(wave.mFrequency, WaveOutput::kFrequency);
    const std::regex line(R"re(SoundDevice: "line(\d+)\.vox" starts at output frame (\d+)(?: to (\d+))?)re");
    size_t found = 0;
    for (const CapturedLine& captured : console.Captured()) {
        std::smatch m;
        if (!std::regex_search(captured.mText, m, line))
            continue;
        const uint32_t rate = uint32_t(std::stoul(m[1]));
        const Voice* v = std::find_if(std::begin(voices), std::end(voices), [&](const Voice& x) { return x.mRate == rate; });
        ASSERT_NE(v, std::end(voices));
        ++found;
        SCOPED_TRACE(rate);
        const size_t first = std::stoull(m[2]);
        const SoundTest::PlayedSound played = SoundTest::ComparePlayed(
            wave, SoundTest::ExactResampling(v->mDecoded, int(rate), wave.mFrequency), first,
            m[3].matched ? std::stoull(m[3]) : first, 0.9999,
            v->mJudgedUntil < 0 ? SIZE_MAX : size_t(v->mJudgedUntil));
        // Five windows lie within the shortest stretch a voice surely holds.
        EXPECT_GE(played.mWindows, v->mJudgedUntil < 0 ? 21u : 5u);
        EXPECT_TRUE(played.mPoorWindows.empty())
            << played.mPoorWindows.size() << " of " << played.mWindows << " windows below 0.9999, the first at "
            << played.mPoorWindows.front().first << " s: " << played.mPoorWindows.front().second;
    }
    EXPECT_EQ(found, std::size(voices));
}

} // namespace
