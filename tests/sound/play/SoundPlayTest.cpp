// Playing sounds frame by frame against their controllers: when a channel
// starts and stops, the group a sound plays in, pause, the end of a voice,
// the controller's end, and sounds whose resource cannot play.
#include "sound/SoundFileFixtures.h"
#include "sound/SoundTestEnvironment.h"

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/ComputedValueData.h"
#include "anim/PlaybackController.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "sound/play/Sound.h"
#include "sound/play/SoundSystemFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

using namespace SoundFixture;

namespace {

// A chore's pitch value: the same value, weight and additive part at every
// time, of the given type.
class FixedPitch final : public AnimationValueInterfaceBase {
public:
    FixedPitch(float value, float weight, MetaClassDescription* type) : mValue(value), mWeight(weight), mpType(type) {}
    MetaClassDescription* GetValueMetaClassDescription() override { return mpType; }
    // The record is written as a float one whatever type the object reports, so the reported type
    // is what tells a caller that the value can't be used as a pitch.
    void ComputeValue(void* record, float, float contribution) override
    {
        auto* computed = static_cast<ComputedValueData<float>*>(record);
        computed->mValue = mValue;
        // The caller's contribution scales the fixed weight: a weight of 0.5 asked for at
        // contribution 1 is recorded as 0.5.
        computed->mContribution = mWeight * contribution;
    }

private:
    float mValue, mWeight;
    MetaClassDescription* mpType;
};

// Gives each test a two-second tone on disk, a clock at normal speed, and controllers that stay
// alive until the test is over.
class SoundPlayTest : public SoundTestEnvironment::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // A time scale of 1 and a step of 1/30 s, the same step Frame() takes by default, so the
        // sounds' clock and the controllers agree.
        Sound::SetClock(1.0f, 1.0f / 30.0f);
        std::vector<int16_t> pcm(44100);
        // A square wave that changes sign every 30 samples. 44100 samples at 22050 Hz last 2 s,
        // the default length of Play's controllers.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t((i / 30) % 2 ? 9000 : -9000);
        WriteWav(mScratch.Path("Data/tone.wav"), pcm, 22050); // 2 s
    }
    void TearDown() override
    {
        // Attached objects are dropped before playback is ended. The fixture's references must go
        // before DeleteUnreferenced, which would otherwise still find the controllers referenced.
        for (Ptr<PlaybackController>& c : mHeld) {
            c->ClearObjData();
            c->EndPlayback();
        }
        mHeld.clear();
        PlaybackController::DeleteUnreferenced();
        // The clock is static and outlasts the fixture, so a scale set by one test must not reach
        // the next.
        Sound::SetClock(1.0f, 0.0f);
        Fixture::TearDown();
    }

    // A controller playing the named sound, which hangs on it as the
    // script functions and chores attach theirs.
    Sound* Play(const char* name, uint32_t flags = 0, float length = 2.0f)
    {
        auto* c = new PlaybackController();
        // This reference keeps the controller alive when its playback ends in the middle of a
        // test.
        mHeld.emplace_back(c);
        c->SetLength(length);
        // The flags are added to those the controller already has, not put in their place.
        c->mFlags |= flags;
        c->Play();
        auto* sound = new Sound();
        sound->SetSoundData(Handle<SoundData>(String(name)));
        sound->SetPlaybackController(Ptr<PlaybackController>(c));
        // Attached last, once the sound has its resource and its controller. No channel exists
        // yet: that takes a Frame().
        c->AddSound(sound);
        return sound;
    }

    // Controllers advance first, so the sound update that follows sees this frame's time,
    // contribution and end.
    static void Frame(float dt = 1.0f / 30.0f)
    {
        PlaybackController::UpdateAll(dt, dt);
        SoundSystem::Update();
    }

    static bool Paused(const Sound& sound)
    {
        // If the channel writes no answer this reads as not paused, so check HasChannel() before
        // relying on a false result.
        bool paused = false;
        sound.GetChannel().GetPaused(&paused);
        return paused;
    }

    // Play appends here, so back() is the controller of the sound made last.
    std::vector<Ptr<PlaybackController>> mHeld;
};

