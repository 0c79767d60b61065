/*
 * Keeps vertices in device buffers, binds such buffers to the slots of vertex arrays, and moves
 * both through mesh-file streams. Vertex bytes are reached through Lock, which sets mpLockedData,
 * until Unlock clears it. Loading checks the stored sizes, calls Create for a device buffer, and
 * then reads raw, type-converted or compressed data into the lock. The conversions at the end read
 * this buffer's stored rows into scratch memory and write records into another buffer, which must
 * be locked beforehand. A vertex array owns the effect records built from its bindings and drops
 * them whenever a binding changes.
 */
#include "render/Z4VertexBuffer.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/TempArena.h"
#include "core/Vector.h"
#include "meta/MetaStream.h"
#include "render/RenderDevice.h"
#include "render/Z4CompressedVertexStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

// ---- Components ----------------------------------------------------------------

namespace {

// std::clamp lets NaN through, and NaN has no integer value: it counts as 0.
float ClampValue(float v, float lo, float hi)
{
    return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi);
}

} // namespace

// The product is 32 bits wide and can wrap: 0x40000000 floats give 0. Code that handles counts
// from a file uses StoredSize instead. Unknown types have size 0, which callers take as "cannot be
// decoded".
uint32_t Z4VertexComponent::ByteSize(int32_t type, uint32_t count)
{
    switch (type) {
    case eVTypeFloat: return count * 4;
    case eVTypeS8:
    case eVTypeU8: return count;
    case eVTypeS16:
    case eVTypeU16: return count * 2;
    // One word holds all three values, so the count plays no part.
    case eVTypePacked: return 4;
    default: return 0;
    }
}

// Decodes a single value; integer types come back as fractions of their largest value. Wider types
// are copied out with memcpy because a component's offset need not be aligned. Packed words are
// not handled here and give 0; DecodePacked reads them.
float Z4VertexComponent::DecodeValue(int32_t type, const void* value)
{
    switch (type) {
    case eVTypeFloat: {
        float v;
        std::memcpy(&v, value, 4);
        return v;
    }
    // The range is not symmetric: -128 decodes to about -1.008.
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

// Writes a single value, divided by its scale so that it fits the integer range; a reader has to
// multiply by the same scale. The scale must not be zero. Packed and unknown types write nothing.
void Z4VertexComponent::EncodeValue(int32_t type, float value, float scale, void* out)
{
    const float v = value / scale;
    switch (type) {
    // Floats are stored as they are, without the scale.
    case eVTypeFloat: std::memcpy(out, &value, 4); break;
    case eVTypeS8: *static_cast<int8_t*>(out) = int8_t(ClampValue(v, -1.0f, 1.0f) * 127.0f); break;
    case eVTypeU8: *static_cast<uint8_t*>(out) = uint8_t(ClampValue(v, 0.0f, 1.0f) * 255.0f); break;
    case eVTypeS16: {
        // The cast cuts towards zero: value 2 with scale 4 is 0.5, then 16383.5, stored as 16383.
        const int16_t s = int16_t(ClampValue(v, -1.0f, 1.0f) * 32767.0f);
        std::memcpy(out, &s, 2);
        break;
    }
    case eVTypeU16: {
        const uint16_t u = uint16_t(ClampValue(v, 0.0f, 1.0f) * 65535.0f);
        std::memcpy(out, &u, 2);
        break;
    }
    default: break;
    }
}

// Packs three scaled values into one word: 11 bits, 11 bits and 10 bits, starting at the lowest
// bit. DecodePacked is the reverse, up to rounding and the scales, which it does not know.
uint32_t Z4VertexComponent::EncodePacked(const float values[3], const float scales[3])
{
    auto field = [](float value, float scale, float positive, float negative, uint32_t mask) {
        const float v = ClampValue(value / scale, -1.0f, 1.0f);
        // The negative side has one step more than the positive one, so each side has its own
        // factor: 1.0 becomes 1023 and -1.0 becomes -1024.
        const int32_t n = v > 0.0f ? int32_t(v * positive) : -int32_t(-v * negative);
        // The mask keeps the low bits of the two's complement form, 0x400 for -1024. Without it
        // the sign bits of a negative value would overwrite the fields above.
        return uint32_t(n) & mask;
    };
    return field(values[0], scales[0], 1023.0f, 1024.0f, 0x7FF) |
           field(values[1], scales[1], 1023.0f, 1024.0f, 0x7FF) << 11 |
           field(values[2], scales[2], 511.0f, 512.0f, 0x3FF) << 22;
}

void Z4VertexComponent::DecodePacked(uint32_t word, float values[3])
{
    auto field = [](uint32_t bits, uint32_t width, float positive, float negative) {
        // The top bit of a field is its sign. For 11 bits, 0x400 gives 2048 - 1024 = 1024 and so
        // -1.0, and 0x7FF gives -1/1024.
        const uint32_t sign = 1u << (width - 1);
        if ((bits & sign) == 0)
            return float(bits) / positive;
        return -float((1u << width) - bits) / negative;
    };
    values[0] = field(word & 0x7FF, 11, 1023.0f, 1024.0f);
    values[1] = field(word >> 11 & 0x7FF, 11, 1023.0f, 1024.0f);
    values[2] = field(word >> 22 & 0x3FF, 10, 511.0f, 512.0f);
}

// ---- Vertex buffer ------------------------------------------------------------------

Z4VertexBuffer::~Z4VertexBuffer()
{
    // A buffer destroyed while locked is unlocked before its reference goes.
    if (mbLocked && mpBuffer)
        mpBuffer->Unlock();
}

// Sets a new size and kind and makes the device buffer for it. The old buffer goes first, because
// CreateDeviceBuffer returns at once when one exists. The result is true even if the device gave
// no buffer; that shows later, when Lock fails. The component layout is left alone.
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
    // Calling again is harmless, which lets Lock call this each time for a dynamic buffer.
    if (mpBuffer)
        return true;
    if (mNumVerts < 1 || mVertSize < 1)
        return false;
    // Computed in 64 bits: 70000 vertices of 40000 bytes are 2.8 billion bytes and would overflow
    // an int32_t.
    const int64_t size = int64_t(mNumVerts) * mVertSize;
    if (size > INT32_MAX)
        return false;
    // Recorded before the device is asked, so the size is known even when there is no device.
    SetMemorySize(int32_t(size));
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr)
        return false;
    const uint32_t software = RenderDevice::mbSoftwareVertexProcessing ? uint32_t(Gfx::eUsageSoftwareProcessing) : 0u;
    // Dynamic buffers go to the default pool and are the ones ReleaseDeviceObjects gives up; the
    // others are managed and stay.
    const Gfx::Result result =
        IsDynamic() ? device->CreateVertexBuffer(uint32_t(size), Gfx::eUsageDynamic | Gfx::eUsageWriteOnly | software,
                                                 Gfx::Pool::Default, mpBuffer)
                    : device->CreateVertexBuffer(uint32_t(size), software, Gfx::Pool::Managed, mpBuffer);
    if (result != Gfx::Result::Ok)
        mpBuffer.reset();
    return mpBuffer != nullptr;
}

