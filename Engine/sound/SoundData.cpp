/*
 * Turns a named sound resource into a device clip when one is needed and gives it up again when
 * idle. Open picks a back end by file extension and builds it inside the SoundData; the back end
 * loads its header, if it has one, and creates a stream or a sample. Back ends holding a clip
 * share one list in order of use, which ReleaseIdleBackEnds walks when the device uses too much
 * memory, passing over those that are kept or have counted streams. Voices reach the device as
 * PCM, decoded through file callbacks. The meta operations connect all this to resource loading.
 */
#include "sound/SoundData.h"

#include "core/Console.h"
#include "filesys/FileSysBase.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "platform/sound/SoundDevice.h"
#include "sound/AudioData.h"
#include "sound/SoundSystem.h"
#include "sound/VoiceData.h"

#include <speex/speex.h>

#include <cmath>
#include <new>

namespace {

// Every back end that holds a clip, least recently used first.
LinkedList<SoundDataImpl, 0>& BackEnds()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised.
    static LinkedList<SoundDataImpl, 0> sList;
    return sList;
}

// Set while ReleaseIdleBackEnds walks the list. A nested call then returns 0 at once and does not
// change the list under the walk.
bool sReleasing = false;

// A voice shorter than this is decoded whole and plays once per start.
constexpr float kShortSound = 0.5f;

// Loads a header resource (an "aud" or "vox" file) through its type's load
// operation; the caller owns the object.
template <class T>
T* LoadHeader(const String& name)
{
    // A result that exists but is not marked as loaded is deleted here, so callers see either a
    // fully loaded header or null.
    MetaLoadInfo info;
    info.mName = name;
    Meta::PerformOperation(nullptr, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpLoad, &info);
    T* object = static_cast<T*>(info.mpObject);
    if (object != nullptr && !info.mbLoaded) {
        delete object;
        return nullptr;
    }
    return object;
}

// Streaming is the default: no flags gives a stream, eFlagPreferSample a sample, and both flags
// together a stream, because forcing wins.
bool StreamRule(uint32_t flags)
{
    return (flags & SoundData::eFlagForceStream) != 0 || (flags & SoundData::eFlagPreferSample) == 0;
}

SoundResult CreateClip(bool stream, const String& name, const SoundCreateInfo& info, SoundClip** clip)
{
    *clip = nullptr;
    SoundDevice* device = SoundSystem::GetDevice();
    if (device == nullptr)
        return eSoundErrNotReady;
    return stream ? device->CreateStream(name.c_str(), info, clip) : device->CreateSample(name.c_str(), info, clip);
}

// ---- the voice back end's file: raw PCM decoded on demand -----------------

SoundResult VoxOpen(const char*, uint32_t* size, void** handle, void* userData)
{
    // The "file" is the back end itself, passed in as user data. Nothing is opened, so the name is
    // ignored and the handle is simply that pointer.
    SoundDataVoxImpl* backEnd = static_cast<SoundDataVoxImpl*>(userData);
    *size = backEnd->GetPcmSize();
    *handle = backEnd;
    return eSoundOk;
}

// Nothing to free: the handle is the back end, which belongs to its SoundData.
SoundResult VoxClose(void*, void*)
{
    return eSoundOk;
}

SoundResult VoxRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    *read = static_cast<SoundDataVoxImpl*>(handle)->Read(buffer, size);
    return eSoundOk;
}

SoundResult VoxSeek(void* handle, uint32_t position, void*)
{
    static_cast<SoundDataVoxImpl*>(handle)->Seek(position);
    return eSoundOk;
}

} // namespace

// ---- back ends -------------------------------------------------------------

void SoundDataImpl::CloseAll()
{
    // Each pass takes the list's head, and destroying its back end removes it from the list
    // through ReleaseSound, which is what ends the loop. The keep flag and the stream count are
    // not looked at.
    while (SoundDataImpl* backEnd = BackEnds().GetHead())
        backEnd->mOwner.DestroyBackEnd();
}

SoundDataImpl::~SoundDataImpl()
{
    // The derived destructors in this code that free data release the clip themselves first; this
    // call then finds mpClip null and does nothing.
    ReleaseSound();
}

