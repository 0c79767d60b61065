// Writes the demo's sound files again from tools/make-demo-sounds.sh's
// output: run tools/make-demo-sound-files.sh, which runs this with
// --gtest_also_run_disabled_tests, DEMO_SOUNDS_IN naming that output and
// DEMO_SOUNDS_OUT the folder that receives "demo_chime.aud" and
// "demo_line.vox".
#include "SoundFileFixtures.h"

#include "meta/MetaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace SoundFixture;

namespace {

// Samples in a canonical 44-byte-header WAV file.
size_t WavSamples(const Bytes& wav)
{
    return wav.size() > 44 ? (wav.size() - 44) / 2 : 0;
}

TEST(DemoSoundFiles, DISABLED_Write)
{
    MetaTest::RegisterIntrinsics();
    const char* in = std::getenv("DEMO_SOUNDS_IN");
    const char* out = std::getenv("DEMO_SOUNDS_OUT");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    const std::string from(in), to(out);

    const Bytes chime = ReadFile(from + "/effect.ogg");
    const Bytes chimeWav = ReadFile(from + "/effect.wav");
    ASSERT_FALSE(chime.empty());
    WriteFile(to + "/demo_chime.aud", AudFile("demo_chime.wav", float(WavSamples(chimeWav)) / 22050.0f, chime, 1, 22050));

    const Bytes spx = ReadFile(from + "/voice.spx");
    const Bytes voiceWav = ReadFile(from + "/voice.wav");
    ASSERT_FALSE(spx.empty());
    const SpeexVoice voice = VoiceFromSpeex(spx, 16000, 1, 320, WavSamples(voiceWav));
    ASSERT_FALSE(voice.mPackets.empty());
    WriteFile(to + "/demo_line.vox", VoiceFile(voice));
}

} // namespace
