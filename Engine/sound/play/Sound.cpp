/*
 * Brings a device channel in line with a playback controller frame by frame. Update turns the
 * controller's contribution into a volume, then leads to Stop when it is zero or to Start while
 * the time is still early enough; after that it corrects position, pitch and pause on the channel.
 * Start and Stop form a pair around the resource: Start takes a play index and registers a stream,
 * Stop gives both back. The channel's end arrives through OnChannelEvent, the controller's end
 * through a callback object, and both finish in Stop. Channel starts, stops and events share one
 * recursive lock.
 */
#include "sound/play/Sound.h"

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/ComputedValueData.h"
#include "anim/PlaybackController.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PropertySet.h"
#include "platform/os/OsDebugOutput.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/SoundReverbPreset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

float sTimeScale = 1.0f;
float sFrameTime = 0.0f;

// Channel starts and stops, and the channel callback inside them.
std::recursive_mutex& ChannelLock()
{
    // Recursive because OnChannelEvent calls Stop while it already holds the lock.
    static std::recursive_mutex sLock;
    return sLock;
}

const Symbol kKeyReverb("Scene Audio Reverb");
const Symbol kKeyReverbScale("Scene Audio Reverb Scale");

// Runs when the controller ends; equal to another for the same sound.
class SoundEndCallback final : public FunctionBase {
public:
    explicit SoundEndCallback(Sound* sound) : FunctionBase(6), mpSound(sound) {}

    void* GetObject() const override { return mpSound; }
    bool IsEqual(const FunctionBase* other) const override
    {
        // Equality goes by the sound, not by the callback object, so a temporary on the stack can
        // find and remove the one allocated in SetPlaybackController.
        const SoundEndCallback* same = dynamic_cast<const SoundEndCallback*>(other);
        return same != nullptr && same->mpSound == mpSound;
    }
    void Call(void* argument, MetaClassDescription*) override
    {
        if (argument != nullptr)
            mpSound->OnControllerEnded(*static_cast<PlaybackController*>(argument));
    }

private:
    Sound* mpSound;
};

bool RootHas(const PlaybackController& controller, uint32_t flags)
{
    // A controller without a root answers with its own flags.
    Ptr<PlaybackController> root = controller.GetRoot();
    const PlaybackController& r = root ? *root : controller;
    return (r.mFlags & flags) != 0;
}

} // namespace

LinkedList<Sound, 0>& Sound::GetAll()
{
    static LinkedList<Sound, 0> sSounds;
    return sSounds;
}

void Sound::SetClock(float timeScale, float frameTime)
{
    sTimeScale = timeScale;
    sFrameTime = frameTime;
}

Sound::Sound()
{
    GetAll().Insert(nullptr, this);
}

// The play index, start count and ended flag come along, so a copied voice that has already played
// once stays refused by Start. mbStreamRegistered stays false: the stream still belongs to the
// original, which gives it back.
Sound::Sound(const Sound& other)
    : ListNode(), mPitch(other.mPitch), mPlayIndex(other.mPlayIndex), mStartCount(other.mStartCount),
      mbEmulated(other.mbEmulated), mbEnded(other.mbEnded), mpController(other.mpController),
      mpPanValue(other.mpPanValue), mpPitchValue(other.mpPitchValue)
{
    // The copy has no channel of its own; it takes its own resource lock.
    SetSoundData(other.mhSoundData);
    GetAll().Insert(nullptr, this);
}

Sound::~Sound()
{
    // Stop comes first, since it needs both the resource and the controller to give back the
    // stream and judge a voice's last moments.
    Stop();
    mpPanValue = mpPitchValue = nullptr;
    SetSoundData(Handle<SoundData>());
    GetAll().Remove(this);
    // The callback holds a plain pointer to this sound; left on the controller, it would call into
    // a destroyed object.
    if (mpController) {
        SoundEndCallback like(this);
        PlaybackController::RemoveCallback(mpController->mEndCallbacks, like);
    }
    mpController = nullptr;
}

void Sound::SetSoundData(const Handle<SoundData>& data)
{
    if (HandleObjectInfo* old = mhSoundData.GetHandleObjectInfo())
        old->ModifyLockCount(-1);
    mhSoundData = data;
    if (HandleObjectInfo* record = mhSoundData.GetHandleObjectInfo())
        record->ModifyLockCount(1);
}

