// What the device really plays: each test runs a device over OpenAL Soft's
// wave-file output, plays a square wave of ours and reads the wave file
// back: the sound is there, at its time, for its length, at the gain its
// groups give it; paused, muted and repositioned channels play what they
// should; loops and streams longer than the queue play without gaps, and
// so does a stream left without updates right after its start, which
// decodes only its first stretch. Every time is read off the output's own
// clock (the frames it has mixed), never the wall clock: a busy machine may
// hold the test's updates or the output's mixer back, not the checks. Where
// the updates came later than a voice's queue lasts (a gap the machine made,
// not the device), a check of gaps judges what played before.
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundOutput.h"

#include "SoundTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <thread>

namespace {

using SoundTest::MakeWav;
using SoundTest::Square;
using SoundTest::WaveOutput;
using SoundTest::WrittenWave;
using Clock = std::chrono::steady_clock;

constexpr int kRate = WaveOutput::kFrequency;
constexpr int kLoud = 1000; // the square waves are far louder than this

// Loud stretches of the output: [first, last] frames, split at silences of
// more than gap frames.
std::vector<std::pair<size_t, size_t>> LoudParts(const WrittenWave& wave, size_t gap = 2000)
{
    return wave.LoudParts(kLoud, gap);
}

// Noise under a sweep, mono: every stretch differs from its neighbours, so a
// window shifted by a sample no longer matches.
std::vector<int16_t> NoiseUnderASweep(int rate, size_t frames)
{
    std::vector<int16_t> pcm(frames);
    uint32_t noise = 12345;
    double phase = 0.0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        phase += 2.0 * M_PI * (200.0 + 3000.0 * double(i) / double(pcm.size())) / rate;
        pcm[i] = int16_t(4000.0 * std::sin(phase) + double(int32_t(noise >> 16) - 32768) / 16.0);
    }
    return pcm;
}

// Each "voice<rate>.raw" the console says started is found in the output at
// the frame logged, and each 50 ms window of it matches the exact resampling
// of its frames (a gap, a frame lost or repeated, would not), up to the
// output frame given for its rate, if any (where the test's updates came too
// late for the voice's queue).
void ExpectExactResamplings(const ConsoleCaptureBase& console, const WrittenWave& wave,
                            const std::map<int, std::vector<int16_t>>& played,
                            const std::map<int, int64_t>& judgedUntil)
{
    const std::regex line(R"re(SoundDevice: "voice(\d+)\.raw" starts at output frame (\d+)(?: to (\d+))?)re");
    size_t found = 0;
    for (const CapturedLine& captured : console.Captured()) {
        std::smatch m;
        if (!std::regex_search(captured.mText, m, line))
            continue;
        const int rate = std::stoi(m[1]);
        auto pcm = played.find(rate);
        ASSERT_NE(pcm, played.end());
        ++found;
        SCOPED_TRACE(rate);
        const size_t first = std::stoull(m[2]);
        auto until = judgedUntil.find(rate);
        const bool whole = until == judgedUntil.end() || until->second < 0;
        const SoundTest::PlayedSound sound = SoundTest::ComparePlayed(
            wave, SoundTest::ExactResampling(pcm->second, rate, kRate), first, m[3].matched ? std::stoull(m[3]) : first,
            0.9999, whole ? SIZE_MAX : size_t(until->second));
        // Five windows lie within the shortest stretch a voice surely holds.
        EXPECT_GE(sound.mWindows, whole ? 21u : 5u);
        EXPECT_TRUE(sound.mPoorWindows.empty())
            << sound.mPoorWindows.size() << " of " << sound.mWindows << " windows below 0.9999, the first at "
            << sound.mPoorWindows.front().first << " s: " << sound.mPoorWindows.front().second;
    }
    EXPECT_EQ(found, played.size());
}

class SoundOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mOutput.IsTheProcessOutput())
            GTEST_SKIP() << TestSupport::kAnotherAudioOutput;
        ASSERT_EQ(mDevice.Initialize(24), eSoundOk);
        ASSERT_FALSE(mDevice.IsSilent());
        ASSERT_GE(mDevice.GetMixedFrames(), 0) << "the output tells its clock";
        mDevice.SetFileSystem(mFiles.Callbacks());
        mEnds = 0;
        mVirtuals = 0;
        ASSERT_EQ(mDevice.CreateGroup("frame", &mpFrameGroup), eSoundOk);
    }
    void TearDown() override { mDevice.Shutdown(); }

    SoundClip* Add(const char* name, std::vector<uint8_t> bytes, bool stream = false)
    {
        mFiles.Add(name, std::move(bytes));
        SoundClip* clip = nullptr;
        EXPECT_EQ(stream ? mDevice.CreateStream(name, {}, &clip) : mDevice.CreateSample(name, {}, &clip), eSoundOk);
        return clip;
    }
    // The output's clock.
    int64_t Mixed() const { return mDevice.GetMixedFrames(); }

    // A frame as the engine's are: group volumes set (one group's changing,
    // so that the channels see a change), then the update, every 10 ms.
    void Frame()
    {
        mpFrameGroup->SetVolume(mpFrameGroup->GetVolume() == 1.0f ? 0.5f : 1.0f);
        mWatch.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A channel whose gaps are checked starts now.
    void WatchUpdates() { mWatch.Starting(); }
    // The output frame by which the updates came too late for its queue
    // since; -1 when none did.
    int64_t LateSince() const { return mWatch.Late(); }
    // Seconds of the output's clock.
    void RunFor(double seconds)
    {
        const int64_t until = Mixed() + int64_t(seconds * kRate);
        while (Mixed() < until)
            Frame();
    }
    // The limit only stops a sound that never ends: on a busy machine the
    // ends may be reported seconds after the sounds' lengths.
    void RunUntilEnds(int ends, double limit = 60.0)
    {
        auto until = Clock::now() + std::chrono::duration<double>(limit);
        while (mEnds < ends && Clock::now() < until)
            Frame();
        ASSERT_EQ(mEnds, ends);
    }
    SoundChannel Play(SoundClip* clip, bool paused = false)
    {
        SoundChannel channel;
        EXPECT_EQ(mDevice.PlayClip(clip, paused, &channel), eSoundOk);
        channel.SetCallback([](SoundChannel, SoundChannelEvent event) {
            ++(event == eSoundChannelEnd ? mEnds : mVirtuals);
        });
        return channel;
    }
    // A channel started as the engine's sounds start one: paused, set up,
    // then heard.
    SoundChannel Start(SoundClip* clip)
    {
        SoundChannel channel = Play(clip, true);
        channel.SetLoopCount(0);
        channel.SetGroup(nullptr);
        channel.SetPaused(false);
        return channel;
    }
    // A stream of 16-bit mono frames at the rate, "voice<rate>.raw".
    SoundClip* AddVoice(int rate, const std::vector<int16_t>& pcm)
    {
        const std::string name = "voice" + std::to_string(rate) + ".raw";
        mFiles.Add(name, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()),
                                              reinterpret_cast<const uint8_t*>(pcm.data() + pcm.size())));
        SoundCreateInfo info;
        info.mSuggestedType = eSoundTypeRawPcm16;
        info.mChannels = 1;
        info.mDefaultFrequency = rate;
        SoundClip* clip = nullptr;
        EXPECT_EQ(mDevice.CreateStream(name.c_str(), info, &clip), eSoundOk);
        return clip;
    }
    WrittenWave Finish()
    {
        RunFor(0.1);
        mDevice.Shutdown();
        WrittenWave wave;
        EXPECT_TRUE(SoundTest::ReadWrittenWave(WaveOutput::Get().File(), wave));
        EXPECT_EQ(wave.mFrequency, kRate);
        EXPECT_EQ(wave.mChannels, 2);
        return wave;
    }

    const TestSupport::ScopedAudioOutput mOutput = SoundTest::WaveFileOutput();
    SoundDevice mDevice;
    SoundTest::MemoryFiles mFiles;
    SoundGroup* mpFrameGroup = nullptr;
    SoundTest::UpdateWatch mWatch{mDevice};
    static inline int mEnds = 0;
    static inline int mVirtuals = 0;
};