float SoundDataImpl::GetLength() const
{
    return mpClip != nullptr ? float(mpClip->GetLengthMs()) / 1000.0f : 0.0f;
}

// Takes over the clip and puts the back end at the end of the list, as the most recently used. A
// back end is in the list only while it holds a clip, and ReleaseSound relies on that.
void SoundDataImpl::SetSound(SoundClip* clip)
{
    if (clip == nullptr)
        return;
    mpClip = clip;
    BackEnds().Insert(nullptr, this);
}

void SoundDataImpl::ReleaseSound()
{
    if (mpClip == nullptr)
        return;
    BackEnds().Remove(this);
    mpClip->Release();
    mpClip = nullptr;
}

void SoundDataFileImpl::Open(const String& name, uint32_t flags)
{
    ReleaseSound();
    mbStreamed = StreamRule(flags);
    SoundClip* clip = nullptr;
    SoundCreateInfo info;
    // A failed creation leaves the back end without a clip and without a message; its clip pointer
    // stays null and its length 0.
    if (CreateClip(mbStreamed, name, info, &clip) == eSoundOk && clip != nullptr) {
        SetSound(clip);
        clip->SetLoopMode(true);
        clip->SetLoopCount(-1);
    }
}

SoundDataAudImpl::~SoundDataAudImpl()
{
    // The clip goes before the header data, so nothing the clip was made from disappears while it
    // still exists.
    ReleaseSound();
    delete mpAudioData;
}

void SoundDataAudImpl::Open(const String& name, uint32_t flags)
{
    ReleaseSound();
    // Every file's Ogg data starts where its own header ends.
    delete mpAudioData;
    mpAudioData = LoadHeader<AudioData>(name);
    if (mpAudioData == nullptr)
        return;
    SoundCreateInfo info;
    // Tells the device to start reading behind the header. The clamp comes before the cast because
    // a negative offset would wrap: -1 would become 4294967295.
    info.mFileOffset = uint32_t(std::max(mpAudioData->mPayloadOffset, 0));
    info.mSuggestedType = eSoundTypeOggVorbis;
    info.mpFileCallbacks = &SoundSystem::GetEngineFileCallbacks();
    mbStreamed = StreamRule(flags);
    SoundClip* clip = nullptr;
    const SoundResult result = CreateClip(mbStreamed, name, info, &clip);
    if (result != eSoundOk || clip == nullptr) {
        ConsoleLog(0) << "SoundDataAudImpl::Open" << "Failed to create " << name << "\n";
        return;
    }
    // SetSound comes before the loop count is chosen because the base GetLength measures the clip
    // in mpClip and gives 0 without one. A sound of 0.4 seconds gets loop count 0, one of 2
    // seconds -1.
    SetSound(clip);
    clip->SetLoopMode(true);
    clip->SetLoopCount(GetLength() > kShortSound ? -1 : 0);
}

SoundDataVoxImpl::~SoundDataVoxImpl()
{
    // The clip's callbacks read through this object, so it has to be released while the voice data
    // and decoder still exist. Leaving it to the base destructor would be too late, as the members
    // here are gone by then.
    ReleaseSound();
    // The voice lock is held for the rest of the destructor, while the voice data, bit buffer and
    // decoder are freed.
    std::lock_guard<std::recursive_mutex> hold(VoiceData::Lock());
    delete mpVoiceData;
    if (mbBitsReady)
        speex_bits_destroy(&mBits);
    if (mpDecoder != nullptr)
        speex_decoder_destroy(mpDecoder);
}

