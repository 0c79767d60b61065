// VoiceData: the header of a "vox" file (speex packets of mono speech) and
// the decoding of any time range of it into 16-bit PCM. The file holds a meta
// stream with the header, then the packets back to back; loading reads only
// the header and remembers where the packets start, each packet is read from
// the file when it is decoded.
//
// Every operation holds the voice lock: the sound mixer's thread decodes while
// the main thread loads and releases.
#pragma once

#include "core/DArray.h"
#include "core/String.h"
#include "meta/MetaDescribe.h"

#include <speex/speex_bits.h>

#include <cstdint>
#include <mutex>

class FileInterface;
class HandleObjectInfo;
class MetaStream;

// One decoded packet that consecutive reads meeting inside it share, keyed
// by its voice and index. A stream that holds one of its own keeps it
// whatever other voices decode in between.
struct VoicePacketCache {
    static constexpr int kMaxSamples = 1024;
    uint64_t mOwner = 0;
    int mIndex = -1;
    int16_t mSamples[kMaxSamples] = {};
};

class VoiceData {
public:
    // A packet longer than this is damaged data: no speex frame comes near.
    static constexpr int kMaxPacketBytes = 4096;
    // Samples of one decoded packet the cache has room for.
    static constexpr int kMaxPacketSamples = VoicePacketCache::kMaxSamples;

    VoiceData();
    VoiceData(const VoiceData& other);
    VoiceData& operator=(const VoiceData&) = delete;
    virtual ~VoiceData();

    static std::recursive_mutex& Lock();

    // Starts a decoder for mMode (null when the mode is unknown) with
    // perceptual enhancement, takes its frame size as mPacketSamples and opens
    // the file when it is not open.
    void PrepareDecoder(SpeexBits* bits, void** decoder);
    // Replaces the decoder with a new one as PrepareDecoder makes it: speex's
    // reset clears only part of a decoder's state, so a voice decoded again
    // from its start after a reset would not sound as it did the first time.
    void RestartDecoder(void** decoder);
    // One packet into mPacketSamples samples at out; answers the bytes
    // written. A packet that cannot be read or decoded gives silence.
    int DecodePacket(SpeexBits* bits, void* decoder, int index, int16_t* out);
    // Exactly bytes of PCM for [start, start + duration) seconds; what lies
    // past the voice is silence.
    void DecodeRange(SpeexBits* bits, void** decoder, int* lastDecoded, float start, float duration, char* out,
                     unsigned bytes);
    // The same for samples [s0, s1): what the sound device reads by byte
    // position, without the rounding of times (which would drop or repeat a
    // sample where two reads meet). A stream playing beside others passes a
    // cache of its own: with the shared one, another voice's decoding
    // between two of its reads would make it decode the packet where they
    // meet again, after a reset (its decoder has gone past it).
    void DecodeSamples(SpeexBits* bits, void** decoder, int* lastDecoded, int64_t s0, int64_t s1, char* out,
                       unsigned bytes, VoicePacketCache* cache = nullptr);
    // Enciphers every 64th packet in memory (content preparation).
    void Encrypt();
    // Writes the header again in front of the same packets.
    bool ResaveResource();

    int GetPacketCount() const { return mPacketPositions.GetSize(); }
    // Bytes of packet index, or -1 when the positions do not give one.
    int GetPacketLength(int index) const;
    const String& GetFileName() const { return mFileName; }
    int32_t GetPayloadOffset() const { return mPayloadOffset; }
    FileInterface* GetFile() const { return mpFile; }

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);

    bool mbEncrypted = false;
    float mLength = 0.0f;
    // Every packet, only after Encrypt (or for writing).
    uint8_t* mpPacketBuffer = nullptr;
    int32_t mAllPacketsSize = 0;
    int32_t mPacketSamples = 0;
    int32_t mSampleRate = 0;
    int32_t mMode = 0;
    DArray<int> mPacketPositions;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    FileInterface* mpFile = nullptr;
    String mFileName;
    int32_t mPayloadOffset = 0;

private:
    friend struct VoiceDataAccess;
    // The shared one-packet cache is keyed by this, never by the address: a
    // later voice at the same address must not match.
    uint64_t mSerial = 0;

    // A decoder for mMode as PrepareDecoder describes; null for a mode speex
    // lacks.
    void* NewDecoder();
    bool DecodeIntoCache(SpeexBits* bits, void** decoder, int* lastDecoded, int index, VoicePacketCache& cache);
    // Seeks and reads one packet's bytes; false when it cannot.
    bool ReadPacket(int index, uint8_t* buffer, int length);
};

META_CLASS_NAME(VoiceData);
META_DECLARE_BUILDER(VoiceData);