TEST_F(SoundPlayTest, ASoundStartsWithItsControllerAndHoldsItsResourceLocked)
{
    Sound* sound = Play("tone.wav");
    HandleObjectInfo* record = sound->GetSoundData().GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // The lock is taken as soon as the sound is given its resource, before any frame has run.
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_FALSE(sound->HasChannel()) << "no channel before the first update";
    Frame();
    ASSERT_TRUE(sound->HasChannel());
    EXPECT_FALSE(Paused(*sound));
    EXPECT_EQ(sound->GetSoundData()->GetStreamCount(), 1);
    float volume = 0.0f;
    sound->GetChannel().GetVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 1.0f);

    // Pauses the channel without telling the controller, which still plays. The next frame
    // therefore undoes it.
    SoundSystem::PauseAllChannels(true);
    EXPECT_TRUE(Paused(*sound));
    Frame();
    EXPECT_FALSE(Paused(*sound)) << "the next update follows the controller again";
}

// Each sound hangs on its controller under a name of its own, its address.
TEST_F(SoundPlayTest, AddSoundNamesEachSoundByItsAddress)
{
    Sound* first = Play("tone.wav");
    PlaybackController* controller = mHeld.back().Get();
    auto* second = new Sound();
    // This sound has neither resource nor controller set: the naming needs nothing but its
    // address.
    controller->AddSound(second);
    for (Sound* sound : {first, second}) {
        char name[32];
        // The name keeps the low 32 bits of the address as eight hex digits, so 0x7F0012345678
        // gives anon12345678.
        std::snprintf(name, sizeof(name), "anon%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(sound)));
        EXPECT_EQ(controller->GetObjData<Sound>(Symbol(name)), sound) << name;
    }
    EXPECT_EQ(controller->GetObjData<Sound>(Symbol()), nullptr);
    // A count of two shows that the second sound did not replace the first.
    EXPECT_EQ(controller->GetObjDataCount(), 2);
}

TEST_F(SoundPlayTest, SilenceStopsTheChannelAndALoopStartsAgainWhenHeard)
{
    Sound* sound = Play("tone.wav", ePlaybackLooping);
    Frame();
    ASSERT_TRUE(sound->HasChannel());
    PlaybackController* c = sound->GetController();

    // A contribution of 0.005 counts as silence though it is not zero, while 0.5 below is heard
    // and becomes the channel's volume.
    c->SetContribution(0.005f);
    Frame();
    EXPECT_FALSE(sound->HasChannel());
    EXPECT_EQ(sound->GetSoundData()->GetStreamCount(), 0) << "the stream is given back";
    c->SetContribution(0.5f);
    Frame();
    ASSERT_TRUE(sound->HasChannel());
    float volume = 0.0f;
    sound->GetChannel().GetVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.5f);

    // A slow game stops every sound that is not on unscaled time.
    Sound::SetClock(0.85f, 1.0f / 30.0f);
    Frame();
    EXPECT_FALSE(sound->HasChannel());
    // The flag is changed on a running controller and takes effect at the next frame, with the
    // clock still at 0.85.
    c->mFlags |= ePlaybackRealTime;
    Frame();
    EXPECT_TRUE(sound->HasChannel());
}

TEST_F(SoundPlayTest, AOneShotStartsAgainOnlyEarlyInItsTime)
{
    Sound* sound = Play("tone.wav");
    PlaybackController* c = sound->GetController();
    Frame();
    ASSERT_TRUE(sound->HasChannel());
    c->SetContribution(0.0f);
    Frame();
    EXPECT_FALSE(sound->HasChannel());
    // 2 s sound: the window closes at 95% of it.
    c->SetTime(1.95f);
    // 95% of 2 s is 1.9 s, and the controller stands at 1.95 s. With the contribution back at
    // full, its time alone keeps the sound from starting.
    c->SetContribution(1.0f);
    Frame();
    EXPECT_FALSE(sound->HasChannel());
}

TEST_F(SoundPlayTest, TheControllersFlagsPickTheGroup)
{
    struct Case {
        uint32_t mFlags;
        SoundGroupId mGroup;
    };
    // The last two rows set two flags at once and fix the precedence: voice wins over music, and
    // music over ambient.
    const Case cases[] = {{0, eSoundGroupSfx},
                          {ePlaybackMusic, eSoundGroupMusic},
                          {ePlaybackAmbient, eSoundGroupAmbient},
                          {ePlaybackVoice | ePlaybackMusic, eSoundGroupVoice},
                          {ePlaybackMusic | ePlaybackAmbient, eSoundGroupMusic}};
    for (const Case& c : cases)
        EXPECT_EQ(Play("tone.wav", c.mFlags)->GetGroupId(), c.mGroup) << c.mFlags;
    // A silent group stops the sounds in it.
    Sound* music = Play("tone.wav", ePlaybackMusic);
    SoundSystem::SetVolumeFactor(eSoundGroupMusic, eSoundFactorPreference, 0.0f);
    Frame();
    EXPECT_FALSE(music->HasChannel());
}

