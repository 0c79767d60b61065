// The sound system: the one sound device, the four channel groups under the
// master, the volume factors that make each group's volume, the current
// reverb preset, master mute with a delayed unmute, and the engine's file
// access for sounds the device decodes itself. Process-wide, main thread.
//
// The per-frame step and the pausing of every playing sound live with the
// playing sounds (sound/play).
#pragma once

#include <cstdint>

class SoundDevice;
class SoundGroup;
struct SoundFileCallbacks;

// The groups in the order of the volume keys.
enum SoundGroupId : int32_t {
    eSoundGroupMaster = 0,
    eSoundGroupVoice = 1,
    eSoundGroupSfx = 2,
    eSoundGroupMusic = 3,
    eSoundGroupAmbient = 4,
    eSoundGroupCount = 5,
};

// The three factors of a group's volume.
enum SoundVolumeFactor : int32_t {
    eSoundFactorPreference = 0, // "Volume ..."
    eSoundFactorMix = 1,        // "Audio Mix ..."
    eSoundFactorScene = 2,      // "Scene Audio: ..."
    eSoundFactorCount = 3,
};

namespace SoundSystem {

constexpr int32_t kChannelCount = 24;

// Once; later calls answer true at once. A machine without audio output
// still gets a (silent) device.
bool Initialize();
void Shutdown();
bool IsInitialized();
// Null while the system is off.
SoundDevice* GetDevice();
// Null while the system is off; the master is the device's master group.
SoundGroup* GetGroup(SoundGroupId group);
const char* GetGroupName(SoundGroupId group);
// The file access of sounds the device reads whole from a file name.
const SoundFileCallbacks& GetEngineFileCallbacks();

// Stored as given: the callers decide what a value means.
void SetVolumeFactor(SoundGroupId group, SoundVolumeFactor factor, float value);
float GetVolumeFactor(SoundGroupId group, SoundVolumeFactor factor);
float GetGroupVolumeProduct(SoundGroupId group);
// A negative index, or one past the table, is ignored.
void SetReverbPreset(int32_t index);
int32_t GetReverbPreset();

// Steps 1 to 4 of the frame: the delayed unmute, the reverb preset and the
// group volumes.
void ApplyMix();

void SetMasterMute(bool mute);
void MuteForFrames(int32_t frames);
void CancelDelayedUnmute();
int32_t GetUnmuteCountdown();
void SetMasterVolume(float volume);
float GetMasterVolume();
void SetMasterPaused(bool paused);
bool IsMasterPaused();
bool IsMasterMuted();

// Set when the sound memory ran out; the next frame releases every idle back
// end.
void SetOutOfMemory();
bool TakeOutOfMemory();

// "SOUND_ERR(0x%08X)" in one static buffer.
const char* GetErrorText(int32_t result);

} // namespace SoundSystem
