/*
 * Stores, blends and serializes blocks of per-vertex vectors, and separates a shared block before
 * one of its holders changes it. A caller gets a block of its own from MakeVertexSampleDataUnique,
 * then resizes or blends it; Lerp and ScaleAdd both run through CombineWith, which may replace the
 * buffer. Reading discards the old buffer and checks the stored counts before it allocates.
 * Throughout, mpAllocator must name the allocator that supplied mpData, since FreeData returns the
 * buffer there.
 */
#include "render/Z4VertexSample.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/GlobalHeap.h"
#include "core/PoolSizes.h"
#include "core/TempArena.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"

#include <cmath>
#include <cstring>

DEFINE_POOLED_CLASS(Z4VertexSampleDataBase, PoolSizes::kZ4VertexSampleDataBase)

namespace {

// Bytes from the allocator, which becomes the heap when the temporary arenas
// lack them: a mesh too large for the arenas still morphs.
void* AllocVertices(IZ4Allocator*& allocator, size_t bytes)
{
    void* data = allocator->Alloc(bytes);
    // The allocator is passed by reference so that the caller records the switch to the heap and
    // later frees the buffer where it came from.
    if (data == nullptr && allocator == &Z4FastTempAllocator::sInstance) {
        allocator = &Z4HeapAllocator::sInstance;
        data = allocator->Alloc(bytes);
    }
    return data;
}

} // namespace

Z4VertexSampleDataBase::Z4VertexSampleDataBase(IZ4Allocator* allocator, const Z4VertexSampleDataBase& other)
    : mpAllocator(allocator), mVertSize(other.mVertSize)
{
    const size_t bytes = size_t(other.mNumVerts) * size_t(other.mVertSize);
    if (bytes == 0 || other.mpData == nullptr)
        return;
    // The member itself may be switched here, as a new block has no earlier buffer to free. The
    // count is set last, so a failed allocation leaves 0 vertices and a null buffer.
    mpData = AllocVertices(mpAllocator, bytes);
    if (mpData == nullptr)
        return;
    std::memcpy(mpData, other.mpData, bytes);
    mNumVerts = other.mNumVerts;
}

bool Z4VertexSampleDataBase::Resize(int count)
{
    if (count == mNumVerts)
        return true;
    if (count < 0)
        return false;
    const size_t bytes = size_t(count) * size_t(mVertSize);
    // A local copy, because AllocVertices may switch it to the heap: the old buffer must still be
    // freed through the old mpAllocator, and a failure must leave the block as it was.
    IZ4Allocator* allocator = mpAllocator;
    void* data = bytes > 0 ? AllocVertices(allocator, bytes) : nullptr;
    if (bytes > 0 && data == nullptr)
        return false;
    if (bytes > 0) {
        // Clearing everything first is what makes added vertices zero: growing from 2 to 5
        // vertices at 12 bytes clears 60 bytes, then copies 24 over them.
        std::memset(data, 0, bytes);
        const int kept = count < mNumVerts ? count : mNumVerts;
        if (kept > 0 && mpData != nullptr)
            std::memcpy(data, mpData, size_t(kept) * size_t(mVertSize));
    }
    // The old buffer goes back to the allocator it came from.
    FreeData();
    mpAllocator = allocator;
    mpData = data;
    mNumVerts = count;
    return true;
}

void Z4VertexSampleDataBase::FreeData()
{
    if (mpData != nullptr)
        mpAllocator->Free(mpData);
    // The null pointer makes a second call do nothing. mNumVerts is left as it was, so a caller
    // that keeps the block has to set it too.
    mpData = nullptr;
}

template <class Combine>
void Z4VertexSampleDataBase::CombineWith(const Z4VertexSampleDataBase& src, int first, Combine combine)
{
    const int n = src.mNumVerts;
    if (n < 1 || src.mpData == nullptr || first < 0)
        return;
    if (mNumVerts < n && !Resize(n))
        return;
    // Growth reaches n, not first + n. With 2 vertices here, 4 in src and first 1, the block grows
    // to 4, vertices 1 to 3 are combined and the last of src is dropped. Pointers are taken inside
    // the loop because Resize replaces the buffer.
    for (int i = 0; i < n && first + i < mNumVerts; ++i) {
        float* d = GetVertex(first + i);
        const float* s = src.GetVertex(i);
        for (int c = 0; c < 3; ++c)
            d[c] = combine(d[c], s[c]);
    }
}

void Z4VertexSampleDataBase::Lerp(const Z4VertexSampleDataBase& src, float t, int first)
{
    // With d 2, s 6 and t 0.25 this gives 3; t 0 keeps d and t 1 gives s.
    CombineWith(src, first, [t](float d, float s) { return d + t * (s - d); });
}

void Z4VertexSampleDataBase::ScaleAdd(const Z4VertexSampleDataBase& src, float t, int first)
{
    CombineWith(src, first, [t](float d, float s) { return d + t * s; });
}

void Z4VertexSampleDataBase::Normalize()
{
    for (int i = 0; i < mNumVerts; ++i) {
        float* v = GetVertex(i);
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Written as a negation so that a NaN length is skipped as well as one too short to divide
        // by. A vector (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
        if (!(length >= 1e-20f))
            continue;
        const float scale = 1.0f / length;
        for (int c = 0; c < 3; ++c)
            v[c] *= scale;
    }
}

