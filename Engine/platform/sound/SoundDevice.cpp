// The sound device: clips, groups and channel slots over the audio output.
// Every channel feeds its output voice from a decoder of its own (frames in
// memory for a sample, the clip's file for a stream), a few blocks ahead, in
// Update, converted to the output's rate when the clip has another; a start
// decodes only its first stretch, the rest of the queue fills over the next
// updates. A channel without a voice (silent device, or no voice left) keeps
// its position by the clock, so it still ends, loops and calls back.
#include "platform/sound/SoundDevice.h"

#include "core/Console.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsTime.h"
#include "platform/sound/RateConverter.h"
#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Seconds on the OS clock (tests may drive it).
double Now() { return static_cast<double>(OS::GetTicks()) / static_cast<double>(OS::GetTickFrequency()); }

constexpr int32_t kMaxChannels = 255;        // the slot index takes 8 bits of a handle
constexpr uint32_t kBlockFrames = 8192;      // one queued block
// What a voice holding nothing (a start, a seek, a voice run dry) queues at
// once: enough play to outlast a slow frame right after it (a scene's load
// takes some 0.3 s), and no more, so that a start is not a long step. Each
// update after it queues one block more than the voice played through,
// until the queue is full.
constexpr double kStartAheadSeconds = 0.5;
constexpr size_t kMaxSampleBytes = 64u << 20; // a sample is decoded whole: bound it

// Indexed by preset number. The header's count sizes the table: a name too many fails to compile,
// a name too few leaves a null entry at the end.
const char* const kReverbPresetNames[SoundDevice::kReverbPresetCount] = {
    "Off",         "Generic",          "Padded Cell", "Room",          "Bathroom",  "Living Room", "Stone Room",
    "Auditorium",  "Concert Hall",     "Cave",        "Arena",         "Hangar",    "Carpeted Hallway",
    "Hallway",     "Stone Corridor",   "Alley",       "Forest",        "City",      "Mountains",   "Quarry",
    "Plain",       "Parking Lot",      "Sewer Pipe",  "Underwater",    "Drugged",   "Dizzy",       "Psychotic",
};

// A file open through the caller's callbacks, shared by a stream clip and
// the channels playing it; each reader keeps its own position and seeks
// before every read.
struct SharedSoundFile {
    SoundFileCallbacks mCallbacks;
    void* mpHandle = nullptr;
    // The whole file's size as the open callback gave it. CreateClip makes sure mOffset is not
    // beyond it, which keeps SoundFileCursor::GetSize from wrapping.
    uint32_t mSize = 0;
    uint32_t mOffset = 0;

    // Runs when the last holder lets go, be it the clip or a decoder's cursor, so the file stays
    // open as long as something can still read it.
    ~SharedSoundFile()
    {
        if (mCallbacks.mpClose)
            mCallbacks.mpClose(mpHandle, mCallbacks.mpUserData);
    }
};

class SoundFileCursor : public SoundByteSource {
public:
    explicit SoundFileCursor(std::shared_ptr<SharedSoundFile> file) : mpFile(std::move(file)) {}

    uint32_t Read(void* buffer, uint32_t count) override
    {
        const uint32_t size = GetSize();
        if (mPosition >= size || count == 0)
            return 0;
        count = std::min(count, size - mPosition);
        const SoundFileCallbacks& cb = mpFile->mCallbacks;
        // The handle has one position for all its readers. Two channels on one stream would read
        // each other's data if a cursor relied on where its last read ended.
        if (cb.mpSeek && cb.mpSeek(mpFile->mpHandle, mpFile->mOffset + mPosition, cb.mpUserData) != eSoundOk)
            return 0;
        uint32_t got = 0;
        SoundResult result = cb.mpRead(mpFile->mpHandle, buffer, count, &got, cb.mpUserData);
        // The end-of-file result may still come with bytes, so it counts as a read; other failures
        // give none and leave the position alone.
        if (result != eSoundOk && result != eSoundErrFileEof)
            return 0;
        // The callback's count is held to what was asked, so neither the position nor the decoder
        // runs past the bytes requested.
        got = std::min(got, count);
        mPosition += got;
        return got;
    }

    bool Seek(uint32_t position) override
    {
        if (position > GetSize())
            return false;
        mPosition = position;
        return true;
    }

    uint32_t Tell() const override { return mPosition; }
    // Sizes and positions count from the sound's first byte: a file of 1000 bytes with offset 200
    // has size 800, and position 0 is file byte 200.
    uint32_t GetSize() const override { return mpFile->mSize - mpFile->mOffset; }

private:
    std::shared_ptr<SharedSoundFile> mpFile;
    uint32_t mPosition = 0;
};

std::unique_ptr<SoundDecoder> OpenDecoder(SoundFileType type, std::shared_ptr<SharedSoundFile> file,
                                          const SoundCreateInfo& info, std::string& error)
{
    // A new cursor for each decoder, so channels that share the file each keep their own place in
    // it.
    auto cursor = std::make_unique<SoundFileCursor>(std::move(file));
    switch (type) {
    case eSoundTypeWav:
        return OpenWavDecoder(std::move(cursor), error);
    case eSoundTypeOggVorbis:
        return OpenOggVorbisDecoder(std::move(cursor), error);
    case eSoundTypeRawPcm16:
        // Raw PCM has no header to read the format from, so the clip's creation info supplies it.
        return OpenRawPcm16Decoder(std::move(cursor), info.mChannels, info.mDefaultFrequency, error);
    default:
        error = "unknown sound type";
        return nullptr;
    }
}

// Frames the clip's owner makes, through its callbacks.
class CallbackPcmDecoder : public SoundDecoder {
public:
    explicit CallbackPcmDecoder(const SoundPcmStreamInfo& info) : mInfo(info)
    {
        mFormat.mChannels = info.mChannels;
        mFormat.mFrequency = info.mFrequency;
        mFormat.mFrames = info.mFrames;
    }
    uint32_t ReadFrames(int16_t* out, uint32_t frames) override
    {
        // Feed passes a buffer of just the size asked for and adds the result to its position, so
        // a larger count from the callback is cut.
        return std::min(mInfo.mpRead(out, frames, mInfo.mpUserData), frames);
    }
    bool SeekFrame(uint64_t frame) override { return mInfo.mpSeek != nullptr && mInfo.mpSeek(frame, mInfo.mpUserData); }
    size_t GetMemoryUse() const override { return 0; }

private:
    SoundPcmStreamInfo mInfo;
};

} // namespace

class SoundClipImpl;
class SoundGroupImpl;

// One channel's whole state. PlayClip takes a slot from eFree to ePlaying, Finish moves it to
// eEnded so that the end callback can still look at it, and Free makes it eFree again. With a
// voice the position follows from mQueued; without one it follows from the anchor.
struct ChannelSlot {
    enum State { eFree, ePlaying, eEnded };