void SoundDataVoxImpl::Open(const String& name, uint32_t flags)
{
    ReleaseSound();
    // Unlike the "aud" header, the voice data is kept when the back end is opened again, and so
    // are the bit buffer and decoder once prepared.
    if (mpVoiceData == nullptr)
        mpVoiceData = LoadHeader<VoiceData>(name);
    if (mpVoiceData == nullptr)
        return;
    if (!mbBitsReady) {
        mpVoiceData->PrepareDecoder(&mBits, &mpDecoder);
        mbBitsReady = true;
    }
    // Starts over for the new clip: -1 means no packet has been decoded yet, the cached packet is
    // dropped, and reading begins at byte 0.
    mLastDecoded = -1;
    mpCache.reset();
    mPosition = 0;

    static const SoundFileCallbacks kCallbacks = [] {
        SoundFileCallbacks callbacks;
        callbacks.mpOpen = &VoxOpen;
        callbacks.mpClose = &VoxClose;
        callbacks.mpRead = &VoxRead;
        callbacks.mpSeek = &VoxSeek;
        return callbacks;
    }();
    // The shared table is filled once; this copy adds the back end as user data so the callbacks
    // can find it. It is a local, so the pointer put in info is good only until this function
    // returns.
    SoundFileCallbacks callbacks = kCallbacks;
    callbacks.mpUserData = this;
    SoundCreateInfo info;
    // Raw PCM has no header that could describe it, so sample type, channel count and rate have to
    // be given here.
    info.mSuggestedType = eSoundTypeRawPcm16;
    info.mChannels = 1;
    info.mDefaultFrequency = mpVoiceData->mSampleRate;
    info.mpFileCallbacks = &callbacks;
    const float length = mpVoiceData->mLength;
    // Like StreamRule, but a voice must also be longer than kShortSound to stream by default.
    // Without flags, 0.3 seconds gives a sample and 2 seconds a stream; eFlagForceStream streams
    // either.
    mbStreamed = (flags & SoundData::eFlagForceStream) != 0 ||
                 (length > kShortSound && (flags & SoundData::eFlagPreferSample) == 0);
    SoundClip* clip = nullptr;
    // A voice without a positive sample rate is refused before the device is asked, and takes the
    // same failure path as a clip that could not be created.
    const SoundResult result =
        mpVoiceData->mSampleRate > 0 ? CreateClip(mbStreamed, name, info, &clip) : eSoundErrFormat;
    if (result != eSoundOk || clip == nullptr) {
        ConsoleLog(0) << "SoundDataVoxImpl::Open" << "Failed to create " << name << "\n";
        return;
    }
    SetSound(clip);
    clip->SetLoopMode(true);
    clip->SetLoopCount(length > kShortSound ? -1 : 0);
}

float SoundDataVoxImpl::GetLength() const
{
    return mpVoiceData != nullptr ? mpVoiceData->mLength : 0.0f;
}

// Reports 0 bytes when there is no voice, or when the rate or length is not a usable positive
// number.
uint32_t SoundDataVoxImpl::GetPcmSize() const
{
    if (mpVoiceData == nullptr || mpVoiceData->mSampleRate <= 0 || !std::isfinite(mpVoiceData->mLength) ||
        mpVoiceData->mLength <= 0.0f)
        return 0;
    // Rate times seconds times 2 bytes, for 16-bit mono. 8000 Hz for 1.5 seconds gives 24000.
    // 11025 Hz for 0.1 seconds gives 2205, and clearing the lowest bit makes it 2204, so no sample
    // is cut in half.
    const double bytes = double(mpVoiceData->mSampleRate) * double(mpVoiceData->mLength) * 2.0;
    // Whole samples only, and no more than the device can count.
    return bytes >= double(UINT32_MAX) ? UINT32_MAX - 1 : uint32_t(bytes) & ~1u;
}

uint32_t SoundDataVoxImpl::Read(void* buffer, uint32_t size)
{
    // Without a usable voice the buffer is filled with silence and the full size is reported, so
    // the device sees an ordinary read.
    if (mpVoiceData == nullptr || mpVoiceData->mSampleRate <= 0) {
        std::memset(buffer, 0, size);
        return size;
    }
    // mPosition counts bytes and the decoder counts samples of 2 bytes. At position 640 a read of
    // 320 bytes asks for samples 320 up to, but not including, 480, and leaves mPosition at 960.
    const int64_t first = mPosition / 2;
    if (mpCache == nullptr)
        mpCache = std::make_unique<VoicePacketCache>();
    // The voice again from its start (a channel restarted or looping): from
    // a decoder as new as the first time's, so that it sounds the same.
    if (first == 0 && mLastDecoded != -1) {
        mpVoiceData->RestartDecoder(&mpDecoder);
        // The last decoded index and the cached packet belong to the old decoder state, so both
        // are reset along with it.
        mLastDecoded = -1;
        mpCache->mIndex = -1;
    }
    mpVoiceData->DecodeSamples(&mBits, &mpDecoder, &mLastDecoded, first, first + size / 2,
                               static_cast<char*>(buffer), size, mpCache.get());
    mPosition += size;
    return size;
}

