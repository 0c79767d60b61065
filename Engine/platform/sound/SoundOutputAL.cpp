// The output over OpenAL Soft: one source per voice, streamed through a
// small ring of buffers; the reverb is one auxiliary slot with an EAX reverb
// effect set from OpenAL Soft's presets, each voice sending to it through a
// gain-only filter.
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/SoundOutput.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsPlayerTexts.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The console's details (level 2) are asked for: the libraries then speak
// as they would by themselves.
bool LibraryNoiseAskedFor()
{
    return OS::ConsoleEchoLevel() >= 2;
}

// ALSA's own messages (ALSA lib ...) as its default handler writes them, but
// only when asked for: without a sound card OpenAL Soft's probe makes ALSA
// report each device it tries, and the one line a player needs is ours.
// It may run on OpenAL Soft's threads: standard error only, no console.
void AlsaMessage(const char* file, int line, const char* function, int error, const char* format, ...)
{
    if (!LibraryNoiseAskedFor())
        return;
    // A message longer than 1023 characters is cut, and vsnprintf still ends it with a null.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    // An error of 0 means no error code came with the message, so both the separator and the error
    // text are left empty.
    std::fprintf(stderr, "ALSA lib %s:%i:(%s) %s%s%s\n", file, line, function, text, error != 0 ? ": " : "",
                 error != 0 ? snd_strerror(error) : "");
}

// ALSA's messages through the handler above, before OpenAL Soft opens its
// first device: it loads the same libasound, so the handler holds for its
// back end too.
void QuietAlsa()
{
    // The initialiser of a local static runs on the first call alone, even with several threads
    // calling, so opening the output again does not set the handler twice.
    static const bool sQuieted = [] {
        snd_lib_error_set_handler(&AlsaMessage);
        return true;
    }();
    (void)sQuieted;
}

// The device's presets, index 1 on ("Generic" to "Psychotic"); 0 is off.
const EFXEAXREVERBPROPERTIES kReverbPresets[] = {
    EFX_REVERB_PRESET_GENERIC,       EFX_REVERB_PRESET_PADDEDCELL,     EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,      EFX_REVERB_PRESET_LIVINGROOM,     EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,    EFX_REVERB_PRESET_CONCERTHALL,    EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,         EFX_REVERB_PRESET_HANGAR,         EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,       EFX_REVERB_PRESET_STONECORRIDOR,  EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,        EFX_REVERB_PRESET_CITY,           EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,        EFX_REVERB_PRESET_PLAIN,          EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,     EFX_REVERB_PRESET_UNDERWATER,     EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,         EFX_REVERB_PRESET_PSYCHOTIC,
};
// One more than the rows, because index 0 (off) has no row: 26 rows give 27.
constexpr int32_t kReverbPresetCount = sizeof(kReverbPresets) / sizeof(kReverbPresets[0]) + 1;
// Preset numbers are row positions plus one, so a row added or lost stops the build here.
static_assert(kReverbPresetCount == 27);

// One OpenAL source with its ring of buffers. A buffer name is either in mFree or counted in
// mQueued, so the two together make kQueueDepth: with 3 blocks queued, one name is free. There is
// no destructor here on purpose of ownership: the names belong to SoundOutputAL, so a Voice can be
// moved into the vector without deleting them.
struct Voice {
    ALuint mSource = 0;
    // Stays 0 without EFX; the destructor tests for that.
    ALuint mSendFilter = 0;
    ALuint mBuffers[SoundOutput::kQueueDepth] = {};
    std::vector<ALuint> mFree;
    // Blocks on the source, whether played or not, until they are unqueued.
    int32_t mQueued = 0;
    // Blocks queued since the last UnqueueFinished.
    int32_t mFresh = 0;
};

