// The sound device's bookkeeping, on the wave-file output: files
// through the callbacks (missing, damaged, kept open by streams, read from
// an offset), channel handles (ended, stolen), memory use, reverb presets.
// The timing of channels (ends, loops, pause, pitch) is checked on a silent
// device against a clock the test drives: the suite SoundDeviceSilent runs
// without an audio output, in a process of its own (a ctest group).
#include "platform/sound/SoundDevice.h"

#include "platform/os/OsTestSupport.h"
#include "platform/os/OsTime.h"
#include "SoundTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

using SoundTest::MakeWav;
using SoundTest::MemoryFiles;
using SoundTest::Square;

// Each test gets a fresh device, an in-memory file system and the output scope. Members are
// destroyed in reverse order, so mFiles goes before mDevice: TearDown must shut the device down
// while the callbacks into mFiles can still be called.
class SoundDeviceTest : public ::testing::Test {
protected:
    // The bookkeeping runs in the process of the cases that listen, on
    // their output; the silent suite on none.
    explicit SoundDeviceTest(bool silent = false)
        : mOutput(silent ? TestSupport::AudioOutput::eNone : TestSupport::AudioOutput::eWave,
                  silent ? std::string() : SoundTest::WaveOutput::Get().Configuration().string())
    {
    }
    void SetUp() override
    {
        // GTEST_SKIP returns from this function alone. GoogleTest still calls TearDown after it,
        // so Shutdown must also work on a device that was not initialized.
        if (!mOutput.IsTheProcessOutput())
            GTEST_SKIP() << TestSupport::kAnotherAudioOutput;
        ASSERT_EQ(mDevice.Initialize(24), eSoundOk);
        mDevice.SetFileSystem(mFiles.Callbacks());
        // 0.5 s at 8000 Hz, mono.
        mFiles.Add("half.wav", MakeWav(Square(4000, 1, 8000), 1, 8000));
    }
    void TearDown() override
    {
        // The shutdown comes before the count because a stream holds its file open: clips that a
        // test left behind are closed here, and the count then shows a file that was leaked.
        mDevice.Shutdown();
        EXPECT_EQ(mFiles.OpenCount(), 0);
    }

    // A failed load is recorded without ending the test, since ASSERT macros cannot be used in a
    // function that returns a value. The caller may then get null.
    SoundClip* Sample(const char* name)
    {
        SoundClip* clip = nullptr;
        EXPECT_EQ(mDevice.CreateSample(name, {}, &clip), eSoundOk);
        return clip;
    }

    const TestSupport::ScopedAudioOutput mOutput;
    SoundDevice mDevice;
    MemoryFiles mFiles;
};

TEST_F(SoundDeviceTest, SecondInitializeChangesNothing)
{
    // Pointers handed out before the second call must stay good, so the group is compared by
    // address and not by its settings.
    SoundGroup* master = mDevice.GetMasterGroup();
    EXPECT_EQ(mDevice.Initialize(24), eSoundOk);
    EXPECT_EQ(mDevice.GetMasterGroup(), master);
}

