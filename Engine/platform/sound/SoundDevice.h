// Our sound layer: one output device with a fixed number of channels, sounds
// read through the caller's file callbacks (WAV, Ogg Vorbis or raw 16-bit
// PCM), channel groups under a master group, and one system reverb.
//
// Every call, and every callback the layer makes (file and channel
// callbacks), happens on the thread that calls the device: the engine's main
// thread. Streams are decoded ahead in Update(), so it must run every frame.
//
// A machine without an audio device still gets a working device: it runs
// silent (one console line says so), sounds still open and report their
// lengths, and channels keep time and end as if they played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Results. The first five values are the ones callers test for.
enum SoundResult : int32_t {
    eSoundOk = 0,
    eSoundErrChannelStolen = 11, // the channel was taken by a later play
    eSoundErrFileEof = 22,       // a read returned fewer bytes than asked
    eSoundErrFileNotFound = 23,  // the open callback found no file
    eSoundErrInvalidHandle = 36, // a channel that has ended, or a null one
    eSoundErrFormat = 100,       // data that is not a sound we can read
    eSoundErrInvalidParam = 101,
    eSoundErrNotReady = 102, // the device is not initialised
};

// Caller's file access. A handle is whatever the open callback hands back.
struct SoundFileCallbacks {
    // The file's size and a handle; eSoundErrFileNotFound when there is none.
    SoundResult (*mpOpen)(const char* name, uint32_t* size, void** handle, void* userData) = nullptr;
    SoundResult (*mpClose)(void* handle, void* userData) = nullptr;
    // Up to size bytes; *read gets the count; eSoundErrFileEof when it is
    // less than size.
    SoundResult (*mpRead)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* userData) = nullptr;
    // To a position from the file's start.
    SoundResult (*mpSeek)(void* handle, uint32_t position, void* userData) = nullptr;
    void* mpUserData = nullptr;
};

enum SoundFileType : int32_t {
    eSoundTypeUnknown = 0, // told apart by the first bytes ("RIFF" or "OggS")
    eSoundTypeWav,
    eSoundTypeOggVorbis,
    eSoundTypeRawPcm16, // little-endian 16-bit, channels and frequency below
};

// How to read a sound's file.
struct SoundCreateInfo {
    // Where the sound's bytes start in the file; positions and lengths count
    // from there.
    uint32_t mFileOffset = 0;
    SoundFileType mSuggestedType = eSoundTypeUnknown;
    int32_t mChannels = 0;         // raw PCM only (1 or 2)
    int32_t mDefaultFrequency = 0; // raw PCM only, samples per second
    // Null: the device's own (SoundDevice::SetFileSystem). Copied by the
    // creation: the record need not outlive the call, but its user data must
    // outlive the clip.
    const SoundFileCallbacks* mpFileCallbacks = nullptr;
};

// A sound whose frames the caller makes while it plays (a movie's sound).
// One channel at a time may play it: every channel reads the same frames.
struct SoundPcmStreamInfo {
    int32_t mChannels = 0;  // 1 or 2
    int32_t mFrequency = 0; // frames per second
    uint64_t mFrames = 0;   // the length
    // Up to frames interleaved frames into out; fewer only at the end.
    uint32_t (*mpRead)(int16_t* out, uint32_t frames, void* userData) = nullptr;
    // To a frame from the start; false when it cannot.
    bool (*mpSeek)(uint64_t frame, void* userData) = nullptr;
    // Must outlive the clip.
    void* mpUserData = nullptr;
};

class SoundDevice;
class SoundClip;
class SoundGroup;
class SoundChannel;

enum SoundChannelEvent : int32_t {
    eSoundChannelEnd = 0,     // played to its end (not after Stop)
    eSoundChannelVirtual = 1, // no output voice could be had: it plays unheard
};

// Called from SoundDevice::Update.
using SoundChannelCallback = void (*)(SoundChannel channel, SoundChannelEvent event);

// A playing instance of a clip. A plain value: copies name the same channel.
// Once the channel is stopped, or has ended and its end callback returned,
// every call answers eSoundErrInvalidHandle, and eSoundErrChannelStolen when
// its slot was taken by a later play. Inside the end callback the channel
// still answers (user data, clip), and IsPlaying says false. A new channel
// starts at full volume, not looping beyond its clip's loop count, in the
// master group, without reverb send.
class SoundChannel {
public:
    SoundChannel() = default;
    bool IsNull() const { return mpDevice == nullptr; }