// ---- SoundData ---------------------------------------------------------------

SoundData::SoundData(const SoundData& other)
    : mName(other.mName), mFlags(other.mFlags & ~eFlagKeepBackEnd), mLastPlayIndex(other.mLastPlayIndex),
      mpHandleObjectInfo(other.mpHandleObjectInfo)
{
    // The copy opens a back end of its own when it needs one.
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyRefCount(1);
}

SoundData::~SoundData()
{
    // Destroyed with the resource even when kept: nothing may outlive it.
    DestroyBackEnd();
    // Runs after this sound's own back end is gone, so the memory it held no longer counts when
    // the others are considered.
    ReleaseIdleBackEnds(false);
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyRefCount(-1);
}

// The exact name wins; after that the extensions are tried in list order. If "door.wav" is missing
// but "door.vox" and "door.aud" exist, the result is "door.vox". An empty string means that
// nothing was found, the name was empty, or there is no file system.
String SoundData::ResolveFileName(const String& name)
{
    FileSysBase* fileSystem = FileSysBase::Get();
    if (fileSystem == nullptr || name.empty())
        return String();
    if (fileSystem->FileExists(name))
        return name;
    for (const char* extension : {"vox", "aud", "wav", "mid"}) {
        String other = name;
        other.SetExtension(extension);
        if (fileSystem->FileExists(other))
            return other;
    }
    return String();
}

void SoundData::DestroyBackEnd()
{
    if (mpBackEnd == nullptr)
        return;
    // The back end was built with placement new inside mBackEndStorage, so its destructor is
    // called directly; delete would try to free memory that is part of this object.
    mpBackEnd->~SoundDataImpl();
    mpBackEnd = nullptr;
}

// Afterwards mpBackEnd is set even if the clip could not be created, which is why GetLength and
// GetClip use it without a test. A back end that failed also stays, so another Open does not try
// again until it has been destroyed.
void SoundData::Open()
{
    if (mpBackEnd != nullptr)
        return;
    // Idle clips are released before the new one is created, to make room for it.
    ReleaseIdleBackEnds(false);
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->PrefetchFile(mName, 0);
    // The extension decides the back end, and names ending in neither "vox" nor "aud" go to the
    // plain file one. All of them share the same storage, so only one can exist at a time.
    if (mName.EndsWith("vox"))
        mpBackEnd = ::new (mBackEndStorage) SoundDataVoxImpl(*this);
    else if (mName.EndsWith("aud"))
        mpBackEnd = ::new (mBackEndStorage) SoundDataAudImpl(*this);
    else
        mpBackEnd = ::new (mBackEndStorage) SoundDataFileImpl(*this);
    mpBackEnd->Open(mName, mFlags);
}

// Does nothing for a sound marked eFlagKeepBackEnd. The stream count is not checked here.
void SoundData::Close()
{
    if ((mFlags & eFlagKeepBackEnd) != 0)
        return;
    DestroyBackEnd();
    ReleaseIdleBackEnds(false);
}

// Measuring opens the sound, so the first call can cost a file load and a clip.
float SoundData::GetLength()
{
    Open();
    return mpBackEnd->GetLength();
}

// Opens the sound if needed. The result is null when the clip could not be created.
SoundClip* SoundData::GetClip()
{
    Open();
    return mpBackEnd->GetClip();
}

// Counts one more user of the sound. A streamed back end accepts a call while the count is 0 or 1
// and refuses it at 2, leaving the count unchanged; a sample has no such limit.
bool SoundData::RegisterStream()
{
    if (mpBackEnd != nullptr && mStreamCount > 1 && mpBackEnd->IsStreamed()) {
        ConsoleLog(0) << "Sound \"" << mName << "\" is streamed multiple times!\n";
        return false;
    }
    // Taking the back end out and inserting it again moves it to the end of the list, so the
    // sounds used most recently are the last to be released.
    if (mpBackEnd != nullptr && mpBackEnd->GetClip() != nullptr && BackEnds().Remove(mpBackEnd))
        BackEnds().Insert(nullptr, mpBackEnd);
    ++mStreamCount;
    return true;
}

