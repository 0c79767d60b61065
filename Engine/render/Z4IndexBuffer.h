// Z4IndexBuffer: the triangle indices of a mesh or of on-screen text, 16 or
// 32 bits each, in a device index buffer; and their stored form in mesh
// files, raw or compressed.
//
// A write-only buffer (usage 1) lives in the device's default pool, which a
// device reset must find empty: such a buffer keeps its indices in memory of
// its own, is locked on that copy, lets its device buffer go with the other
// device objects and makes it again from the copy when next needed. Others
// live in the managed pool and survive a reset as they are.
//
// Main thread only.
#pragma once

#include "meta/Flags.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Z4RenderResource.h"

#include <cstdint>
#include <vector>

class MetaStream;

class Z4IndexBuffer : public Z4RenderResource {
public:
    static constexpr int32_t kFormat16 = Gfx::eFormatIndex16;
    static constexpr int32_t kFormat32 = Gfx::eFormatIndex32;
    static constexpr int32_t kUsageWriteOnly = 1;
    // "mFlags": the stored index data are compressed.
    static constexpr uint32_t kFlagCompressed = 0x1;

    Z4IndexBuffer() = default;
    // Shares the source's device buffer; not locked, flags clear.
    Z4IndexBuffer(const Z4IndexBuffer& other);
    Z4IndexBuffer& operator=(const Z4IndexBuffer&) = delete;
    ~Z4IndexBuffer() override;

    // Always true; a device that refuses the buffer shows in Lock. Count 0
    // (or less) makes no device buffer.
    bool Create(int32_t count, int32_t format, int32_t usage);
    // False without a device buffer.
    bool Lock();
    // False without a device buffer; else whether it is unlocked now.
    bool Unlock();
    // Of the locked data; 0 outside it.
    int32_t GetIndex(int32_t i) const;
    void SetIndex(int32_t i, int32_t value);
    bool IsCompressed() const { return mFlags.Has(kFlagCompressed); }
    // Lets go of the device buffer and the kept indices.
    void Destroy();

    // The index data that follow the members in a mesh file. Compressed data
    // are never written. Reading, kept (when given) receives the indices.
    bool SerializeIndexData(MetaStream& stream, std::vector<uint32_t>* kept = nullptr);

    // A write-only buffer lets its device buffer go; see above.
    void ReleaseDeviceObjects() override;
    // The device buffer to draw with, made again from the kept indices when a
    // reset took it.
    const Gfx::IndexBufferPtr& GetDeviceBuffer();
    int32_t GetIndexSize() const { return mIndexSize; }

    bool mbLocked = false;
    int32_t mFormat = kFormat16;
    int32_t mNumIndicies = 0;
    Flags mFlags;
    int32_t mUsage = 0;

private:
    bool KeepsIndices() const { return mUsage == kUsageWriteOnly; }
    bool CreateDeviceBuffer();
    // The kept indices into the device buffer.
    bool Upload();

    Gfx::IndexBufferPtr mpDeviceBuffer;
    int32_t mIndexSize = 0;
    void* mpLockedData = nullptr;
    std::vector<uint8_t> mKeptIndices;
};

namespace Z4IndexCoding {

// The compressed form after the first index and the byte count: groups of a
// 4-bit delta width and a 7-bit run, each delta a sign bit and its
// magnitude. Fills count indices of indexSize bytes at out, the first given;
// false when the bits end first.
bool DecodeIndices(const uint8_t* bits, uint32_t byteCount, uint16_t first, int32_t count, int32_t indexSize,
                   void* out);

} // namespace Z4IndexCoding