    SoundResult SetUserData(void* userData);
    SoundResult GetUserData(void** userData) const;
    // Null removes it.
    SoundResult SetCallback(SoundChannelCallback callback);
    // -1 endless, 0 once, n: n more times. Only for a clip in loop mode.
    SoundResult SetLoopCount(int32_t count);
    // Null: the master group.
    SoundResult SetGroup(SoundGroup* group);
    // Send level to the system reverb in millibels: 0 full, -10000 none.
    SoundResult SetReverbSend(int32_t roomMillibels);
    SoundResult SetVolume(float volume);
    SoundResult GetVolume(float* volume) const;
    SoundResult SetPosition(uint32_t milliseconds);
    SoundResult GetPosition(uint32_t* milliseconds) const;
    // Playback rate in samples per second (the clip's default frequency
    // plays at its own pitch).
    SoundResult SetFrequency(float frequency);
    SoundResult GetFrequency(float* frequency) const;
    SoundResult SetPaused(bool paused);
    SoundResult GetPaused(bool* paused) const;
    SoundResult IsPlaying(bool* playing) const;
    SoundResult GetCurrentClip(SoundClip** clip) const;
    // Ends the channel without its end callback.
    SoundResult Stop();

    bool operator==(const SoundChannel&) const = default;

private:
    friend class SoundDevice;
    SoundChannel(SoundDevice* device, uint32_t handle) : mpDevice(device), mHandle(handle) {}
    SoundDevice* mpDevice = nullptr;
    uint32_t mHandle = 0;
};

// A sound opened from a file: decoded whole (a sample) or decoded while it
// plays (a stream). Owned by the device until Release.
class SoundClip {
public:
    virtual ~SoundClip() = default;
    virtual uint32_t GetLengthMs() const = 0;
    virtual float GetDefaultFrequency() const = 0;
    virtual int32_t GetChannelCount() const = 0;
    virtual bool IsStream() const = 0;
    // Off at creation; a channel of a clip out of loop mode plays once.
    virtual void SetLoopMode(bool loop) = 0;
    virtual bool GetLoopMode() const = 0;
    // The loop count a new channel starts with (-1 endless, the default).
    virtual void SetLoopCount(int32_t count) = 0;
    virtual int32_t GetLoopCount() const = 0;
    // Stops its channels and frees it.
    virtual void Release() = 0;
};

// A volume, mute and pause shared by the channels in it and by child groups:
// a channel's gain is its own volume times its group's and every ancestor's.
class SoundGroup {
public:
    virtual ~SoundGroup() = default;
    virtual const char* GetName() const = 0;
    virtual void SetVolume(float volume) = 0;
    virtual float GetVolume() const = 0;
    virtual void SetMute(bool mute) = 0;
    virtual bool GetMute() const = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual bool GetPaused() const = 0;
    // Its channels and child groups move to its parent. Not for the master.
    virtual void Release() = 0;
};

class SoundDevice {
public:
    static constexpr int32_t kReverbPresetCount = 27;
    static constexpr int32_t kReverbSendNone = -10000;

    // Not yet initialised.
    SoundDevice();
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Opens the default output with this many channels. Without any audio
    // output the device runs silent (IsSilent) and this still succeeds.
    SoundResult Initialize(int32_t maxChannels);
    bool IsInitialized() const;
    bool IsSilent() const;
    // The output's own clock, the one PlayClip's line reads: frames it has
    // mixed since it opened; -1 when silent or the output cannot tell.
    // Checks of the mixed output time by it, however slowly the game's
    // frames come.
    int64_t GetMixedFrames() const;
    // Feeds streams, advances channels and fires channel callbacks.
    void Update();
    // Frees every clip, group and channel and closes the output.
    void Shutdown();

    // Callbacks for clips created without their own.
    void SetFileSystem(const SoundFileCallbacks& callbacks);
    // A stream reads its file while it plays; a sample reads it whole now.
    SoundResult CreateStream(const char* name, const SoundCreateInfo& info, SoundClip** clip);
    SoundResult CreateSample(const char* name, const SoundCreateInfo& info, SoundClip** clip);
    SoundResult CreatePcmStream(const char* name, const SoundPcmStreamInfo& info, SoundClip** clip);
    // False once the clip was released, also by Shutdown: a holder that may
    // outlive the device asks before it releases.
    bool HasClip(const SoundClip* clip) const;
    // Starts the clip on a free channel (the longest playing one is taken
    // when none is free). When the channel's voice first plays, a level 3
    // line on the channel "Sound" gives the frame of the output where it
    // begins, by the output's own clock.
    SoundResult PlayClip(SoundClip* clip, bool paused, SoundChannel* channel);

    // Null before Initialize.
    SoundGroup* GetMasterGroup();
    // A new group under the master.
    SoundResult CreateGroup(const char* name, SoundGroup** group);

    // 0 "Off" to 26 "Psychotic"; another index is refused
    // (eSoundErrInvalidParam). Without reverb in the output this only
    // records the index.
    SoundResult SetReverbPreset(int32_t index);
    int32_t GetReverbPreset() const;
    // Null out of range.
    static const char* GetReverbPresetName(int32_t index);

    // Bytes held by clips: decoded samples, stream buffers and decoders.
    size_t GetMemoryInUse() const;

    struct Impl;

private:
    friend class SoundChannel;
    std::unique_ptr<Impl> mpImpl;
};