void SoundData::UnregisterStream(bool voice)
{
    // Only counted streams come here, so the count never goes below 0.
    if (mStreamCount <= 0)
        return;
    --mStreamCount;
    // A voice is dropped as soon as its last stream ends. Other sounds stay open until
    // ReleaseIdleBackEnds or Close takes them.
    if (mStreamCount == 0 && voice && (mFlags & eFlagKeepBackEnd) == 0) {
        DestroyBackEnd();
        ReleaseIdleBackEnds(false);
    }
}

// Destroys idle back ends, oldest first, and returns how many bytes the device got back. Without
// force it acts only above kIdleReleaseThreshold and stops once below it; with force it goes
// through the whole list.
size_t SoundData::ReleaseIdleBackEnds(bool force)
{
    if (sReleasing)
        return 0;
    sReleasing = true;
    SoundDevice* device = SoundSystem::GetDevice();
    // Without a device the memory in use reads as 0, so only a forced call releases anything.
    auto inUse = [device] { return device != nullptr ? device->GetMemoryInUse() : size_t(0); };
    const size_t before = inUse();
    size_t last = before;
    if (before > kIdleReleaseThreshold || force) {
        SoundDataImpl* backEnd = BackEnds().GetHead();
        while (backEnd != nullptr) {
            // The next entry is fetched first, because destroying the owner's back end takes this
            // one off the list and ends its life.
            SoundDataImpl* next = LinkedList<SoundDataImpl, 0>::GetNext(backEnd);
            SoundData& owner = backEnd->GetOwner();
            if (owner.mStreamCount <= 0 && (owner.mFlags & eFlagKeepBackEnd) == 0) {
                owner.DestroyBackEnd();
                last = inUse();
                if (last < kIdleReleaseThreshold && !force)
                    break;
            }
            backEnd = next;
        }
    }
    sReleasing = false;
    // The sizes are unsigned, so the comparison keeps the result at 0 instead of wrapping if
    // memory use did not fall.
    return before > last ? before - last : 0;
}

int32_t SoundData::GetBackEndCount()
{
    return BackEnds().GetCount();
}

// ---- meta operations ------------------------------------------------------------

namespace {

// Finds the file and creates a SoundData for it without opening a back end. A missing file still
// returns success, so callers have to look at mbLoaded or mpObject.
MetaOpResult SoundLoad(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaLoadInfo* info = static_cast<MetaLoadInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    info->mpObject = nullptr;
    info->mbLoaded = false;
    const String name = SoundData::ResolveFileName(info->mName);
    if (!name.empty()) {
        SoundData* sound = new (std::nothrow) SoundData();
        if (sound != nullptr) {
            // The resolved name is stored, not the requested one, so that Open chooses the back
            // end by the extension of the file that exists.
            sound->mName = name;
            info->mpObject = sound;
            info->mbLoaded = true;
        }
    }
    info->mBytes = 0;
    return eMetaOpSuccess;
}

MetaOpResult SoundExists(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaExistsResourceInfo* info = static_cast<MetaExistsResourceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // Uses the same lookup as SoundLoad, so a sound exists here exactly when that lookup would
    // find a file.
    info->mbExists = !SoundData::ResolveFileName(info->mName).empty();
    return eMetaOpSuccess;
}

MetaOpResult SoundSetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    SoundData* sound = static_cast<SoundData*>(object);
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(userData);
    // The new record gains its reference before the old one loses its own. If both are the same
    // record, its count does not drop in between.
    if (record != nullptr)
        record->ModifyRefCount(1);
    if (sound->mpHandleObjectInfo != nullptr)
        sound->mpHandleObjectInfo->ModifyRefCount(-1);
    sound->mpHandleObjectInfo = record;
    return eMetaOpSuccess;
}

MetaOpResult SoundGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<float*>(userData) = static_cast<SoundData*>(object)->GetLength();
    return eMetaOpSuccess;
}