// Describes where a slot's values lie in the vertex and returns their size, so a caller can add up
// offsets: three floats at offset 0 return 12, where the next component can start. A slot out of
// range changes nothing and returns 0. mVertSize is not adjusted.
uint32_t Z4VertexBuffer::SetComponent(int32_t slot, uint32_t offset, uint32_t count, int32_t type)
{
    if (slot < 0 || slot >= kMaxComponents)
        return 0;
    mComponents[slot] = Z4VertexComponent{offset, count, type};
    return Z4VertexComponent::ByteSize(type, count);
}

// Maps the whole buffer into mpLockedData. Locks do not nest: a second call returns true on the
// existing mapping, with the access it was made with, and the first Unlock ends it for both.
bool Z4VertexBuffer::Lock(bool readOnly)
{
    // An empty buffer also answers true but has no data, so code that locks must still expect a
    // null mpLockedData.
    if (mbLocked || mNumVerts == 0)
        return true;
    uint32_t flags = Gfx::eLockNone;
    if (IsDynamic()) {
        // The device buffer may have been given up by ReleaseDeviceObjects; it is made again here,
        // with undefined contents.
        CreateDeviceBuffer();
        // Discarding drops the old contents, so whoever fills a dynamic buffer has to write all
        // the vertices it will draw.
        flags = Gfx::eLockDiscard;
    } else if (readOnly) {
        flags = Gfx::eLockReadOnly;
    }
    void* data = nullptr;
    mbLocked = mpBuffer && mpBuffer->Lock(0, 0, &data, flags) == Gfx::Result::Ok && data != nullptr;
    mpLockedData = mbLocked ? data : nullptr;
    return mbLocked;
}

// Unlocking a buffer that is not locked counts as success. If the device refuses, the buffer stays
// marked as locked and keeps its pointer, so the call can be repeated.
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
    // Both factors are widened first, so the byte offset is not computed in 32 bits. The source
    // must supply mVertSize bytes.
    std::memcpy(static_cast<uint8_t*>(mpLockedData) + size_t(index) * size_t(mVertSize), data, size_t(mVertSize));
}

// Decodes one slot of up to maxVerts vertices to floats. outStride is the distance between output
// rows in bytes, and every row receives mCount floats, so the caller's rows must have room for
// them. False means that nothing was written.
bool Z4VertexBuffer::GetComponentValues(float* out, int32_t outStride, int32_t maxVerts, int32_t slot)
{
    if (slot < 0 || slot >= kMaxComponents || !Lock(true))
        return false;
    const Z4VertexComponent& component = mComponents[slot];
    // Zero stands for a component that cannot be decoded value by value: a packed, empty or
    // unknown one.
    const uint32_t valueSize = component.mType == Z4VertexComponent::eVTypePacked || component.mCount == 0
                                   ? 0
                                   : Z4VertexComponent::ByteSize(component.mType, 1);
    const int32_t count = std::min(mNumVerts, maxVerts);
    // A component that reaches past the stride would read past the buffer.
    const bool fits = uint64_t(component.mOffset) + uint64_t(valueSize) * component.mCount <= uint64_t(mVertSize);
    // The null check is needed because Lock succeeds on an empty buffer without giving data.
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
    // Runs whether or not anything was decoded, since the lock was taken either way.
    Unlock();
    return decode;
}

// Copies the layout only; the vertex size and the vertices stay as they are.
void Z4VertexBuffer::CopyComponents(const Z4VertexBuffer& other)
{
    mComponents = other.mComponents;
}

// Copies raw bytes between two locked buffers and converts nothing, so both need the same layout
// for the result to make sense.
void Z4VertexBuffer::CopyVertices(const Z4VertexBuffer& other, int32_t count)
{
    if (mpLockedData == nullptr || other.mpLockedData == nullptr || count <= 0)
        return;
    const int64_t bytes = int64_t(count) * mVertSize;
    // The smaller buffer sets the limit: asking for 10 vertices of 16 bytes when one side has only
    // 8 copies 128 bytes and not 160.
    const int64_t room = std::min(int64_t(mNumVerts) * mVertSize, int64_t(other.mNumVerts) * other.mVertSize);
    std::memcpy(mpLockedData, other.mpLockedData, size_t(std::min(bytes, room)));
}