MetaOpResult Z4VertexSampleDataBase::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                             MetaMemberDescription* member, void* userData)
{
    auto* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || type == nullptr || stream == nullptr)
        return eMetaOpFail;
    auto& data = *static_cast<Z4VertexSampleDataBase*>(object);
    if (stream->GetMode() == eMetaStream_Write) {
        MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
        const size_t bytes = size_t(data.mNumVerts) * size_t(data.mVertSize);
        if (bytes > 0 && data.mpData != nullptr)
            stream->WriteBytes(data.mpData, int(bytes));
        return result;
    }
    // The buffer must go before the members are read, because the stored counts overwrite those
    // that describe it.
    data.FreeData();
    data.mNumVerts = 0;
    if (Meta::MetaOperation_Serialize(object, type, member, userData) != eMetaOpSuccess || stream->IsFailed()) {
        // Counts read half are no block's: it stays empty.
        data.mNumVerts = 0;
        data.mVertSize = 12;
        return eMetaOpFail;
    }
    // The blends step three floats per vertex, also through vertices added
    // later: another stride, even of an empty block, is not ours.
    const int64_t bytes = int64_t(data.mNumVerts) * int64_t(data.mVertSize);
    // The product is taken in 64 bits so that two large counts cannot wrap past this test. 1000
    // vertices need 12000 bytes; with 11999 left in the stream the block is refused before
    // anything is allocated.
    if (data.mNumVerts < 0 || data.mVertSize != 12 || bytes > stream->BytesLeft()) {
        ConsoleLog(0) << "(\"" << ShownPath(stream->GetFileName()) << "\") Z4VertexSampleDataBase: " << data.mNumVerts
                      << " vertices of " << data.mVertSize << " bytes do not fit\n";
        data.mNumVerts = 0;
        data.mVertSize = 12;
        stream->SetFailed();
        return eMetaOpFail;
    }
    if (bytes == 0)
        return eMetaOpSuccess;
    data.mpData = data.mpAllocator->Alloc(size_t(bytes));
    if (data.mpData == nullptr) {
        data.mNumVerts = 0;
        stream->SetFailed();
        return eMetaOpFail;
    }
    if (stream->ReadBytes(data.mpData, int(bytes)) != int(bytes)) {
        // After a short read the block keeps its count, so the whole buffer is cleared rather than
        // left partly filled.
        std::memset(data.mpData, 0, size_t(bytes));
        return eMetaOpFail;
    }
    return eMetaOpSuccess;
}

// The block exists before it is read: its table creates and copies nothing.
META_DEFINE_BUILDER(Z4VertexSampleDataBase)
{
    static MetaClassDescription::FunctionTable sTable = {
        [] { return static_cast<void*>(nullptr); }, [](void*) {}, [](void*) {}, [](void*, const void*) {},
        [](void*) {}, nullptr};
    description.mpVTable = &sTable;
    MetaMemberList members(description);
    META_MEMBER(members, Z4VertexSampleDataBase, mNumVerts, 0);
    META_MEMBER(members, Z4VertexSampleDataBase, mVertSize, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Z4VertexSampleDataBase::MetaOperation_Serialize,
                                             nullptr};
    description.InstallOperation(&sSerialize);
}

namespace {

// constinit makes these null before any dynamic initializer runs, so creators set during startup
// are not overwritten later.
constinit Z4VertexSampleDetail::MixerCreator spPositionMixer = nullptr;
constinit Z4VertexSampleDetail::MixerCreator spNormalMixer = nullptr;

} // namespace

Z4VertexSampleDataBase* MakeVertexSampleDataUnique(Ptr<Z4VertexSampleDataBase>& data, IZ4Allocator* allocator)
{
    Z4VertexSampleDataBase* block = data.Get();
    // A count of 0 is a block no reference has taken yet, 1 is the caller's own; from 2 on,
    // someone else would see the write.
    if (block != nullptr && block->mRefCount < 2)
        return block;
    block = block != nullptr ? new Z4VertexSampleDataBase(allocator, *block) : new Z4VertexSampleDataBase(allocator);
    // Assigned only after the copy is made, since dropping this reference earlier could release
    // the source block.
    data = block;
    return block;
}

MetaOpResult Z4VertexSampleDetail::SerializeSample(Ptr<Z4VertexSampleDataBase>& data, MetaStream& stream)
{
    Z4VertexSampleDataBase* block = MakeVertexSampleDataUnique(data);
    if (block == nullptr) {
        stream.SetFailed();
        return eMetaOpFail;
    }
    return Meta::SerializeObject(block, MetaClassDescriptionStore<Z4VertexSampleDataBase>::Get(), stream);
}

void Z4VertexSampleDetail::SetMixerCreators(MixerCreator positions, MixerCreator normals)
{
    spPositionMixer = positions;
    spNormalMixer = normals;
}

MetaOpResult Z4VertexSampleDetail::CreateMixer(bool normals, void* userData)
{
    auto* request = static_cast<MetaCreateAnimMixerInfo*>(userData);
    if (request == nullptr)
        return eMetaOpFail;
    MixerCreator create = normals ? spNormalMixer : spPositionMixer;
    // Having no mixer still counts as success, so the requester has to test mpMixer and not the
    // result.
    request->mpMixer = request->mRequest == 0 && create != nullptr ? create() : nullptr;
    return eMetaOpSuccess;
}

template struct MetaClassDescriptionStore<Z4PositionSample>;
template struct MetaClassDescriptionStore<Z4NormalSample>;