    State mState = eFree;
    // Runs from 1 to 0xFFFFFF and changes each time the slot is freed, which is how an old handle
    // is told from the slot's present channel.
    uint32_t mGeneration = 1;
    // The generation of the channel last thrown out of this slot to make room, so that its handle
    // is answered with "stolen" rather than "invalid".
    uint32_t mStolenGeneration = 0;
    // Start number: the lowest one among the slots belongs to the channel started first.
    uint64_t mOrder = 0;

    // Set while the slot is not free. ReleaseClip frees the slots that use a clip before
    // destroying it, so this does not dangle.
    SoundClipImpl* mpClip = nullptr;
    std::unique_ptr<SoundDecoder> mpDecoder;
    void* mpUserData = nullptr;
    SoundChannelCallback mpCallback = nullptr;
    // Loops still to come: -1 for endless, 0 when the present pass is the last.
    int32_t mLoopCount = 0;
    SoundGroupImpl* mpGroup = nullptr;
    int32_t mReverbSend = SoundDevice::kReverbSendNone;
    float mVolume = 1.0f;
    float mFrequency = 0.0f;
    bool mbPaused = false;
    // Set when the voices were all taken at the start; the next Update reports it once to the
    // callback.
    bool mbVirtualPending = false;
    bool mbStartLogged = false;

    // A channel with a voice: what is queued on it, from which clip frame.
    int32_t mVoice = -1;
    // The next clip frame to decode. It runs ahead of what is heard by the blocks still queued.
    uint64_t mFeedFrame = 0;
    // No more data will be decoded. The channel ends only when the queued blocks have played too.
    bool mbFeedDone = false;
    std::unique_ptr<RateConverter> mpConverter; // a clip at another rate than the output's
    // The two counts differ under conversion: 8192 clip frames at 22050 make 16382 output frames
    // at 44100 in the first block, and 16384 in the next, which also completes the step from the
    // held frame.
    struct Block {
        uint64_t mStart;
        uint32_t mFrames;    // clip frames
        uint32_t mOutFrames; // frames queued on the voice
    };
    // Mirrors the voice's own queue in the same order, the front being the block now played.
    // Whatever leaves one must leave the other, or Position goes wrong.
    std::deque<Block> mQueued;

    // A channel without one: its position at the anchor time.
    double mAnchorFrames = 0.0;
    double mAnchorTime = 0.0;
};

// A clip holds data and defaults, no playing position. The frames come from one of three places:
// mpFrames for a sample, mpFile for a stream from a file, mPcm for a stream its owner makes.
class SoundClipImpl : public SoundClip {
public:
    SoundClipImpl(SoundDevice::Impl* device) : mpDevice(device) {}
    uint32_t GetLengthMs() const override
    {
        // Multiplied before dividing to keep the milliseconds: 66150 frames at 44100 give 1500.
        // Lengths beyond 32 bits are cut to the largest value.
        return static_cast<uint32_t>(std::min<uint64_t>(mFormat.mFrames * 1000 / uint64_t(mFormat.mFrequency), UINT32_MAX));
    }
    float GetDefaultFrequency() const override { return static_cast<float>(mFormat.mFrequency); }
    int32_t GetChannelCount() const override { return mFormat.mChannels; }
    bool IsStream() const override { return mbStream; }
    // Channels read this flag when they reach the clip's end, so a change also affects those
    // already playing, apart from blocks they have queued.
    void SetLoopMode(bool loop) override { mbLoop = loop; }
    bool GetLoopMode() const override { return mbLoop; }
    // Copied into a channel when it starts; channels already playing keep their own count.
    void SetLoopCount(int32_t count) override { mLoopCount = count < -1 ? -1 : count; }
    int32_t GetLoopCount() const override { return mLoopCount; }
    void Release() override;

    std::unique_ptr<SoundDecoder> NewDecoder(std::string& error) const
    {
        if (!mbStream)
            return OpenMemoryPcmDecoder(mpFrames, mFormat);
        // Tested before the file type, because such a clip has no file to open.
        if (mPcm.mpRead != nullptr)
            return std::make_unique<CallbackPcmDecoder>(mPcm);
        return OpenDecoder(mType, mpFile, mInfo, error);
    }

    // A sample's frames are counted once, here; the decoders sharing them count only themselves.
    size_t GetMemoryUse() const { return sizeof(*this) + (mpFrames ? mpFrames->size() * sizeof(int16_t) : 0); }

    SoundDevice::Impl* mpDevice;
    std::string mName;
    bool mbStream = false;
    SoundFileType mType = eSoundTypeUnknown;
    SoundCreateInfo mInfo;
    std::shared_ptr<SharedSoundFile> mpFile;
    std::shared_ptr<const std::vector<int16_t>> mpFrames;
    SoundPcmStreamInfo mPcm; // a stream of its owner's frames when mpRead is set
    SoundFormat mFormat;
    bool mbLoop = false;
    int32_t mLoopCount = -1;
};

class SoundGroupImpl : public SoundGroup {
public:
    SoundGroupImpl(SoundDevice::Impl* device, std::string name, SoundGroupImpl* parent)
        : mpDevice(device), mName(std::move(name)), mpParent(parent)
    {
    }
    const char* GetName() const override { return mName.c_str(); }
    void SetVolume(float volume) override;
    float GetVolume() const override { return mVolume; }
    void SetMute(bool mute) override;
    bool GetMute() const override { return mbMute; }
    void SetPaused(bool paused) override;
    bool GetPaused() const override { return mbPaused; }
    void Release() override;

    // Volumes multiply up to the master: 0.5 under a master at 0.8 gives 0.4. A muted group
    // anywhere in the chain turns the result to 0, and the groups above it only multiply that 0.
    float ChainGain() const
    {
        float gain = 1.0f;
        for (const SoundGroupImpl* g = this; g; g = g->mpParent)
            gain = g->mbMute ? 0.0f : gain * g->mVolume;
        return gain;
    }
    // A channel stands still if its group or any group above it is paused, though its own flag
    // says otherwise.
    bool ChainPaused() const
    {
        for (const SoundGroupImpl* g = this; g; g = g->mpParent)
            if (g->mbPaused)
                return true;
        return false;
    }

    SoundDevice::Impl* mpDevice;
    std::string mName;
    // Null for the master only; ReleaseGroup gives the children of a released group its parent.
    SoundGroupImpl* mpParent;
    float mVolume = 1.0f;
    bool mbMute = false;
    bool mbPaused = false;
};