TEST_F(SoundOutputTest, PlaysTheSoundAtItsTimeForItsLength)
{
    SoundClip* clip = Add("beep.wav", MakeWav(Square(kRate * 3 / 10, 1, 12000), 1, kRate)); // 0.3 s
    RunFor(0.25);
    const int64_t before = Mixed();
    Play(clip);
    const int64_t after = Mixed();
    RunUntilEnds(1);
    WrittenWave wave = Finish();
    auto parts = LoudParts(wave);
    ASSERT_EQ(parts.size(), 1u);
    // After the quarter second of silence, where the output was when it
    // started (but for the millisecond its limiter looks ahead).
    EXPECT_GE(double(parts[0].first) / kRate, 0.25);
    EXPECT_GE(int64_t(parts[0].first), before);
    EXPECT_LE(int64_t(parts[0].first), after + kRate / 500);
    EXPECT_NEAR(double(parts[0].second - parts[0].first) / kRate, 0.3, 0.003);
}

// Each channel's first start is logged with the output frame where it
// begins; the sound is there in the output (which runs at the clips' rate:
// nothing is resampled), but for the millisecond the output's limiter looks
// ahead. A channel started paused is logged when it is unpaused; settings
// and restarts later log nothing more.
TEST_F(SoundOutputTest, LogsTheOutputFrameWhereEachChannelBegins)
{
    ConsoleCaptureBase console;
    SoundClip* beep = Add("beep.wav", MakeWav(Square(kRate / 10, 1, 12000), 1, kRate)); // 0.1 s
    SoundClip* held = Add("held.wav", MakeWav(Square(kRate / 5, 1, 12000), 1, kRate));  // 0.2 s
    RunFor(0.1);
    Play(beep);
    SoundChannel later = Play(held, true);
    RunFor(0.3);
    EXPECT_EQ(console.Count("\"held.wav\""), 0);
    later.SetPaused(false);
    later.SetLoopCount(0); // queues again from where it is
    later.SetVolume(0.9f);
    RunUntilEnds(2);
    WrittenWave wave = Finish();
    auto parts = LoudParts(wave, 100);
    ASSERT_EQ(parts.size(), 2u);

    const std::regex line(R"re(SoundDevice: "(.+)" starts at output frame (\d+)(?: to (\d+))?)re");
    std::vector<std::string> names;
    for (const CapturedLine& captured : console.Captured()) {
        std::smatch m;
        if (!std::regex_search(captured.mText, m, line))
            continue;
        EXPECT_EQ(captured.mLevel, 3);
        EXPECT_EQ(captured.mChannel, "Sound");
        const size_t first = std::stoull(m[2]);
        const size_t last = m[3].matched ? std::stoull(m[3]) : first;
        names.push_back(m[1]);
        if (names.size() <= parts.size()) {
            EXPECT_GE(parts[names.size() - 1].first, first) << captured.mText;
            EXPECT_LE(parts[names.size() - 1].first, last + kRate / 500) << captured.mText;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"beep.wav", "held.wav"}));
}

TEST_F(SoundOutputTest, GroupGainsMultiplyAndMuteSilences)
{
    SoundClip* clip = Add("beep.wav", MakeWav(Square(kRate / 5, 1, 12000), 1, kRate));
    SoundGroup* sfx = nullptr;
    ASSERT_EQ(mDevice.CreateGroup("sfx", &sfx), eSoundOk);
    Play(clip);
    RunUntilEnds(1);
    RunFor(0.1);

    sfx->SetVolume(0.5f);
    mDevice.GetMasterGroup()->SetVolume(0.8f);
    SoundChannel channel = Play(clip, true);
    channel.SetGroup(sfx);
    channel.SetVolume(0.5f);
    channel.SetPaused(false);
    RunUntilEnds(2);
    RunFor(0.1);

    sfx->SetMute(true);
    channel = Play(clip, true);
    channel.SetGroup(sfx);
    channel.SetPaused(false);
    RunUntilEnds(3);

    WrittenWave wave = Finish();
    auto parts = LoudParts(wave);
    ASSERT_EQ(parts.size(), 2u); // the muted one is not heard
    auto middle = [&](std::pair<size_t, size_t> p) { return wave.Rms(p.first + 1000, p.second - 1000); };
    EXPECT_NEAR(middle(parts[1]) / middle(parts[0]), 0.5 * 0.8 * 0.5, 0.01);
}

