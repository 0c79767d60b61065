/*
 * Turns ranges of a speex voice into 16-bit PCM. Reading the resource takes in only the header and
 * notes where the packets lie; the packets are fetched one by one from the file, or from memory if
 * they were loaded there. The caller owns the bits, the decoder and the number of the last decoded
 * packet, gets the first two from PrepareDecoder, and passes all three to each decode. A range is
 * split into packets, and partly used ones go through a one-packet cache so that the next read can
 * go on from them. One lock shared by all voices guards the decoding, the shared cache and the
 * files.
 */
#include "sound/VoiceData.h"

#include "core/Blowfish.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "meta/DArrayDescription.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "sound/SoundFiles.h"

#include <speex/speex.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Cache entries name their voice by this number and not by its address, which a later voice could
// get again.
std::atomic<uint64_t> sNextSerial{1};

// The process-wide one-packet cache.
VoicePacketCache& Cache()
{
    // Shared by all voices that bring no cache of their own; use it only while holding
    // VoiceData::Lock().
    static VoicePacketCache sCache;
    return sCache;
}

// Picks packets 0, 64, 128 and so on, if longer than 8 bytes. Encrypt and DecodePacket must both
// use this one rule, or packets would be decoded as noise.
bool IsEncryptedPacket(int index, int length)
{
    return index % 64 == 0 && length > 8;
}

} // namespace

// Recursive because methods that hold it call others that take it again: DecodeRange calls
// DecodeSamples, which calls DecodePacket.
std::recursive_mutex& VoiceData::Lock()
{
    static std::recursive_mutex sLock;
    return sLock;
}

VoiceData::VoiceData()
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    mSerial = sNextSerial++;
}

VoiceData::VoiceData(const VoiceData& other)
    : mbEncrypted(other.mbEncrypted), mLength(other.mLength), mAllPacketsSize(other.mAllPacketsSize),
      mPacketSamples(other.mPacketSamples), mSampleRate(other.mSampleRate), mMode(other.mMode),
      mPacketPositions(other.mPacketPositions), mpHandleObjectInfo(other.mpHandleObjectInfo),
      mFileName(other.mFileName), mPayloadOffset(other.mPayloadOffset)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // A serial of its own keeps the copy's cache entries apart from those of the original.
    mSerial = sNextSerial++;
    if (other.mpPacketBuffer != nullptr && mAllPacketsSize > 0) {
        mpPacketBuffer = new (std::nothrow) uint8_t[size_t(mAllPacketsSize)];
        if (mpPacketBuffer != nullptr)
            std::memcpy(mpPacketBuffer, other.mpPacketBuffer, size_t(mAllPacketsSize));
    }
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyRefCount(1);
    // The copy reads through a file of its own, opened when it decodes.
}

VoiceData::~VoiceData()
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // The serial is compared first, so an entry of another voice stays.
    if (Cache().mOwner == mSerial)
        Cache().mIndex = -1;
    // Files are closed through the file system; once that is gone, the object is deleted directly.
    if (mpFile != nullptr && FileSysBase::Get() != nullptr)
        FileSysBase::Get()->CloseFile(mpFile);
    else
        delete mpFile;
    mpFile = nullptr;
    delete[] mpPacketBuffer;
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyRefCount(-1);
}

// The table holds only start positions, so a packet ends where the next one starts, and the last
// ends at mAllPacketsSize. Starts 0, 40 and 95 with a total of 130 give lengths 40, 55 and 35.
// Positions that run backwards or leave the payload give -1, so a length of 0 or more means that
// the bytes from start to end lie inside it.
int VoiceData::GetPacketLength(int index) const
{
    const int count = mPacketPositions.GetSize();
    if (index < 0 || index >= count)
        return -1;
    const int start = mPacketPositions[index];
    const int end = index < count - 1 ? mPacketPositions[index + 1] : mAllPacketsSize;
    if (start < 0 || end < start || end > mAllPacketsSize)
        return -1;
    return end - start;
}

void* VoiceData::NewDecoder()
{
    // The mode comes from the file header, so it is checked before it selects a speex mode.
    // Without a decoder the voice plays as silence.
    if (mMode < 0 || mMode >= SPEEX_NB_MODES) {
        ConsoleLog(0) << "VoiceData: \"" << ShownPath(mFileName) << "\" names speex mode " << mMode
                      << ", which does not exist.\n";
        return nullptr;
    }
    void* decoder = speex_decoder_init(speex_lib_get_mode(mMode));
    if (decoder != nullptr) {
        int on = 1;
        speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
        int frameSize = 0;
        speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
        // The decoder's own frame size replaces the number read from the header, because the split
        // of a range into packets must match what the decoder really writes.
        mPacketSamples = frameSize;
        int rate = mSampleRate;
        speex_decoder_ctl(decoder, SPEEX_SET_SAMPLING_RATE, &rate);
    }
    return decoder;
}

