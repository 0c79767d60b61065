// The sound and audio modules over a scratch data folder and the sound
// system on OpenAL Soft's null output: what the play functions make, how
// their optional arguments read, which sound SoundSetPitch finds, waiting
// for a sound, and voice lengths.
#include "ScriptFolderFixture.h"
#include "sound/SoundFileFixtures.h"
#include "support/AudioOutput.h"

#include "anim/PlaybackController.h"
#include "core/TempArena.h"
#include "script/ScriptArguments.h"
#include "script/ScriptManager.h"
#include "sound/SoundSystem.h"
#include "sound/play/Sound.h"
#include "sound/play/SoundSystemFrame.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>

using namespace SoundFixture;

namespace {

// Plays a one second wave file and a short voice line through the null output. Time moves when a
// test calls Frame, so playback lengths can be counted in frames.
class ScriptSoundFunctions : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptSoundFunctions() : ScriptFolderFixture("script_sound") {}

    void SetUp() override
    {
        // The temporary arena outlives a single test, so it is allocated by the first one that
        // finds it missing and is not allocated again.
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        ScriptFolderFixture::SetUp();
        mScratch.MakeFolder("data");
        std::vector<int16_t> pcm(22050);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t((i / 25) % 2 ? 7000 : -7000);
        // 22050 samples at 22050 Hz last one second, the length the tests compare with. The wave
        // changes sign every 25 samples.
        WriteWav(mScratch.Path("data/click.wav"), pcm, 22050); // 1 s
        VoiceHeader header;
        // The length is stated in the header and not worked out from the data, so GetVoiceLength
        // can answer 1.25 for six bytes of packets. The two packets start at bytes 0 and 3.
        header.mLength = 1.25f;
        header.mAllPacketsSize = 6;
        header.mPositions = {0, 3};
        WriteFile(mScratch.Path("data/line.vox"), VoxFile(header, {1, 2, 3, 4, 5, 6}));
        Mount();
        SoundSystem::Initialize();
        Sound::SetClock(1.0f, 0.25f);
    }
    void TearDown() override
    {
        // Playback ends while the script state is still there. Unreferenced controllers are
        // deleted after the base teardown, when Lua globals no longer hold them, and the sound
        // system goes last because the controllers' sounds use it.
        for (PlaybackController* c = PlaybackController::GetFirst(); c != nullptr; c = PlaybackController::GetNext(c))
            c->EndPlayback();
        ScriptFolderFixture::TearDown();
        PlaybackController::DeleteUnreferenced();
        SoundSystem::Shutdown();
    }

    void Frame(float dt = 0.25f)
    {
        // Controllers advance before the script threads run, so a thread waiting on a controller
        // can go on in the same frame in which it ends.
        PlaybackController::UpdateAll(dt, dt);
        SoundSystem::Update();
        ScriptManager::Update(dt);
    }