TEST_F(SoundOutputTest, PausedUntilUnpausedThenFromTheSetPosition)
{
    SoundClip* clip = Add("second.wav", MakeWav(Square(kRate, 1, 12000), 1, kRate)); // 1 s
    SoundChannel channel = Play(clip, true);
    RunFor(0.3);
    EXPECT_EQ(channel.SetPosition(700), eSoundOk);
    uint32_t ms = 0;
    channel.GetPosition(&ms);
    EXPECT_EQ(ms, 700u);
    channel.SetPaused(false);
    RunUntilEnds(1);
    WrittenWave wave = Finish();
    auto parts = LoudParts(wave);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_GT(double(parts[0].first) / kRate, 0.25);
    EXPECT_NEAR(double(parts[0].second - parts[0].first) / kRate, 0.3, 0.003);
}

TEST_F(SoundOutputTest, LoopsAndLongStreamsPlayWithoutGaps)
{
    SoundClip* loop = Add("tick.wav", MakeWav(Square(kRate / 10, 1, 12000), 1, kRate)); // 0.1 s
    loop->SetLoopMode(true);
    SoundChannel channel = Play(loop, true);
    channel.SetLoopCount(2);
    channel.SetPaused(false);
    RunUntilEnds(1);
    RunFor(0.2);

    // 1.5 s of stereo, several queues' worth, read while it plays.
    SoundClip* stream = Add("long.wav", MakeWav(Square(kRate * 3 / 2, 2, 12000), 2, kRate), true);
    WatchUpdates();
    Play(stream);
    RunUntilEnds(2);
    EXPECT_EQ(mEnds, 2);
    const int64_t late = LateSince();

    WrittenWave wave = Finish();
    auto parts = LoudParts(wave, 100);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_NEAR(double(parts[0].second - parts[0].first) / kRate, 0.3, 0.003);
    if (late < 0) {
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_NEAR(double(parts[1].second - parts[1].first) / kRate, 1.5, 0.003);
    } else {
        // The updates came too late for the queue: the stream may have
        // paused where it ran dry, but went on from there, each frame once,
        // and played whole up to then.
        size_t loud = 0;
        for (size_t i = 1; i < parts.size(); ++i)
            loud += parts[i].second - parts[i].first;
        EXPECT_NEAR(double(loud) / kRate, 1.5, 0.003 * double(parts.size() - 1));
        EXPECT_GE(int64_t(parts[1].second), std::min(late, int64_t(parts[1].first) + kRate * 3 / 2 - kRate / 100));
    }
}

TEST_F(SoundOutputTest, ChannelsBeyondTheOutputsVoicesPlayUnheard)
{
    SoundClip* clip = Add("beep.wav", MakeWav(Square(kRate / 5, 1, 2000), 1, kRate)); // 0.2 s
    // The one past the output's voices lasts a second: heard at any time, on
    // a voice taken from another or given when one frees, it would stretch
    // the loud part to a second or add one.
    SoundClip* beyond = Add("long.wav", MakeWav(Square(kRate, 1, 2000), 1, kRate));
    std::vector<SoundChannel> channels;
    const int64_t first = Mixed();
    for (int i = 0; i < WaveOutput::kVoices; ++i)
        channels.push_back(Play(clip));
    const int64_t beyondAt = Mixed();
    channels.push_back(Play(beyond));
    mDevice.Update();
    EXPECT_EQ(mVirtuals, 1); // the one past the output's voices, once
    RunUntilEnds(WaveOutput::kVoices + 1);
    EXPECT_EQ(mVirtuals, 1);
    WrittenWave wave = Finish();
    auto parts = LoudParts(wave);
    ASSERT_FALSE(parts.empty());
    // Each heard beep plays whole. The output mixes while the beeps are
    // started one by one, so on a busy machine they may begin apart: the
    // loud part lasts from the first one's start to the last one's end, by
    // the output's clock no later than 0.2 s after the long one started,
    // which heard would play on to a second after that.
    size_t longest = 0;
    for (auto [begin, end] : parts)
        longest = std::max(longest, end - begin);
    EXPECT_GE(double(longest) / kRate, 0.2 - 0.003);
    EXPECT_GE(int64_t(parts.front().first), first);
    EXPECT_LE(int64_t(parts.back().second), beyondAt + kRate / 5 + kRate / 500);
}