// Goes through SetVertex, so it does nothing unless the buffer is locked.
void Z4VertexBuffer::Fill(const void* vertex)
{
    for (int32_t i = 0; i < mNumVerts; ++i)
        SetVertex(i, vertex);
}

// The source must hold mNumVerts * mVertSize bytes; as with SetVertex, an unlocked buffer is left
// untouched.
void Z4VertexBuffer::SetAll(const void* data)
{
    if (mpLockedData != nullptr && mNumVerts > 0)
        std::memcpy(mpLockedData, data, size_t(mNumVerts) * size_t(mVertSize));
}

void Z4VertexBuffer::SetCompressed(bool compressed)
{
    // Buffers under 32 vertices stay uncompressed even when asked. The test uses the current
    // vertex count, so that has to be set before this call.
    if (compressed && mNumVerts >= 32)
        mFlags.Set(kFlagCompressed);
    else
        mFlags.Clear(kFlagCompressed);
}

// The counts, type and usage are kept, which is all CreateDeviceBuffer needs to make the buffer
// again.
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
    // Only the bindings are copied. Effect records belong to one array, so the copy starts without
    // any and builds its own when it is drawn.
    std::copy(std::begin(other.mpVertexBuffers), std::end(other.mpVertexBuffers), mpVertexBuffers);
    mpIndexBuffer = other.mpIndexBuffer;
}

// Puts the buffer into every slot for which it has a component, replacing whatever was bound
// there; slots it does not describe keep their buffer. Components must therefore be set before the
// buffer is added.
void Z4VertexArray::AddVertexBuffer(Z4VertexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Records hold the streams and declaration of the old bindings and would draw from the wrong
    // buffers.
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
    // The records hold references to device buffers and declarations that would otherwise stay
    // alive. The bindings remain, so the next draw can build new records.
    ClearEffectData();
}

Z4VertexArray::~Z4VertexArray()
{
    ClearEffectData();
}

Z4VertexArrayEffectData* Z4VertexArray::FindEffectData(const Symbol& classSymbol, uint32_t streamFlags)
{
    // The set is ordered by stream flags and may hold several records with equal flags, one for
    // each back end, so the walk goes through the whole equal range.
    for (auto it = mEffectData.lower_bound(streamFlags); it != mEffectData.end() && it->mStreamFlags == streamFlags;
         ++it) {
        if (it->mClassSymbol == classSymbol)
            return &*it;
    }
    return nullptr;
}

// Takes ownership of the record. Duplicates are not looked for, so callers search with
// FindEffectData first.
void Z4VertexArray::AddEffectData(Z4VertexArrayEffectData* record)
{
    if (record != nullptr)
        mEffectData.insert(*record);
}

int32_t Z4VertexArray::GetEffectDataCount() const
{
    return static_cast<int32_t>(std::distance(mEffectData.begin(), mEffectData.end()));
}

void Z4VertexArray::ClearEffectData()
{
    // The set only links the records, so each one has to be deleted as it is taken out.
    mEffectData.clear_and_dispose([](Z4VertexArrayEffectData* record) { delete record; });
}

Z4VertexBuffer* Z4VertexArray::GetVertexBuffer(int32_t slot) const
{
    return slot >= 0 && slot < kSlotCount ? mpVertexBuffers[slot] : nullptr;
}

// ---- Mesh-file streams ------------------------------------------------------------

namespace {

// The component's bytes without the 32-bit wrap of a stored count.
uint64_t StoredSize(const Z4VertexComponent& component)
{
    // Packed data are 4 bytes whatever the count. For the other types the 64-bit product keeps a
    // huge count huge, and the range checks on it then fail as they should.
    if (component.mType == Z4VertexComponent::eVTypePacked)
        return 4;
    return uint64_t(Z4VertexComponent::ByteSize(component.mType, 1)) * component.mCount;
}

int64_t PaddedSize(const Z4VertexComponent& component)
{
    // Rounds up to a multiple of 4: three 16-bit values are 6 bytes and take 8.
    return int64_t((StoredSize(component) + 3) & ~uint64_t(3));
}

// Guards the use of a stored type as an index into RenderDevice::mVertexComponentFormat.
bool IsKnownType(int32_t type)
{
    return type >= Z4VertexComponent::eVTypeNone && type <= Z4VertexComponent::eVTypePacked;
}

// One value's bytes inside a component of a type.
uint32_t ValueSize(int32_t type)
{
    return Z4VertexComponent::ByteSize(type, 1);
}

// The values of one component of one vertex as floats; at most four.
uint32_t DecodeComponent(const Z4VertexComponent& component, const uint8_t* vertex, float values[4])
{
    const uint32_t count = std::min<uint32_t>(component.mCount, 4);
    if (component.mType == Z4VertexComponent::eVTypePacked) {
        uint32_t word;
        std::memcpy(&word, vertex + component.mOffset, 4);
        Z4VertexComponent::DecodePacked(word, values);
        // DecodePacked fills three values in any case; the result says how many of them the
        // component really has.
        return std::min<uint32_t>(count, 3);
    }
    for (uint32_t c = 0; c < count; ++c)
        values[c] = Z4VertexComponent::DecodeValue(component.mType, vertex + component.mOffset + c * ValueSize(component.mType));
    return count;
}

} // namespace

