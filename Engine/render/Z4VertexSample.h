// Vertex samples: whole arrays of per-vertex vectors (positions or normals)
// that mesh vertex animation keys and blends. A sample is a counted reference
// to a pooled data block; copies share the block, and whoever is about to
// write makes its reference unique first (copy-on-write).
#pragma once

#include "core/GPool.h"
#include "core/GlobalHeap.h"
#include "core/Ptr.h"
#include "core/TempArena.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class MetaStream;

// The two kinds of sample data (tags only).
class Z4PositionSampleData {};
class Z4NormalSampleData {};

class Z4VertexSampleDataBase {
    DECLARE_POOLED_CLASS(Z4VertexSampleDataBase)

public:
    // Empty: no vertices, 12 bytes per vertex, no buffer.
    explicit Z4VertexSampleDataBase(IZ4Allocator* allocator) : mpAllocator(allocator) {}
    // The other block's vertices in a buffer of the given allocator; an
    // allocator that gives nothing leaves the copy empty (the temporary
    // arenas fall back to the heap, as in Resize).
    Z4VertexSampleDataBase(IZ4Allocator* allocator, const Z4VertexSampleDataBase& other);
    Z4VertexSampleDataBase(const Z4VertexSampleDataBase&) = delete;
    Z4VertexSampleDataBase& operator=(const Z4VertexSampleDataBase&) = delete;
    ~Z4VertexSampleDataBase() { FreeData(); }

    // At 0 the buffer goes back to its allocator and the block to its pool.
    int ModifyRefCount(int delta) { return mRefCount += delta; }

    // New vertices are zero; the first min(old, new) keep their values. False
    // (nothing changed) when the allocator gives nothing. A block on the
    // temporary arenas moves to the heap when they lack the room.
    bool Resize(int count);
    float* GetVertex(int index) { return reinterpret_cast<float*>(static_cast<char*>(mpData) + index * mVertSize); }
    const float* GetVertex(int index) const
    {
        return reinterpret_cast<const float*>(static_cast<const char*>(mpData) + index * mVertSize);
    }
    void FreeData();
    // this[first + i] += t * (src[i] - this[first + i]) for every vertex i of
    // src; this block first grows to src's count when it has fewer. Vertices
    // past this block's end are left out.
    void Lerp(const Z4VertexSampleDataBase& src, float t, int first = 0);
    // this[first + i] += t * src[i], and this[first + i] += src[i]; growing
    // and clipping as Lerp.
    void ScaleAdd(const Z4VertexSampleDataBase& src, float t, int first = 0);
    void Add(const Z4VertexSampleDataBase& src, int first = 0) { ScaleAdd(src, 1.0f, first); }
    // Every vector not shorter than 1e-20 scaled to unit length.
    void Normalize();

    // this[first + i] = combine(this[first + i], src[i]) per float, grown
    // to src's count first; vertices past this block's end are left out.
    template <class Combine>
    void CombineWith(const Z4VertexSampleDataBase& src, int first, Combine combine);

    // The two counts, then the vertex bytes.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);

    IZ4Allocator* mpAllocator;
    int32_t mRefCount = 0;
    int32_t mNumVerts = 0;
    // Bytes per vertex: three floats.
    int32_t mVertSize = 12;
    void* mpData = nullptr;
};

template <>
struct PtrRefCountTraits<Z4VertexSampleDataBase> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCountingWithRelease;
};

// Data only this reference holds: a block held once is used as it is, a
// shared one replaced by a private copy on the given allocator, none by a new
// empty block there.
Z4VertexSampleDataBase* MakeVertexSampleDataUnique(Ptr<Z4VertexSampleDataBase>& data,
                                                   IZ4Allocator* allocator = &Z4HeapAllocator::sInstance);

// A counted reference to sample data, or none. The temp forms put new blocks
// on the temporary arenas: scratch that must not outlive the arena mark its
// user restores.
template <class D, class A>
class Z4VertexBufferSample {
public:
    Z4VertexBufferSample() = default;
    // Holding a new empty block on the allocator.
    explicit Z4VertexBufferSample(IZ4Allocator* allocator) : mpData(new Z4VertexSampleDataBase(allocator)) {}