MetaOpResult SoundLoadDependents(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    // Opens the back end ahead of the first use, the step SoundLoad leaves out.
    static_cast<SoundData*>(object)->Open();
    return eMetaOpSuccess;
}

// Adds this sound to running totals: each is read, increased and stored again. Totals of 3 sounds
// and 10 seconds become 4 and 12.5 after a sound of 2.5 seconds. Asking for the length opens the
// sound.
MetaOpResult SoundCollectStatistics(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    PropertySet* statistics = static_cast<PropertySet*>(userData);
    if (object == nullptr || statistics == nullptr)
        return eMetaOpFail;
    static const Symbol kCount("Number of Sounds");
    static const Symbol kLength("Sound Length");
    int count = 0;
    statistics->GetKeyValue<int>(kCount, &count, false);
    ++count;
    statistics->SetKeyValue<int>(kCount, &count, true);
    float length = 0.0f;
    statistics->GetKeyValue<float>(kLength, &length, false);
    length += static_cast<SoundData*>(object)->GetLength();
    statistics->SetKeyValue<float>(kLength, &length, true);
    return eMetaOpSuccess;
}

// Shared by the operations that have nothing to do for a sound but must report success.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

MetaOpResult SoundReserved30(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (userData != nullptr)
        *static_cast<uint32_t*>(userData) = 0;
    return eMetaOpSuccess;
}

} // namespace

// Describes no members, only operations. The records are static because the description is handed
// their addresses and they have to outlive this function.
META_DEFINE_BUILDER(SoundData)
{
    description.mpVTable = MetaObjectFunctions<SoundData>::Table();
    static MetaOperationRecord sLoad = {eMetaOpLoad, &SoundLoad, nullptr};
    static MetaOperationRecord sExists = {eMetaOpExistsResource, &SoundExists, nullptr};
    static MetaOperationRecord sLength = {eMetaOpGetLength, &SoundGetLength, nullptr};
    static MetaOperationRecord sHandleInfo = {eMetaOpSetHandleObjectInfo, &SoundSetHandleObjectInfo, nullptr};
    static MetaOperationRecord sPreload = {eMetaOpPreloadResources, &Succeed, nullptr};
    static MetaOperationRecord sReserved17 = {eMetaOpReserved17, &Succeed, nullptr};
    static MetaOperationRecord sReserved30 = {eMetaOpReserved30, &SoundReserved30, nullptr};
    static MetaOperationRecord sDependents = {eMetaOpLoadDependentResources, &SoundLoadDependents, nullptr};
    static MetaOperationRecord sReserved16 = {eMetaOpReserved16, &Succeed, nullptr};
    static MetaOperationRecord sStatistics = {eMetaOpCollectStatistics, &SoundCollectStatistics, nullptr};
    description.InstallOperation(&sLoad);
    description.InstallOperation(&sExists);
    description.InstallOperation(&sLength);
    description.InstallOperation(&sHandleInfo);
    description.InstallOperation(&sPreload);
    description.InstallOperation(&sReserved17);
    description.InstallOperation(&sReserved30);
    description.InstallOperation(&sDependents);
    description.InstallOperation(&sReserved16);
    description.InstallOperation(&sStatistics);
}

// Explicit instantiations, so the descriptions of these handle types are generated in this source
// file.
template struct MetaClassDescriptionStore<Handle<SoundData>>;
template struct MetaClassDescriptionStore<Handle<VoiceData>>;
template struct MetaClassDescriptionStore<Handle<AudioData>>;
META_DEFINE_CONTAINER(DCArray<Handle<AudioData>>);
META_DEFINE_CONTAINER(DCArray<Handle<SoundData>>);

META_REGISTER_AT_STARTUP(MetaStartupStep(27), DCArray<Handle<AudioData>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(28), DCArray<Handle<SoundData>>);

// Each of the three resource classes is registered together with its handle type, each at a step
// derived from its resource number.
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_AudioData), AudioData);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_AudioData), Handle<AudioData>);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_SoundData), SoundData);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_SoundData), Handle<SoundData>);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_VoiceData), VoiceData);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_VoiceData), Handle<VoiceData>);