void PlaybackController::AddSound(Sound* sound)
{
    char name[32];
    // The name comes from the low 32 bits of the address as eight hex digits: 0x12F4A0 gives
    // anon0012F4A0.
    std::snprintf(name, sizeof(name), "anon%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(sound)));
    AddObjData(sound, Symbol(name));
}

void Sound::SetAnimatedValues(AnimationValueInterfaceBase* pan, AnimationValueInterfaceBase* pitch)
{
    mpPanValue = pan;
    mpPitchValue = pitch;
}

void Sound::SetPlaybackController(Ptr<PlaybackController> controller)
{
    mpController = controller;
    if (!mpController)
        return;
    mpController->AddEndCallback(new SoundEndCallback(this));
    // The flag lets the next Update seek even a voice or real-time sound, which otherwise is not
    // resynchronised. The settings call does nothing until a channel exists; Start makes it again.
    mpController->mFlags |= ePlaybackTimeJumped;
    ApplyChannelSettings();
}

bool Sound::IsVoice() const
{
    return mpController && (mpController->mFlags & ePlaybackVoice) != 0;
}

SoundGroupId Sound::GetGroupId() const
{
    if (!mpController)
        return eSoundGroupSfx;
    // The first matching flag wins: voice before music before ambient. A sound without flags or
    // controller counts as an effect.
    const uint32_t flags = mpController->mFlags;
    if ((flags & ePlaybackVoice) != 0)
        return eSoundGroupVoice;
    if ((flags & ePlaybackMusic) != 0)
        return eSoundGroupMusic;
    if ((flags & ePlaybackAmbient) != 0)
        return eSoundGroupAmbient;
    return eSoundGroupSfx;
}

Scene* Sound::GetScene() const
{
    return mpController ? mpController->GetScene() : nullptr;
}

float Sound::GetLength()
{
    SoundData* data = mhSoundData.Get();
    return data != nullptr ? data->GetLength() : 0.0f;
}

float Sound::GetTimeScale() const
{
    // The two scales multiply: 0.5 for the game and 0.5 for the scene give 0.25.
    float scale = sTimeScale;
    if (Scene* scene = GetScene())
        scale *= scene->mTimeScale;
    return scale;
}

float Sound::GetChannelPosition() const
{
    uint32_t milliseconds = 0;
    if (mChannel.IsNull() || mChannel.GetPosition(&milliseconds) != eSoundOk)
        return 0.0f;
    return float(milliseconds) / 1000.0f;
}

void Sound::SetChannelPaused(bool paused)
{
    if (!mChannel.IsNull())
        mChannel.SetPaused(paused);
}

void Sound::Update()
{
    if (!mpController || mhSoundData.IsEmpty())
        return;
    SoundData* data = mhSoundData.Get();
    if (data == nullptr)
        return;
    PlaybackController& controller = *mpController;
    const float time = controller.mEffectiveTime;

    // A voice is either full or silent: a contribution of 0.001 still plays at 1.0. Since this
    // comes before the 0.01 cut below, that cut can't silence a fading voice, while it does
    // silence another sound at 0.005.
    float v = controller.mEffectiveContribution;
    if (IsVoice()) {
        if (v > kAudible) {
            v = 1.0f;
        } else if (!mChannel.IsNull() && !RootHas(controller, ePlaybackTimeJumped | ePlaybackAdvancedByText) &&
                   GetLength() - kResyncDrift < time) {
            // A voice that fell silent in its last moments plays to its end.
            return;
        }
    }
    // Slow motion below 0.9 silences everything not marked real time; a nearly stopped clock
    // silences those too.
    const float scale = GetTimeScale();
    if ((controller.mFlags & ePlaybackRealTime) == 0 && scale < 0.9f)
        v = 0.0f;
    if (scale < 0.01f || v < 0.01f)
        v = 0.0f;
    SoundGroup* group = SoundSystem::GetGroup(GetGroupId());
    const float groupVolume = group != nullptr ? group->GetVolume() : 1.0f;
    if (v == 0.0f || groupVolume == 0.0f) {
        Stop();
        return;
    }

    // window is the fraction of the length in which a start is still allowed. A 10 s sound may
    // start until 9.5 s; one of 0.4 s has a fraction of 0.095, so until 0.038 s or two frame
    // times, whichever is later. This keeps a short effect from starting again after its channel
    // ended. Looping sounds and voices skip the test, and Start returns at once when a channel
    // exists.
    const float length = GetLength();
    const float window = length >= 1.0f ? 0.95f : std::max(0.02f, length * 0.25f * 0.95f);
    if ((controller.mFlags & (ePlaybackLooping | ePlaybackVoice)) != 0 ||
        std::max(length * window, 2.0f * sFrameTime) > time)
        Start();
    if (mChannel.IsNull())
        return;

    // Read before the new volume is set, so the drift test below sees whether the channel was
    // already audible.
    float current = 0.0f;
    if (mChannel.GetVolume(&current) == eSoundErrChannelStolen)
        return;
    mChannel.SetVolume(v);

    const bool resync = (controller.mFlags & (ePlaybackTimeJumped | ePlaybackAdvancedByText)) != 0 ||
                        (controller.mFlags & (ePlaybackVoice | ePlaybackRealTime)) == 0;
    // A channel at another pitch runs faster or slower than the controller's time, so its drift is
    // expected and not corrected.
    if (resync && v > kAudible && mPitch == 1.0f) {
        const float position = GetChannelPosition();
        const float drift = std::fabs(time - position);
        if (current >= kAudible && drift > kResyncDrift) {
            // Near a loop's end the controller may have wrapped before the channel. With a length
            // of 10 s, time 0.1 and position 9.8 differ by 9.7 s, yet a seek would only cut the
            // loop's tail.
            const bool loopEnd = (controller.mFlags & ePlaybackLooping) != 0 && position >= 0.95f * length &&
                                 position <= 1.05f * length;
            if (!loopEnd) {
                SoundClip* clip = nullptr;
                uint32_t lengthMs = 0;
                if (mChannel.GetCurrentClip(&clip) == eSoundOk && clip != nullptr)
                    lengthMs = clip->GetLengthMs();
                // The cap of 4.0e9 keeps the conversion inside 32 bits. A target past the clip
                // becomes its last millisecond: 3200 in a clip of 3000 gives 2999.
                uint32_t target = time > 0.0f ? uint32_t(std::min(double(time) * 1000.0, 4.0e9)) : 0u;
                if (lengthMs > 0 && target >= lengthMs)
                    target = lengthMs - 1;
                mChannel.SetPosition(target);
            }
        }
    }
    // Cleared only here, so a jump stays pending through the early returns above until a step
    // reaches the channel.
    controller.mFlags &= ~uint32_t(ePlaybackTimeJumped);

    // A pitch value of another type would be written past a float.
    if (mpPitchValue != nullptr &&
        mpPitchValue->GetValueMetaClassDescription() == MetaClassDescriptionStore<float>::Get()) {
        ComputedValueData<float> pitch;
        pitch.mValue = 0.0f;
        pitch.mAdditiveValue = 0.0f;
        pitch.mContribution = 0.0f;
        pitch.mAdditiveMix = 1.0f;
        mpPitchValue->ComputeValue(&pitch, time, 1.0f);
        // Moves from the pitch kept since the last frame: from 1.0, a value of 2.0 at contribution
        // 0.5 gives 1.5. With the zeros set above, a value that writes nothing leaves the pitch
        // alone.
        mPitch += (pitch.mValue - mPitch) * pitch.mContribution + pitch.mAdditiveValue;
    }
    SoundClip* clip = data->GetBackEnd() != nullptr ? data->GetBackEnd()->GetClip() : nullptr;
    if (clip != nullptr)
        mChannel.SetFrequency(mPitch * clip->GetDefaultFrequency());

    const bool paused = controller.mpParent ? controller.IsPaused() : (controller.mFlags & ePlaybackPaused) != 0;
    mChannel.SetPaused(!(controller.IsActive() && !paused && v >= kAudible));
}

void Sound::Start()
{
    std::lock_guard<std::recursive_mutex> hold(ChannelLock());
    if (!mChannel.IsNull() || !mpController)
        return;
    SoundData* data = mhSoundData.Get();
    SoundDevice* device = SoundSystem::GetDevice();
    if (data == nullptr || device == nullptr)
        return;
    data->Open();
    // A sound whose index is not above the resource's last one may not start. If A took 0 and B
    // took 1, A can't restart until B stops and sets the last index back to -1.
    if (mPlayIndex >= 0 && data->mLastPlayIndex >= mPlayIndex)
        return;
    // Update calls Start for a voice whatever the time, so without this a line that had ended
    // would be spoken again.
    if (IsVoice() && mStartCount == 1 && mbEnded)
        return;
    SoundClip* clip = data->GetClip();
    if (clip == nullptr)
        return;
    if (mPlayIndex == -1)
        mPlayIndex = data->mLastPlayIndex + 1;

    data->mFlags |= SoundData::eFlagKeepBackEnd;
    SoundChannel channel;
    const SoundResult result = device->PlayClip(clip, true, &channel);
    data->mFlags &= ~uint32_t(SoundData::eFlagKeepBackEnd);
    // A play that gives no channel leaves the sound as it was: nothing is
    // counted and nothing is set on a channel that does not exist.
    if (result != eSoundOk || channel.IsNull())
        return;
    // mChannel must be set before the callback, because OnChannelEvent finds the sound by
    // comparing channels.
    ++mStartCount;
    mChannel = channel;
    mbStreamRegistered = data->RegisterStream();
    data->mLastPlayIndex = mPlayIndex;
    mChannel.SetUserData(this);
    mChannel.SetCallback(&Sound::OnChannelEvent);
    ApplyChannelSettings();
}

void Sound::ApplyChannelSettings()
{
    if (!mpController || mChannel.IsNull())
        return;
    PlaybackController& controller = *mpController;
    mChannel.SetLoopCount((controller.mFlags & ePlaybackLooping) != 0 ? -1 : 0);
    mChannel.SetGroup(SoundSystem::GetGroup(GetGroupId()));

    float scale = 1.0f;
    bool apply = false;
    // Music and ambience get no reverb. Other sounds follow the scene agent's properties, where
    // preset -1 turns it off; without those properties the full send stays, except for a non-voice
    // sound with no scene.
    if ((controller.mFlags & (ePlaybackMusic | ePlaybackAmbient)) == 0) {
        apply = true;
        Scene* scene = GetScene();
        Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
        PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
        if (props != nullptr) {
            SoundReverbPreset preset;
            props->GetKeyValue<SoundReverbPreset>(kKeyReverb, &preset, true);
            props->GetKeyValue<float>(kKeyReverbScale, &scale, true);
            apply = preset.mPreset != -1;
        } else if (scene == nullptr && !IsVoice()) {
            apply = false;
        }
    }
    const float send = apply ? scale : 0.0f;
    // The device value runs the other way: a send of 1 gives 0, a send of 0 gives kReverbSendNone,
    // and 0.25 gives three quarters of it.
    mChannel.SetReverbSend(int32_t((1.0f - send) * float(SoundDevice::kReverbSendNone)));
}

void Sound::Stop()
{
    std::lock_guard<std::recursive_mutex> hold(ChannelLock());
    // Cleared even without a channel, so the next frame goes back to Update instead of stopping
    // the sound again.
    mbEmulated = false;
    if (mChannel.IsNull())
        return;
    bool playing = false;
    const SoundResult result = mChannel.IsPlaying(&playing);
    if (result != eSoundOk)
        playing = false;
    bool finished = !playing;
    // A stolen or invalid channel is not touched, and counts as finished. For a live one the
    // callback goes first, so that its end no longer reports to this sound.
    if (result != eSoundErrInvalidHandle && result != eSoundErrChannelStolen) {
        mChannel.SetCallback(nullptr);
        if (playing && mpController && IsVoice() &&
            !RootHas(*mpController, ePlaybackTimeJumped | ePlaybackAdvancedByText) &&
            GetLength() - 0.05f < mpController->mEffectiveTime)
            finished = true; // the line's last moments end by themselves
        if (!finished)
            mChannel.Stop();
    }
    SoundData* data = mhSoundData.IsEmpty() ? nullptr : static_cast<SoundData*>(mhSoundData.GetHandleObjectPointer());
    if (data != nullptr) {
        // Only the holder of the latest index resets it; an older sound stopping must not reopen
        // the resource for others.
        if (data->mLastPlayIndex == mPlayIndex)
            data->mLastPlayIndex = -1;
        if (mbStreamRegistered) {
            // A finished sound's channel was not stopped here, so the back end is marked to be
            // kept while the stream is given back. The flag is cleared afterwards only if it was
            // not set before.
            const uint32_t keep = finished ? uint32_t(SoundData::eFlagKeepBackEnd) : 0u;
            const bool wasKept = (data->mFlags & SoundData::eFlagKeepBackEnd) != 0;
            data->mFlags |= keep;
            data->UnregisterStream(IsVoice());
            if (!wasKept)
                data->mFlags &= ~uint32_t(SoundData::eFlagKeepBackEnd);
        }
    }
    mbStreamRegistered = false;
    mChannel = SoundChannel();
}

void Sound::Release()
{
    Stop();
    if (!mhSoundData.IsEmpty() && mhSoundData.Get() != nullptr)
        SetSoundData(Handle<SoundData>());
    mpPanValue = mpPitchValue = nullptr;
}

void Sound::OnControllerEnded(PlaybackController& controller)
{
    // Release needs mpController for its voice test, so the pointer is dropped after it. The
    // callback is then removed through the argument, as the member is already null.
    Release();
    mpController = nullptr;
    SoundEndCallback like(this);
    PlaybackController::RemoveCallback(controller.mEndCallbacks, like);
}

void Sound::OnChannelEvent(SoundChannel channel, SoundChannelEvent event)
{
    std::lock_guard<std::recursive_mutex> hold(ChannelLock());
    // Found by its channel: an ended channel may no longer answer for its
    // user data.
    Sound* sound = GetAll().GetHead();
    while (sound != nullptr && !(sound->mChannel == channel))
        sound = LinkedList<Sound, 0>::GetNext(sound);
    if (sound == nullptr)
        return;
    if (event == eSoundChannelEnd) {
        // Set before Stop so that Start can refuse a voice that has played out.
        sound->mbEnded = true;
        sound->Stop();
    } else if (event == eSoundChannelVirtual) {
        OS::DebugPrintf("A sound has become emulated!\n");
        // Only marked here; UpdateAllSounds does the stopping when it walks the list.
        sound->mbEmulated = true;
    }
}
