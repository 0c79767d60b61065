// The sound system over a scratch game-data folder. The device renders into
// OpenAL Soft's null output (never a sound card) unless the case asks for
// another.
#pragma once

#include "filesys/FileSysTestUtil.h"

#include "platform/sound/SoundDevice.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"
#include "support/AudioOutput.h"

#include <string>

namespace SoundTestEnvironment {

class Fixture : public FileSysTest::GameDataFixture {
protected:
    explicit Fixture(TestSupport::AudioOutput output = TestSupport::AudioOutput::eNull,
                     const std::string& configuration = std::string())
        : mOutput(output, configuration)
    {
    }
    void SetUp() override
    {
        GameDataFixture::SetUp();
        SoundSystem::Initialize();
        // Set up whole all the same: the derived fixtures go on from here.
        if (!mOutput.IsTheProcessOutput())
            GTEST_SKIP() << TestSupport::kAnotherAudioOutput;
    }
    void TearDown() override
    {
        mCache.reset();
        SoundSystem::Shutdown();
        for (int group = 0; group < eSoundGroupCount; ++group)
            for (int factor = 0; factor < eSoundFactorCount; ++factor)
                SoundSystem::SetVolumeFactor(SoundGroupId(group), SoundVolumeFactor(factor), 1.0f);
        SoundSystem::SetReverbPreset(0);
    }

    void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes)
    {
        mScratch.Write("Data/" + file, std::string(bytes.begin(), bytes.end()));
    }

    const TestSupport::ScopedAudioOutput mOutput;
};

} // namespace SoundTestEnvironment