// Play state is not stored here but asked of the source, while the Voice counts tell old blocks
// from new ones, which OpenAL cannot. Open comes before everything else, and voice indices are not
// checked: they must lie below GetVoiceCount. In steady use a caller removes played blocks with
// UnqueueFinished, refills with Queue, and calls Resume if the voice ran dry in between.
class SoundOutputAL : public SoundOutput {
public:
    // Also runs after an Open that failed halfway, hence the tests for 0 and null. The order
    // matters: sources go before the buffers and the slot they refer to, the slot before its
    // effect, and all of them while the context is still current.
    ~SoundOutputAL() override
    {
        for (Voice& voice : mVoices) {
            alSourceStop(voice.mSource);
            // Detaches the whole queue; OpenAL refuses to delete a buffer still attached to a
            // source.
            alSourcei(voice.mSource, AL_BUFFER, 0);
            alDeleteSources(1, &voice.mSource);
            alDeleteBuffers(kQueueDepth, voice.mBuffers);
            if (voice.mSendFilter)
                alDeleteFilters(1, &voice.mSendFilter);
        }
        if (mSlot)
            alDeleteAuxiliaryEffectSlots(1, &mSlot);
        if (mEffect)
            alDeleteEffects(1, &mEffect);
        // A context must not be current when it is destroyed, and the device closes after its
        // context.
        alcMakeContextCurrent(nullptr);
        if (mpContext)
            alcDestroyContext(mpContext);
        if (mpDevice)
            alcCloseDevice(mpDevice);
    }