TEST_F(SoundPlayTest, AVoiceThatEndedIsNeverStartedAgainByTheSameSound)
{
    VoiceHeader header;
    header.mLength = 2.0f;
    header.mAllPacketsSize = 6;
    // Two packets, starting at bytes 0 and 3 of the six, so three bytes each.
    header.mPositions = {0, 3};
    WriteBytes("line.vox", VoxFile(header, {1, 2, 3, 4, 5, 6}));
    Sound* voice = Play("line.vox", ePlaybackVoice);
    Frame();
    ASSERT_TRUE(voice->HasChannel());
    EXPECT_EQ(voice->GetGroupId(), eSoundGroupVoice);

    // The end is reported by hand, so the test need not play the voice through. The handler gets
    // just the channel and has to find the sound from it.
    Sound::OnChannelEvent(voice->GetChannel(), eSoundChannelEnd);
    EXPECT_TRUE(voice->mbEnded);
    EXPECT_FALSE(voice->HasChannel());
    EXPECT_EQ(voice->GetSoundData()->GetBackEnd(), nullptr) << "a voice frees its decoder when it stops";
    // About 1.9 s of the controller's time remain, so it is the ended mark and not the
    // controller's end that keeps the voice from restarting.
    Frame();
    Frame();
    EXPECT_FALSE(voice->HasChannel());
}

TEST_F(SoundPlayTest, AnEmulatedChannelIsToldOnTheDebugOutputAndStartedAgainOnARealOne)
{
    Sound* sound = Play("tone.wav", ePlaybackLooping);
    Frame();
    ASSERT_TRUE(sound->HasChannel());

    testing::internal::CaptureStdout();
    Sound::OnChannelEvent(sound->GetChannel(), eSoundChannelVirtual);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A sound has become emulated!\n");
    EXPECT_TRUE(sound->mbEmulated);
    EXPECT_TRUE(sound->HasChannel()) << "the frame step stops it, not the callback";

    // Called directly, without advancing the controllers. The first update stops the emulated
    // channel and clears the mark, the second starts a new one.
    SoundSystem::UpdateAllSounds();
    EXPECT_FALSE(sound->HasChannel());
    EXPECT_FALSE(sound->mbEmulated);
    SoundSystem::UpdateAllSounds();
    EXPECT_TRUE(sound->HasChannel());
}

TEST_F(SoundPlayTest, ASlowTimeScaleSilencesAllButUnscaledSounds)
{
    Sound* scaled = Play("tone.wav", ePlaybackLooping);
    Sound* unscaled = Play("tone.wav", ePlaybackLooping | ePlaybackRealTime);
    // Scaled sounds still play at 0.9 but not at 0.5. At 0.005, with time nearly stopped, the
    // unscaled sound is silenced too.
    const struct {
        float scale;
        bool scaledPlays, unscaledPlays;
    } cases[] = {{1.0f, true, true}, {0.9f, true, true}, {0.5f, false, true}, {0.005f, false, false}};
    for (const auto& c : cases) {
        Sound::SetClock(c.scale, 1.0f / 30.0f);
        Frame();
        EXPECT_EQ(scaled->HasChannel(), c.scaledPlays) << c.scale;
        EXPECT_EQ(unscaled->HasChannel(), c.unscaledPlays) << c.scale;
    }
}

