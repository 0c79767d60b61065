// AudioData: the header of an "aud" file (Ogg Vorbis audio behind a meta
// stream header). Loading reads the header and notes where the Ogg data
// starts; the sound layer decodes the Ogg data from there.
#pragma once

#include "core/String.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class HandleObjectInfo;

// The wave format record of the header (the extra size is not stored).
struct AudioWaveFormat {
    uint16_t mFormatTag = 0;
    uint16_t mChannels = 0;
    uint32_t mSamplesPerSec = 0;
    uint32_t mAvgBytesPerSec = 0;
    uint16_t mBlockAlign = 0;
    uint16_t mBitsPerSample = 0;
    uint16_t mExtraSize = 0;
};

class AudioData {
public:
    AudioData() = default;
    AudioData(const AudioData& other);
    AudioData& operator=(const AudioData&) = delete;
    virtual ~AudioData();

    bool ResaveResource();

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);

    String mFilename;
    float mLength = 0.0f;
    AudioWaveFormat mWaveFormat;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    String mFileName;
    int32_t mPayloadOffset = 0;
    int32_t mPayloadSize = 0;
};

META_CLASS_NAME(AudioData);
META_DECLARE_BUILDER(AudioData);
