// The device without an output yet: every call answers as a device with no
// channels would. Replaced by the OpenAL output.
#include "platform/sound/SoundDevice.h"

struct SoundDevice::Impl {
    bool mbInitialized = false;
    int32_t mReverbPreset = 0;
};

SoundDevice::SoundDevice() : mpImpl(std::make_unique<Impl>()) {}
SoundDevice::~SoundDevice() = default;

SoundResult SoundDevice::Initialize(int32_t) { mpImpl->mbInitialized = true; return eSoundOk; }
bool SoundDevice::IsInitialized() const { return mpImpl->mbInitialized; }
bool SoundDevice::IsSilent() const { return true; }
void SoundDevice::Update() {}
void SoundDevice::Shutdown() { mpImpl->mbInitialized = false; }
void SoundDevice::SetFileSystem(const SoundFileCallbacks&) {}
SoundResult SoundDevice::CreateStream(const char*, const SoundCreateInfo&, SoundClip** clip) { *clip = nullptr; return eSoundErrFormat; }
SoundResult SoundDevice::CreateSample(const char*, const SoundCreateInfo&, SoundClip** clip) { *clip = nullptr; return eSoundErrFormat; }
SoundResult SoundDevice::PlayClip(SoundClip*, bool, SoundChannel* channel) { *channel = SoundChannel(); return eSoundErrInvalidParam; }
SoundGroup* SoundDevice::GetMasterGroup() { return nullptr; }
SoundResult SoundDevice::CreateGroup(const char*, SoundGroup** group) { *group = nullptr; return eSoundErrNotReady; }
SoundResult SoundDevice::SetReverbPreset(int32_t index)
{
    if (index < 0 || index >= kReverbPresetCount)
        return eSoundErrInvalidParam;
    mpImpl->mReverbPreset = index;
    return eSoundOk;
}
int32_t SoundDevice::GetReverbPreset() const { return mpImpl->mReverbPreset; }
const char* SoundDevice::GetReverbPresetName(int32_t) { return nullptr; }
size_t SoundDevice::GetMemoryInUse() const { return 0; }

SoundResult SoundChannel::SetUserData(void*) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::GetUserData(void**) const { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetCallback(SoundChannelCallback) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetLoopCount(int32_t) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetGroup(SoundGroup*) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetReverbSend(int32_t) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetVolume(float) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::GetVolume(float*) const { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetPosition(uint32_t) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::GetPosition(uint32_t*) const { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetFrequency(float) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::GetFrequency(float*) const { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::SetPaused(bool) { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::GetPaused(bool*) const { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::IsPlaying(bool*) const { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::GetCurrentClip(SoundClip**) const { return eSoundErrInvalidHandle; }
SoundResult SoundChannel::Stop() { return eSoundErrInvalidHandle; }