// Owns everything the device hands out. A null mpOutput means a silent device: no slot then has a
// voice, and the channels run by the clock.
struct SoundDevice::Impl {
    bool mbInitialized = false;
    std::unique_ptr<SoundOutput> mpOutput;
    SoundFileCallbacks mFileSystem;
    // Held by pointer so that the addresses given to callers stay the same when the vector grows.
    std::vector<std::unique_ptr<SoundClipImpl>> mClips;
    std::vector<std::unique_ptr<SoundGroupImpl>> mGroups; // the master first
    // Sized once by Initialize. Channels are referred to by address and by index, so it must not
    // be resized while the device runs.
    std::vector<ChannelSlot> mSlots;
    std::vector<bool> mVoiceBusy;
    uint64_t mNextOrder = 0;
    int32_t mReverbPreset = 0;
    // Shared by the channels: Feed decodes one block into it, and QueueBlock uses it up before the
    // next one is decoded.
    std::vector<int16_t> mScratch;
    std::vector<int16_t> mConverted;

    SoundGroupImpl* Master() { return mGroups.empty() ? nullptr : mGroups.front().get(); }

    // The low 8 bits hold index + 1, which leaves 0 for "no channel", and the upper 24 the
    // generation. Index 4 with generation 3 gives 3 * 256 + 5 = 773.
    static uint32_t MakeHandle(size_t index, uint32_t generation) { return (generation << 8) | uint32_t(index + 1); }

    SoundResult Find(uint32_t handle, ChannelSlot** slot)
    {
        *slot = nullptr;
        size_t index = (handle & 0xFF);
        if (!mbInitialized || index == 0 || index > mSlots.size())
            return eSoundErrInvalidHandle;
        ChannelSlot& s = mSlots[index - 1];
        uint32_t generation = handle >> 8;
        // An ended slot still matches, so its channel can be asked and stopped from the end
        // callback. A slot freed since then has another generation and does not.
        if (s.mState != ChannelSlot::eFree && s.mGeneration == generation) {
            *slot = &s;
            return eSoundOk;
        }
        return s.mStolenGeneration == generation ? eSoundErrChannelStolen : eSoundErrInvalidHandle;
    }

    // The index is the slot's distance from the start of mSlots, so the slot must be an element of
    // it, not a copy.
    uint32_t HandleOf(const ChannelSlot& slot) const { return MakeHandle(&slot - mSlots.data(), slot.mGeneration); }

    bool LoopsLeft(const ChannelSlot& slot) const { return slot.mpClip->mbLoop && slot.mLoopCount != 0; }
    // An endless count of -1 stays as it is.
    void UseLoop(ChannelSlot& slot)
    {
        if (slot.mLoopCount > 0)
            --slot.mLoopCount;
    }

    float Gain(const ChannelSlot& slot) const { return slot.mVolume * slot.mpGroup->ChainGain(); }
    bool Paused(const ChannelSlot& slot) const { return slot.mbPaused || slot.mpGroup->ChainPaused(); }
    // A negative frequency counts as standing still; playing backwards is not done.
    double Rate(const ChannelSlot& slot) const { return std::max(0.0f, slot.mFrequency); }

    // Frames into the clip of a channel without a voice, by the clock.
    double ClockPosition(const ChannelSlot& slot) const
    {
        // From anchor frame 1000, half a second at 44100 frames per second leads to 1000 + 22050 =
        // 23050. A paused channel stays at its anchor, so the anchor must be renewed whenever the
        // pause or the rate changes.
        double frames = slot.mAnchorFrames;
        if (!Paused(slot))
            frames += (Now() - slot.mAnchorTime) * Rate(slot);
        return frames;
    }

    // Frames into the clip.
    uint64_t Position(const ChannelSlot& slot) const
    {
        if (slot.mState != ChannelSlot::ePlaying)
            return 0;
        if (slot.mVoice < 0) {
            // Clock readings are not exact in binary: a hair under a whole
            // frame counts as that frame.
            return static_cast<uint64_t>(ClockPosition(slot) + 1e-6);
        }
        // Nothing is queued, so the frame to be decoded next is also the one to be heard next.
        if (slot.mQueued.empty())
            return slot.mFeedFrame;
        // A voice that ran dry has played all it holds (its blocks leave the
        // queue at the next update).
        if (mpOutput->HasRunDry(slot.mVoice))
            return slot.mQueued.back().mStart + slot.mQueued.back().mFrames;
        const ChannelSlot::Block& block = slot.mQueued.front();
        // Counted in queued frames, and held to the front block's length so that the position does
        // not run past that block.
        const uint64_t played = std::min(mpOutput->GetOffset(slot.mVoice), block.mOutFrames);
        // Scaled back from output to clip frames: a block from clip frame 8192 with 8192 clip
        // frames in 16384 output frames, heard up to output frame 4096, is at 8192 + 2048 = 10240.
        return block.mStart + (block.mOutFrames ? played * block.mFrames / block.mOutFrames : 0);
    }

    // Fixes the position reached so far at the old pace. Without it, the time already passed would
    // be counted at the new one: after 1 s at 44100, a change to 22050 would throw the channel
    // back from frame 44100 to 22050.
    void Reanchor(ChannelSlot& slot)
    {
        if (slot.mVoice >= 0)
            return;
        // The frames come first, as they are worked out from the old anchor time.
        slot.mAnchorFrames = ClockPosition(slot);
        slot.mAnchorTime = Now();
    }

    // Sends the channel's present settings to its voice, then pauses it or sees that it has data
    // and plays it. Does nothing for a channel without a voice, whose settings are read when its
    // position is worked out.
    void ApplyVoice(ChannelSlot& slot)
    {
        if (slot.mVoice < 0)
            return;
        mpOutput->SetGain(slot.mVoice, Gain(slot));
        // Relative to the clip's own rate, whatever the output's is, as conversion already makes
        // up for that difference: 66150 for a clip of 44100 gives a pitch of 1.5.
        mpOutput->SetPitch(slot.mVoice, static_cast<float>(Rate(slot) / slot.mpClip->mFormat.mFrequency));
        // Millibels to a linear factor: -2000 gives 10^-1 = 0.1, and 0 gives 1. The lowest setting
        // switches the send off fully instead of making it merely faint.
        mpOutput->SetReverbSend(slot.mVoice, slot.mReverbSend <= SoundDevice::kReverbSendNone
                                                 ? 0.0f
                                                 : std::pow(10.0f, std::min(slot.mReverbSend, 0) / 2000.0f));
        if (Paused(slot)) {
            mpOutput->Pause(slot.mVoice);
            return;
        }
        // A channel (re)started paused is decoded once it is to be heard (or
        // at the next update), not at every setting made before.
        if (slot.mQueued.empty())
            Feed(slot, 0);
        PlayVoice(slot);
    }