    Z4VertexSampleDataBase* MakeDataUnique() { return MakeVertexSampleDataUnique(mpData); }
    Z4VertexSampleDataBase* MakeDataUniqueTemp()
    {
        return MakeVertexSampleDataUnique(mpData, &Z4FastTempAllocator::sInstance);
    }
    // The held block, a new empty one when there is none.
    Z4VertexSampleDataBase* GetOrCreate() { return GetOrCreateOn(&Z4HeapAllocator::sInstance); }
    Z4VertexSampleDataBase* GetOrCreateDataTemp() { return GetOrCreateOn(&Z4FastTempAllocator::sInstance); }

    // The block made unique (reading always fills a fresh one), then the
    // block through its own description.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    // The sample type's mixer, or none when the request word is set.
    static MetaOpResult MetaOperation_CreateAnimMixer(void* object, MetaClassDescription* type,
                                                      MetaMemberDescription* member, void* userData);

    Ptr<Z4VertexSampleDataBase> mpData;

private:
    Z4VertexSampleDataBase* GetOrCreateOn(IZ4Allocator* allocator)
    {
        if (mpData.Get() == nullptr)
            mpData = new Z4VertexSampleDataBase(allocator);
        return mpData.Get();
    }
};

using Z4PositionSample = Z4VertexBufferSample<Z4PositionSampleData, Z4HeapAllocator>;
using Z4NormalSample = Z4VertexBufferSample<Z4NormalSampleData, Z4HeapAllocator>;

// ---- descriptions ----------------------------------------------------------------

META_CLASS_NAME(Z4VertexSampleDataBase);
META_CLASS_NAME(Z4PositionSampleData);
META_CLASS_NAME(Z4NormalSampleData);
META_CLASS_NAME(Z4HeapAllocator);
META_DECLARE_BUILDER(Z4VertexSampleDataBase);

template <class D, class A>
struct MetaTypeName<Z4VertexBufferSample<D, A>> {
    static constexpr auto kName =
        kMetaTemplateName<"class Z4VertexBufferSample", MetaTypeName<D>::kName, MetaTypeName<A>::kName>;
};

namespace Z4VertexSampleDetail {

// The sample's reference made unique (reading always fills a fresh block),
// then the block through its own description.
MetaOpResult SerializeSample(Ptr<Z4VertexSampleDataBase>& data, MetaStream& stream);

// The mixers of samples belong to the animation code, which sets how to make
// them; a request before that makes none.
using MixerCreator = AnimationMixerBase* (*)();
void SetMixerCreators(MixerCreator positions, MixerCreator normals);
MetaOpResult CreateMixer(bool normals, void* userData);

} // namespace Z4VertexSampleDetail

template <class D, class A>
MetaOpResult Z4VertexBufferSample<D, A>::MetaOperation_Serialize(void* object, MetaClassDescription*,
                                                                 MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    return Z4VertexSampleDetail::SerializeSample(static_cast<Z4VertexBufferSample*>(object)->mpData,
                                                 *static_cast<MetaStream*>(userData));
}

template <class D, class A>
MetaOpResult Z4VertexBufferSample<D, A>::MetaOperation_CreateAnimMixer(void*, MetaClassDescription*,
                                                                       MetaMemberDescription*, void* userData)
{
    return Z4VertexSampleDetail::CreateMixer(std::is_same_v<D, Z4NormalSampleData>, userData);
}

// Copies share the block; no members of their own in a stream, only the
// block's form.
template <class D, class A>
struct MetaClassDescriptionBuilder<Z4VertexBufferSample<D, A>> {
    static void Build(MetaClassDescription& description)
    {
        description.mpVTable = MetaObjectFunctions<Z4VertexBufferSample<D, A>>::Table();
        static MetaOperationRecord sSerialize = {eMetaOpSerialize,
                                                 &Z4VertexBufferSample<D, A>::MetaOperation_Serialize, nullptr};
        static MetaOperationRecord sMixer = {eMetaOpCreateAnimMixer,
                                             &Z4VertexBufferSample<D, A>::MetaOperation_CreateAnimMixer, nullptr};
        description.InstallOperation(&sSerialize);
        description.InstallOperation(&sMixer);
    }
};
