// Sound: one playing instance of a sound resource, driven by a playback
// controller. Each frame it brings its channel in line with the controller:
// started when audible, volume from the controller's contribution, position
// moved back to the controller's time past a drift, pitch, pause and reverb
// send; stopped when it falls silent. The controller's object list owns it.
//
// Every sound is in one global list that the frame step walks. Main thread.
#pragma once

#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "meta/Handle.h"
#include "platform/sound/SoundDevice.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"

#include <cstdint>

class AnimationValueInterfaceBase;
class PlaybackController;
class Scene;

class Sound : public ListNode<Sound, 0> {
public:
    // A contribution at or below this is silence.
    static constexpr float kAudible = 1e-7f;
    // A channel further than this from its controller's time is moved.
    static constexpr float kResyncDrift = 0.65f;

    Sound();
    Sound(const Sound& other);
    Sound& operator=(const Sound&) = delete;
    ~Sound();

    void SetSoundData(const Handle<SoundData>& data);
    // The "pan" and "pitch" values of the chore that plays the sound (null
    // when it has none); only the pitch is used. The chore keeps them.
    void SetAnimatedValues(AnimationValueInterfaceBase* pan, AnimationValueInterfaceBase* pitch);
    // Hooks the sound to the controller's end and asks for a resynchronise.
    void SetPlaybackController(Ptr<PlaybackController> controller);

    void Update();
    void Start();
    void Stop();
    void ApplyChannelSettings();
    // Stops and lets go of the resource.
    void Release();
    void OnControllerEnded(PlaybackController& controller);

    float GetChannelPosition() const;
    void SetChannelPaused(bool paused);
    bool HasChannel() const { return !mChannel.IsNull(); }
    const SoundChannel& GetChannel() const { return mChannel; }
    SoundGroupId GetGroupId() const;
    PlaybackController* GetController() const { return mpController.Get(); }
    const Handle<SoundData>& GetSoundData() const { return mhSoundData; }

    static LinkedList<Sound, 0>& GetAll();
    // The channel callback of every sound's channel.
    static void OnChannelEvent(SoundChannel channel, SoundChannelEvent event);

    // The frame's clock, set by the engine before the frame step: the game
    // time scale and the frame time.
    static void SetClock(float timeScale, float frameTime);

    float mPitch = 1.0f;
    int32_t mPlayIndex = -1;
    int32_t mStartCount = 0;
    bool mbEmulated = false;
    bool mbEnded = false;

private:
    bool IsVoice() const;
    float GetLength();
    float GetTimeScale() const;
    Scene* GetScene() const;

    Ptr<PlaybackController> mpController;
    Handle<SoundData> mhSoundData;
    SoundChannel mChannel;
    AnimationValueInterfaceBase* mpPanValue = nullptr;
    AnimationValueInterfaceBase* mpPitchValue = nullptr;
    // The stream this sound counted on its resource; only a counted stream
    // is given back.
    bool mbStreamRegistered = false;
};
