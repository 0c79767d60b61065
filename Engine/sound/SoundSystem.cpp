/*
 * Keeps one process-wide state with the sound device, its groups and the volume factors, and puts
 * that state into effect once a frame. Setters for factors and the reverb preset only store
 * numbers; ApplyMix hands them to the device and also runs the countdown of a delayed unmute. The
 * master's mute, pause and volume calls act on the device's group at once. Initialize must come
 * before anything that needs the device or a group, and Shutdown closes the sound back ends before
 * the device goes. The file callbacks let the device read through the engine's file system.
 */
#include "sound/SoundSystem.h"

#include "core/Console.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "platform/sound/SoundDevice.h"
#include "sound/SoundData.h"

#include <cstdio>
#include <memory>

namespace {

// Indexed by SoundGroupId, so the order must match the enum.
const char* const kGroupNames[eSoundGroupCount] = {"master", "voice", "sfx", "music", "ambient"};
// Created in this order under the master.
const SoundGroupId kCreationOrder[] = {eSoundGroupVoice, eSoundGroupMusic, eSoundGroupAmbient, eSoundGroupSfx};

struct State {
    // Made once and kept: a channel value that outlives a shutdown names
    // this device, which then answers that the channel is gone.
    std::unique_ptr<SoundDevice> mpDevice;
    bool mbOn = false;
    SoundGroup* mpGroups[eSoundGroupCount] = {};
    // Neither Initialize nor Shutdown resets the factors or the reverb preset, so values set while
    // the system is off take effect with the first ApplyMix after it starts.
    float mFactors[eSoundGroupCount][eSoundFactorCount];
    int32_t mReverbPreset = 0;
    int32_t mUnmuteCountdown = -1;
    bool mbSavedMute = false;
    bool mbOutOfMemory = false;

    State()
    {
        for (auto& group : mFactors)
            for (float& factor : group)
                factor = 1.0f;
    }
};

State& Get()
{
    static State sState;
    return sState;
}

// ---- the engine's file access for the device ---------------------------

SoundResult FileOpen(const char* name, uint32_t* size, void** handle, void*)
{
    FileSysBase* fileSystem = FileSysBase::Get();
    FileInterface* file =
        fileSystem != nullptr ? fileSystem->OpenFile(String(name), FileInterface::eModeRead, 0) : nullptr;
    if (file == nullptr)
        return eSoundErrFileNotFound;
    file->Lock();
    // The device takes a 32-bit size: a larger file is reported as UINT32_MAX, and a negative size
    // as 0.
    const int64_t bytes = file->GetSize();
    file->Unlock();
    *size = bytes > 0 ? uint32_t(std::min<int64_t>(bytes, UINT32_MAX)) : 0;
    *handle = file;
    return eSoundOk;
}

SoundResult FileClose(void* handle, void*)
{
    if (handle != nullptr && FileSysBase::Get() != nullptr)
        FileSysBase::Get()->CloseFile(static_cast<FileInterface*>(handle));
    return eSoundOk;
}

SoundResult FileRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    *read = 0;
    if (handle == nullptr)
        return eSoundOk;
    const int64_t got = static_cast<FileInterface*>(handle)->Read(buffer, size);
    *read = got > 0 ? uint32_t(got) : 0;
    // A short read still hands over its bytes: asked for 4096 with 1000 left, it sets read to 1000
    // and answers end of file. A failed read looks the same with 0 bytes.
    return *read != size ? eSoundErrFileEof : eSoundOk;
}

SoundResult FileSeek(void* handle, uint32_t position, void*)
{
    if (handle != nullptr)
        static_cast<FileInterface*>(handle)->Seek(position, FileInterface::eSeekBegin);
    return eSoundOk;
}

} // namespace