// Writes the vertices as they lie in the buffer, or reads them and converts component types the
// device does not take. Reading checks the stored layout, works out the new layout in mComponents,
// creates the buffer, and then reads straight into the lock or, if a type changed, through scratch
// memory. Layout and size errors mark the stream as failed.
bool Z4VertexBuffer::SerializeData(MetaStream& stream)
{
    // An empty buffer has no bytes in the stream, so there is nothing to do and that is a success.
    if (mNumVerts == 0 || mVertSize == 0)
        return true;
    if (mNumVerts < 0 || mVertSize < 0)
        return false;
    const int64_t bytes = int64_t(mNumVerts) * mVertSize;
    if (stream.GetMode() == eMetaStream_Write) {
        // Dynamic buffers are not written.
        if (IsDynamic() || bytes > INT32_MAX || !Lock(true))
            return false;
        const bool written = stream.WriteBytes(mpLockedData, int(bytes)) == int(bytes);
        Unlock();
        return written;
    }

    // Every stored component lies inside the stored vertex, or the data are
    // not the layout's.
    SArray<Z4VertexComponent, kMaxComponents> source = mComponents;
    // Checked before mComponents or the device buffer is touched, so a refused layout leaves this
    // buffer as it was.
    for (const Z4VertexComponent& component : source) {
        // A packed component stores its values in 4 bytes whatever its count,
        // but the type that replaces it takes room for each: a count beyond
        // a component's four values would make the converted vertex as wide
        // as the count says.
        if (component.mType != Z4VertexComponent::eVTypeNone && component.mCount > 4) {
            ConsoleLog(0) << "Z4VertexBuffer::SerializeData: a component of \"" << ShownPath(stream.GetFullName())
                          << "\" holds "
                          << component.mCount << " values, more than a vertex component's 4\n";
            stream.SetFailed();
            return false;
        }
        // Computed in 64 bits so that a large offset cannot wrap. Two floats at offset 28 end at
        // 36 and are refused in a 32-byte vertex.
        if (uint64_t(component.mOffset) + StoredSize(component) > uint64_t(mVertSize)) {
            ConsoleLog(0) << "Z4VertexBuffer::SerializeData: a component lies outside the " << mVertSize
                          << "-byte vertex of \"" << ShownPath(stream.GetFullName()) << "\"\n";
            stream.SetFailed();
            return false;
        }
    }
    // Compared with what the stream still holds before memory of that size is asked for.
    if (bytes > stream.BytesLeft()) {
        ConsoleLog(0) << "Z4VertexBuffer::SerializeData: " << mNumVerts << " vertices of " << mVertSize
                      << " bytes do not fit \"" << ShownPath(stream.GetFullName()) << "\"\n";
        stream.SetFailed();
        return false;
    }

    // Types the device lacks become the ones it takes in their place; the
    // components behind a widened one move back by the growth.
    bool changed = false;
    int64_t stride = mVertSize;
    for (int32_t slot = 0; slot < kMaxComponents; ++slot) {
        const int32_t type = source[slot].mType;
        // Empty slots and unknown types stay as stored, and so do types that the device maps to
        // themselves. The range check has to come before the table is indexed.
        if (type == Z4VertexComponent::eVTypeNone || !IsKnownType(type)
            || RenderDevice::mVertexComponentFormat[type] == type)
            continue;
        Z4VertexComponent replaced = source[slot];
        replaced.mType = RenderDevice::mVertexComponentFormat[type];
        // Measured in padded sizes. If a packed word of three values became floats, it would grow
        // from 4 to 12 bytes and the growth would be 8.
        const int64_t growth = PaddedSize(replaced) - PaddedSize(source[slot]);
        for (int32_t other = 0; other < kMaxComponents; ++other) {
            // Positions are compared in the stored layout, while the shifts add up in mComponents.
            // Several replaced components therefore all count, in whatever order their slots come.
            if (source[other].mOffset > source[slot].mOffset)
                mComponents[other].mOffset = uint32_t(int64_t(mComponents[other].mOffset) + growth);
        }
        mComponents[slot].mType = replaced.mType;
        stride += growth;
        changed = true;
    }
    // A component that ended in the stored vertex's last bytes can reach
    // past the vertex once widened (its padding is counted, not stored).
    bool fits = stride * mNumVerts <= INT32_MAX;
    // The new layout is checked in full before any vertex is written with it.
    for (const Z4VertexComponent& component : mComponents)
        fits = fits && int64_t(component.mOffset) + int64_t(StoredSize(component)) <= stride;
    if (!fits) {
        ConsoleLog(0) << "Z4VertexBuffer::SerializeData: the components of \"" << ShownPath(stream.GetFullName())
                      << "\" do not fit their vertex once converted\n";
        // Puts the stored layout back, so a failed load does not leave half-converted components
        // behind.
        mComponents = source;
        stream.SetFailed();
        return false;
    }
    // Overwrites mVertSize with the new stride; the component layout already matches it.
    Create(mNumVerts, int32_t(stride), mType, mUsage);

    // This gives back the stored vertex size, which Create has just replaced.
    const int32_t storedStride = int32_t(bytes / mNumVerts);
    if (!changed) {
        if (Lock(false)) {
            const bool read = stream.ReadBytes(mpLockedData, int(bytes)) == int(bytes);
            Unlock();
            return read;
        }
        // Without a lock the bytes are still read and thrown away, so the stream ends up behind
        // the vertices. The result is false because the buffer got nothing.
        TempBuffer skipped{size_t(bytes)};
        stream.ReadBytes(skipped.GetData(), int(bytes));
        return false;
    }

    TempBuffer scratch{size_t(bytes)};
    // The read comes before the lock, so the stream moves on even if the lock fails.
    if (scratch.GetData() == nullptr || stream.ReadBytes(scratch.GetData(), int(bytes)) != int(bytes) || !Lock(false))
        return false;
    // The scale of a value is the largest magnitude it has had so far.
    float scales[kMaxComponents][4];
    // Starting at 1 leaves values between -1 and 1 undivided.
    std::fill(&scales[0][0], &scales[0][0] + kMaxComponents * 4, 1.0f);
    const uint8_t* from = static_cast<const uint8_t*>(scratch.GetData());
    uint8_t* to = static_cast<uint8_t*>(mpLockedData);
    for (int32_t v = 0; v < mNumVerts; ++v, from += storedStride, to += mVertSize) {
        for (int32_t slot = 0; slot < kMaxComponents; ++slot) {
            const Z4VertexComponent& in = source[slot];
            const Z4VertexComponent& out = mComponents[slot];
            if (in.mType == Z4VertexComponent::eVTypeNone)
                continue;
            // A component whose type did not change may still have moved, so its bytes are copied
            // to the new offset without decoding.
            if (in.mType == out.mType) {
                std::memcpy(to + out.mOffset, from + in.mOffset, size_t(StoredSize(in)));
                continue;
            }
            // The stored value is decoded to floats and encoded again in the new type, so any pair
            // of types goes through the same two functions.
            float values[4] = {};
            const uint32_t count = DecodeComponent(in, from, values);
            for (uint32_t c = 0; c < count; ++c) {
                scales[slot][c] = std::max(scales[slot][c], std::fabs(values[c]));
                Z4VertexComponent::EncodeValue(out.mType, values[c], scales[slot][c],
                                               to + out.mOffset + c * ValueSize(out.mType));
            }
        }
    }
    Unlock();
    return true;
}

