/*
 * Holds mesh indices in a device buffer and converts them to and from their stored form. Create
 * sets the sizes and makes the buffer; Lock then gives GetIndex and SetIndex a pointer to work
 * through until Unlock. For write-only usage that pointer leads into the kept copy, and Unlock
 * uploads the whole copy to the device. The same copy refills a device buffer that
 * ReleaseDeviceObjects let go, the next time Lock or GetDeviceBuffer needs it. SerializeIndexData
 * reads into a zeroed staging block, raw or through DecodeIndices, and only then copies into the
 * locked buffer.
 */
#include "render/Z4IndexBuffer.h"

#include "core/BitBuffer.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/TempArena.h"
#include "meta/MetaStream.h"
#include "render/RenderDevice.h"

#include <cstring>

Z4IndexBuffer::Z4IndexBuffer(const Z4IndexBuffer& other)
    : Z4RenderResource(other), mFormat(other.mFormat), mNumIndicies(other.mNumIndicies), mUsage(other.mUsage),
      mpDeviceBuffer(other.mpDeviceBuffer), mIndexSize(other.mIndexSize), mKeptIndices(other.mKeptIndices)
{
    // The copy is not locked, whatever the source is.
}

Z4IndexBuffer::~Z4IndexBuffer()
{
    Destroy();
}

bool Z4IndexBuffer::Create(int32_t count, int32_t format, int32_t usage)
{
    // Must come before the members are set: Destroy zeroes count, format and index size, and reads
    // the old usage to decide whether a device lock has to be undone.
    Destroy();
    mNumIndicies = count;
    mFormat = format;
    mUsage = usage;
    mIndexSize = format == kFormat16 ? 2 : 4;
    if (count <= 0)
        return true;
    // The copy starts as zeros, so the upload made during creation has defined contents.
    if (KeepsIndices())
        mKeptIndices.assign(size_t(count) * size_t(mIndexSize), 0);
    CreateDeviceBuffer();
    return true;
}

// Does nothing when a buffer exists, so Lock and GetDeviceBuffer can call it each time. A
// write-only buffer is filled from the kept copy as soon as it is made.
bool Z4IndexBuffer::CreateDeviceBuffer()
{
    if (mpDeviceBuffer)
        return true;
    // Multiplied in 64 bits so that a large count cannot wrap: 536870912 indices of 4 bytes give
    // 2147483648, one more than INT32_MAX, and are refused.
    const int64_t size = int64_t(mNumIndicies) * mIndexSize;
    if (size <= 0 || size > INT32_MAX)
        return false;
    SetMemorySize(int32_t(size));
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr)
        return false;
    const uint32_t software = RenderDevice::mbSoftwareVertexProcessing ? uint32_t(Gfx::eUsageSoftwareProcessing) : 0u;
    const Gfx::Result result =
        KeepsIndices() ? device->CreateIndexBuffer(uint32_t(size), Gfx::eUsageWriteOnly | software, uint32_t(mFormat),
                                                   Gfx::Pool::Default, mpDeviceBuffer)
                       : device->CreateIndexBuffer(uint32_t(size), software, uint32_t(mFormat), Gfx::Pool::Managed,
                                                   mpDeviceBuffer);
    if (result != Gfx::Result::Ok)
        mpDeviceBuffer.reset();
    if (mpDeviceBuffer && KeepsIndices())
        Upload();
    return mpDeviceBuffer != nullptr;
}

bool Z4IndexBuffer::Upload()
{
    void* data = nullptr;
    if (mpDeviceBuffer->Lock(0, 0, &data, Gfx::eLockDiscard) != Gfx::Result::Ok || data == nullptr)
        return false;
    std::memcpy(data, mKeptIndices.data(), mKeptIndices.size());
    return mpDeviceBuffer->Unlock() == Gfx::Result::Ok;
}

// Locks are not counted: a second Lock succeeds on the same pointer, and a single Unlock ends
// both.
bool Z4IndexBuffer::Lock()
{
    // The lock itself needs only the copy, but the device buffer is made again first because
    // Unlock uploads into it.
    if (KeepsIndices() && !mKeptIndices.empty())
        CreateDeviceBuffer();
    if (!mpDeviceBuffer)
        return false;
    if (mbLocked)
        return true;
    if (KeepsIndices()) {
        mpLockedData = mKeptIndices.data();
    } else {
        void* data = nullptr;
        if (mpDeviceBuffer->Lock(0, 0, &data, Gfx::eLockNone) == Gfx::Result::Ok)
            mpLockedData = data;
    }
    mbLocked = mpLockedData != nullptr;
    return mbLocked;
}