TEST_F(SoundDeviceTest, MissingAndDamagedFilesAreRefusedWithAMessage)
{
    ConsoleCaptureBase console;
    // A non-null value that is never dereferenced: it proves that a refused call writes null,
    // where a null start would pass even if nothing were written.
    SoundClip* clip = reinterpret_cast<SoundClip*>(1);
    EXPECT_EQ(mDevice.CreateStream("nothing.wav", {}, &clip), eSoundErrFileNotFound);
    EXPECT_EQ(clip, nullptr);

    std::vector<uint8_t> ogg = SoundTest::Fixture("tone.ogg");
    // In the usual WAV layout the format chunk's 16-byte body starts at byte 20, so cutting the
    // file to 30 bytes leaves 10 of them and the reader must notice the short chunk.
    std::vector<uint8_t> wav = MakeWav(Square(10, 1, 1), 1, 8000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        SoundFileType type;
        const char* message;
        // One channel is a valid count, so "empty.vox" is refused for having no samples; only
        // "raw3.pcm" overrides it to be refused for its channels.
        int32_t rawChannels = 1;
    } cases[] = {
        {"cut.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + 30), eSoundTypeUnknown, "damaged format chunk"},
        {"noise.bin", std::vector<uint8_t>(100, 7), eSoundTypeUnknown, "not a WAV or Ogg Vorbis file"},
        {"cut.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 100), eSoundTypeOggVorbis, "not an Ogg Vorbis stream"},
        {"wav-as-ogg.wav", wav, eSoundTypeOggVorbis, "not an Ogg Vorbis stream"},
        {"raw3.pcm", std::vector<uint8_t>(64), eSoundTypeRawPcm16, "raw PCM with 3 channels", 3},
        {"empty.vox", {}, eSoundTypeRawPcm16, "no samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mFiles.Add(c.name, c.bytes);
        SoundCreateInfo info;
        info.mSuggestedType = c.type;
        info.mChannels = c.rawChannels;
        info.mDefaultFrequency = 8000;
        // Both ways of creating a clip must refuse the file with the same code and message.
        for (bool stream : {false, true}) {
            // Cleared for each attempt, so that the count of 1 below means one message per refusal
            // and not a sum over the loop.
            console.Clear();
            EXPECT_EQ(stream ? mDevice.CreateStream(c.name, info, &clip) : mDevice.CreateSample(c.name, info, &clip),
                      eSoundErrFormat);
            EXPECT_EQ(clip, nullptr);
            EXPECT_EQ(console.Count(std::string("cannot play \"") + c.name + "\": " + c.message), 1)
                << (console.Texts().empty() ? "" : console.Texts()[0]);
            // Holds for streams too: one that was refused must close the file it would otherwise
            // have kept.
            EXPECT_EQ(mFiles.OpenCount(), 0);
        }
    }
    // An offset past the file's end.
    SoundCreateInfo past;
    // "half.wav" holds 4000 frames of 2 bytes and a header, little more than 8000 bytes, so this
    // offset lies far beyond it.
    past.mFileOffset = 100000;
    EXPECT_EQ(mDevice.CreateStream("half.wav", past, &clip), eSoundErrFormat);
    EXPECT_TRUE(console.Has("past the end"));
}

TEST_F(SoundDeviceTest, StreamsKeepTheirFileUntilReleasedAndReadFromTheOffset)
{
    // The Ogg stream behind 37 bytes of a header of ours.
    std::vector<uint8_t> wrapped(37, 0xEE);
    std::vector<uint8_t> ogg = SoundTest::Fixture("tone.ogg");
    wrapped.insert(wrapped.end(), ogg.begin(), ogg.end());
    mFiles.Add("tone.aud", wrapped);
    SoundCreateInfo info;
    info.mFileOffset = 37;
    info.mSuggestedType = eSoundTypeOggVorbis;

    SoundClip* stream = nullptr;
    ASSERT_EQ(mDevice.CreateStream("tone.aud", info, &stream), eSoundOk);
    EXPECT_TRUE(stream->IsStream());
    // 5512 / 22050 s is 249.98 ms; the length is cut to whole milliseconds, not rounded to 250.
    EXPECT_EQ(stream->GetLengthMs(), 249u); // 5512 frames at 22050 Hz
    EXPECT_EQ(stream->GetDefaultFrequency(), 22050.0f);
    EXPECT_EQ(mFiles.OpenCount(), 1);

    // Without the offset the header bytes are not a WAV or Ogg stream.
    info.mFileOffset = 0;
    info.mSuggestedType = eSoundTypeUnknown;
    SoundClip* wrong = nullptr;
    EXPECT_EQ(mDevice.CreateStream("tone.aud", info, &wrong), eSoundErrFormat);

    // Two channels read the one file, each from its own position.
    SoundChannel a, b;
    ASSERT_EQ(mDevice.PlayClip(stream, false, &a), eSoundOk);
    ASSERT_EQ(mDevice.PlayClip(stream, true, &b), eSoundOk);
    mDevice.Update();

    SoundClip* sample = Sample("half.wav");
    EXPECT_FALSE(sample->IsStream());
    // The count of 1 also shows that the refused stream above closed its handle on "tone.aud".
    EXPECT_EQ(mFiles.OpenCount(), 1); // a sample is read whole and closed
    EXPECT_EQ(sample->GetLengthMs(), 500u);

    // Releasing a clip ends the channels that play it, so the file can close at once and the
    // handle in a goes invalid without an update.
    stream->Release();
    EXPECT_EQ(mFiles.OpenCount(), 0);
    bool playing = true;
    EXPECT_EQ(a.IsPlaying(&playing), eSoundErrInvalidHandle);
}

TEST_F(SoundDeviceTest, RawPcmComesFromTheReadCallback)
{
    std::vector<uint8_t> raw;
    // Writes each sample low byte first: 3000 is 0x0BB8 and becomes B8 0B. The cast to unsigned
    // before the shift keeps a negative sample's bits as they are: -3000 is 0xF448 and becomes 48
    // F4.
    for (int16_t s : Square(1600, 1, 3000))
        raw.insert(raw.end(), {uint8_t(s), uint8_t(uint16_t(s) >> 8)});
    mFiles.Add("line.vox", raw);
    SoundCreateInfo info;
    info.mSuggestedType = eSoundTypeRawPcm16;
    info.mChannels = 1;
    info.mDefaultFrequency = 16000;
    SoundClip* clip = nullptr;
    ASSERT_EQ(mDevice.CreateSample("line.vox", info, &clip), eSoundOk);
    // 1600 frames at 16000 Hz. Raw data has no header, so the rate and channel count can only come
    // from the info above.
    EXPECT_EQ(clip->GetLengthMs(), 100u);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_EQ(clip->GetDefaultFrequency(), 16000.0f);
}

// A stream of the caller's frames: its settings are checked, a channel
// seeks it to the start and reads it, and its holder can tell when the
// device has let it go.
TEST_F(SoundDeviceTest, PcmStreamsComeFromTheCallersFrames)
{
    struct Caller {
        // Starts at a value other than 0, so that a seek to frame 0 can be told from no seek at
        // all.
        uint64_t mSeekedTo = 99;
        int mReads = 0;
    } caller;
    SoundPcmStreamInfo info;
    info.mChannels = 2;
    info.mFrequency = 22050;
    info.mFrames = 22050 / 2;
    // The callbacks are plain function pointers, so the lambdas capture nothing and reach the
    // counters through the user pointer. Lengths are in frames: a stereo read fills twice as many
    // samples.
    info.mpRead = [](int16_t* out, uint32_t frames, void* user) {
        ++static_cast<Caller*>(user)->mReads;
        std::fill(out, out + size_t(frames) * 2, int16_t(1000));
        return frames;
    };
    info.mpSeek = [](uint64_t frame, void* user) {
        static_cast<Caller*>(user)->mSeekedTo = frame;
        return true;
    };
    info.mpUserData = &caller;

    SoundClip* clip = nullptr;
    // Zeroes one field at a time through a member pointer, leaving the others valid, so each
    // refusal can only be due to that field.
    for (auto bad : {&SoundPcmStreamInfo::mChannels, &SoundPcmStreamInfo::mFrequency}) {
        SoundPcmStreamInfo refused = info;
        refused.*bad = 0;
        EXPECT_EQ(mDevice.CreatePcmStream("movie", refused, &clip), eSoundErrInvalidParam);
    }
    SoundPcmStreamInfo refused = info;
    refused.mChannels = 3;
    EXPECT_EQ(mDevice.CreatePcmStream("movie", refused, &clip), eSoundErrInvalidParam);
    refused = info;
    refused.mpRead = nullptr;
    EXPECT_EQ(mDevice.CreatePcmStream("movie", refused, &clip), eSoundErrInvalidParam);
    EXPECT_EQ(clip, nullptr);

    ASSERT_EQ(mDevice.CreatePcmStream("movie", info, &clip), eSoundOk);
    EXPECT_TRUE(clip->IsStream());
    EXPECT_EQ(clip->GetLengthMs(), 500u);
    EXPECT_EQ(clip->GetChannelCount(), 2);
    SoundChannel channel;
    ASSERT_EQ(mDevice.PlayClip(clip, false, &channel), eSoundOk);
    // The seek and the first read happen inside PlayClip, before an update has run. They are
    // checked only when there is an output to feed.
    if (!mDevice.IsSilent()) {
        EXPECT_EQ(caller.mSeekedTo, 0u);
        EXPECT_GT(caller.mReads, 0);
    }
    EXPECT_TRUE(mDevice.HasClip(clip));
    clip->Release();
    EXPECT_FALSE(mDevice.HasClip(clip));

    ASSERT_EQ(mDevice.CreatePcmStream("movie", info, &clip), eSoundOk);
    // Shutdown takes the clips with it, even those not released. A holder that may outlive the
    // device has to ask HasClip before it touches its pointer.
    mDevice.Shutdown();
    EXPECT_FALSE(mDevice.HasClip(clip)) << "gone with the device";
    EXPECT_EQ(mDevice.CreatePcmStream("movie", info, &clip), eSoundErrNotReady);
}

TEST_F(SoundDeviceTest, HandlesOfEndedAndStolenChannels)
{
    // Restarts the fixture's device with 2 channels instead of 24, so a third sound has to take
    // one. The file callbacks must last through the restart, since they are not set again.
    mDevice.Shutdown();
    ASSERT_EQ(mDevice.Initialize(2), eSoundOk);
    SoundClip* clip = Sample("half.wav");
    SoundChannel first, second, third;
    // Started paused, so the channels cannot end during the test; a paused channel still counts as
    // busy.
    ASSERT_EQ(mDevice.PlayClip(clip, true, &first), eSoundOk);
    ASSERT_EQ(mDevice.PlayClip(clip, true, &second), eSoundOk);
    int marker = 0;
    EXPECT_EQ(first.SetUserData(&marker), eSoundOk);
    void* user = nullptr;
    EXPECT_EQ(first.GetUserData(&user), eSoundOk);
    EXPECT_EQ(user, &marker);

    // Both channels busy: the one started first gives way.
    ASSERT_EQ(mDevice.PlayClip(clip, true, &third), eSoundOk);
    float volume = 0;
    // A stolen channel has its own error code, distinct from the invalid handle that a stopped or
    // released one gives below.
    EXPECT_EQ(first.GetVolume(&volume), eSoundErrChannelStolen);
    EXPECT_EQ(second.GetVolume(&volume), eSoundOk);
    EXPECT_EQ(volume, 1.0f);

    EXPECT_EQ(second.Stop(), eSoundOk);
    EXPECT_EQ(second.SetVolume(0.5f), eSoundErrInvalidHandle);
    EXPECT_EQ(second.Stop(), eSoundErrInvalidHandle);
    EXPECT_EQ(SoundChannel().Stop(), eSoundErrInvalidHandle);

    SoundClip* current = nullptr;
    EXPECT_EQ(third.GetCurrentClip(&current), eSoundOk);
    EXPECT_EQ(current, clip);
    // A position past the clip's end is refused.
    EXPECT_EQ(third.SetPosition(500), eSoundErrInvalidParam);
    // The clip is 500 ms long and the bound is exclusive, so 499 is the last whole millisecond
    // accepted.
    EXPECT_EQ(third.SetPosition(499), eSoundOk);

    clip->Release();
    EXPECT_EQ(third.GetVolume(&volume), eSoundErrInvalidHandle);
    SoundChannel none;
    EXPECT_EQ(mDevice.PlayClip(clip, false, &none), eSoundErrInvalidParam);
}

TEST_F(SoundDeviceTest, MemoryInUseCountsSamplesAndStreams)
{
    size_t before = mDevice.GetMemoryInUse();
    SoundClip* clip = Sample("half.wav");
    size_t withSample = mDevice.GetMemoryInUse();
    // Only a lower bound, as the device may count its own bookkeeping besides the samples; after
    // the release the figure must return exactly to where it was.
    EXPECT_GE(withSample - before, 8000u); // 4000 16-bit samples
    clip->Release();
    EXPECT_EQ(mDevice.GetMemoryInUse(), before);

    mFiles.Add("tone.ogg", SoundTest::Fixture("tone.ogg"));
    SoundClip* stream = nullptr;
    ASSERT_EQ(mDevice.CreateStream("tone.ogg", {}, &stream), eSoundOk);
    SoundChannel channel;
    ASSERT_EQ(mDevice.PlayClip(stream, true, &channel), eSoundOk);
    // The channel is started paused, so the decoder is counted from the start of the channel and
    // not from when it is heard.
    EXPECT_GT(mDevice.GetMemoryInUse(), before + 32 * 1024); // a playing decoder
    channel.Stop();
    stream->Release();
    EXPECT_EQ(mDevice.GetMemoryInUse(), before);
}

TEST_F(SoundDeviceTest, ReverbPresetsAreBounded)
{
    EXPECT_STREQ(SoundDevice::GetReverbPresetName(0), "Off");
    EXPECT_STREQ(SoundDevice::GetReverbPresetName(3), "Room");
    EXPECT_STREQ(SoundDevice::GetReverbPresetName(26), "Psychotic");
    EXPECT_EQ(SoundDevice::GetReverbPresetName(27), nullptr);
    EXPECT_EQ(SoundDevice::GetReverbPresetName(-1), nullptr);
    for (int32_t index = 0; index < SoundDevice::kReverbPresetCount; ++index)
        EXPECT_EQ(mDevice.SetReverbPreset(index), eSoundOk);
    EXPECT_EQ(mDevice.SetReverbPreset(27), eSoundErrInvalidParam);
    EXPECT_EQ(mDevice.SetReverbPreset(-5), eSoundErrInvalidParam);
    // The loop ended on the last index, 26, and the two refused calls after it must leave that
    // preset in place.
    EXPECT_EQ(mDevice.GetReverbPreset(), 26);
}

TEST_F(SoundDeviceTest, GroupsMultiplyAndReleaseToTheirParent)
{
    SoundGroup* master = mDevice.GetMasterGroup();
    ASSERT_NE(master, nullptr);
    SoundGroup* sfx = nullptr;
    ASSERT_EQ(mDevice.CreateGroup("sfx", &sfx), eSoundOk);
    EXPECT_STREQ(sfx->GetName(), "sfx");
    sfx->SetVolume(0.2f);
    sfx->SetMute(true);
    sfx->SetPaused(true);
    EXPECT_EQ(sfx->GetVolume(), 0.2f);
    EXPECT_TRUE(sfx->GetMute());
    EXPECT_TRUE(sfx->GetPaused());
    SoundChannel channel;
    ASSERT_EQ(mDevice.PlayClip(Sample("half.wav"), false, &channel), eSoundOk);
    EXPECT_EQ(channel.SetGroup(sfx), eSoundOk);
    // The channel outlives its group: it still plays after the release, although the group was
    // muted and paused.
    sfx->Release();
    master->Release(); // the master stays
    EXPECT_EQ(mDevice.GetMasterGroup(), master);
    bool playing = false;
    EXPECT_EQ(channel.IsPlaying(&playing), eSoundOk);
    EXPECT_TRUE(playing);
}

// ---------------------------------------------------------------------------

uint64_t sTicks = 0;

// Runs the same bookkeeping with no output and a clock in sTicks that moves only in Advance.
// Channel events reach mEvents through a static pointer, because the callback is a plain function;
// positions and ends can therefore be checked to the millisecond.
class SoundDeviceSilent : public SoundDeviceTest {
protected:
    void SetUp() override
    {
        mSource.ticks = [] { return sTicks; };
        // A thousand ticks a second makes one tick one millisecond, so Advance can add
        // milliseconds directly.
        mSource.tickFrequency = [] { return uint64_t(1000); };
        sTicks = 1000;
        // Installed before the base SetUp initializes the device, so that no time from the real
        // clock can mix with the test's.
        OS::SetTimeSource(&mSource);
        SoundDeviceTest::SetUp();
        // A skip in the base SetUp returns only from there, so it has to be checked again here.
        if (IsSkipped())
            return;
        ASSERT_TRUE(mDevice.IsSilent()) << "no output was asked for";
    }
    void TearDown() override
    {
        // The device shuts down while the test's clock is still in place. The clock is then
        // removed, because mSource is a member and the pointer to it would dangle.
        SoundDeviceTest::TearDown();
        OS::SetTimeSource(nullptr);
    }
    // Moves the clock, then updates once: a sound whose end falls within the step is reported
    // during this call.
    void Advance(uint64_t ms)
    {
        sTicks += ms;
        mDevice.Update();
    }
    SoundChannel Play(SoundClip* clip, bool paused = false)
    {
        SoundChannel channel;
        EXPECT_EQ(mDevice.PlayClip(clip, paused, &channel), eSoundOk);
        // Setting the callback after the start loses no event, since the clock stands still
        // between the two calls.
        channel.SetCallback(&Record);
        return channel;
    }
    static void Record(SoundChannel channel, SoundChannelEvent event)
    {
        spEvents->push_back(event);
        // The channel answers while its end is reported.
        void* user = nullptr;
        // The handle must still be valid inside the callback; it goes invalid once the end has
        // been reported.
        EXPECT_EQ(channel.GetUserData(&user), eSoundOk);
    }
    uint32_t Position(const SoundChannel& channel)
    {
        uint32_t ms = 0;
        EXPECT_EQ(channel.GetPosition(&ms), eSoundOk);
        return ms;
    }

    OS::TimeSource mSource;
    std::vector<SoundChannelEvent> mEvents;
    static inline std::vector<SoundChannelEvent>* spEvents = nullptr;

public:
    // GoogleTest builds a new fixture for each test, so the static pointer is aimed at the new
    // object's list each time.
    SoundDeviceSilent() : SoundDeviceTest(true) { spEvents = &mEvents; }
};

TEST(SoundDeviceNoOutput, RunsSilentWithOneConsoleLine)
{
    const TestSupport::ScopedAudioOutput none(TestSupport::AudioOutput::eNone);
    if (!none.IsTheProcessOutput())
        GTEST_SKIP() << TestSupport::kAnotherAudioOutput;
    OsTest::EnglishSession english;
    ConsoleCaptureBase console;
    SoundDevice device;
    ASSERT_EQ(device.Initialize(24), eSoundOk);
    ASSERT_TRUE(device.IsSilent());
    device.Update();
    device.Shutdown();
    ASSERT_EQ(device.Initialize(24), eSoundOk);
    // The total of 2 also shows that the update and the shutdown print nothing.
    EXPECT_EQ(console.Captured().size(), 2u); // one line per start-up
    EXPECT_EQ(console.Count("sound runs silent"), 2);
}

TEST_F(SoundDeviceSilent, EndCallbackFiresOnceAtTheEnd)
{
    SoundChannel channel = Play(Sample("half.wav"));
    Advance(250);
    EXPECT_EQ(Position(channel), 250u);
    // 250 + 240 = 490 ms, just short of the 500 ms end; the next 20 ms step crosses it.
    Advance(240);
    EXPECT_TRUE(mEvents.empty());
    Advance(20);
    EXPECT_EQ(mEvents, std::vector<SoundChannelEvent>{eSoundChannelEnd});
    bool playing = true;
    EXPECT_EQ(channel.IsPlaying(&playing), eSoundErrInvalidHandle);
    Advance(1000);
    EXPECT_EQ(mEvents.size(), 1u);
}

TEST_F(SoundDeviceSilent, LoopCountsAndLoopMode)
{
    // The count is the number of repeats after the first play: 2 gives 3 x 500 = 1500 ms, 0 plays
    // once and -1 repeats without end. With loop mode off the -1 has no effect and the clip plays
    // once.
    struct Case {
        bool loopMode;
        int32_t loopCount;
        uint64_t endsAfterMs; // 0: never
    } cases[] = {{false, -1, 500}, {true, 0, 500}, {true, 2, 1500}, {true, -1, 0}};
    SoundClip* clip = Sample("half.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loopMode << " count " << c.loopCount);
        mEvents.clear();
        clip->SetLoopMode(c.loopMode);
        // Started paused so that the loop count is in place before playing time begins to run.
        SoundChannel channel = Play(clip, true);
        channel.SetLoopCount(c.loopCount);
        channel.SetPaused(false);
        uint64_t elapsed = 0;
        // Steps of 10 ms land exactly on 500 and 1500, so the elapsed time can be compared for
        // equality. The 5000 ms cap ends the endless case after ten rounds.
        while (mEvents.empty() && elapsed < 5000) {
            Advance(10);
            elapsed += 10;
        }
        EXPECT_EQ(c.endsAfterMs ? elapsed : 0, c.endsAfterMs);
        if (!c.endsAfterMs) {
            EXPECT_TRUE(mEvents.empty());
            // The position is counted within the current round and does not add up over the loops.
            EXPECT_LT(Position(channel), 500u);
            channel.Stop();
        }
    }
}

TEST_F(SoundDeviceSilent, PauseFrequencyAndPositionMoveTheClock)
{
    SoundGroup* music = nullptr;
    ASSERT_EQ(mDevice.CreateGroup("music", &music), eSoundOk);
    SoundChannel channel = Play(Sample("half.wav"), true);
    channel.SetGroup(music);
    Advance(100);
    EXPECT_EQ(Position(channel), 0u); // started paused
    channel.SetPaused(false);
    Advance(100);
    EXPECT_EQ(Position(channel), 100u);
    music->SetPaused(true); // a paused group holds its channels
    Advance(100);
    EXPECT_EQ(Position(channel), 100u);
    // Starts as true so that a call that writes nothing fails the check. The channel reports its
    // own pause flag, which the group's pause leaves alone.
    bool paused = true;
    channel.GetPaused(&paused);
    EXPECT_FALSE(paused);
    music->SetPaused(false);
    channel.SetFrequency(16000.0f); // twice the clip's own rate
    Advance(100);
    // 100 ms before the group's pause plus 100 ms at double rate, which covers 200 ms of the clip.
    EXPECT_EQ(Position(channel), 300u);
    EXPECT_EQ(channel.SetPosition(50), eSoundOk);
    EXPECT_EQ(Position(channel), 50u);
    // The doubled rate survives the seek: 50 + 2 x 200 = 450 ms. The next 30 ms add 60 and pass
    // the end at 500.
    Advance(200); // 450 ms in
    EXPECT_TRUE(mEvents.empty());
    Advance(30);
    EXPECT_EQ(mEvents.size(), 1u);
}

} // namespace