bool Z4VertexBuffer::SerializePositions(MetaStream& stream, std::vector<float>* values)
{
    return SerializeAttribute(stream, Attribute::ePositions, values, nullptr);
}

bool Z4VertexBuffer::SerializeNormals(MetaStream& stream, std::vector<float>* values, const float* predictedAngles)
{
    return SerializeAttribute(stream, Attribute::eNormals, values, predictedAngles);
}

bool Z4VertexBuffer::SerializeTexCoords(MetaStream& stream, std::vector<float>* values)
{
    return SerializeAttribute(stream, Attribute::eTexCoords, values, nullptr);
}

// Weights are never handed back to the caller, hence no values argument.
bool Z4VertexBuffer::SerializeWeights(MetaStream& stream)
{
    return SerializeAttribute(stream, Attribute::eWeights, nullptr, nullptr);
}

// Common path of the four attribute functions. Compressed buffers go to ReadCompressed, raw ones
// to SerializeData, or to ReadRawKeeping when the caller wants the values of positions or normals
// as well.
bool Z4VertexBuffer::SerializeAttribute(MetaStream& stream, Attribute attribute, std::vector<float>* values,
                                        const float* predictedAngles)
{
    const int32_t floats = attribute == Attribute::eTexCoords ? 2 : 3;
    const bool writing = stream.GetMode() == eMetaStream_Write;
    // Compressed data can only be read; writing such a buffer returns false.
    if (IsCompressed())
        return !writing && ReadCompressed(stream, attribute, values, predictedAngles);

    if (writing) {
        // Takes the attribute's floats from the start of each vertex, so the vertex must be at
        // least that wide and begin with them.
        if (values != nullptr && attribute != Attribute::eWeights && mNumVerts > 0
            && mVertSize >= floats * int32_t(sizeof(float)) && Lock(true)) {
            const uint8_t* vertex = static_cast<const uint8_t*>(mpLockedData);
            for (int32_t v = 0; v < mNumVerts; ++v, vertex += mVertSize) {
                // Appends to what the vector already holds, while reading replaces its contents.
                const size_t at = values->size();
                values->resize(at + size_t(floats));
                std::memcpy(values->data() + at, vertex, size_t(floats) * sizeof(float));
            }
            // Has to come before SerializeData, which takes and releases a lock of its own.
            Unlock();
        }
        return SerializeData(stream);
    }
    // Texture coordinates are not kept on reading: a values pointer passed for them is left
    // untouched.
    const bool keeps = values != nullptr && (attribute == Attribute::ePositions || attribute == Attribute::eNormals);
    if (keeps && mNumVerts > 0 && mVertSize > 0)
        return ReadRawKeeping(stream, values, floats);
    return SerializeData(stream);
}