    bool Printed(const std::string& text)
    {
        // Searches the lines captured since the last Clear, and just those on the script output
        // channel.
        for (const CapturedLine& line : capture.Captured())
            if (line.mChannel == "ScriptOutput" && line.mText.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The controller a global names.
    PlaybackController* Controller(const char* global)
    {
        lua_getglobal(L, global);
        // A nil global, which is what a failed play call leaves, becomes a null pointer. The pop
        // keeps the Lua stack balanced, and the global goes on holding the object.
        void* object = lua_isnil(L, -1) ? nullptr : ScriptArguments::GetParamObject(L, -1, MetaClassDescriptionStore<PlaybackController>::Get());
        lua_pop(L, 1);
        return static_cast<PlaybackController*>(object);
    }

    // A member, so that it is built before SetUp starts the sound system and destroyed after
    // TearDown has shut it down.
    const TestSupport::ScopedAudioOutput mOutput{TestSupport::AudioOutput::eNull};
};

TEST_F(ScriptSoundFunctions, EveryFunctionIsInstalled)
{
    for (const char* name : {"SoundPlay", "SoundPlayNoReturn", "SoundPlayAndWait", "SoundSetPitch", "AudioPlay",
                             "AudioPlayAndWait", "VoicePlay", "VoicePlayAndWait", "GetVoiceLength"})
        EXPECT_EQ(Value(std::string("type(") + name + ")"), "function") << name;
}

TEST_F(ScriptSoundFunctions, SoundPlayFindsTheShippedFileAndStartsAControllerAtTheVolumeGiven)
{
    // The folder holds click.wav, not an mp3. The extension asked for is replaced by dsp, as the
    // controller's name shows, and that name leads to the wave file.
    Run("c = SoundPlay('click.mp3', 0.5)");
    PlaybackController* c = Controller("c");
    ASSERT_NE(c, nullptr) << "the \"dsp\" name finds click.wav";
    EXPECT_FLOAT_EQ(c->mLength, 1.0f);
    EXPECT_FLOAT_EQ(c->mContribution, 0.5f);
    EXPECT_TRUE(c->IsActive());
    EXPECT_EQ(c->mName, Symbol("click.dsp"));
    Sound* sound = c->GetObjData<Sound>(Symbol());
    ASSERT_NE(sound, nullptr) << "under the default name";
    EXPECT_EQ(sound->GetGroupId(), eSoundGroupSfx);
    // The sound is checked for a channel after one frame of updates, not straight after the play
    // call.
    Frame();
    EXPECT_TRUE(sound->HasChannel());

    Run("SoundSetPitch(c, 2)");
    EXPECT_FLOAT_EQ(sound->mPitch, 2.0f);

    // A fade-in starts silent.
    Run("f = SoundPlay('click', 1, 2)");
    ASSERT_NE(Controller("f"), nullptr);
    // The volume asked for is 1, but the third argument asks for a fade of 2 seconds, so the
    // effective value starts near 0.
    EXPECT_LT(Controller("f")->mEffectiveContribution, 0.01f);

    EXPECT_EQ(Value("SoundPlay('nothing.wav')"), "nil");
    Run("SoundPlayNoReturn('click')");
}

TEST_F(ScriptSoundFunctions, VoicePlayTakesItsThirdArgumentAsTheVoiceFlagAndHangsItsSoundUnderItsOwnName)
{
    // Asking for the length first leaves the name to the line's playback.
    EXPECT_EQ(Value("GetVoiceLength('line.vox')"), "1.25");
    // Both spellings lead to line.vox. Only the first call passes true, so the voice flag has to
    // be on v and off w.
    Run("v = VoicePlay('line', 1, true) w = VoicePlay('line.wav')");
    PlaybackController* v = Controller("v");
    PlaybackController* w = Controller("w");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(v->mFlags & ePlaybackVoice, 0u);
    EXPECT_EQ(w->mFlags & ePlaybackVoice, 0u);
    EXPECT_FLOAT_EQ(v->mLength, 1.25f);
    // The sound is there, as the count of one object shows, but a lookup under the empty symbol
    // misses it. SoundSetPitch therefore has nothing to change, and it adds no object either.
    EXPECT_EQ(v->GetObjData<Sound>(Symbol()), nullptr) << "not under the default name";
    EXPECT_EQ(v->GetObjDataCount(), 1);

    // SoundSetPitch finds no sound-module sound on it.
    Run("SoundSetPitch(v, 3)");
    EXPECT_EQ(v->GetObjDataCount(), 1);
    EXPECT_EQ(Value("GetVoiceLength('line.vox')"), "1.25");
    EXPECT_EQ(Value("GetVoiceLength('none.vox')"), "0");
    EXPECT_EQ(Value("AudioPlay('nothing')"), "nil");
}

TEST_F(ScriptSoundFunctions, PlayAndWaitResumesTheThreadWhenTheSoundEnds)
{
    // Not before the 1 s sound has played (four frames of 0.25 s).
    Run("ThreadStart(function() SoundPlayAndWait('click') print('done') end)");
    int doneFrame = -1;
    // Eight frames make 2 s, twice the sound's length, so a thread that does not resume ends the
    // loop with doneFrame at -1 and fails the check below.
    for (int frame = 1; frame <= 8 && doneFrame < 0; ++frame) {
        capture.Clear();
        Frame();
        if (Printed("done"))
            doneFrame = frame;
    }
    EXPECT_GE(doneFrame, 4);

    capture.Clear();
    // A missing sound gives no controller to wait on, so the thread reaches its print within one
    // frame.
    Run("ThreadStart(function() SoundPlayAndWait('missing') print('nothing') end)");
    Frame();
    EXPECT_TRUE(Printed("nothing")) << "nothing to wait for";
}

} // namespace