bool Z4IndexBuffer::Unlock()
{
    if (!mpDeviceBuffer)
        return false;
    if (!mbLocked)
        return true;
    // The kept copy needs no device unlock of its own; Upload locks, fills and unlocks the device
    // buffer in one go.
    const bool unlocked = KeepsIndices() ? (Upload(), true) : mpDeviceBuffer->Unlock() == Gfx::Result::Ok;
    if (unlocked) {
        mpLockedData = nullptr;
        mbLocked = false;
    }
    return !mbLocked;
}

int32_t Z4IndexBuffer::GetIndex(int32_t i) const
{
    if (mpLockedData == nullptr || i < 0 || i >= mNumIndicies)
        return 0;
    // A 16-bit index is widened without sign, so 0xFFFF reads as 65535 and not as -1.
    if (mIndexSize == 2) {
        uint16_t value;
        std::memcpy(&value, static_cast<const uint8_t*>(mpLockedData) + size_t(i) * 2, 2);
        return value;
    }
    if (mIndexSize == 4) {
        int32_t value;
        std::memcpy(&value, static_cast<const uint8_t*>(mpLockedData) + size_t(i) * 4, 4);
        return value;
    }
    return 0;
}

void Z4IndexBuffer::SetIndex(int32_t i, int32_t value)
{
    if (mpLockedData == nullptr || i < 0 || i >= mNumIndicies)
        return;
    uint8_t* at = static_cast<uint8_t*>(mpLockedData) + size_t(i) * size_t(mIndexSize);
    if (mIndexSize == 2) {
        // Only the low 16 bits are stored: 65537 becomes 1.
        const uint16_t narrow = uint16_t(value);
        std::memcpy(at, &narrow, 2);
    } else if (mIndexSize == 4) {
        std::memcpy(at, &value, 4);
    }
}

void Z4IndexBuffer::Destroy()
{
    // Only a managed buffer is really locked on the device; a write-only one was locked on its
    // copy, which is freed below.
    if (mbLocked && mpDeviceBuffer && !KeepsIndices())
        mpDeviceBuffer->Unlock();
    mbLocked = false;
    mpLockedData = nullptr;
    mpDeviceBuffer.reset();
    mKeptIndices.clear();
    mKeptIndices.shrink_to_fit();
    mNumIndicies = 0;
    mFormat = 0;
    mIndexSize = 0;
}

void Z4IndexBuffer::ReleaseDeviceObjects()
{
    if (!KeepsIndices())
        return;
    // The kept indices stay; a lock in progress goes on writing into them.
    mpDeviceBuffer.reset();
}

const Gfx::IndexBufferPtr& Z4IndexBuffer::GetDeviceBuffer()
{
    if (KeepsIndices() && !mKeptIndices.empty())
        CreateDeviceBuffer();
    return mpDeviceBuffer;
}

// Rebuilds each index by adding a signed delta to the one before. With first 10 and a group of
// width 3 and run 2, the deltas +5 and -2 give 10, 15, 13.
bool Z4IndexCoding::DecodeIndices(const uint8_t* bytes, uint32_t byteCount, uint16_t first, int32_t count,
                                  int32_t indexSize, void* out)
{
    uint8_t* at = static_cast<uint8_t*>(out);
    auto put = [&](int32_t value) {
        // Values wrap to 16 bits even when 4 bytes are written, so a 32-bit buffer filled from
        // here holds indices up to 65535.
        const uint16_t narrow = uint16_t(value);
        if (indexSize == 2) {
            std::memcpy(at, &narrow, 2);
        } else {
            const uint32_t wide = narrow;
            std::memcpy(at, &wide, 4);
        }
        at += indexSize;
    };
    if (count <= 0)
        return true;
    // The first index comes from outside the bit data, so a count of 1 succeeds without reading a
    // bit.
    put(first);
    BitBuffer bits;
    bits.SetBuffer(bytes, byteCount);
    int32_t written = 1;
    int32_t previous = first;
    while (written < count) {
        const uint32_t width = bits.ReadBits(4);
        const uint32_t run = bits.ReadBits(7);
        // Each group header takes 11 bits, so empty groups end with the bits.
        if (bits.GetPosition() > bits.GetSize())
            return false;
        // The count also ends a run, so a last group whose run is longer than needed does not
        // write past the output.
        for (uint32_t i = 0; i < run && written < count; ++i, ++written) {
            const bool negative = bits.ReadBits(1) != 0;
            const int32_t magnitude = int32_t(bits.ReadBits(width));
            if (bits.GetPosition() > bits.GetSize())
                return false;
            previous += negative ? -magnitude : magnitude;
            put(previous);
        }
    }
    return true;
}