void VoiceData::PrepareDecoder(SpeexBits* bits, void** decoder)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    speex_bits_init(bits);
    *decoder = NewDecoder();
    // Serialize may already have left a duplicated file here. A copied voice, or one read from a
    // stream that could not be duplicated, gets its file at this point.
    if (mpFile == nullptr && FileSysBase::Get() != nullptr)
        mpFile = FileSysBase::Get()->OpenFile(mFileName.FileName(), FileInterface::eModeRead, 0);
}

// Swaps in a fresh decoder with the same settings. A null decoder stays null, and if the new one
// cannot be made the pointer becomes null, which the decode methods accept.
void VoiceData::RestartDecoder(void** decoder)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (*decoder == nullptr)
        return;
    speex_decoder_destroy(*decoder);
    *decoder = NewDecoder();
}

// Expects an index and a length that GetPacketLength has accepted. The memory buffer has the
// layout of the payload, so one position table serves both; only the file needs the payload offset
// added.
bool VoiceData::ReadPacket(int index, uint8_t* buffer, int length)
{
    if (mpPacketBuffer != nullptr) {
        std::memcpy(buffer, mpPacketBuffer + mPacketPositions[index], size_t(length));
        return true;
    }
    if (mpFile == nullptr)
        return false;
    // The seek and the read belong together under the file's lock, so that the position cannot
    // move between them.
    mpFile->Lock();
    bool ok = mpFile->Seek(int64_t(mPayloadOffset) + mPacketPositions[index], FileInterface::eSeekBegin) >= 0 &&
              mpFile->Read(buffer, length) == length;
    mpFile->Unlock();
    return ok;
}

// Decodes one packet into out and answers the bytes of a whole frame even when it fails: 160
// samples give 320. The output is cleared first, so an unreadable packet becomes silence of the
// right length and later packets keep their time.
int VoiceData::DecodePacket(SpeexBits* bits, void* decoder, int index, int16_t* out)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    const int samples = std::clamp(mPacketSamples, 0, kMaxPacketSamples);
    std::fill(out, out + samples, int16_t(0));
    const int length = GetPacketLength(index);
    // The upper limit protects the scratch array below, which has room for kMaxPacketBytes.
    if (length < 0 || length > kMaxPacketBytes) {
        ConsoleLog(0) << "Failed to decode " << ShownPath(mFileName) << ": packet " << index
                      << " has no valid length\n";
        return samples * 2;
    }
    uint8_t scratch[kMaxPacketBytes];
    if (decoder == nullptr || !ReadPacket(index, scratch, length)) {
        ConsoleLog(0) << "Failed to decode " << ShownPath(mFileName) << "\n";
        return samples * 2;
    }
    if (mbEncrypted && IsEncryptedPacket(index, length)) {
        Blowfish cipher;
        cipher.InitWithBuiltInKey();
        // Blowfish works on blocks of 8 bytes, so the rest stays as it is: of 45 bytes, 40 are
        // decrypted and the last 5 were never encrypted.
        cipher.Decrypt(scratch, uint32_t(length - length % 8));
    }
    speex_bits_read_from(bits, reinterpret_cast<char*>(scratch), length);
    // The decoder writes one frame: exactly mPacketSamples, checked against
    // the cache's room when the decoder was made.
    if (speex_decode_int(decoder, bits, out) != 0)
        ConsoleLog(0) << "Failed to decode " << ShownPath(mFileName) << "\n";
    return samples * 2;
}

// Makes the cache hold the given packet. A hit leaves the decoder and lastDecoded untouched, so
// decoding can continue after it.
bool VoiceData::DecodeIntoCache(SpeexBits* bits, void** decoder, int* lastDecoded, int index,
                                VoicePacketCache& cache)
{
    if (cache.mOwner == mSerial && cache.mIndex == index)
        return true;
    // Speex builds each frame on the state left by the one before. After packet 4, packet 5
    // continues, while packet 9 needs a reset first. A cache last filled by another voice also
    // causes a reset.
    if (index != *lastDecoded + 1 || cache.mOwner != mSerial) {
        if (*decoder != nullptr)
            speex_decoder_ctl(*decoder, SPEEX_RESET_STATE, nullptr);
    }
    DecodePacket(bits, *decoder, index, cache.mSamples);
    *lastDecoded = index;
    cache.mOwner = mSerial;
    cache.mIndex = index;
    return true;
}

