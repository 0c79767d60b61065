// The sound system's mix: group volumes as the product of their three
// factors, the reverb preset index, master mute with the delayed unmute.
#include "SoundTestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using SoundSystemTest = SoundTestEnvironment::Fixture;

// Sets values through the sound system's static calls, runs ApplyMix as one update, then reads the
// outcome back. That state outlives a test, so the fixture starts the system before a case and
// afterwards shuts it down and restores factors and reverb preset. The last case runs without the
// fixture, on a system shut down first.
TEST_F(SoundSystemTest, EachGroupsVolumeIsItsPreferenceTimesItsMixTimesItsSceneFactor)
{
    EXPECT_TRUE(SoundSystem::Initialize()) << "a second start answers true";
    for (int id = 0; id < eSoundGroupCount; ++id)
        ASSERT_NE(SoundSystem::GetGroup(SoundGroupId(id)), nullptr) << SoundSystem::GetGroupName(SoundGroupId(id));

    SoundSystem::SetVolumeFactor(eSoundGroupSfx, eSoundFactorPreference, 0.5f);
    SoundSystem::SetVolumeFactor(eSoundGroupSfx, eSoundFactorMix, 0.8f);
    SoundSystem::SetVolumeFactor(eSoundGroupSfx, eSoundFactorScene, 0.5f);
    // Here one factor is set and the other two stay 1, so the group ends at 0.25; the group above
    // gets 0.5 * 0.8 * 0.5 = 0.2.
    SoundSystem::SetVolumeFactor(eSoundGroupMusic, eSoundFactorMix, 0.25f);
    SoundSystem::ApplyMix();
    EXPECT_NEAR(SoundSystem::GetGroup(eSoundGroupSfx)->GetVolume(), 0.2f, 1e-6f);
    EXPECT_NEAR(SoundSystem::GetGroup(eSoundGroupMusic)->GetVolume(), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(SoundSystem::GetGroup(eSoundGroupVoice)->GetVolume(), 1.0f);
    EXPECT_FLOAT_EQ(SoundSystem::GetGroup(eSoundGroupMaster)->GetVolume(), 1.0f);
}

TEST_F(SoundSystemTest, TheReverbPresetTakesOnlyIndexesOfItsTable)
{
    struct Case {
        int32_t mSet;
        int32_t mExpected;
    };
    // The order of the rows matters: a refused index keeps the preset of the row before. So -5
    // still reads 3, and 27 and 1000000 still read 26.
    const Case cases[] = {{3, 3}, {-5, 3}, {26, 26}, {27, 26}, {1000000, 26}, {0, 0}};
    for (const Case& c : cases) {
        SoundSystem::SetReverbPreset(c.mSet);
        SoundSystem::ApplyMix();
        EXPECT_EQ(SoundSystem::GetReverbPreset(), c.mExpected) << c.mSet;
        EXPECT_EQ(SoundSystem::GetDevice()->GetReverbPreset(), c.mExpected) << c.mSet;
    }
}

TEST_F(SoundSystemTest, MutingForFramesUnmutesOnTheUpdateAfterThemAndALongerWaitWins)
{
    SoundSystem::MuteForFrames(10);
    EXPECT_TRUE(SoundSystem::IsMasterMuted());
    for (int frame = 1; frame <= 10; ++frame) {
        SoundSystem::ApplyMix();
        EXPECT_TRUE(SoundSystem::IsMasterMuted()) << frame;
    }
    SoundSystem::ApplyMix();
    EXPECT_FALSE(SoundSystem::IsMasterMuted()) << "unmuted in the 11th update";

    SoundSystem::MuteForFrames(10);
    SoundSystem::ApplyMix();
    SoundSystem::ApplyMix();
    // Each update takes one off the wait: 10 is 8 after two. A new wait replaces it only if longer
    // than what is left.
    EXPECT_EQ(SoundSystem::GetUnmuteCountdown(), 8);
    SoundSystem::MuteForFrames(5);
    EXPECT_EQ(SoundSystem::GetUnmuteCountdown(), 8) << "a shorter wait changes nothing";
    SoundSystem::MuteForFrames(12);
    EXPECT_EQ(SoundSystem::GetUnmuteCountdown(), 12);

    // An explicit mute state drops the pending restore.
    SoundSystem::SetMasterMute(true);
    // -1 means no restore is waiting. The 20 updates below outlast the dropped wait of 12, so a
    // leftover restore would show as an unmute.
    EXPECT_EQ(SoundSystem::GetUnmuteCountdown(), -1);
    for (int frame = 0; frame < 20; ++frame)
        SoundSystem::ApplyMix();
    EXPECT_TRUE(SoundSystem::IsMasterMuted());

    // Muted before: muted again after the wait.
    SoundSystem::MuteForFrames(1);
    SoundSystem::ApplyMix();
    SoundSystem::ApplyMix();
    EXPECT_TRUE(SoundSystem::IsMasterMuted());
    SoundSystem::SetMasterMute(false);
    EXPECT_FALSE(SoundSystem::IsMasterMuted());
}

TEST(SoundSystemOff, EverythingAnswersWithoutADevice)
{
    SoundSystem::Shutdown();
    EXPECT_EQ(SoundSystem::GetDevice(), nullptr);
    SoundSystem::SetMasterMute(true);
    SoundSystem::MuteForFrames(3);
    SoundSystem::ApplyMix();
    EXPECT_FALSE(SoundSystem::IsMasterMuted());
    EXPECT_FLOAT_EQ(SoundSystem::GetMasterVolume(), 1.0f);
    // 23 is 0x17, padded to eight hex digits.
    EXPECT_STREQ(SoundSystem::GetErrorText(23), "SOUND_ERR(0x00000017)");
    SoundSystem::CancelDelayedUnmute();
}

} // namespace