// Reads raw vertices and keeps the leading floats of each in the vector. Component types are not
// converted on this path; the bytes reach the device buffer as stored.
bool Z4VertexBuffer::ReadRawKeeping(MetaStream& stream, std::vector<float>* values, int32_t floats)
{
    const int64_t bytes = int64_t(mNumVerts) * mVertSize;
    if (mNumVerts < 0 || mVertSize < floats * int32_t(sizeof(float)) || bytes > stream.BytesLeft()) {
        ConsoleLog(0) << "Z4VertexBuffer::SerializeData: " << mNumVerts << " vertices of " << mVertSize
                      << " bytes do not fit \"" << ShownPath(stream.GetFullName()) << "\"\n";
        stream.SetFailed();
        return false;
    }
    Create(mNumVerts, mVertSize, mType, mUsage);
    // The values are taken from scratch memory and not from the device buffer, so they are filled
    // even when the lock below fails and the result is false.
    TempBuffer scratch{size_t(bytes)};
    if (scratch.GetData() == nullptr || stream.ReadBytes(scratch.GetData(), int(bytes)) != int(bytes))
        return false;
    const uint8_t* vertex = static_cast<const uint8_t*>(scratch.GetData());
    values->resize(size_t(mNumVerts) * size_t(floats));
    for (int32_t v = 0; v < mNumVerts; ++v)
        std::memcpy(values->data() + size_t(v) * size_t(floats), vertex + int64_t(v) * mVertSize,
                    size_t(floats) * sizeof(float));
    if (!Lock(false))
        return false;
    std::memcpy(mpLockedData, scratch.GetData(), size_t(bytes));
    Unlock();
    return true;
}

namespace {

// Floats each compressed record decodes to.
int32_t AttributeFloats(bool texCoords)
{
    return texCoords ? 2 : 3;
}

bool DecodeAttribute(MetaStream& stream, int attribute, const float* predictedAngles, float* out, int32_t stride,
                     int32_t count)
{
    // These numbers are the attribute's values as passed by ReadCompressed, and stream type minus
    // one as given by CompressedAttributeOf; the three places must agree.
    switch (attribute) {
    case 0: return ReadCompressedPositions(stream, out, stride, count);
    case 1: return ReadCompressedNormals(stream, predictedAngles, out, stride, count);
    case 2: return ReadCompressedTexCoords(stream, out, stride, count);
    default: return ReadCompressedWeights(stream, out, stride, count);
    }
}

} // namespace

// Checks a compressed vertex count against the bytes left before buffers of that size are made,
// since the exact compressed size is not known in advance. A refusal marks the stream as failed.
bool Z4VertexBuffer::CompressedFits(MetaStream& stream, Attribute attribute)
{
    const int32_t floats = AttributeFloats(attribute == Attribute::eTexCoords);
    // Positions, normals and weights take a bit per vertex at least; texture
    // coordinates in runs without deltas take none, so they are held to 16
    // vertices per stored bit.
    const int64_t perBit = attribute == Attribute::eTexCoords ? 16 : 1;
    // With 10 bytes left there are 80 bits, which allows 81 positions or 1281 texture coordinates.
    // The vertex must also have room for the floats that will be decoded into it.
    if (mNumVerts < 0 || mVertSize < floats * int32_t(sizeof(float)) || mVertSize > kMaxVertexSize
        || mNumVerts > 1 + stream.BytesLeft() * 8 * perBit || int64_t(mNumVerts) * mVertSize > INT32_MAX) {
        ConsoleLog(0) << "Z4VertexBuffer: " << mNumVerts << " compressed vertices of " << mVertSize
                      << " bytes do not fit \"" << ShownPath(stream.GetFullName()) << "\"\n";
        stream.SetFailed();
        return false;
    }
    return true;
}

// Decodes one compressed attribute into the device buffer and, for positions and normals, hands
// the values to the caller. The floats go to the start of each vertex; the rest of the vertex is
// not written.
bool Z4VertexBuffer::ReadCompressed(MetaStream& stream, Attribute attribute, std::vector<float>* values,
                                    const float* predictedAngles)
{
    const int32_t floats = AttributeFloats(attribute == Attribute::eTexCoords);
    if (!CompressedFits(stream, attribute))
        return false;
    Create(mNumVerts, mVertSize, mType, mUsage);
    const bool keeps = values != nullptr && (attribute == Attribute::ePositions || attribute == Attribute::eNormals);
    // The device buffer, or scratch memory when the buffer cannot be locked
    // or the mesh keeps the values: the stream is read either way.
    const bool locked = mNumVerts > 0 && Lock(false);
    std::vector<float> decoded;
    float* out = static_cast<float*>(mpLockedData);
    int32_t stride = mVertSize;
    // Scratch rows are packed tightly, 12 bytes for three floats, whatever the vertex size is.
    if (keeps || !locked) {
        decoded.assign(size_t(mNumVerts) * size_t(floats), 0.0f);
        out = decoded.data();
        stride = floats * int32_t(sizeof(float));
    }
    const bool read = DecodeAttribute(stream, int(attribute), predictedAngles, out, stride, mNumVerts);
    // The decoder wrote to scratch memory, so the floats are spread over the locked vertices at
    // their own stride.
    if (locked && out != mpLockedData) {
        uint8_t* vertex = static_cast<uint8_t*>(mpLockedData);
        for (int32_t v = 0; v < mNumVerts; ++v, vertex += mVertSize)
            std::memcpy(vertex, decoded.data() + size_t(v) * size_t(floats), size_t(floats) * sizeof(float));
    }
    if (locked)
        Unlock();
    if (keeps)
        *values = std::move(decoded);
    // True needs both a good stream and a buffer that took the data; an empty buffer is never
    // locked and passes on the stream alone.
    return read && (locked || mNumVerts == 0);
}

// ---- Conversions into another buffer -------------------------------------------------

