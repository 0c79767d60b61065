#include "render/Z4VertexBuffer.h"

#include "render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- Components ----------------------------------------------------------------

uint32_t Z4VertexComponent::ByteSize(int32_t type, uint32_t count)
{
    switch (type) {
    case eVTypeFloat: return count * 4;
    case eVTypeS8:
    case eVTypeU8: return count;
    case eVTypeS16:
    case eVTypeU16: return count * 2;
    case eVTypePacked: return 4;
    default: return 0;
    }
}

float Z4VertexComponent::DecodeValue(int32_t type, const void* value)
{
    switch (type) {
    case eVTypeFloat: {
        float v;
        std::memcpy(&v, value, 4);
        return v;
    }
    case eVTypeS8: return float(*static_cast<const int8_t*>(value)) / 127.0f;
    case eVTypeU8: return float(*static_cast<const uint8_t*>(value)) / 255.0f;
    case eVTypeS16: {
        int16_t v;
        std::memcpy(&v, value, 2);
        return float(v) / 32767.0f;
    }
    case eVTypeU16: {
        uint16_t v;
        std::memcpy(&v, value, 2);
        return float(v) / 65535.0f;
    }
    default: return 0.0f;
    }
}

void Z4VertexComponent::EncodeValue(int32_t type, float value, float scale, void* out)
{
    const float v = value / scale;
    switch (type) {
    case eVTypeFloat: std::memcpy(out, &value, 4); break;
    case eVTypeS8: *static_cast<int8_t*>(out) = int8_t(std::clamp(v, -1.0f, 1.0f) * 127.0f); break;
    case eVTypeU8: *static_cast<uint8_t*>(out) = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); break;
    case eVTypeS16: {
        const int16_t s = int16_t(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
        std::memcpy(out, &s, 2);
        break;
    }
    case eVTypeU16: {
        const uint16_t u = uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f);
        std::memcpy(out, &u, 2);
        break;
    }
    default: break;
    }
}

uint32_t Z4VertexComponent::EncodePacked(const float values[3], const float scales[3])
{
    auto field = [](float value, float scale, float positive, float negative, uint32_t mask) {
        const float v = std::clamp(value / scale, -1.0f, 1.0f);
        const int32_t n = v > 0.0f ? int32_t(v * positive) : -int32_t(-v * negative);
        return uint32_t(n) & mask;
    };
    return field(values[0], scales[0], 1023.0f, 1024.0f, 0x7FF) |
           field(values[1], scales[1], 1023.0f, 1024.0f, 0x7FF) << 11 |
           field(values[2], scales[2], 511.0f, 512.0f, 0x3FF) << 22;
}

// ---- Vertex buffer ------------------------------------------------------------------

Z4VertexBuffer::~Z4VertexBuffer()
{
    if (mbLocked && mpBuffer)
        mpBuffer->Unlock();
}

bool Z4VertexBuffer::Create(int32_t numVerts, int32_t vertSize, int32_t type, int32_t usage)
{
    ReleaseDeviceBuffer();
    mNumVerts = numVerts;
    mVertSize = vertSize;
    mType = type;
    mUsage = usage;
    CreateDeviceBuffer();
    return true;
}

bool Z4VertexBuffer::CreateDeviceBuffer()
{
    if (mpBuffer)
        return true;
    if (mNumVerts < 1 || mVertSize < 1)
        return false;
    const int64_t size = int64_t(mNumVerts) * mVertSize;
    if (size > INT32_MAX)
        return false;
    SetMemorySize(int32_t(size));
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr)
        return false;
    const uint32_t software = RenderDevice::mbSoftwareVertexProcessing ? Gfx::eUsageSoftwareProcessing : 0;
    const Gfx::Result result =
        IsDynamic() ? device->CreateVertexBuffer(uint32_t(size), Gfx::eUsageDynamic | Gfx::eUsageWriteOnly | software,
                                                 Gfx::Pool::Default, mpBuffer)
                    : device->CreateVertexBuffer(uint32_t(size), software, Gfx::Pool::Managed, mpBuffer);
    if (result != Gfx::Result::Ok)
        mpBuffer.reset();
    return mpBuffer != nullptr;
}

uint32_t Z4VertexBuffer::SetComponent(int32_t slot, uint32_t offset, uint32_t count, int32_t type)
{
    if (slot < 0 || slot >= kMaxComponents)
        return 0;
    mComponents[slot] = Z4VertexComponent{offset, count, type};
    return Z4VertexComponent::ByteSize(type, count);
}

