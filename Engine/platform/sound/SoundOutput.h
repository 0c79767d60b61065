// The audio output under the sound device: a set of voices, each playing the
// blocks of 16-bit frames queued on it, with a gain, a pitch and a send to
// the one reverb. Only the device uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SoundOutput {
public:
    // Blocks a voice holds queued at most.
    static constexpr int32_t kQueueDepth = 4;

    // Once at start-up, before any other thread: OpenAL Soft's log (AL lib:
    // (EE) ...) off, unless the player set its level (ALSOFT_LOGLEVEL) or
    // asked for the console's details. OpenAL Soft reads it from the
    // environment at its first device, and the environment may only change
    // while no other thread reads it: opening the output leaves it alone.
    static void QuietLibraryLogAtStart();

    // The default output device with up to this many voices; null when there
    // is no device (reason says why).
    static std::unique_ptr<SoundOutput> Open(int32_t voices, std::string& reason);
    virtual ~SoundOutput() = default;

    // Voices actually had (may be fewer than asked).
    virtual int32_t GetVoiceCount() const = 0;
    // Frames per second the output mixes at; 0 when it cannot tell. A block
    // at another rate is stepped through at a rounded ratio.
    virtual int32_t GetFrequency() const = 0;
    // False when the output refused the block.
    virtual bool Queue(int32_t voice, const int16_t* frames, uint32_t count, int32_t channels, int32_t frequency) = 0;
    // Removes the blocks played through; returns how many.
    virtual int32_t UnqueueFinished(int32_t voice) = 0;
    // Frames played into the first block still queued.
    virtual uint32_t GetOffset(int32_t voice) = 0;
    // True when a started voice has played every block it holds.
    virtual bool HasRunDry(int32_t voice) = 0;
    // Starts a voice not yet started, or a paused one; true when it did. A
    // voice that ran dry is left alone: its played blocks are still queued
    // until UnqueueFinished, and starting it would play them again.
    virtual bool Play(int32_t voice) = 0;
    // Starts a voice that ran dry on the blocks queued since the last
    // UnqueueFinished; it may have run dry after that call, so the blocks it
    // held then have all played: they are removed first. Returns how many.
    virtual int32_t Resume(int32_t voice) = 0;
    virtual void Pause(int32_t voice) = 0;
    // Stops and drops every queued block; the voice is as if never started.
    virtual void Reset(int32_t voice) = 0;
    virtual void SetGain(int32_t voice, float gain) = 0;
    virtual void SetPitch(int32_t voice, float pitch) = 0;
    // Linear gain of the reverb send; 0 sends nothing.
    virtual void SetReverbSend(int32_t voice, float gain) = 0;
    // A preset index of the device's table (0 is no reverb).
    virtual void SetReverb(int32_t preset) = 0;
    // The output's own clock: the frames it has mixed since it started, or
    // -1 when it cannot tell. A voice started between two equal readings
    // begins at that frame of the output.
    virtual int64_t GetMixedFrames() = 0;
};