    // On false the device or context may already exist; they stay in the members for the
    // destructor to release.
    bool Open(int32_t voices, std::string& reason)
    {
        mpDevice = alcOpenDevice(nullptr);
        if (!mpDevice) {
            reason = OS::GetPlayerText(OS::ePlayerTextNoAudioDevice);
            return false;
        }
        // Asked of the device, before there is a context, because the number of sends is fixed
        // when the context is created.
        mbEfx = alcIsExtensionPresent(mpDevice, "ALC_EXT_EFX") == ALC_TRUE;
        // Pairs of name and value ended by a 0. One send per source is enough for the one reverb
        // slot.
        const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 1, 0};
        mpContext = alcCreateContext(mpDevice, mbEfx ? attributes : nullptr);
        if (!mpContext || alcMakeContextCurrent(mpContext) != ALC_TRUE) {
            reason = OS::GetPlayerText(OS::ePlayerTextAudioContextRefused);
            return false;
        }
        // OpenAL holds an error until it is read; clearing it here keeps an old one from being
        // taken for a failure below.
        alGetError();
        ALCint frequency = 0;
        alcGetIntegerv(mpDevice, ALC_FREQUENCY, 1, &frequency);
        mFrequency = frequency;
        // Without a mixing rate the clock's nanoseconds cannot be turned into frames, so the clock
        // then counts as absent.
        mbClock = frequency > 0 && alcIsExtensionPresent(mpDevice, "ALC_SOFT_device_clock") == ALC_TRUE;
        if (mbEfx) {
            alGenAuxiliaryEffectSlots(1, &mSlot);
            alGenEffects(1, &mEffect);
            // One check covers both calls. On failure the output carries on without reverb, and
            // SetReverb and SetReverbSend return at once.
            if (alGetError() != AL_NO_ERROR) {
                mSlot = mEffect = 0;
                mbEfx = false;
            } else {
                alEffecti(mEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
                // Reading the error also clears it. If EAX reverb is refused, the plain reverb is
                // tried and the check below sees that attempt's result; if EAX was taken, the
                // check finds no error. So mbEaxReverb is true with either type.
                if (alGetError() != AL_NO_ERROR)
                    alEffecti(mEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
                mbEaxReverb = alGetError() == AL_NO_ERROR;
            }
        }
        // Running out of sources or buffers is no failure: asked for 32 with room for 24, the loop
        // stops and 24 voices remain.
        for (int32_t i = 0; i < voices; ++i) {
            Voice voice;
            alGenSources(1, &voice.mSource);
            if (alGetError() != AL_NO_ERROR)
                break;
            alGenBuffers(kQueueDepth, voice.mBuffers);
            if (alGetError() != AL_NO_ERROR) {
                // This source is not in mVoices yet, so the destructor would not find it.
                alDeleteSources(1, &voice.mSource);
                break;
            }
            // Not placed in space: every voice plays straight to the output.
            alSourcei(voice.mSource, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(voice.mSource, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSourcef(voice.mSource, AL_ROLLOFF_FACTOR, 0.0f);
            if (mbEfx) {
                alGenFilters(1, &voice.mSendFilter);
                alFilteri(voice.mSendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
                alFilterf(voice.mSendFilter, AL_LOWPASS_GAINHF, 1.0f);
                // Drops filter errors, or the next round's check of alGenSources would end the
                // loop because of them.
                alGetError();
            }
            voice.mFree.assign(voice.mBuffers, voice.mBuffers + kQueueDepth);
            // Must precede SetReverbSend, which looks the voice up by index; i is its place
            // because each earlier round added one voice.
            mVoices.push_back(std::move(voice));
            SetReverbSend(i, 0.0f);
        }
        return true;
    }

    int32_t GetVoiceCount() const override { return static_cast<int32_t>(mVoices.size()); }
    int32_t GetFrequency() const override { return static_cast<int32_t>(mFrequency); }

    bool Queue(int32_t index, const int16_t* frames, uint32_t count, int32_t channels, int32_t frequency) override
    {
        Voice& voice = mVoices[index];
        if (voice.mFree.empty() || count == 0)
            return false;
        // Only looked at here and popped after success, so a refused block leaves the counts as
        // they were.
        ALuint buffer = voice.mFree.back();
        alGetError();
        // The size is in bytes, 2 per sample: 1024 stereo frames make 4096. OpenAL copies the
        // data, so the caller may reuse its memory afterwards.
        alBufferData(buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, frames,
                     static_cast<ALsizei>(count * channels * 2), frequency);
        alSourceQueueBuffers(voice.mSource, 1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            return false;
        voice.mFree.pop_back();
        ++voice.mQueued;
        ++voice.mFresh;
        return true;
    }

    // A stopped source reports all its buffers as processed, including those queued after it
    // stopped. For a voice that ran dry and was then refilled, Resume is therefore the call to
    // make, as this one would take the new blocks off unplayed.
    int32_t UnqueueFinished(int32_t index) override
    {
        Voice& voice = mVoices[index];
        ALint processed = 0;
        alGetSourcei(voice.mSource, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            // Buffers come off oldest first, and the name returned goes back to the free ones.
            ALuint buffer = 0;
            alSourceUnqueueBuffers(voice.mSource, 1, &buffer);
            voice.mFree.push_back(buffer);
            --voice.mQueued;
        }
        // Whatever is still queued now counts as held at this call, which is what Resume subtracts
        // from.
        voice.mFresh = 0;
        return processed;
    }

    uint32_t GetOffset(int32_t index) override
    {
        ALint offset = 0;
        // OpenAL counts from the start of the queue, played blocks included. With 1024-frame
        // blocks, one played but not yet unqueued and 100 frames into the next, this gives 1124;
        // after UnqueueFinished it gives 100.
        alGetSourcei(mVoices[index].mSource, AL_SAMPLE_OFFSET, &offset);
        return offset > 0 ? static_cast<uint32_t>(offset) : 0;
    }

    bool Play(int32_t index) override
    {
        ALint state = State(index);
        // An empty source would go straight to AL_STOPPED when played, and from there Play refuses
        // it.
        if ((state != AL_INITIAL && state != AL_PAUSED) || mVoices[index].mQueued == 0)
            return false;
        alSourcePlay(mVoices[index].mSource);
        return true;
    }

    // Pause leads to AL_PAUSED and Reset to AL_INITIAL, so a stopped state here means the queue
    // was played to its end.
    bool HasRunDry(int32_t index) override { return State(index) == AL_STOPPED; }

    int32_t Resume(int32_t index) override
    {
        Voice& voice = mVoices[index];
        if (State(index) != AL_STOPPED)
            return 0;
        // Stopped, it played all it held at the last UnqueueFinished: those
        // blocks go, or starting again would play them a second time (a
        // stopped source counts every block as processed, new ones too).
        const int32_t played = voice.mQueued - voice.mFresh;
        // With 3 blocks held at the last UnqueueFinished and 1 queued since, mQueued is 4 and
        // mFresh 1: the 3 oldest are removed and the new one plays.
        for (int32_t i = 0; i < played; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(voice.mSource, 1, &buffer);
            voice.mFree.push_back(buffer);
        }
        voice.mQueued -= played;
        // With nothing new queued the voice stays stopped, and HasRunDry stays true.
        if (voice.mQueued > 0)
            alSourcePlay(voice.mSource);
        return played;
    }

    void Pause(int32_t index) override
    {
        if (State(index) == AL_PLAYING)
            alSourcePause(mVoices[index].mSource);
    }

    // Gain, pitch and reverb send are left as they were.
    void Reset(int32_t index) override
    {
        Voice& voice = mVoices[index];
        alSourceStop(voice.mSource);
        // Allowed only once the source is stopped; it takes off played and unplayed buffers alike.
        alSourcei(voice.mSource, AL_BUFFER, 0);
        // Back to AL_INITIAL, the state Play accepts; left stopped, the voice would look as if it
        // had run dry.
        alSourceRewind(voice.mSource);
        voice.mFree.assign(voice.mBuffers, voice.mBuffers + kQueueDepth);
        voice.mQueued = 0;
        voice.mFresh = 0;
    }

    void SetGain(int32_t index, float gain) override { alSourcef(mVoices[index].mSource, AL_GAIN, gain); }
    void SetPitch(int32_t index, float pitch) override { alSourcef(mVoices[index].mSource, AL_PITCH, pitch); }

    void SetReverbSend(int32_t index, float gain) override
    {
        if (!mbEfx)
            return;
        Voice& voice = mVoices[index];
        if (gain <= 0.0f) {
            // Disconnects the send from the slot altogether.
            alSource3i(voice.mSource, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
            return;
        }
        // The filter's gain may not exceed 1.
        alFilterf(voice.mSendFilter, AL_LOWPASS_GAIN, gain > 1.0f ? 1.0f : gain);
        // A source takes over the filter's values when the filter is attached, so a changed gain
        // is heard only after attaching it again. The 0 is the send's number.
        alSource3i(voice.mSource, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(mSlot), 0,
                   static_cast<ALint>(voice.mSendFilter));
    }

    void SetReverb(int32_t preset) override
    {
        // mReverb starts at 0, matching a slot with no effect loaded, so a first call with 0 has
        // nothing to do.
        if (!mbEfx || !mbEaxReverb || preset == mReverb)
            return;
        mReverb = preset;
        // Numbers outside the table turn the reverb off: 26 is the last preset, 27 is already off.
        if (preset <= 0 || preset >= kReverbPresetCount) {
            alAuxiliaryEffectSloti(mSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
            return;
        }
        const EFXEAXREVERBPROPERTIES& p = kReverbPresets[preset - 1];
        ALint type = 0;
        // Open may have settled for the plain reverb, whose parameters have other names, so the
        // effect itself is asked.
        alGetEffecti(mEffect, AL_EFFECT_TYPE, &type);
        if (type == AL_EFFECT_EAXREVERB) {
            alEffectf(mEffect, AL_EAXREVERB_DENSITY, p.flDensity);
            alEffectf(mEffect, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
            alEffectf(mEffect, AL_EAXREVERB_GAIN, p.flGain);
            alEffectf(mEffect, AL_EAXREVERB_GAINHF, p.flGainHF);
            alEffectf(mEffect, AL_EAXREVERB_GAINLF, p.flGainLF);
            alEffectf(mEffect, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
            alEffectf(mEffect, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
            alEffectf(mEffect, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
            alEffectf(mEffect, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
            alEffectf(mEffect, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
            alEffectfv(mEffect, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
            alEffectf(mEffect, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
            alEffectf(mEffect, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
            alEffectfv(mEffect, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
            alEffectf(mEffect, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
            alEffectf(mEffect, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
            alEffectf(mEffect, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
            alEffectf(mEffect, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
            alEffectf(mEffect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
            alEffectf(mEffect, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
            alEffectf(mEffect, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
            alEffectf(mEffect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
            alEffecti(mEffect, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
        } else {
            // The plain reverb has no low-frequency gain or decay ratio, panning, echo, modulation
            // or reference frequencies, so those preset values go unused.
            alEffectf(mEffect, AL_REVERB_DENSITY, p.flDensity);
            alEffectf(mEffect, AL_REVERB_DIFFUSION, p.flDiffusion);
            alEffectf(mEffect, AL_REVERB_GAIN, p.flGain);
            alEffectf(mEffect, AL_REVERB_GAINHF, p.flGainHF);
            alEffectf(mEffect, AL_REVERB_DECAY_TIME, p.flDecayTime);
            alEffectf(mEffect, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
            alEffectf(mEffect, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
            alEffectf(mEffect, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
            alEffectf(mEffect, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
            alEffectf(mEffect, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
            alEffectf(mEffect, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
            alEffectf(mEffect, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
            alEffecti(mEffect, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
        }
        // The slot copies the effect's values when it is loaded; the settings above are not heard
        // until this line, which must stay last.
        alAuxiliaryEffectSloti(mSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(mEffect));
        alGetError();
    }

    int64_t GetMixedFrames() override
    {
        if (!mbClock)
            return -1;
        ALCint64SOFT nanoseconds = 0;
        alcGetInteger64vSOFT(mpDevice, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
        if (nanoseconds < 0)
            return -1;
        // In two parts, so that a long session's count cannot overflow; the
        // clock counts whole frames in nanoseconds rounded down, hence the
        // rounding back.
        constexpr int64_t kSecond = 1000000000;
        // At 48000 Hz, frame 1 falls at 20833.3 ns and reads as 20833; times 48000 that is
        // 999984000, which plain division makes 0 and the added half second makes 1. Multiplying
        // the whole count at once would overflow 64 bits after some 53 hours.
        return nanoseconds / kSecond * mFrequency + (nanoseconds % kSecond * mFrequency + kSecond / 2) / kSecond;
    }

private:
    ALint State(int32_t index)
    {
        // 0 is no OpenAL source state, so if the query fails, Play, Pause and Resume do nothing.
        ALint state = 0;
        alGetSourcei(mVoices[index].mSource, AL_SOURCE_STATE, &state);
        return state;
    }

    ALCdevice* mpDevice = nullptr;
    ALCcontext* mpContext = nullptr;
    // True only while the slot and the effect exist too, not merely the extension.
    bool mbEfx = false;
    bool mbEaxReverb = false;
    bool mbClock = false;
    int64_t mFrequency = 0;
    ALuint mSlot = 0;
    ALuint mEffect = 0;
    // The last preset asked for, kept even when out of range.
    int32_t mReverb = 0;
    std::vector<Voice> mVoices;
};

} // namespace

void SoundOutput::QuietLibraryLogAtStart()
{
    if (std::getenv("ALSOFT_LOGLEVEL") == nullptr && !LibraryNoiseAskedFor())
        setenv("ALSOFT_LOGLEVEL", "0", 0);
}

std::unique_ptr<SoundOutput> SoundOutput::Open(int32_t voices, std::string& reason)
{
    QuietAlsa();
    auto output = std::make_unique<SoundOutputAL>();
    // On failure the half-opened output is destroyed on return, which releases its device and
    // context.
    if (!output->Open(voices, reason))
        return nullptr;
    return output;
}