void VoiceData::DecodeRange(SpeexBits* bits, void** decoder, int* lastDecoded, float start, float duration,
                            char* out, unsigned bytes)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // The negated comparisons also catch NaN, which would pass a plain test for less than zero.
    if (mSampleRate <= 0 || !(start >= 0.0f) || !(duration >= 0.0f)) {
        std::memset(out, 0, bytes);
        return;
    }
    const float rate = float(mSampleRate);
    // Seconds become sample numbers: at 8000 Hz, start 0.5 and duration 0.25 give samples 4000 to
    // 6000.
    const float s0 = rate * start;
    const float s1 = rate * float(start + duration);
    // Far past any voice: silence, without a conversion out of range.
    if (!(s1 < 9.0e18f)) {
        std::memset(out, 0, bytes);
        return;
    }
    DecodeSamples(bits, decoder, lastDecoded, int64_t(s0), int64_t(s1), out, bytes);
}

// Fills out with samples s0 to s1. With packets of 160 samples, a range of 100 to 400 and 600
// bytes of room, packet 0 gives its last 60 samples, packet 1 all 160 and packet 2 its first 80,
// together 300.
void VoiceData::DecodeSamples(SpeexBits* bits, void** decoder, int* lastDecoded, int64_t s0, int64_t s1, char* out,
                              unsigned bytes, VoicePacketCache* ownCache)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    const unsigned outSamples = bytes / 2;
    unsigned written = 0;
    // Copies no more than the output still has room for, whatever count it is given.
    auto put = [&](const int16_t* samples, int count) {
        const unsigned n = std::min<unsigned>(unsigned(std::max(count, 0)), outSamples - written);
        std::memcpy(out + size_t(written) * 2, samples, size_t(n) * 2);
        written += n;
    };

    const int count = mPacketPositions.GetSize();
    const int packetSamples = mPacketSamples;
    // A decoder that was never made, or one whose frame would not fit the
    // cache, decodes nothing: the range is silence.
    if (count > 0 && packetSamples > 0 && packetSamples <= kMaxPacketSamples && s0 >= 0 && s1 >= s0) {
        // Both ends are held to the last packet. With 3 packets, a start at sample 500 picks
        // packet 2, finds its offset of 180 past the frame and copies nothing, which leaves
        // silence.
        const int64_t first = std::min<int64_t>(s0 / packetSamples, count - 1);
        const int64_t last = std::min<int64_t>(s1 / packetSamples, count - 1);
        VoicePacketCache& cache = ownCache != nullptr ? *ownCache : Cache();
        for (int64_t d = first; d <= last && written < outSamples; ++d) {
            const int64_t p = d * packetSamples;
            const int64_t e = p + packetSamples;
            const int index = int(d);
            // The range starts in this packet or at its edge: copy from there to the packet's end.
            // If the range also ends inside it, the room in out stops the copy.
            if (s0 >= p) {
                DecodeIntoCache(bits, decoder, lastDecoded, index, cache);
                const int64_t from = s0 - p;
                if (from < packetSamples)
                    put(cache.mSamples + from, int(packetSamples - from));
            } else if (e >= s1) {
                // The range ends in this packet. It goes through the cache because a following
                // read usually starts in the middle of it and then needs no second decode.
                DecodeIntoCache(bits, decoder, lastDecoded, index, cache);
                put(cache.mSamples, int(s1 - p));
                break;
            } else if (outSamples - written >= unsigned(packetSamples)) {
                // A packet wanted whole skips the cache, but the decoder still needs its reset
                // after a jump, and lastDecoded still has to move.
                if (index != *lastDecoded + 1 && *decoder != nullptr)
                    speex_decoder_ctl(*decoder, SPEEX_RESET_STATE, nullptr);
                // Straight into the output, through an aligned frame.
                int16_t frame[kMaxPacketSamples];
                DecodePacket(bits, *decoder, index, frame);
                *lastDecoded = index;
                put(frame, packetSamples);
            } else {
                // Less room than a whole packet: never write past the request.
                DecodeIntoCache(bits, decoder, lastDecoded, index, cache);
                put(cache.mSamples, packetSamples);
            }
        }
    }
    // Whatever no packet filled becomes silence, including the spare byte of an odd size.
    std::memset(out + size_t(written) * 2, 0, bytes - size_t(written) * 2);
}