TEST_F(SoundOutputTest, OggStreamPlaysTheTone)
{
    SoundClip* clip = Add("tone.ogg", SoundTest::Fixture("tone.ogg"), true);
    Play(clip);
    RunUntilEnds(1);
    WrittenWave wave = Finish();
    size_t first = 0, last = 0;
    ASSERT_TRUE(wave.LoudSpan(kLoud, first, last));
    // 0.25 s, resampled from 22050 Hz.
    EXPECT_NEAR(double(last - first) / kRate, 0.25, 0.01);
}

TEST_F(SoundOutputTest, ReverbSendLeavesATail)
{
    SoundClip* clip = Add("clap.wav", MakeWav(Square(kRate / 10, 1, 12000), 1, kRate));
    ASSERT_EQ(mDevice.SetReverbPreset(9), eSoundOk); // "Cave"
    SoundChannel dry = Play(clip);
    dry.SetReverbSend(SoundDevice::kReverbSendNone);
    RunUntilEnds(1);
    RunFor(0.6);
    SoundChannel wet = Play(clip);
    wet.SetReverbSend(0);
    RunUntilEnds(2);
    RunFor(0.6);
    WrittenWave wave = Finish();
    auto parts = LoudParts(wave);
    ASSERT_GE(parts.size(), 2u);
    // Energy after each sound's end (100 ms later, for 200 ms).
    auto tail = [&](size_t end) { return wave.Rms(end + kRate / 10, end + kRate * 3 / 10); };
    EXPECT_LT(tail(parts[0].second), 5.0);
    EXPECT_GT(tail(parts.back().second), 50.0);
}

} // namespace

// A clip at another rate than the output's plays as its exact resampling
// (by linear interpolation, at the exact ratio of the two rates): each 50 ms
// window of the output, at the one offset where the sound begins, matches
// it. An output stepping through the clip at a rounded ratio would drift off
// it by samples within the second.
TEST_F(SoundOutputTest, AClipAtAnotherRatePlaysAsItsExactResampling)
{
    ConsoleCaptureBase console;
    std::map<int, std::vector<int16_t>> played;
    std::map<int, int64_t> judgedUntil;
    for (int rate : {8000, 16000, 32000}) {
        std::vector<int16_t> pcm = NoiseUnderASweep(rate, size_t(rate) * 6 / 5);
        SoundClip* clip = AddVoice(rate, pcm);
        ASSERT_TRUE(clip);
        WatchUpdates();
        Play(clip);
        RunUntilEnds(int(played.size()) + 1);
        judgedUntil[rate] = LateSince();
        played[rate] = std::move(pcm);
    }
    ExpectExactResamplings(console, Finish(), played, judgedUntil);
}

