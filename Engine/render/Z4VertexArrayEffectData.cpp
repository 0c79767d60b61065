/*
 * Builds, for one vertex array and one mask of attribute slots, the streams, index buffer and
 * vertex declaration that a draw binds. FindOrCreate asks the array for a matching record first;
 * on a miss Build collects streams and elements, sorts and hashes them, and
 * ShareOrCreateDeclaration finds or makes the declaration. Declarations are shared through a
 * file-wide cache that refers to them weakly and counts the records using each. The destructor
 * gives that count back and finds its entry through mCrc, so mCrc must stay as Build left it.
 */
#include "render/Z4VertexArrayEffectData.h"

#include "core/CRC32.h"
#include "render/RenderDevice.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Padding bytes would take part in the CRC and in memcmp, and equal elements could then look
// different.
static_assert(sizeof(Gfx::VertexElement) == 8, "elements are hashed and compared as their 8 stored bytes");

// What the device calls the attribute in a slot. Slots 0, 1, 5 and 9 show the pattern: the
// position, then texture coordinates 0, 1 and 2 told apart by mIndex.
struct SlotUsage {
    Gfx::DeclUsage mUsage;
    uint8_t mIndex;
};

// Slots 10 and 11 share slot 0's usage: no pass reads them together with it.
constexpr SlotUsage kSlotUsages[Z4VertexArrayEffectData_D3D::kMaxElements] = {
    {Gfx::DeclUsage::Position, 0},    {Gfx::DeclUsage::TexCoord, 0},     {Gfx::DeclUsage::Normal, 0},
    {Gfx::DeclUsage::BlendWeight, 0}, {Gfx::DeclUsage::BlendIndices, 0}, {Gfx::DeclUsage::TexCoord, 1},
    {Gfx::DeclUsage::Color, 0},       {Gfx::DeclUsage::Tangent, 0},      {Gfx::DeclUsage::Normal, 1},
    {Gfx::DeclUsage::TexCoord, 2},    {Gfx::DeclUsage::Position, 0},     {Gfx::DeclUsage::Position, 0},
};

// A component the device has no type for gets 0xFF, which it refuses; the
// vertex-buffer layer converts such components before they get here.
Gfx::DeclType DeclTypeOf(const Z4VertexComponent& component)
{
    const uint32_t count = component.mCount;
    switch (component.mType) {
    case Z4VertexComponent::eVTypeFloat:
        // Relies on Float1 to Float4 being consecutive: a count of 3 gives Float1 + 2.
        if (count >= 1 && count <= 4)
            return static_cast<Gfx::DeclType>(uint8_t(Gfx::DeclType::Float1) + count - 1);
        break;
    case Z4VertexComponent::eVTypeU8:
        // The count is not looked at: the device type is the four-byte colour in any case.
        return Gfx::DeclType::Color;
    case Z4VertexComponent::eVTypeS16:
        // The device has these types for two and four values only, so 1 becomes 2 and 3 becomes 4.
        // The element then covers one value more than the component holds.
        if (count >= 1 && count <= 4)
            return count <= 2 ? Gfx::DeclType::Short2N : Gfx::DeclType::Short4N;
        break;
    case Z4VertexComponent::eVTypeU16:
        if (count >= 1 && count <= 4)
            return count <= 2 ? Gfx::DeclType::UShort2N : Gfx::DeclType::UShort4N;
        break;
    default:
        break;
    }
    // Signed bytes, packed words, unknown types and counts outside 1 to 4 end here.
    return static_cast<Gfx::DeclType>(0xFF);
}

// The shared declarations by CRC of their elements. An entry counts the
// records that use it and goes with the last of them; it holds no reference
// to the declaration itself.
struct CachedDeclaration {
    // Weak, so that the cache alone never keeps a declaration alive.
    std::weak_ptr<Gfx::VertexDeclaration> mpDeclaration;
    // Identifies the entry for the destructor. It is only compared, never dereferenced.
    const Gfx::VertexDeclaration* mpKey = nullptr;
    int32_t mUsers = 0;
};

// Never freed: vertex arrays held by static objects may let their records
// go after the static objects of this file are gone.
std::multimap<uint32_t, CachedDeclaration>& DeclarationCache()
{
    static auto* cache = new std::multimap<uint32_t, CachedDeclaration>;
    return *cache;
}

// Equal CRCs do not prove equal elements, so the bytes decide. The count leaves out the end
// marker, and a match therefore needs GetElements() to leave it out as well.
bool SameElements(const Gfx::VertexDeclaration& declaration, const Gfx::VertexElement* elements, size_t count)
{
    const std::vector<Gfx::VertexElement>& existing = declaration.GetElements();
    return existing.size() == count
           && (count == 0 || std::memcmp(existing.data(), elements, count * sizeof(Gfx::VertexElement)) == 0);
}

} // namespace

const Symbol& Z4VertexArrayEffectData_D3D::ClassSymbol()
{
    static const Symbol symbol("Z4VertexArrayEffectData_D3D");
    return symbol;
}

Z4VertexArrayEffectData_D3D::Z4VertexArrayEffectData_D3D(uint32_t streamFlags)
    : Z4VertexArrayEffectData(ClassSymbol(), streamFlags)
{
}