bool Z4IndexBuffer::SerializeIndexData(MetaStream& stream, std::vector<uint32_t>* kept)
{
    if (stream.GetMode() == eMetaStream_Write) {
        // Compressed data fail here, while an empty buffer succeeds with nothing written.
        if (IsCompressed() || mNumIndicies <= 0)
            return !IsCompressed();
        const int32_t bytes = mNumIndicies * mIndexSize;
        if (!Lock())
            return false;
        const bool written = stream.WriteBytes(mpLockedData, bytes) == bytes;
        Unlock();
        return written;
    }

    // Every format but the 16-bit one stores 4 bytes an index.
    const int32_t indexSize = mFormat == kFormat16 ? 2 : 4;
    // Raw indices take their bytes; compressed ones at least 11 bits per 127.
    const int64_t left = stream.BytesLeft();
    // An upper bound taken before anything is allocated, so a damaged count cannot ask for a huge
    // buffer. With 22 bytes left, compressed data allow 176 / 11 = 16 groups, or 1 + 16 * 127 =
    // 2033 indices; raw 16-bit data allow 11.
    const int64_t most = IsCompressed() ? 1 + left * 8 / 11 * 127 : left / indexSize;
    if (mNumIndicies < 0 || mNumIndicies > most) {
        ConsoleLog(0) << "Z4IndexBuffer::SerializeIndexData: " << mNumIndicies << " indices do not fit \""
                      << ShownPath(stream.GetFullName()) << "\"\n";
        // Resets the count to 0 so that the refused number does not stay in the object.
        Create(0, mFormat, mUsage);
        stream.SetFailed();
        return false;
    }
    Create(mNumIndicies, mFormat, mUsage);
    const size_t bytes = size_t(mNumIndicies) * size_t(indexSize);
    TempBuffer staging(bytes);
    if (bytes > 0 && staging.GetData() == nullptr)
        return false;
    // What a short stream leaves unread reads as index 0.
    if (bytes > 0)
        std::memset(staging.GetData(), 0, bytes);
    bool read = false;
    if (!IsCompressed()) {
        read = stream.ReadBytes(staging.GetData(), int(bytes)) == int(bytes);
    } else {
        uint16_t first = 0;
        uint32_t length = 0;
        // The stored length is compared with what the stream held before it sizes an allocation.
        read = stream.ReadBytes(&first, 2) == 2 && stream.ReadBytes(&length, 4) == 4 && int64_t(length) <= left;
        TempBuffer bits(read ? length : 0);
        read = read && (length == 0 || (bits.GetData() != nullptr
                                        && stream.ReadBytes(bits.GetData(), int(length)) == int(length)));
        read = read && Z4IndexCoding::DecodeIndices(static_cast<const uint8_t*>(bits.GetData()), length, first,
                                                    mNumIndicies, indexSize, staging.GetData());
    }
    // Runs after a failed read too: the buffer gets what was decoded, with zeros after it, and the
    // result still reports the failure.
    if (bytes > 0 && Lock()) {
        std::memcpy(mpLockedData, staging.GetData(), bytes);
        Unlock();
    }
    // Filled from staging and not from the buffer, so the caller gets the indices even when there
    // is no device buffer to lock.
    if (kept != nullptr) {
        kept->resize(size_t(mNumIndicies));
        const uint8_t* at = static_cast<const uint8_t*>(staging.GetData());
        for (size_t i = 0; i < kept->size(); ++i) {
            if (indexSize == 2) {
                uint16_t value;
                std::memcpy(&value, at + i * 2, 2);
                (*kept)[i] = value;
            } else {
                std::memcpy(&(*kept)[i], at + i * 4, 4);
            }
        }
    }
    return read;
}