namespace {

// The compressed reader a stream type names: positions, normal-like
// directions, texture coordinates, weights. Blend indices and single values
// have none.
bool CompressedAttributeOf(int32_t type, int& attribute)
{
    // Stream types 1 to 4 become readers 0 to 3. The attribute is left unchanged for other types.
    if (type < 1 || type > 4)
        return false;
    attribute = type - 1;
    return true;
}

int16_t TruncS16(float v)
{
    // The bounds are those of int16_t, so the cast cannot overflow; it cuts towards zero.
    return int16_t(ClampValue(v, -32768.0f, 32767.0f));
}

float ReadFloat(const uint8_t* at)
{
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

// For conversions that need no look at all the rows before the first one is written.
const auto kNoPreparation = [](const uint8_t*) {};

} // namespace

// Checks that the stored rows are plausible and wide enough for a conversion. Returns their size
// in memory, 0 when there is nothing to read, or -1 when they are refused. The operation name only
// serves the log messages.
int64_t Z4VertexBuffer::StoredRowBytes(MetaStream& stream, const char* operation, uint32_t recordBytes)
{
    if (mNumVerts == 0 || mVertSize == 0)
        return 0;
    int attribute = 0;
    if (IsCompressed()) {
        if (!CompressedAttributeOf(mType, attribute)) {
            ConsoleLog(0) << "Z4VertexBuffer::" << operation << ": no compressed reader for stream type " << mType
                          << " in \"" << ShownPath(stream.GetFullName()) << "\"\n";
            stream.SetFailed();
            return -1;
        }
        if (!CompressedFits(stream, Attribute(attribute)))
            return -1;
    } else if (mNumVerts < 0 || mVertSize < 0 || int64_t(mNumVerts) * mVertSize > stream.BytesLeft()
               || int64_t(mNumVerts) * mVertSize > INT32_MAX) {
        ConsoleLog(0) << "Z4VertexBuffer::" << operation << ": " << mNumVerts << " vertices of " << mVertSize
                      << " bytes do not fit \"" << ShownPath(stream.GetFullName()) << "\"\n";
        stream.SetFailed();
        return -1;
    }
    // A compressed record holds its decoded floats and nothing more.
    const int64_t held =
        IsCompressed() ? int64_t(AttributeFloats(attribute == int(Attribute::eTexCoords))) * 4 : int64_t(mVertSize);
    // Compressed texture coordinates hold 8 bytes, so a 12-byte record is refused even if
    // mVertSize is 32. This refusal does not mark the stream as failed, unlike the ones above.
    if (int64_t(recordBytes) > held) {
        ConsoleLog(0) << "Z4VertexBuffer::" << operation << ": the " << held << "-byte vertices of \""
                      << ShownPath(stream.GetFullName()) << "\" hold no " << recordBytes << "-byte record\n";
        return -1;
    }
    return int64_t(mNumVerts) * mVertSize;
}

bool Z4VertexBuffer::ReadStoredRows(MetaStream& stream, uint8_t* rows, int64_t bytes)
{
    int attribute = 0;
    if (!IsCompressed() || !CompressedAttributeOf(mType, attribute))
        return stream.ReadBytes(rows, int(bytes)) == int(bytes);
    // The decoder fills only the leading floats of each row; clearing first gives the remaining
    // bytes a defined value for conversions that copy whole rows.
    std::memset(rows, 0, size_t(bytes));
    return DecodeAttribute(stream, attribute, nullptr, reinterpret_cast<float*>(rows), mVertSize, mNumVerts);
}

// Shared frame of the conversions: reads this buffer's rows from the stream, lets prepare see all
// of them once, and then calls row for each vertex with its source and target address. readBytes
// is what row reads from a vertex and writeBytes what it writes; both are used for the checks, so
// they must match the row function.
template <class Prepare, class Row>
bool Z4VertexBuffer::ConvertInto(MetaStream& stream, const char* operation, Z4VertexBuffer& target, uint32_t offset,
                                 int64_t stride, uint32_t readBytes, uint32_t writeBytes, Prepare prepare, Row row)
{
    const int64_t bytes = StoredRowBytes(stream, operation, readBytes);
    // Nothing stored is a success, a refusal is not.
    if (bytes <= 0)
        return bytes == 0;
    TempBuffer scratch{size_t(bytes)};
    uint8_t* rows = static_cast<uint8_t*>(scratch.GetData());
    // The rows are read before the target is checked, so an unsuitable target still leaves the
    // stream behind this buffer's data.
    if (rows == nullptr || !ReadStoredRows(stream, rows, bytes))
        return false;
    prepare(static_cast<const uint8_t*>(rows));

    // Records lie inside their target rows, and the rows inside the target.
    if (target.mpLockedData == nullptr || stride <= 0 || int64_t(offset) + writeBytes > stride)
        return false;
    // Space left for further strides after the first record. A target of 10 vertices of 32 bytes
    // with offset 12 and an 8-byte record leaves 320 - 12 - 8 = 300, and 300 / 32 + 1 gives 10
    // rows.
    const int64_t room = int64_t(target.mNumVerts) * target.mVertSize - int64_t(offset) - writeBytes;
    const int64_t fit = room < 0 ? 0 : std::min<int64_t>(mNumVerts, room / stride + 1);
    uint8_t* out = static_cast<uint8_t*>(target.mpLockedData) + offset;
    for (int64_t v = 0; v < fit; ++v)
        row(rows + v * mVertSize, out + v * stride);
    // Rows that fit are written even if others did not; the result then says that the conversion
    // is incomplete.
    return fit == mNumVerts;
}

// Copies whole vertices into a larger target vertex. The stride comes from the caller, while the
// other conversions step by the target's vertex size. No minimum width is asked for, because the
// record is the vertex itself.
bool Z4VertexBuffer::Interleave(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset, int32_t stride)
{
    const uint32_t size = uint32_t(std::max(mVertSize, 0));
    // Rows are copied whole: a compressed one is its decoded values and zeros.
    return ConvertInto(stream, "Interleave", target, offset, stride, 0, size, kNoPreparation,
                       [size](const uint8_t* in, uint8_t* out) { std::memcpy(out, in, size); });
}

// Maps each axis of the box to 16-bit integers around the box's centre. A reader needs the same
// box to get positions back.
bool Z4VertexBuffer::PositionsToS16(MetaStream& stream, const Vector3& lo, const Vector3& hi, Z4VertexBuffer& target,
                                    uint32_t offset)
{
    const float low[3] = {lo.x, lo.y, lo.z};
    const float high[3] = {hi.x, hi.y, hi.z};
    return ConvertInto(stream, "PositionsToS16", target, offset, target.mVertSize, 12, 6, kNoPreparation,
                       [&](const uint8_t* in, uint8_t* out) {
                           for (int c = 0; c < 3; ++c) {
                               // The box's sides land on -30720 and 30720: with low -1 and high 3
                               // the centre is 1 and the range 4, so 3 becomes 2 * 61440 / 4 =
                               // 30720. Positions slightly outside still fit, and TruncS16 clamps
                               // those further out.
                               const float range = high[c] - low[c];
                               const float centre = (high[c] + low[c]) / 2.0f;
                               // A flat box side puts every vertex at its centre.
                               const int16_t value =
                                   range == 0.0f ? 0 : TruncS16((ReadFloat(in + 4 * c) - centre) * 61440.0f / range);
                               std::memcpy(out + 2 * c, &value, 2);
                           }
                       });
}

// Uses the first byte of each vertex and stores a quarter of it as a float: 7 becomes 1.75.
bool Z4VertexBuffer::BytesToFloats(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset)
{
    return ConvertInto(stream, "BytesToFloats", target, offset, target.mVertSize, 1, 4, kNoPreparation,
                       [](const uint8_t* in, uint8_t* out) {
                           const float value = float(in[0]) * 0.25f;
                           std::memcpy(out, &value, 4);
                       });
}

bool Z4VertexBuffer::CopyWords(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset)
{
    // Rounds down to whole words: a 14-byte vertex gives 12 bytes and its last two are dropped.
    const uint32_t size = uint32_t(std::max(mVertSize, 0)) / 4 * 4;
    // A vertex narrower than a word holds none and is refused.
    return ConvertInto(stream, "CopyWords", target, offset, target.mVertSize, 4, size, kNoPreparation,
                       [size](const uint8_t* in, uint8_t* out) { std::memcpy(out, in, size); });
}

// Keeps the first two floats of each triple and drops the third, which must still be present in
// the source.
bool Z4VertexBuffer::ValueTriplesToPairs(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset)
{
    return ConvertInto(stream, "ValueTriplesToPairs", target, offset, target.mVertSize, 12, 8, kNoPreparation,
                       [](const uint8_t* in, uint8_t* out) { std::memcpy(out, in, 8); });
}

bool Z4VertexBuffer::FloatsToColors(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset)
{
    return ConvertInto(stream, "FloatsToColors", target, offset, target.mVertSize, 4, 4, kNoPreparation,
                       [](const uint8_t* in, uint8_t* out) {
                           // 0.5 gives 127 and so the colour 0x7FFFFFFF, white at half alpha.
                           // Values outside 0 to 1 are clamped, and NaN counts as 0.
                           const uint32_t alpha = uint32_t(255.0f * ClampValue(ReadFloat(in), 0.0f, 1.0f));
                           const uint32_t color = alpha << 24 | 0x00FFFFFFu;
                           std::memcpy(out, &color, 4);
                       });
}

bool Z4VertexBuffer::TexCoordsToS16(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset)
{
    // Finds one scale for each coordinate over all vertices before any is encoded, so every vertex
    // uses the same one. The scales stay in mScales, where they are needed to undo the division.
    // They never go below 1, and a NaN does not affect them because std::max keeps its first
    // argument then.
    auto largest = [this](const uint8_t* rows) {
        mScales[0] = mScales[1] = 1.0f;
        for (int32_t v = 0; v < mNumVerts; ++v)
            for (int c = 0; c < 2; ++c)
                mScales[c] = std::max(mScales[c], std::fabs(ReadFloat(rows + int64_t(v) * mVertSize + 4 * c)));
    };
    return ConvertInto(stream, "TexCoordsToS16", target, offset, target.mVertSize, 8, 4, largest,
                       [this](const uint8_t* in, uint8_t* out) {
                           // With a largest u of 4, a u of 2 is stored as 16383, and multiplying
                           // by mScales[0] brings back nearly 2.
                           for (int c = 0; c < 2; ++c)
                               Z4VertexComponent::EncodeValue(Z4VertexComponent::eVTypeS16, ReadFloat(in + 4 * c),
                                                              mScales[c], out + 2 * c);
                       });
}

// Writes three bytes for each normal; a fourth byte in the target's component is not touched. The
// fixed scale of 1 means that parts outside -1 to 1 are clamped.
bool Z4VertexBuffer::NormalsToS8(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset)
{
    return ConvertInto(stream, "NormalsToS8", target, offset, target.mVertSize, 12, 3, kNoPreparation,
                       [](const uint8_t* in, uint8_t* out) {
                           for (int c = 0; c < 3; ++c)
                               Z4VertexComponent::EncodeValue(Z4VertexComponent::eVTypeS8, ReadFloat(in + 4 * c),
                                                              1.0f, out + c);
                       });
}