TEST_F(SoundPlayTest, AChannelFarFromItsControllersTimeIsMovedUnlessItIsAVoiceOrPitched)
{
    // Paused controllers keep their channels still, so only a move changes a
    // position.
    Sound* sfx = Play("tone.wav");
    Sound* pitched = Play("tone.wav");
    Sound* voice = Play("tone.wav", ePlaybackVoice);
    // Barely off 1, yet enough to count as pitched.
    pitched->mPitch = 0.999f;
    for (Sound* s : {sfx, pitched, voice})
        s->GetController()->Pause();
    Frame();
    Frame();
    for (Sound* s : {sfx, pitched, voice}) {
        ASSERT_TRUE(s->HasChannel());
        ASSERT_TRUE(Paused(*s));
        // The channels still stand at 0, so the drift is 1.2 s, well over the 0.65 s limit.
        s->GetController()->SetTime(1.2f);
    }
    Frame();
    EXPECT_FLOAT_EQ(sfx->GetChannelPosition(), 1.2f);
    EXPECT_FLOAT_EQ(pitched->GetChannelPosition(), 0.0f) << "a pitched channel is never moved";
    EXPECT_FLOAT_EQ(voice->GetChannelPosition(), 0.0f) << "a voice is moved only when its controller asks";

    // From 1.2 to 1.8 is a drift of 0.6 s, within the limit, so the channel stays where it is.
    sfx->GetController()->SetTime(1.8f);
    Frame();
    EXPECT_FLOAT_EQ(sfx->GetChannelPosition(), 1.2f) << "a drift of 0.65 s or less is left alone";
    // Now the controller is 1.0 s behind the channel: a drift backwards is corrected like one
    // forwards.
    sfx->GetController()->SetTime(0.2f);
    Frame();
    EXPECT_FLOAT_EQ(sfx->GetChannelPosition(), 0.2f);
}

TEST_F(SoundPlayTest, AChoresPitchValueSetsTheChannelsFrequency)
{
    // Declared ahead of the loop so that they outlive its frames, in which the sounds of earlier
    // rows are still attached to held controllers.
    FixedPitch full(1.5f, 1.0f, MetaClassDescriptionStore<float>::Get());
    FixedPitch half(2.0f, 0.5f, MetaClassDescriptionStore<float>::Get());
    FixedPitch wrongType(3.0f, 1.0f, MetaClassDescriptionStore<int32_t>::Get());
    // The weight blends from the normal pitch of 1: a value of 2 at weight 0.5 gives 1 + (2 - 1) *
    // 0.5 = 1.5. A value of another type counts like none at all and leaves 1.
    const struct {
        FixedPitch* value;
        float pitch;
    } cases[] = {{&full, 1.5f}, {&half, 1.5f}, {&wrongType, 1.0f}, {nullptr, 1.0f}};
    for (const auto& c : cases) {
        Sound* sound = Play("tone.wav", ePlaybackLooping);
        sound->SetAnimatedValues(nullptr, c.value);
        Frame();
        ASSERT_TRUE(sound->HasChannel());
        float frequency = 0.0f;
        sound->GetChannel().GetFrequency(&frequency);
        EXPECT_FLOAT_EQ(sound->mPitch, c.pitch);
        // The pitch multiplies the file's own rate: 22050 Hz at 1.5 is 33075 Hz.
        EXPECT_FLOAT_EQ(frequency, 22050.0f * c.pitch);
    }
}

TEST_F(SoundPlayTest, TheControllersEndReleasesTheSound)
{
    Sound* sound = Play("tone.wav", 0, 0.2f);
    Frame();
    ASSERT_TRUE(sound->HasChannel());
    // Fetched while the sound still holds its resource, since the handle is empty after the end
    // and could no longer lead to the record.
    HandleObjectInfo* record = sound->GetSoundData().GetHandleObjectInfo();
    // The controller's 0.2 s are six frames of 1/30 s, so these ten run well past its end.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_FALSE(sound->HasChannel());
    EXPECT_TRUE(sound->GetSoundData().IsEmpty());
    // The fixture still holds the controller: it is the sound that let go of it.
    EXPECT_EQ(sound->GetController(), nullptr);
    EXPECT_EQ(record->GetLockCount(), 0);
}

TEST_F(SoundPlayTest, ASoundWhoseResourceCannotPlayNeverGetsAChannel)
{
    // A RIFF header with JUNK where the form type WAVE belongs, so the file exists but is no wave
    // file.
    WriteBytes("broken.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'J', 'U', 'N', 'K'});
    Sound* broken = Play("broken.wav", ePlaybackLooping);
    Sound* missing = Play("missing.wav", ePlaybackLooping);
    // More than one frame, so that a later retry which wrongly got a channel would show as well.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FALSE(broken->HasChannel());
    EXPECT_FALSE(missing->HasChannel());
    // The broken file still yields a resource object, unlike a failed lookup, and the next check
    // needs it to read the stream count.
    ASSERT_NE(broken->GetSoundData().Get(), nullptr);
    EXPECT_EQ(broken->GetSoundData()->GetStreamCount(), 0);
    EXPECT_TRUE(broken->GetController()->IsActive()) << "its controller runs on silently";
}

} // namespace