bool Z4VertexBuffer::Lock(bool readOnly)
{
    if (mbLocked || mNumVerts == 0)
        return true;
    uint32_t flags = Gfx::eLockNone;
    if (IsDynamic()) {
        CreateDeviceBuffer();
        flags = Gfx::eLockDiscard;
    } else if (readOnly) {
        flags = Gfx::eLockReadOnly;
    }
    void* data = nullptr;
    mbLocked = mpBuffer && mpBuffer->Lock(0, 0, &data, flags) == Gfx::Result::Ok && data != nullptr;
    mpLockedData = mbLocked ? data : nullptr;
    return mbLocked;
}

bool Z4VertexBuffer::Unlock()
{
    if (!mbLocked || mNumVerts == 0)
        return true;
    if (mpBuffer->Unlock() == Gfx::Result::Ok) {
        mbLocked = false;
        mpLockedData = nullptr;
    }
    return !mbLocked;
}

void Z4VertexBuffer::SetVertex(int32_t index, const void* data)
{
    // The locked data holds exactly mNumVerts vertices.
    if (mpLockedData == nullptr || index < 0 || index >= mNumVerts)
        return;
    std::memcpy(static_cast<uint8_t*>(mpLockedData) + size_t(index) * size_t(mVertSize), data, size_t(mVertSize));
}

bool Z4VertexBuffer::GetComponentValues(float* out, int32_t outStride, int32_t maxVerts, int32_t slot)
{
    if (slot < 0 || slot >= kMaxComponents || !Lock(true))
        return false;
    const Z4VertexComponent& component = mComponents[slot];
    const uint32_t valueSize = component.mType == Z4VertexComponent::eVTypePacked || component.mCount == 0
                                   ? 0
                                   : Z4VertexComponent::ByteSize(component.mType, 1);
    const int32_t count = std::min(mNumVerts, maxVerts);
    // A component that reaches past the stride would read past the buffer.
    const bool fits = uint64_t(component.mOffset) + uint64_t(valueSize) * component.mCount <= uint64_t(mVertSize);
    const bool decode = valueSize != 0 && fits && count > 0 && mpLockedData != nullptr;
    if (decode) {
        const uint8_t* vertex = static_cast<const uint8_t*>(mpLockedData);
        uint8_t* row = reinterpret_cast<uint8_t*>(out);
        for (int32_t i = 0; i < count; ++i, vertex += mVertSize, row += outStride) {
            for (uint32_t c = 0; c < component.mCount; ++c) {
                const float v = Z4VertexComponent::DecodeValue(component.mType,
                                                               vertex + component.mOffset + c * valueSize);
                std::memcpy(row + c * sizeof(float), &v, sizeof(float));
            }
        }
    }
    Unlock();
    return decode;
}

void Z4VertexBuffer::ReleaseDeviceBuffer()
{
    if (mbLocked && mpBuffer)
        mpBuffer->Unlock();
    mbLocked = false;
    mpLockedData = nullptr;
    mpBuffer.reset();
}

void Z4VertexBuffer::ReleaseDeviceObjects()
{
    if (IsDynamic())
        ReleaseDeviceBuffer();
}

// ---- Vertex array ---------------------------------------------------------------

Z4VertexArray::Z4VertexArray(const Z4VertexArray& other) : Z4RenderResource(other)
{
    std::copy(std::begin(other.mpVertexBuffers), std::end(other.mpVertexBuffers), mpVertexBuffers);
    mpIndexBuffer = other.mpIndexBuffer;
}

void Z4VertexArray::AddVertexBuffer(Z4VertexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    ClearEffectData();
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (buffer->mComponents[slot].mType != Z4VertexComponent::eVTypeNone)
            mpVertexBuffers[slot] = buffer;
    }
}

void Z4VertexArray::SetIndexBuffer(Z4IndexBuffer* buffer)
{
    ClearEffectData();
    mpIndexBuffer = buffer;
}

void Z4VertexArray::Reset()
{
    ClearEffectData();
    std::fill(std::begin(mpVertexBuffers), std::end(mpVertexBuffers), nullptr);
    mpIndexBuffer = nullptr;
}

void Z4VertexArray::ReleaseDeviceObjects()
{
    ClearEffectData();
}

Z4VertexBuffer* Z4VertexArray::GetVertexBuffer(int32_t slot) const
{
    return slot >= 0 && slot < kSlotCount ? mpVertexBuffers[slot] : nullptr;
}