// Encrypts the packets in memory. The flag keeps a second call from encrypting them twice, and
// every early return leaves it false, so the voice still decodes as before.
void VoiceData::Encrypt()
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (mbEncrypted || mAllPacketsSize <= 0)
        return;
    ConsoleLog(0) << "Encrypting \"" << ShownPath(mFileName) << "\"\n";
    // A voice read from a file has no packets in memory yet. Once loaded, ReadPacket takes them
    // from here and no longer from the file, whose bytes are still the old ones.
    if (mpPacketBuffer == nullptr) {
        std::vector<uint8_t> payload;
        if (!SoundFiles::ReadPayload(mFileName, mPayloadOffset, payload) ||
            payload.size() < size_t(mAllPacketsSize))
            return;
        mpPacketBuffer = new (std::nothrow) uint8_t[size_t(mAllPacketsSize)];
        if (mpPacketBuffer == nullptr)
            return;
        std::memcpy(mpPacketBuffer, payload.data(), size_t(mAllPacketsSize));
    }
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    for (int i = 0; i < mPacketPositions.GetSize(); ++i) {
        const int length = GetPacketLength(i);
        // The cipher works in place and keeps the length, so the position table stays valid.
        if (length > 0 && IsEncryptedPacket(i, length))
            cipher.Encrypt(mpPacketBuffer + mPacketPositions[i], uint32_t(length - length % 8));
    }
    // Set only after the whole loop, since DecodePacket decrypts according to it.
    mbEncrypted = true;
}

bool VoiceData::ResaveResource()
{
    // Held during the whole rewrite, so that no decode uses the payload offset while it changes.
    std::lock_guard<std::recursive_mutex> hold(Lock());
    return SoundFiles::Resave(this, MetaClassDescriptionStore<VoiceData>::Get(), mFileName, mPayloadOffset);
}

MetaOpResult VoiceData::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData)
{
    VoiceData* voice = static_cast<VoiceData*>(object);
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (voice == nullptr || stream == nullptr)
        return eMetaOpFail;
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // The default operation handles the described members first; the payload can be placed only
    // once the stream stands behind them.
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    if (result != eMetaOpSuccess)
        return result;
    if (stream->GetMode() == eMetaStream_Write) {
        // Packets in memory (after Encrypt) follow the header.
        if (voice->mpPacketBuffer != nullptr && voice->mAllPacketsSize > 0)
            stream->WriteBytes(voice->mpPacketBuffer, voice->mAllPacketsSize);
        return eMetaOpSuccess;
    }
    // Reading loads no packets, only their place. A file that is already open is kept, and a null
    // duplicate is made good by PrepareDecoder.
    SoundFiles::TakeStreamPlace(*stream, voice->mFileName, voice->mPayloadOffset);
    if (voice->mpFile == nullptr)
        voice->mpFile = SoundFiles::DuplicateStreamFile(*stream);
    return eMetaOpSuccess;
}

namespace {

// Answers the length stored in the header, so nothing is opened or decoded for it.
MetaOpResult VoiceGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<float*>(userData) = static_cast<VoiceData*>(object)->mLength;
    return eMetaOpSuccess;
}

MetaOpResult VoiceSetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    VoiceData* voice = static_cast<VoiceData*>(object);
    std::lock_guard<std::recursive_mutex> hold(VoiceData::Lock());
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(userData);
    // The new reference is taken before the old one is dropped, so setting the same record again
    // cannot bring its count to zero in between. A null record just detaches the voice.
    if (record != nullptr)
        record->ModifyRefCount(1);
    if (voice->mpHandleObjectInfo != nullptr)
        voice->mpHandleObjectInfo->ModifyRefCount(-1);
    voice->mpHandleObjectInfo = record;
    return eMetaOpSuccess;
}

MetaOpResult VoiceResave(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    return static_cast<VoiceData*>(object)->ResaveResource() ? eMetaOpSuccess : eMetaOpFail;
}

// Accepts an operation that needs no work for this type.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

} // namespace

// The described members form the header. The packet bytes, the file name and the payload offset
// are left out, and MetaOperation_Serialize takes care of them.
META_DEFINE_BUILDER(VoiceData)
{
    description.mpVTable = MetaObjectFunctions<VoiceData>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, VoiceData, mbEncrypted, 0);
    META_MEMBER(members, VoiceData, mLength, 0);
    META_MEMBER(members, VoiceData, mAllPacketsSize, 0);
    META_MEMBER(members, VoiceData, mPacketSamples, 0);
    META_MEMBER(members, VoiceData, mSampleRate, 0);
    META_MEMBER(members, VoiceData, mMode, 0);
    META_MEMBER(members, VoiceData, mPacketPositions, 0);
    // The records are static so that the pointers given to InstallOperation stay valid after the
    // builder returns.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &VoiceData::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &VoiceGetLength, nullptr};
    static MetaOperationRecord sReserved17 = {eMetaOpReserved17, &Succeed, nullptr};
    static MetaOperationRecord sSetHandleObjectInfo = {eMetaOpSetHandleObjectInfo, &VoiceSetHandleObjectInfo,
                                                       nullptr};
    static MetaOperationRecord sResave = {eMetaOpResaveResource, &VoiceResave, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sReserved17);
    description.InstallOperation(&sSetHandleObjectInfo);
    description.InstallOperation(&sResave);
}