Z4VertexArrayEffectData_D3D* Z4VertexArrayEffectData_D3D::FindOrCreate(Z4VertexArray& array, uint32_t streamFlags)
{
    // The class symbol is part of the search, which is what makes the downcast valid.
    if (Z4VertexArrayEffectData* found = array.FindEffectData(ClassSymbol(), streamFlags))
        return static_cast<Z4VertexArrayEffectData_D3D*>(found);
    auto* record = new Z4VertexArrayEffectData_D3D(streamFlags);
    record->Build(array);
    // The array owns the record from here on and deletes it in ClearEffectData. A record whose
    // declaration could not be made is kept too, so later draws find it and do not try again until
    // the array drops its records.
    array.AddEffectData(record);
    return record;
}

size_t Z4VertexArrayEffectData_D3D::GetCachedDeclarationCount()
{
    return DeclarationCache().size();
}

void Z4VertexArrayEffectData_D3D::Build(Z4VertexArray& array)
{
    if (Z4IndexBuffer* indices = array.GetIndexBuffer())
        mpIndexBuffer = indices->GetDeviceBuffer();

    // One more than the slots, for the end marker.
    Gfx::VertexElement elements[kMaxElements + 1];
    size_t count = 0;
    for (int32_t slot = 0; slot < kMaxElements; ++slot) {
        // A mask of 0x5, for example, takes slots 0 and 2.
        if ((mStreamFlags & (1u << slot)) == 0)
            continue;
        Z4VertexBuffer* buffer = array.GetVertexBuffer(slot);
        // A slot without a device buffer is left out, so the declaration may have fewer elements
        // than the mask has bits.
        if (buffer == nullptr || !buffer->GetDeviceBuffer())
            continue;
        const Gfx::VertexBufferPtr& deviceBuffer = buffer->GetDeviceBuffer();
        // Slots that live in the same device buffer share one stream: an interleaved buffer with
        // slots 0 and 2 gives one stream and two elements. Each slot adds at most one stream, so
        // mStreams cannot overflow.
        int32_t stream = 0;
        while (stream < mStreamCount && mStreams[stream].mpBuffer != deviceBuffer)
            ++stream;
        if (stream == mStreamCount)
            mStreams[mStreamCount++] = {deviceBuffer, static_cast<uint32_t>(buffer->mVertSize)};
        const Z4VertexComponent& component = buffer->mComponents[slot];
        elements[count++] = {static_cast<uint16_t>(stream), static_cast<uint16_t>(component.mOffset),
                             DeclTypeOf(component), 0, kSlotUsages[slot].mUsage, kSlotUsages[slot].mIndex};
    }
    // Slot order need not be offset order: with slot 0 at offset 12 and slot 2 at offset 0 of one
    // stream, slot 2's element moves to the front. Elements at equal offsets keep their slot
    // order, so the same layout gives the same bytes and the same CRC.
    std::stable_sort(elements, elements + count, [](const Gfx::VertexElement& a, const Gfx::VertexElement& b) {
        return a.mStream != b.mStream ? a.mStream < b.mStream : a.mOffset < b.mOffset;
    });
    elements[count] = Gfx::kDeclEnd;
    // The end marker stays out of the CRC, as it does in SameElements.
    mCrc = UpdateCRC32(0, elements, count * sizeof(Gfx::VertexElement));
    ShareOrCreateDeclaration(elements, count);
}

void Z4VertexArrayEffectData_D3D::ShareOrCreateDeclaration(const Gfx::VertexElement* elements, size_t count)
{
    auto& cache = DeclarationCache();
    const auto [first, last] = cache.equal_range(mCrc);
    // Several entries can have this CRC, either through a collision or because a declaration has
    // already expired; lock() returns null for the latter and they are passed over.
    for (auto entry = first; entry != last; ++entry) {
        Gfx::VertexDeclarationPtr declaration = entry->second.mpDeclaration.lock();
        if (declaration && SameElements(*declaration, elements, count)) {
            mpDeclaration = std::move(declaration);
            ++entry->second.mUsers;
            return;
        }
    }
    Gfx::Device* device = RenderDevice::GetDevice();
    // The device is given the end marker as well, hence count + 1.
    if (device == nullptr || !Gfx::Succeeded(device->CreateVertexDeclaration(elements, count + 1, mpDeclaration))
        || !mpDeclaration) {
        // With no declaration there is no cache entry either, and the destructor then leaves the
        // cache alone.
        mpDeclaration.reset();
        return;
    }
    // After the entries of the same CRC.
    cache.insert(last, {mCrc, {mpDeclaration, mpDeclaration.get(), 1}});
}

Z4VertexArrayEffectData_D3D::~Z4VertexArrayEffectData_D3D()
{
    if (mpDeclaration) {
        auto& cache = DeclarationCache();
        const auto [first, last] = cache.equal_range(mCrc);
        for (auto entry = first; entry != last; ++entry) {
            // Compared by address, since entries of the same CRC may belong to other declarations.
            if (entry->second.mpKey == mpDeclaration.get()) {
                // Erasing invalidates the iterator, so the loop has to end right after it.
                if (--entry->second.mUsers == 0)
                    cache.erase(entry);
                break;
            }
        }
        // Only released after the search, which needs its address.
        mpDeclaration.reset();
    }
    mpIndexBuffer.reset();
    for (Stream& stream : mStreams)
        stream.mpBuffer.reset();
}
