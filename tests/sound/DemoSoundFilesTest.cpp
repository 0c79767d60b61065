// Writes the demo's sound files again from tools/make-demo-sounds.sh's
// output: run tools/make-demo-sound-files.sh, which runs this with
// --gtest_also_run_disabled_tests, DEMO_SOUNDS_IN naming that output and
// DEMO_SOUNDS_OUT the folder that receives "demo_chime.aud", "demo_ambience.aud" and
// "demo_line.vox". DemoLineDecoding.DISABLED_Write gives the end-to-end
// sound test its reference: the demo's line decoded in one piece.
#include "SoundFileFixtures.h"
#include "filesys/FileSysTestUtil.h"

#include "meta/Handle.h"
#include "meta/MetaTestSupport.h"
#include "sound/VoiceData.h"

#include <speex/speex.h>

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

    const Bytes ambience = ReadFile(from + "/ambience.ogg");
    const Bytes ambienceWav = ReadFile(from + "/ambience.wav");
    ASSERT_FALSE(ambience.empty());
    WriteFile(to + "/demo_ambience.aud",
              AudFile("demo_ambience.wav", float(WavSamples(ambienceWav)) / 22050.0f, ambience, 1, 22050));

    const Bytes spx = ReadFile(from + "/voice.spx");
    const Bytes voiceWav = ReadFile(from + "/voice.wav");
    ASSERT_FALSE(spx.empty());
    const SpeexVoice voice = VoiceFromSpeex(spx, 16000, 1, 320, WavSamples(voiceWav));
    ASSERT_FALSE(voice.mPackets.empty());
    WriteFile(to + "/demo_line.vox", VoiceFile(voice));
}

// The line of the pack folder DEMO_SOUNDS_PACK (engine spelling) decoded by
// one request over its whole length, as 16-bit samples, into DEMO_LINE_PCM:
// "demo_line.vox", or the voice file DEMO_LINE_NAME names.
class DemoLineDecoding : public FileSysTest::GameDataFixture {};

TEST_F(DemoLineDecoding, DISABLED_Write)
{
    const char* pack = std::getenv("DEMO_SOUNDS_PACK");
    const char* out = std::getenv("DEMO_LINE_PCM");
    ASSERT_NE(pack, nullptr);
    ASSERT_NE(out, nullptr);
    Mount(String(pack));
    const char* name = std::getenv("DEMO_LINE_NAME");
    Handle<VoiceData> handle{String(name != nullptr ? name : "demo_line.vox")};
    VoiceData* voice = handle.Get();
    ASSERT_NE(voice, nullptr);
    SpeexBits bits;
    void* decoder = nullptr;
    int last = -1;
    voice->PrepareDecoder(&bits, &decoder);
    const int64_t count = int64_t(double(voice->mLength) * voice->mSampleRate);
    ASSERT_GT(count, 0);
    Bytes pcm(size_t(count) * 2);
    voice->DecodeSamples(&bits, &decoder, &last, 0, count, reinterpret_cast<char*>(pcm.data()), unsigned(pcm.size()));
    if (decoder != nullptr)
        speex_decoder_destroy(decoder);
    speex_bits_destroy(&bits);
    WriteFile(out, pcm);
}

} // namespace