// What is heard does not depend on how the updates come: a stream started as
// the engine starts one and then left without an update for 0.3 s of the
// output's clock (a scene's load) plays its exact frames, without a gap,
// both at a voice's rate (the start queues half a second, one block) and at
// the output's own. Where the machine held the updates back past the half
// second, what played before is judged: a start that queued less would
// already have run dry.
TEST_F(SoundOutputTest, AStallRightAfterAStartPlaysWithoutAGap)
{
    ConsoleCaptureBase console;
    std::map<int, std::vector<int16_t>> played;
    std::map<int, int64_t> judgedUntil;
    for (int rate : {16000, kRate}) {
        std::vector<int16_t> pcm = NoiseUnderASweep(rate, size_t(rate) * 6 / 5);
        SoundClip* clip = AddVoice(rate, pcm);
        ASSERT_TRUE(clip);
        // The engine's sounds start in the sound step after the device's
        // update: the next comes a frame later.
        WatchUpdates();
        const int64_t started = Mixed();
        Start(clip);
        while (Mixed() < started + kRate * 3 / 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        RunUntilEnds(int(played.size()) + 1);
        judgedUntil[rate] = LateSince();
        played[rate] = std::move(pcm);
    }
    ExpectExactResamplings(console, Finish(), played, judgedUntil);
}

// A start decodes only its first stretch, half a second of play in whole
// blocks of 8,192 frames, however the channel is set up before it is heard,
// and so does a seek; the rest of the queue (four blocks) fills over the next
// updates. Counted as the frames the stream's reader hands over.
TEST_F(SoundOutputTest, AStartDecodesHalfASecondAndTheQueueFillsOverTheNextUpdates)
{
    struct Case {
        int mRate;
        uint64_t mStartFrames;
    };
    const Case cases[] = {{16000, 8192}, {22050, 16384}, {kRate, 24576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRate);
        uint64_t read = 0;
        SoundPcmStreamInfo info;
        info.mChannels = 1;
        info.mFrequency = c.mRate;
        info.mFrames = uint64_t(c.mRate) * 4;
        info.mpRead = [](int16_t* out, uint32_t frames, void* user) {
            *static_cast<uint64_t*>(user) += frames;
            std::fill(out, out + frames, int16_t(1000));
            return frames;
        };
        info.mpSeek = [](uint64_t, void*) { return true; };
        info.mpUserData = &read;
        SoundClip* clip = nullptr;
        ASSERT_EQ(mDevice.CreatePcmStream("movie", info, &clip), eSoundOk);

        SoundChannel channel = Start(clip);
        EXPECT_EQ(read, c.mStartFrames);
        // At least a block an update until the queue is full.
        for (int update = 0; update < 3; ++update)
            mDevice.Update();
        EXPECT_GE(read, 4u * 8192u);

        read = 0;
        EXPECT_EQ(channel.SetPosition(1000), eSoundOk);
        EXPECT_EQ(read, c.mStartFrames);
        channel.Stop();
        clip->Release();
    }
}

// The output itself: a voice that runs dry after the update counted its
// played blocks (a busy machine's update, taken off the core between the
// count and the voice's start) plays its last block once, not again before
// the blocks queued after it.
TEST(SoundOutputVoice, AVoiceThatRunsDryAfterItsBlocksWereCountedPlaysEachOnce)
{
    const TestSupport::ScopedAudioOutput listening = SoundTest::WaveFileOutput();
    if (!listening.IsTheProcessOutput())
        GTEST_SKIP() << TestSupport::kAnotherAudioOutput;
    std::string reason;
    std::unique_ptr<SoundOutput> output = SoundOutput::Open(1, reason);
    ASSERT_NE(output, nullptr) << reason;
    auto waitUntilDry = [&] {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!output->HasRunDry(0) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(output->HasRunDry(0));
    };
    const std::vector<int16_t> first = Square(kRate / 2, 1, 12000);
    const std::vector<int16_t> second = Square(kRate / 5, 1, 12000);
    ASSERT_TRUE(output->Queue(0, first.data(), uint32_t(first.size()), 1, kRate));
    ASSERT_TRUE(output->Play(0));
    const int32_t counted = output->UnqueueFinished(0);
    waitUntilDry();
    ASSERT_TRUE(output->Queue(0, second.data(), uint32_t(second.size()), 1, kRate));
    EXPECT_EQ(output->Resume(0), 1 - counted) << "the block played before running dry goes";
    waitUntilDry();
    output.reset();
    WrittenWave wave;
    ASSERT_TRUE(SoundTest::ReadWrittenWave(WaveOutput::Get().File(), wave));
    size_t loud = 0;
    for (const auto& [begin, end] : LoudParts(wave, 100))
        loud += end - begin;
    EXPECT_NEAR(double(loud) / kRate, 0.7, 0.01) << "each block once";
}
