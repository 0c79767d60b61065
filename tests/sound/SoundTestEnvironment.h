// The sound system over a scratch game-data folder. The device renders into
// OpenAL Soft's null output (never a sound card) unless the run names its own
// output.
#pragma once

#include "filesys/FileSysTestUtil.h"

#include "platform/sound/SoundDevice.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"

#include <cstdlib>
#include <string>

namespace SoundTestEnvironment {

inline void UseNullOutput()
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("ALSOFT_LOGLEVEL", "0", 0);
}

class Fixture : public FileSysTest::GameDataFixture {
protected:
    void SetUp() override
    {
        UseNullOutput();
        GameDataFixture::SetUp();
        SoundSystem::Initialize();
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
};

} // namespace SoundTestEnvironment
