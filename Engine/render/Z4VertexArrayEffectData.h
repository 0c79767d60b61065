// Z4VertexArrayEffectData: the vertex input that one pass of an effect needs
// from one vertex array (the attribute slots it reads, its stream flags).
// Z4VertexArrayEffectData_D3D is the record of the device layer: the vertex
// declaration of exactly those slots, the vertex buffers as streams with
// their strides, and the index buffer. Records are made on the first draw
// that needs them and kept in their vertex array until its bindings change
// or the device objects go. Identical declarations are shared by all records
// through one cache keyed by a CRC of the elements.
//
// Main thread only.
#pragma once

#include "core/IntrusiveSet.h"
#include "core/Symbol.h"
#include "platform/gfx/GfxDevice.h"

#include <cstddef>
#include <cstdint>

class Z4VertexArray;

struct TagVertexArrayEffectDataSet {};

class Z4VertexArrayEffectData : public IntrusiveSetHook<TagVertexArrayEffectDataSet> {
public:
    Z4VertexArrayEffectData(const Symbol& classSymbol, uint32_t streamFlags)
        : mClassSymbol(classSymbol), mStreamFlags(streamFlags)
    {
    }
    Z4VertexArrayEffectData(const Z4VertexArrayEffectData&) = delete;
    Z4VertexArrayEffectData& operator=(const Z4VertexArrayEffectData&) = delete;
    // The hook leaves the vertex array's set by itself.
    virtual ~Z4VertexArrayEffectData() = default;

    // Which back end made the record.
    Symbol mClassSymbol;
    // Bit n: the pass reads attribute slot n.
    uint32_t mStreamFlags = 0;
};

template <>
struct IntrusiveSetKeyOf<uint32_t, Z4VertexArrayEffectData, TagVertexArrayEffectDataSet> {
    static const uint32_t& Get(const Z4VertexArrayEffectData& record) { return record.mStreamFlags; }
};

// A vertex array's records, ordered by stream flags.
using Z4VertexArrayEffectDataSet = IntrusiveMultiSet<uint32_t, Z4VertexArrayEffectData, TagVertexArrayEffectDataSet>;

class Z4VertexArrayEffectData_D3D : public Z4VertexArrayEffectData {
public:
    static constexpr int32_t kMaxElements = 12;

    struct Stream {
        Gfx::VertexBufferPtr mpBuffer;
        uint32_t mStride = 0;
    };

    // The Symbol of "Z4VertexArrayEffectData_D3D".
    static const Symbol& ClassSymbol();

    // The array's record for these stream flags, made and kept in the array
    // when it has none yet.
    static Z4VertexArrayEffectData_D3D* FindOrCreate(Z4VertexArray& array, uint32_t streamFlags);

    // Declarations in the shared cache (for tests).
    static size_t GetCachedDeclarationCount();

    ~Z4VertexArrayEffectData_D3D() override;

    // Null when the device refused the elements (a component type it has no
    // declaration type for) or there was no device.
    const Gfx::VertexDeclarationPtr& GetDeclaration() const { return mpDeclaration; }
    // Null when the array has no index buffer: draws are then not indexed.
    const Gfx::IndexBufferPtr& GetIndexBuffer() const { return mpIndexBuffer; }
    int32_t GetStreamCount() const { return mStreamCount; }
    const Stream& GetStream(int32_t index) const { return mStreams[index]; }
    uint32_t GetCrc() const { return mCrc; }

private:
    explicit Z4VertexArrayEffectData_D3D(uint32_t streamFlags);
    void Build(Z4VertexArray& array);
    void ShareOrCreateDeclaration(const Gfx::VertexElement* elements, size_t count);

    uint32_t mCrc = 0;
    Gfx::VertexDeclarationPtr mpDeclaration;
    Gfx::IndexBufferPtr mpIndexBuffer;
    Stream mStreams[kMaxElements];
    int32_t mStreamCount = 0;
};
