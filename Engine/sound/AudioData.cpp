/*
 * Reads and writes the header in front of a sound file's Ogg data and remembers where that data
 * lies. The serialize operation runs the default pass over the described members, then handles the
 * wave format field by field, and on reading notes the payload's offset and size. Resaving relies
 * on the file name and offset noted that way. The builder at the end installs both operations for
 * the type.
 */
#include "sound/AudioData.h"

#include "filesys/FileInterface.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "sound/SoundFiles.h"

#include <algorithm>

AudioData::AudioData(const AudioData& other)
    : mFilename(other.mFilename), mLength(other.mLength), mWaveFormat(other.mWaveFormat),
      mpHandleObjectInfo(other.mpHandleObjectInfo), mFileName(other.mFileName),
      mPayloadOffset(other.mPayloadOffset), mPayloadSize(other.mPayloadSize)
{
    // A copy shares the handle record, so it adds its own reference, which the destructor gives
    // back.
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyRefCount(1);
}

AudioData::~AudioData()
{
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyRefCount(-1);
}

bool AudioData::ResaveResource()
{
    return SoundFiles::Resave(this, MetaClassDescriptionStore<AudioData>::Get(), mFileName, mPayloadOffset);
}

namespace {

// One function for both directions: the stream's mode decides whether the value's raw bytes are
// written or filled in.
template <class T>
void Field(MetaStream& stream, T& value)
{
    if (stream.GetMode() == eMetaStream_Write)
        stream.WriteBytes(&value, sizeof(T));
    else
        stream.ReadBytes(&value, sizeof(T));
}

} // namespace

MetaOpResult AudioData::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData)
{
    AudioData* audio = static_cast<AudioData*>(object);
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (audio == nullptr || stream == nullptr)
        return eMetaOpFail;
    // The described members come first in the stream, so this has to run before the wave format is
    // touched.
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    if (result != eMetaOpSuccess)
        return result;
    const bool reading = stream->GetMode() != eMetaStream_Write;
    AudioWaveFormat& format = audio->mWaveFormat;
    // The extra size is not in the stream, so it is set here after the record is reset.
    if (reading) {
        format = AudioWaveFormat();
        format.mExtraSize = 18;
    }
    // The order of these calls is the file layout and differs from the order in AudioWaveFormat.
    // The six fields take 16 bytes and the two unused integers below 8 more, 24 in all.
    Field(*stream, format.mChannels);
    Field(*stream, format.mBitsPerSample);
    Field(*stream, format.mSamplesPerSec);
    Field(*stream, format.mAvgBytesPerSec);
    Field(*stream, format.mBlockAlign);
    Field(*stream, format.mFormatTag);
    for (int i = 0; i < 2; ++i) {
        int32_t unused = 0;
        Field(*stream, unused);
    }
    if (stream->IsFailed())
        return eMetaOpFail;
    if (reading) {
        // Has to follow the last header field, since the payload starts at the stream's place at
        // this point. A file of 10000 bytes with offset 200 gives a payload of 9800. Without a
        // file, the end is the position plus the bytes left.
        SoundFiles::TakeStreamPlace(*stream, audio->mFileName, audio->mPayloadOffset);
        FileInterface* file = stream->GetFile();
        const int64_t size = file != nullptr ? file->GetSize() : stream->GetPosition() + stream->BytesLeft();
        audio->mPayloadSize = int32_t(std::max<int64_t>(0, size - audio->mPayloadOffset));
    }
    return eMetaOpSuccess;
}

namespace {

MetaOpResult AudioResave(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    return static_cast<AudioData*>(object)->ResaveResource() ? eMetaOpSuccess : eMetaOpFail;
}

} // namespace

META_DEFINE_BUILDER(AudioData)
{
    description.mpVTable = MetaObjectFunctions<AudioData>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, AudioData, mFilename, 0);
    META_MEMBER(members, AudioData, mLength, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &AudioData::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sResave = {eMetaOpResaveResource, &AudioResave, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sResave);
}