    // A channel's first start is logged (level 3) with the frame of the
    // output where it begins, read off the output's own clock on both sides
    // of the start: checks of the mixed output find each sound there,
    // however slowly the game's frames come.
    void PlayVoice(ChannelSlot& slot)
    {
        if (slot.mbStartLogged) {
            mpOutput->Play(slot.mVoice);
            return;
        }
        const int64_t before = mpOutput->GetMixedFrames();
        // A failed start leaves mbStartLogged unset, so the next attempt is logged in its place.
        if (!mpOutput->Play(slot.mVoice))
            return;
        slot.mbStartLogged = true;
        const int64_t after = mpOutput->GetMixedFrames();
        if (before < 0 || after < 0)
            return;
        ConsoleBase& log = ConsoleLog(3, "Sound") << "SoundDevice: \"" << slot.mpClip->mName.c_str()
                                                  << "\" starts at output frame " << before;
        // The output mixed in between: somewhere in that stretch.
        if (after != before)
            log << " to " << after;
        log << "\n";
    }

    // Re-anchors the unheard channels before a group change alters their pace.
    void BeforeGroupChange()
    {
        // Re-anchoring does not move a channel, so it is done for each one playing, without asking
        // whether its group is affected.
        for (ChannelSlot& slot : mSlots)
            if (slot.mState == ChannelSlot::ePlaying)
                Reanchor(slot);
    }
    // The second half of a group change: gives the voices their new gain and pause state once the
    // group's own fields are set.
    void AfterGroupChange()
    {
        for (ChannelSlot& slot : mSlots)
            if (slot.mState == ChannelSlot::ePlaying)
                ApplyVoice(slot);
    }

    // Queues count clip frames from the scratch buffer, converted when the
    // clip's rate is not the output's (last: the clip's data ends with them).
    bool QueueBlock(ChannelSlot& slot, uint32_t count, bool last)
    {
        const SoundFormat& format = slot.mpClip->mFormat;
        const int16_t* frames = mScratch.data();
        uint32_t outFrames = count;
        int32_t frequency = format.mFrequency;
        if (slot.mpConverter) {
            // The converter appends to what it is given, so the previous block must go first.
            mConverted.clear();
            slot.mpConverter->Convert(mScratch.data(), count, mConverted);
            // Brings out the frames after the last input frame. It is needed even when count is 0,
            // as the converter may still hold a frame from the block before.
            if (last)
                slot.mpConverter->Flush(mConverted);
            frames = mConverted.data();
            outFrames = static_cast<uint32_t>(mConverted.size() / size_t(format.mChannels));
            // Converted frames are at the output's rate and must be queued as such, or they would
            // be resampled a second time.
            frequency = mpOutput->GetFrequency();
        }
        // Frames the converter holds until the next block come out with it.
        if (outFrames > 0 && !mpOutput->Queue(slot.mVoice, frames, outFrames, format.mChannels, frequency))
            return false;
        // Recorded only if the voice got something, which keeps mQueued in step with the voice
        // block for block.
        if (outFrames > 0)
            slot.mQueued.push_back({slot.mFeedFrame, count, outFrames});
        // Moves on even if no output frame came out, since the converter then holds what it was
        // given. Must follow the record above, which needs the block's first frame.
        slot.mFeedFrame += count;
        return true;
    }