namespace SoundSystem {

const SoundFileCallbacks& GetEngineFileCallbacks()
{
    static const SoundFileCallbacks sCallbacks = [] {
        SoundFileCallbacks callbacks;
        callbacks.mpOpen = &FileOpen;
        callbacks.mpClose = &FileClose;
        callbacks.mpRead = &FileRead;
        callbacks.mpSeek = &FileSeek;
        return callbacks;
    }();
    return sCallbacks;
}

bool Initialize()
{
    State& state = Get();
    if (state.mbOn)
        return true;
    if (!state.mpDevice)
        state.mpDevice = std::make_unique<SoundDevice>();
    state.mbOn = true;
    state.mpDevice->SetFileSystem(GetEngineFileCallbacks());
    // A failed start is only logged and the system still counts as on, so the group code below and
    // in ApplyMix checks for null groups.
    if (state.mpDevice->Initialize(kChannelCount) != eSoundOk)
        ConsoleLog(0) << "SoundSystem::Initialize: the sound device did not start; sound stays off.\n";
    state.mpGroups[eSoundGroupMaster] = state.mpDevice->GetMasterGroup();
    for (SoundGroupId id : kCreationOrder) {
        SoundGroup* group = nullptr;
        if (state.mpGroups[eSoundGroupMaster] != nullptr && state.mpDevice->CreateGroup(kGroupNames[id], &group) == eSoundOk)
            state.mpGroups[id] = group;
    }
    state.mUnmuteCountdown = -1;
    state.mbSavedMute = false;
    return true;
}

void Shutdown()
{
    State& state = Get();
    if (!state.mbOn)
        return;
    for (SoundGroupId id : {eSoundGroupVoice, eSoundGroupMusic, eSoundGroupAmbient, eSoundGroupSfx}) {
        // Only the groups created here are released. The master was taken from the device, so its
        // pointer is just dropped.
        if (state.mpGroups[id] != nullptr)
            state.mpGroups[id]->Release();
        state.mpGroups[id] = nullptr;
    }
    state.mpGroups[eSoundGroupMaster] = nullptr;
    // The device frees every clip: no back end may keep one.
    SoundDataImpl::CloseAll();
    state.mpDevice->Shutdown();
    state.mbOn = false;
    state.mUnmuteCountdown = -1;
}

bool IsInitialized()
{
    return Get().mbOn;
}

SoundDevice* GetDevice()
{
    // The device object outlives a shutdown, so the flag decides here and not the pointer.
    return Get().mbOn ? Get().mpDevice.get() : nullptr;
}

SoundGroup* GetGroup(SoundGroupId group)
{
    return group >= 0 && group < eSoundGroupCount ? Get().mpGroups[group] : nullptr;
}

const char* GetGroupName(SoundGroupId group)
{
    return group >= 0 && group < eSoundGroupCount ? kGroupNames[group] : "";
}

void SetVolumeFactor(SoundGroupId group, SoundVolumeFactor factor, float value)
{
    if (group >= 0 && group < eSoundGroupCount && factor >= 0 && factor < eSoundFactorCount)
        Get().mFactors[group][factor] = value;
}

float GetVolumeFactor(SoundGroupId group, SoundVolumeFactor factor)
{
    if (group >= 0 && group < eSoundGroupCount && factor >= 0 && factor < eSoundFactorCount)
        return Get().mFactors[group][factor];
    // 1 leaves a product unchanged, so an unknown group or factor has no effect on a volume.
    return 1.0f;
}

float GetGroupVolumeProduct(SoundGroupId group)
{
    if (group < 0 || group >= eSoundGroupCount)
        return 1.0f;
    const float* factors = Get().mFactors[group];
    // The factors multiply: preference 0.5, mix 0.8 and scene 1.0 give 0.4, and a single 0
    // silences the group.
    return factors[eSoundFactorPreference] * factors[eSoundFactorMix] * factors[eSoundFactorScene];
}

void SetReverbPreset(int32_t index)
{
    // Scenes store any number here; the table has no row past its end.
    if (index >= 0 && index < SoundDevice::kReverbPresetCount)
        Get().mReverbPreset = index;
}

int32_t GetReverbPreset()
{
    return Get().mReverbPreset;
}

void ApplyMix()
{
    State& state = Get();
    if (state.mUnmuteCountdown > 0) {
        --state.mUnmuteCountdown;
    } else if (state.mUnmuteCountdown == 0) {
        // The saved state is passed by value, which matters because SetMasterMute clears
        // mbSavedMute itself.
        SetMasterMute(state.mbSavedMute);
        state.mUnmuteCountdown = -1;
    }
    if (!state.mbOn)
        return;
    state.mpDevice->SetReverbPreset(state.mReverbPreset);
    // The master is included, so a volume given to SetMasterVolume holds only until the next call
    // here.
    for (int32_t id = 0; id < eSoundGroupCount; ++id) {
        if (state.mpGroups[id] != nullptr)
            state.mpGroups[id]->SetVolume(GetGroupVolumeProduct(SoundGroupId(id)));
    }
}

void SetMasterMute(bool mute)
{
    State& state = Get();
    if (!state.mbOn)
        return;
    // An explicit mute or unmute replaces a pending delayed one; otherwise the countdown would
    // later overrule it.
    state.mbSavedMute = false;
    state.mUnmuteCountdown = -1;
    if (state.mpGroups[eSoundGroupMaster] != nullptr)
        state.mpGroups[eSoundGroupMaster]->SetMute(mute);
}

// Mutes the master and lets ApplyMix restore the earlier state. With 2 frames the next two
// ApplyMix calls count 2 down to 0 and the third restores the mute.
void MuteForFrames(int32_t frames)
{
    State& state = Get();
    const bool wasMuted = IsMasterMuted();
    if (state.mUnmuteCountdown < 0) {
        SetMasterMute(true);
        // Set after SetMasterMute, which resets both fields.
        state.mbSavedMute = wasMuted;
        state.mUnmuteCountdown = frames;
    } else if (frames >= state.mUnmuteCountdown) {
        // While a countdown runs, a new request can only lengthen it. The saved state stays that
        // of the first request, since the master is muted by now and would be saved as muted.
        state.mUnmuteCountdown = frames;
    }
}

void CancelDelayedUnmute()
{
    Get().mUnmuteCountdown = -1;
}

int32_t GetUnmuteCountdown()
{
    return Get().mUnmuteCountdown;
}

void SetMasterVolume(float volume)
{
    if (SoundGroup* master = GetGroup(eSoundGroupMaster))
        master->SetVolume(volume);
}

float GetMasterVolume()
{
    SoundGroup* master = GetGroup(eSoundGroupMaster);
    return master != nullptr ? master->GetVolume() : 1.0f;
}

void SetMasterPaused(bool paused)
{
    if (SoundGroup* master = GetGroup(eSoundGroupMaster))
        master->SetPaused(paused);
}

bool IsMasterPaused()
{
    SoundGroup* master = GetGroup(eSoundGroupMaster);
    return master != nullptr && master->GetPaused();
}

bool IsMasterMuted()
{
    SoundGroup* master = GetGroup(eSoundGroupMaster);
    return master != nullptr && master->GetMute();
}

void SetOutOfMemory()
{
    Get().mbOutOfMemory = true;
}

bool TakeOutOfMemory()
{
    // Reading clears the flag, so one shortage is answered once.
    const bool was = Get().mbOutOfMemory;
    Get().mbOutOfMemory = false;
    return was;
}

const char* GetErrorText(int32_t result)
{
    // Each call overwrites the text of the one before; a caller that keeps it must copy it. A
    // result of -1 gives "SOUND_ERR(0xFFFFFFFF)".
    static char sText[32];
    std::snprintf(sText, sizeof(sText), "SOUND_ERR(0x%08X)", unsigned(result));
    return sText;
}

} // namespace SoundSystem
