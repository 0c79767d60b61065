// SoundData: the resource of every sound file. Loading only resolves the
// file's name (a missing "line.wav" may ship as "line.vox" or "line.aud");
// the sound itself is opened by a back end chosen by the name's extension the
// first time a length or a channel is needed, and released again when nothing
// plays it and sound memory runs high.
//
// Back ends: SoundDataFileImpl (the device reads and decodes the file),
// SoundDataAudImpl (Ogg Vorbis behind an "aud" header), SoundDataVoxImpl
// (speex packets of a "vox" file decoded into PCM as the device reads).
// Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "core/String.h"
#include "meta/MetaDescribe.h"

#include <speex/speex_bits.h>

#include <cstdint>
#include <memory>

class AudioData;
class HandleObjectInfo;
class SoundClip;
class SoundData;
class VoiceData;
struct VoicePacketCache;

class SoundDataImpl : public ListNode<SoundDataImpl, 0> {
public:
    explicit SoundDataImpl(SoundData& owner) : mOwner(owner) {}
    SoundDataImpl(const SoundDataImpl&) = delete;
    SoundDataImpl& operator=(const SoundDataImpl&) = delete;
    virtual ~SoundDataImpl();

    virtual void Open(const String& name, uint32_t flags) = 0;
    // Seconds; 0 without a clip.
    virtual float GetLength() const;

    // Keeps the clip and enters the back-end list at its most recent end.
    void SetSound(SoundClip* clip);
    // Leaves the list and frees the clip.
    void ReleaseSound();
    // Every back end with a clip is closed (the device is shutting down and
    // frees the clips); each resource opens a new one when next needed.
    static void CloseAll();
    SoundClip* GetClip() const { return mpClip; }
    SoundData& GetOwner() const { return mOwner; }
    bool IsStreamed() const { return mbStreamed; }

protected:
    SoundData& mOwner;
    bool mbStreamed = false;
    SoundClip* mpClip = nullptr;
};

class SoundDataFileImpl final : public SoundDataImpl {
public:
    using SoundDataImpl::SoundDataImpl;
    void Open(const String& name, uint32_t flags) override;
};

class SoundDataAudImpl final : public SoundDataImpl {
public:
    using SoundDataImpl::SoundDataImpl;
    ~SoundDataAudImpl() override;
    void Open(const String& name, uint32_t flags) override;
    const AudioData* GetAudioData() const { return mpAudioData; }

private:
    AudioData* mpAudioData = nullptr;
};

class SoundDataVoxImpl final : public SoundDataImpl {
public:
    using SoundDataImpl::SoundDataImpl;
    ~SoundDataVoxImpl() override;
    void Open(const String& name, uint32_t flags) override;
    float GetLength() const override;
    VoiceData* GetVoiceData() const { return mpVoiceData; }

    // The device reads the voice as raw PCM through these.
    uint32_t GetPcmSize() const;
    uint32_t Read(void* buffer, uint32_t size);
    void Seek(uint32_t position) { mPosition = position; }

private:
    VoiceData* mpVoiceData = nullptr;
    SpeexBits mBits{};
    void* mpDecoder = nullptr;
    bool mbBitsReady = false;
    int mLastDecoded = -1;
    // The packet where this stream's reads meet, its own: other voices
    // playing beside it decode in between.
    std::unique_ptr<VoicePacketCache> mpCache;
    uint32_t mPosition = 0;
};

class SoundData {
public:
    enum Flags : uint32_t {
        eFlagPreferSample = 0x1,
        eFlagForceStream = 0x2,
        // A channel is being started or a finished one unregistered: the back
        // end stays.
        eFlagKeepBackEnd = 0x4,
    };

    // Memory in use above which idle back ends are released.
    static constexpr size_t kIdleReleaseThreshold = 0xC00000;

    SoundData() = default;
    SoundData(const SoundData& other);
    SoundData& operator=(const SoundData&) = delete;
    ~SoundData();

    // The name itself when it exists, else with the extension "vox", "aud",
    // "wav" or "mid", else empty.
    static String ResolveFileName(const String& name);

    void Open();
    // Destroys the back end unless it is kept; then trims sound memory.
    void Close();
    float GetLength();
    SoundClip* GetClip();
    SoundDataImpl* GetBackEnd() const { return mpBackEnd; }

    // A sound started or stopped a channel of this resource. A third stream
    // of a streamed resource is refused (false) and must not unregister.
    bool RegisterStream();
    // voice: the stopping sound plays a voice line, whose back end goes as
    // soon as nothing plays it.
    void UnregisterStream(bool voice);
    int32_t GetStreamCount() const { return mStreamCount; }

    // Frees back ends from the least recently used while memory is above the
    // threshold (all idle ones when forced); answers the bytes freed.
    static size_t ReleaseIdleBackEnds(bool force);
    static int32_t GetBackEndCount();

    String mName;
    uint32_t mFlags = 0;
    int32_t mLastPlayIndex = -1;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;

private:
    friend class SoundDataImpl;
    void DestroyBackEnd();

    SoundDataImpl* mpBackEnd = nullptr;
    int32_t mStreamCount = 0;
    // The back end lives here: opening and closing allocate nothing.
    alignas(std::max_align_t) unsigned char mBackEndStorage[
        std::max({sizeof(SoundDataFileImpl), sizeof(SoundDataAudImpl), sizeof(SoundDataVoxImpl)})];
};

META_CLASS_NAME(SoundData);
META_DECLARE_BUILDER(SoundData);