    // Queues up to blocks more blocks, and on a voice that holds none at
    // least kStartAheadSeconds of play, while the queue has room and the clip
    // goes on. The blocks are cut as ever: only how many come at once varies.
    void Feed(ChannelSlot& slot, int32_t blocks)
    {
        const SoundFormat& format = slot.mpClip->mFormat;
        mScratch.resize(size_t(kBlockFrames) * format.mChannels);
        // At 44100 this asks for 22050 frames, so three blocks of 8192. A faster channel uses its
        // data up sooner and gets more: at twice the rate 44100 frames, so six blocks, if the
        // queue has room. A slow or standing one gets no less than at its normal rate.
        const uint64_t startFrames =
            slot.mQueued.empty()
                ? static_cast<uint64_t>(std::ceil(kStartAheadSeconds * std::max(Rate(slot), double(format.mFrequency))))
                : 0;
        uint64_t fed = 0;
        // Goes on while either goal is unmet, the number of blocks or the stretch of play, but
        // stops at a full queue or the end of the data.
        for (int32_t queued = 0; !slot.mbFeedDone && slot.mQueued.size() < size_t(SoundOutput::kQueueDepth) &&
                                 (queued < blocks || fed < startFrames);
             ++queued) {
            uint64_t left = format.mFrames - std::min(slot.mFeedFrame, format.mFrames);
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kBlockFrames, left));
            uint32_t got = want ? slot.mpDecoder->ReadFrames(mScratch.data(), want) : 0;
            // A short read counts as the end of the clip, so damaged data ends or loops there
            // instead of being asked for again and again.
            const bool more = got == want && slot.mFeedFrame + got < format.mFrames;
            // The end of the clip, or of what its data gave: a loop goes on
            // from its start without a break in the conversion.
            bool loop = false;
            if (!more) {
                // The order matters: the decoder is moved only if a loop is left, and the loop is
                // used up only if that worked. A clip that gave no frame at all does not loop,
                // which would otherwise go on here without end.
                loop = LoopsLeft(slot) && slot.mFeedFrame + got > 0 && slot.mpDecoder->SeekFrame(0);
                if (loop)
                    UseLoop(slot);
            }
            // On a loop the converter is not flushed: it keeps the clip's last frame and leads
            // over from it to the first. If the voice refuses the block, feeding ends, and the
            // channel ends once the rest has played.
            if (!QueueBlock(slot, got, !more && !loop)) {
                slot.mbFeedDone = true;
                break;
            }
            fed += got;
            if (more)
                continue;
            // Only after QueueBlock, which has recorded the block at its old place and added its
            // frames.
            if (loop)
                slot.mFeedFrame = 0;
            else
                slot.mbFeedDone = true;
        }
    }

    // Makes the channel go on from the given frame. What was queued for the old place is thrown
    // away in the voice, in mQueued and in the converter together, and ApplyVoice then fills the
    // queue again unless the channel is paused.
    void Restart(ChannelSlot& slot, uint64_t frame)
    {
        if (slot.mVoice < 0) {
            slot.mAnchorFrames = static_cast<double>(frame);
            slot.mAnchorTime = Now();
            return;
        }
        mpOutput->Reset(slot.mVoice);
        slot.mQueued.clear();
        if (slot.mpConverter)
            slot.mpConverter->Reset();
        // If the decoder cannot go there, nothing is fed, and the next update finds the empty
        // queue and ends the channel.
        slot.mbFeedDone = !slot.mpDecoder->SeekFrame(frame);
        // Set before ApplyVoice, whose Feed starts counting here.
        slot.mFeedFrame = frame;
        ApplyVoice(slot);
    }

    void Free(ChannelSlot& slot)
    {
        // The voice is emptied and given back before the slot forgets its number.
        if (slot.mVoice >= 0) {
            mpOutput->Reset(slot.mVoice);
            mVoiceBusy[slot.mVoice] = false;
        }
        uint32_t generation = slot.mGeneration;
        uint32_t stolen = slot.mStolenGeneration;
        // Drops the decoder, converter, callback and user data in one go. The two generations must
        // outlive this, so they are saved above and put back below.
        slot = ChannelSlot();
        slot.mStolenGeneration = stolen;
        // Kept to the 24 bits a handle has room for. After 0xFFFFFF comes 1, because 0 is skipped.
        slot.mGeneration = (generation + 1) & 0xFFFFFF;
        if (slot.mGeneration == 0)
            slot.mGeneration = 1;
    }

    // Gives back the voice and the decoder but leaves the generation, clip, callback and user
    // data, so the handle still works in the end callback. Update frees the slot after that.
    void Finish(ChannelSlot& slot)
    {
        if (slot.mVoice >= 0) {
            mpOutput->Reset(slot.mVoice);
            mVoiceBusy[slot.mVoice] = false;
            slot.mVoice = -1;
        }
        slot.mpDecoder.reset();
        slot.mQueued.clear();
        slot.mState = ChannelSlot::eEnded;
    }

    // True when the channel has played to its end.
    bool Advance(ChannelSlot& slot)
    {
        if (slot.mVoice >= 0) {
            int32_t played = 0;
            // The blocks that the voice has finished leave mQueued from the front, and are counted
            // to be replaced.
            for (int32_t n = mpOutput->UnqueueFinished(slot.mVoice); n > 0 && !slot.mQueued.empty(); --n, ++played)
                slot.mQueued.pop_front();
            // One more than was played, so the short queue of a start grows by a block an update:
            // with 2 played, up to 3 are queued.
            Feed(slot, played + 1);
            // An empty queue is the end only if no data is to come.
            if (slot.mQueued.empty())
                return slot.mbFeedDone;
            // Ran dry between two updates: go on. The blocks it had played
            // before running dry (after they were counted above) go too.
            if (!Paused(slot)) {
                for (int32_t n = mpOutput->Resume(slot.mVoice); n > 0 && !slot.mQueued.empty(); --n)
                    slot.mQueued.pop_front();
            }
            return false;
        }
        const double total = static_cast<double>(slot.mpClip->mFormat.mFrames);
        // The same small allowance as in Position, so that both agree on the frame the channel has
        // reached.
        double frames = ClockPosition(slot) + 1e-6;
        if (frames < total)
            return false;
        // One update may span several passes of a short clip. With 1000 frames, 2500 reached and 1
        // loop left, the loop takes it to 1500, which is past the end again: finished. An endless
        // loop goes straight to the remainder, 500.
        while (frames >= total && LoopsLeft(slot)) {
            if (slot.mLoopCount < 0) {
                frames = std::fmod(frames, total);
                break;
            }
            UseLoop(slot);
            frames -= total;
        }
        if (frames >= total)
            return true;
        // Anchored anew so that the passes just taken off are not counted again at the next
        // update.
        slot.mAnchorFrames = frames;
        slot.mAnchorTime = Now();
        return false;
    }

    // Channels of the clip are cut off without an end callback, ended ones included, because each
    // of them points to the clip. The clip itself is destroyed here, so its Release must not touch
    // it afterwards.
    void ReleaseClip(SoundClipImpl* clip)
    {
        for (ChannelSlot& slot : mSlots)
            if (slot.mState != ChannelSlot::eFree && slot.mpClip == clip)
                Free(slot);
        std::erase_if(mClips, [clip](const auto& c) { return c.get() == clip; });
    }

    void ReleaseGroup(SoundGroupImpl* group)
    {
        // The master stays: new channels start in it, and the other groups hang below it.
        if (group == Master())
            return;
        // Moving to the parent can change whether a channel is paused, so the clocks are settled
        // before the first pointer changes.
        BeforeGroupChange();
        // Channels and child groups move up one level before the group is destroyed, so that
        // nothing keeps pointing to it.
        for (ChannelSlot& slot : mSlots)
            if (slot.mpGroup == group)
                slot.mpGroup = group->mpParent;
        for (auto& g : mGroups)
            if (g->mpParent == group)
                g->mpParent = group->mpParent;
        std::erase_if(mGroups, [group](const auto& g) { return g.get() == group; });
        AfterGroupChange();
    }

    SoundResult CreateClip(const char* name, const SoundCreateInfo& info, bool stream, SoundClip** out);
};

void SoundClipImpl::Release() { mpDevice->ReleaseClip(this); }

void SoundGroupImpl::SetVolume(float volume)
{
    // The engine sets every group's volume each frame, mostly to what it was.
    if (volume == mVolume)
        return;
    mpDevice->BeforeGroupChange();
    mVolume = volume;
    mpDevice->AfterGroupChange();
}
// Muting changes what is heard but not the pace, so the clocks need no new anchor first.
void SoundGroupImpl::SetMute(bool mute)
{
    mbMute = mute;
    mpDevice->AfterGroupChange();
}
void SoundGroupImpl::SetPaused(bool paused)
{
    // Must come before the flag changes: ClockPosition looks at the pause state, and would
    // otherwise lose the time played so far or add the time spent paused.
    mpDevice->BeforeGroupChange();
    mbPaused = paused;
    mpDevice->AfterGroupChange();
}
void SoundGroupImpl::Release() { mpDevice->ReleaseGroup(this); }

// Streams and samples are opened and checked alike, so an unplayable file is refused here and not
// at its first play. A stream then keeps only the file and the format, and each channel opens its
// own decoder; a sample is decoded to the end and the file let go.
SoundResult SoundDevice::Impl::CreateClip(const char* name, const SoundCreateInfo& info, bool stream, SoundClip** out)
{
    *out = nullptr;
    if (!mbInitialized)
        return eSoundErrNotReady;
    if (!name)
        return eSoundErrInvalidParam;
    // Callbacks given with the clip take precedence over the device's. Opening and reading are
    // required; seeking and closing may be null.
    const SoundFileCallbacks& callbacks = info.mpFileCallbacks ? *info.mpFileCallbacks : mFileSystem;
    if (!callbacks.mpOpen || !callbacks.mpRead)
        return eSoundErrInvalidParam;

    // Owned from the start, so that each early return below also closes the file.
    auto file = std::make_shared<SharedSoundFile>();
    file->mCallbacks = callbacks;
    SoundResult opened = callbacks.mpOpen(name, &file->mSize, &file->mpHandle, callbacks.mpUserData);
    if (opened != eSoundOk) {
        file->mCallbacks.mpClose = nullptr; // nothing was opened
        return opened;
    }

    auto refuse = [&](const std::string& reason) {
        ConsoleLog(1, "Sound") << "SoundDevice: cannot play \"" << name << "\": " << reason.c_str() << "\n";
        return eSoundErrFormat;
    };
    if (info.mFileOffset > file->mSize)
        return refuse("its data offset lies past the end of the file");
    file->mOffset = info.mFileOffset;

    SoundFileType type = info.mSuggestedType;
    if (type == eSoundTypeUnknown) {
        // Starts as zeros: a file shorter than 4 bytes then matches neither mark and is refused.
        char magic[4] = {};
        // A cursor of its own, so the decoder opened below still starts at the sound's first byte.
        SoundFileCursor probe(file);
        probe.Read(magic, 4);
        if (std::memcmp(magic, "RIFF", 4) == 0)
            type = eSoundTypeWav;
        else if (std::memcmp(magic, "OggS", 4) == 0)
            type = eSoundTypeOggVorbis;
        else
            return refuse("not a WAV or Ogg Vorbis file");
    }

    std::string error;
    std::unique_ptr<SoundDecoder> decoder = OpenDecoder(type, file, info, error);
    if (!decoder)
        return refuse(error);
    if (decoder->GetFormat().mFrames == 0)
        return refuse("no samples");

    auto clip = std::make_unique<SoundClipImpl>(this);
    clip->mName = name;
    clip->mbStream = stream;
    clip->mType = type;
    clip->mInfo = info;
    clip->mFormat = decoder->GetFormat();
    if (stream) {
        clip->mpFile = std::move(file);
    } else {
        // Decoded whole now; the length is what the data gave.
        auto frames = std::make_shared<std::vector<int16_t>>();
        const size_t channels = static_cast<size_t>(clip->mFormat.mChannels);
        std::vector<int16_t> block(size_t(kBlockFrames) * channels);
        while (uint32_t got = decoder->ReadFrames(block.data(), kBlockFrames)) {
            // Checked before the block is added, so memory stays within the limit: 64 MiB is
            // 16777216 stereo frames, some 380 s at 44100.
            if ((frames->size() + got * channels) * sizeof(int16_t) > kMaxSampleBytes)
                return refuse("too long to load whole");
            frames->insert(frames->end(), block.begin(), block.begin() + got * channels);
        }
        if (frames->empty())
            return refuse("no samples could be decoded");
        // Replaces the length the decoder announced, which damaged data may not reach. Positions
        // and loops go by this one.
        clip->mFormat.mFrames = frames->size() / channels;
        clip->mpFrames = std::move(frames);
    }
    *out = clip.get();
    mClips.push_back(std::move(clip));
    return eSoundOk;
}

// ---------------------------------------------------------------------------

SoundDevice::SoundDevice() : mpImpl(std::make_unique<Impl>()) {}
SoundDevice::~SoundDevice() { Shutdown(); }

// A repeated call succeeds and changes nothing, even with another channel count. A missing output
// is no failure: the player is told, and the device runs silently.
SoundResult SoundDevice::Initialize(int32_t maxChannels)
{
    Impl& d = *mpImpl;
    if (d.mbInitialized)
        return eSoundOk;
    if (maxChannels < 1 || maxChannels > kMaxChannels)
        return eSoundErrInvalidParam;
    std::string reason;
    d.mpOutput = SoundOutput::Open(maxChannels, reason);
    if (!d.mpOutput)
        ConsoleLog(1, "Sound") << OS::GetPlayerText(OS::ePlayerTextSoundSilent, reason.c_str()).c_str() << "\n";
    d.mVoiceBusy.assign(d.mpOutput ? d.mpOutput->GetVoiceCount() : 0, false);
    d.mSlots.resize(size_t(maxChannels));
    // Must be the first group made, as Master() takes the front one.
    d.mGroups.push_back(std::make_unique<SoundGroupImpl>(&d, "master", nullptr));
    d.mReverbPreset = 0;
    d.mbInitialized = true;
    return eSoundOk;
}

bool SoundDevice::IsInitialized() const { return mpImpl->mbInitialized; }
bool SoundDevice::IsSilent() const { return !mpImpl->mpOutput; }

int64_t SoundDevice::GetMixedFrames() const { return mpImpl->mpOutput ? mpImpl->mpOutput->GetMixedFrames() : -1; }

// Works in two passes: first each playing channel is moved on and what happened is noted, then the
// callbacks run. A callback can therefore start, stop or release things without disturbing the
// walk over the slots.
void SoundDevice::Update()
{
    Impl& d = *mpImpl;
    if (!d.mbInitialized)
        return;
    struct Event {
        uint32_t mHandle;
        SoundChannelEvent mEvent;
    };
    std::vector<Event> events;
    for (ChannelSlot& slot : d.mSlots) {
        if (slot.mState != ChannelSlot::ePlaying)
            continue;
        // Reported here and not from PlayClip, because the caller can set a callback only once it
        // has the channel.
        if (slot.mbVirtualPending) {
            slot.mbVirtualPending = false;
            events.push_back({d.HandleOf(slot), eSoundChannelVirtual});
        }
        if (d.Advance(slot)) {
            // Returns the voice before the callbacks run, so a sound started from one can use it.
            d.Finish(slot);
            events.push_back({d.HandleOf(slot), eSoundChannelEnd});
        }
    }
    // Callbacks may stop channels or start new ones: each is looked up again.
    for (const Event& event : events) {
        ChannelSlot* slot = nullptr;
        if (d.Find(event.mHandle, &slot) != eSoundOk)
            continue;
        if (slot->mpCallback)
            slot->mpCallback(SoundChannel(this, event.mHandle), event.mEvent);
        // Looked up a second time, as the callback may have stopped the channel, or a new one may
        // have taken its slot; that one must not be freed.
        if (event.mEvent == eSoundChannelEnd && d.Find(event.mHandle, &slot) == eSoundOk)
            d.Free(*slot);
    }
}

void SoundDevice::Shutdown()
{
    Impl& d = *mpImpl;
    if (!d.mbInitialized)
        return;
    // Slots go first, while the output and the busy flags that Free uses still exist. No end
    // callbacks are made.
    for (ChannelSlot& slot : d.mSlots)
        if (slot.mState != ChannelSlot::eFree)
            d.Free(slot);
    d.mSlots.clear();
    d.mClips.clear();
    d.mGroups.clear();
    d.mVoiceBusy.clear();
    d.mpOutput.reset();
    d.mbInitialized = false;
}

// Used for clips opened from now on that bring no callbacks. Files already open hold a copy of
// those they were opened with.
void SoundDevice::SetFileSystem(const SoundFileCallbacks& callbacks) { mpImpl->mFileSystem = callbacks; }

SoundResult SoundDevice::CreateStream(const char* name, const SoundCreateInfo& info, SoundClip** clip)
{
    return mpImpl->CreateClip(name, info, true, clip);
}

SoundResult SoundDevice::CreateSample(const char* name, const SoundCreateInfo& info, SoundClip** clip)
{
    return mpImpl->CreateClip(name, info, false, clip);
}

SoundResult SoundDevice::CreatePcmStream(const char* name, const SoundPcmStreamInfo& info, SoundClip** clip)
{
    Impl& d = *mpImpl;
    *clip = nullptr;
    if (!d.mbInitialized)
        return eSoundErrNotReady;
    // There is no file whose opening would show a bad format, so the values are checked here;
    // later steps divide by the frequency and the length.
    if (name == nullptr || info.mpRead == nullptr || info.mChannels < 1 || info.mChannels > kSoundMaxChannels ||
        info.mFrequency < 1 || info.mFrequency > kSoundMaxFrequency || info.mFrames == 0)
        return eSoundErrInvalidParam;
    auto made = std::make_unique<SoundClipImpl>(&d);
    made->mName = name;
    made->mbStream = true;
    made->mPcm = info;
    made->mFormat.mChannels = info.mChannels;
    made->mFormat.mFrequency = info.mFrequency;
    made->mFormat.mFrames = info.mFrames;
    *clip = made.get();
    d.mClips.push_back(std::move(made));
    return eSoundOk;
}

// Compares addresses without looking into the clip, so a pointer to a clip already released may be
// passed.
bool SoundDevice::HasClip(const SoundClip* clip) const
{
    return clip != nullptr && std::any_of(mpImpl->mClips.begin(), mpImpl->mClips.end(),
                                          [clip](const auto& c) { return c.get() == clip; });
}

SoundResult SoundDevice::PlayClip(SoundClip* clip, bool paused, SoundChannel* channel)
{
    Impl& d = *mpImpl;
    *channel = SoundChannel();
    if (!d.mbInitialized)
        return eSoundErrNotReady;
    auto it = std::find_if(d.mClips.begin(), d.mClips.end(), [clip](const auto& c) { return c.get() == clip; });
    if (!clip || it == d.mClips.end())
        return eSoundErrInvalidParam;
    auto* impl = static_cast<SoundClipImpl*>(clip);

    std::string error;
    // Opened before a slot is chosen, so a clip that cannot be opened does not cost another
    // channel its place.
    std::unique_ptr<SoundDecoder> decoder = impl->NewDecoder(error);
    if (!decoder) {
        ConsoleLog(1, "Sound") << "SoundDevice: cannot play \"" << impl->mName.c_str() << "\": " << error.c_str() << "\n";
        return eSoundErrFormat;
    }

    auto free = std::find_if(d.mSlots.begin(), d.mSlots.end(),
                             [](const ChannelSlot& s) { return s.mState == ChannelSlot::eFree; });
    if (free == d.mSlots.end()) {
        // Every channel busy: the one playing longest gives way.
        free = std::min_element(d.mSlots.begin(), d.mSlots.end(),
                                [](const ChannelSlot& a, const ChannelSlot& b) { return a.mOrder < b.mOrder; });
        // Read before Free moves the generation on, and stored after it, since Free puts the
        // earlier stolen value back. The channel that gives way gets no end callback.
        uint32_t stolen = free->mGeneration;
        d.Free(*free);
        free->mStolenGeneration = stolen;
    }
    ChannelSlot& slot = *free;
    slot.mState = ChannelSlot::ePlaying;
    slot.mOrder = d.mNextOrder++;
    slot.mpClip = impl;
    slot.mpDecoder = std::move(decoder);
    slot.mLoopCount = impl->mLoopCount;
    slot.mpGroup = d.Master();
    slot.mFrequency = impl->GetDefaultFrequency();
    slot.mbPaused = paused;
    // Together with the default anchor frame 0, this starts the clock of a channel that gets no
    // voice.
    slot.mAnchorTime = Now();
    if (d.mpOutput) {
        auto voice = std::find(d.mVoiceBusy.begin(), d.mVoiceBusy.end(), false);
        if (voice == d.mVoiceBusy.end()) {
            slot.mbVirtualPending = true;
        } else {
            *voice = true;
            slot.mVoice = static_cast<int32_t>(voice - d.mVoiceBusy.begin());
            // Without a known output rate, or with the clip's own, the frames are queued as they
            // are.
            const int32_t output = d.mpOutput->GetFrequency();
            if (output > 0 && output != impl->mFormat.mFrequency)
                slot.mpConverter = std::make_unique<RateConverter>(impl->mFormat.mChannels,
                                                                   uint32_t(impl->mFormat.mFrequency), uint32_t(output));
            // Last, as it needs the voice and the converter: it moves the decoder to the start
            // and, unless paused, queues the first stretch and plays.
            d.Restart(slot, 0);
        }
    }
    *channel = SoundChannel(this, d.HandleOf(slot));
    return eSoundOk;
}

SoundGroup* SoundDevice::GetMasterGroup() { return mpImpl->Master(); }

SoundResult SoundDevice::CreateGroup(const char* name, SoundGroup** group)
{
    Impl& d = *mpImpl;
    *group = nullptr;
    if (!d.mbInitialized)
        return eSoundErrNotReady;
    d.mGroups.push_back(std::make_unique<SoundGroupImpl>(&d, name ? name : "", d.Master()));
    *group = d.mGroups.back().get();
    return eSoundOk;
}

SoundResult SoundDevice::SetReverbPreset(int32_t index)
{
    if (index < 0 || index >= kReverbPresetCount)
        return eSoundErrInvalidParam;
    // Remembered even without an output, so that GetReverbPreset still reports the choice.
    // Initialize sets it back to 0.
    mpImpl->mReverbPreset = index;
    if (mpImpl->mpOutput)
        mpImpl->mpOutput->SetReverb(index);
    return eSoundOk;
}

int32_t SoundDevice::GetReverbPreset() const { return mpImpl->mReverbPreset; }

const char* SoundDevice::GetReverbPresetName(int32_t index)
{
    return index >= 0 && index < kReverbPresetCount ? kReverbPresetNames[index] : nullptr;
}

size_t SoundDevice::GetMemoryInUse() const
{
    const Impl& d = *mpImpl;
    size_t bytes = 0;
    for (const auto& clip : d.mClips)
        bytes += clip->GetMemoryUse();
    for (const ChannelSlot& slot : d.mSlots) {
        if (slot.mpDecoder)
            bytes += slot.mpDecoder->GetMemoryUse();
        // Counted as queued on the voice, so after conversion: a clip at half the output's rate
        // takes about twice its own size.
        for (const ChannelSlot::Block& block : slot.mQueued)
            bytes += size_t(block.mOutFrames) * slot.mpClip->mFormat.mChannels * sizeof(int16_t);
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Channels: each call finds its slot first.

namespace {

using Impl = SoundDevice::Impl;

template <class Body>
SoundResult WithSlot(Impl* device, uint32_t handle, Body body)
{
    // An empty SoundChannel has no device; its calls end here with an error.
    if (!device)
        return eSoundErrInvalidHandle;
    ChannelSlot* slot = nullptr;
    if (SoundResult found = device->Find(handle, &slot); found != eSoundOk)
        return found;
    return body(*device, *slot);
}

// A change to what the channel sounds like or how fast it runs: an unheard
// channel's clock is re-anchored first, a voice gets the new settings after.
template <class Body>
SoundResult ChangeSlot(Impl* device, uint32_t handle, Body body)
{
    // The clock is settled with the old settings, then the body changes them, then the voice is
    // told. Another order would apply the new pace to time already passed.
    return WithSlot(device, handle, [&](Impl& d, ChannelSlot& slot) {
        d.Reanchor(slot);
        body(slot);
        d.ApplyVoice(slot);
        return eSoundOk;
    });
}

// For fields that neither the voice nor the clock depends on, so neither is touched.
template <class Body>
SoundResult SetSlot(Impl* device, uint32_t handle, Body body)
{
    return WithSlot(device, handle, [&](Impl&, ChannelSlot& slot) {
        body(slot);
        return eSoundOk;
    });
}

template <class T, class Get>
SoundResult ReadSlot(Impl* device, uint32_t handle, T* out, Get get)
{
    *out = T();
    // The result was cleared beforehand, so a caller that ignores the error reads 0, false or
    // null.
    return WithSlot(device, handle, [&](Impl& d, ChannelSlot& slot) {
        *out = get(d, slot);
        return eSoundOk;
    });
}

} // namespace

// Expands to two arguments, the device's Impl and the handle.
#define CHANNEL_IMPL (mpDevice ? mpDevice->mpImpl.get() : nullptr), mHandle

SoundResult SoundChannel::SetUserData(void* userData)
{
    return SetSlot(CHANNEL_IMPL, [&](ChannelSlot& slot) { slot.mpUserData = userData; });
}

SoundResult SoundChannel::GetUserData(void** userData) const
{
    return ReadSlot(CHANNEL_IMPL, userData, [](Impl&, ChannelSlot& slot) { return slot.mpUserData; });
}

SoundResult SoundChannel::SetCallback(SoundChannelCallback callback)
{
    return SetSlot(CHANNEL_IMPL, [&](ChannelSlot& slot) { slot.mpCallback = callback; });
}

SoundResult SoundChannel::SetLoopCount(int32_t count)
{
    return WithSlot(CHANNEL_IMPL, [&](Impl& d, ChannelSlot& slot) {
        slot.mLoopCount = count < -1 ? -1 : count;
        // What is queued ahead may already hold loops the new count does not
        // allow: queue again from where the channel is.
        if (slot.mState == ChannelSlot::ePlaying && slot.mVoice >= 0)
            d.Restart(slot, d.Position(slot));
        return eSoundOk;
    });
}

SoundResult SoundChannel::SetGroup(SoundGroup* group)
{
    // Fetched again because the body gets only the slot. It is not null when the body runs, as
    // WithSlot has returned by then.
    Impl* device = mpDevice ? mpDevice->mpImpl.get() : nullptr;
    return ChangeSlot(CHANNEL_IMPL, [&](ChannelSlot& slot) {
        slot.mpGroup = group ? static_cast<SoundGroupImpl*>(group) : device->Master();
    });
}

SoundResult SoundChannel::SetReverbSend(int32_t roomMillibels)
{
    return ChangeSlot(CHANNEL_IMPL, [&](ChannelSlot& slot) {
        slot.mReverbSend = std::clamp(roomMillibels, SoundDevice::kReverbSendNone, 0);
    });
}

SoundResult SoundChannel::SetVolume(float volume)
{
    return ChangeSlot(CHANNEL_IMPL, [&](ChannelSlot& slot) { slot.mVolume = volume < 0.0f ? 0.0f : volume; });
}

SoundResult SoundChannel::GetVolume(float* volume) const
{
    return ReadSlot(CHANNEL_IMPL, volume, [](Impl&, ChannelSlot& slot) { return slot.mVolume; });
}

SoundResult SoundChannel::SetPosition(uint32_t milliseconds)
{
    return WithSlot(CHANNEL_IMPL, [&](Impl& d, ChannelSlot& slot) {
        const SoundFormat& format = slot.mpClip->mFormat;
        // Rounded down to a whole frame: 1500 ms at 44100 is frame 66150.
        uint64_t frame = uint64_t(milliseconds) * uint64_t(format.mFrequency) / 1000;
        // A place at or past the end is refused, not moved to the end, and the channel plays on as
        // before.
        if (frame >= format.mFrames)
            return eSoundErrInvalidParam;
        if (slot.mState == ChannelSlot::ePlaying)
            d.Restart(slot, frame);
        return eSoundOk;
    });
}

SoundResult SoundChannel::GetPosition(uint32_t* milliseconds) const
{
    return ReadSlot(CHANNEL_IMPL, milliseconds, [](Impl& d, ChannelSlot& slot) {
        // The reverse of SetPosition, rounded down as well: frame 66150 at 44100 gives 1500 ms.
        return static_cast<uint32_t>(d.Position(slot) * 1000 / uint64_t(slot.mpClip->mFormat.mFrequency));
    });
}

SoundResult SoundChannel::SetFrequency(float frequency)
{
    // In clip frames per second, so speed and pitch change together. The value is stored as given,
    // and Rate treats a negative one as 0.
    return ChangeSlot(CHANNEL_IMPL, [&](ChannelSlot& slot) { slot.mFrequency = frequency; });
}

SoundResult SoundChannel::GetFrequency(float* frequency) const
{
    return ReadSlot(CHANNEL_IMPL, frequency, [](Impl&, ChannelSlot& slot) { return slot.mFrequency; });
}

SoundResult SoundChannel::SetPaused(bool paused)
{
    return ChangeSlot(CHANNEL_IMPL, [&](ChannelSlot& slot) { slot.mbPaused = paused; });
}

SoundResult SoundChannel::GetPaused(bool* paused) const
{
    // The channel's own flag only; a pause that comes from its group does not show here.
    return ReadSlot(CHANNEL_IMPL, paused, [](Impl&, ChannelSlot& slot) { return slot.mbPaused; });
}

SoundResult SoundChannel::IsPlaying(bool* playing) const
{
    // A paused channel counts as playing. In its end callback a channel no longer does.
    return ReadSlot(CHANNEL_IMPL, playing,
                    [](Impl&, ChannelSlot& slot) { return slot.mState == ChannelSlot::ePlaying; });
}

SoundResult SoundChannel::GetCurrentClip(SoundClip** clip) const
{
    return ReadSlot(CHANNEL_IMPL, clip, [](Impl&, ChannelSlot& slot) -> SoundClip* { return slot.mpClip; });
}

SoundResult SoundChannel::Stop()
{
    return WithSlot(CHANNEL_IMPL, [](Impl& d, ChannelSlot& slot) {
        // Frees the slot at once, without an end callback, and the handle is invalid from then on.
        d.Free(slot);
        return eSoundOk;
    });
}
