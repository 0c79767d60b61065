// A mesh body with its index and vertex sections (raw or compressed) and the
// triangle sets' stored octrees, read on a recording device, the octrees
// queried, then written again.
#include "FuzzDevice.h"
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "render/D3DMeshDescriptions.h"
#include "render/RenderDevice.h"
#include "render/Z4VertexBufferDescriptions.h"

#include <vector>

namespace {

// Serializes a D3DMesh from the input with a recording device in place, queries the octrees of its
// triangle sets against a half space, and writes the mesh to a memory stream. The result of the
// read is not checked, so the queries and the write also run on a mesh whose read failed.
// HalfSpace answers the tree's overlap and containment questions, and the draw ranges that come
// back are probed at their last index.
const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries =
        Fuzz::EntriesOf<D3DMesh, D3DMesh::TriangleSet, D3DMesh::Texture, D3DMesh::BoneEntry, D3DMesh::PaletteEntry,
                        D3DMesh::SkinningEntry, D3DMesh::VertexAnimation, D3DMesh::AnimatedVertexEntry,
                        D3DMesh::AnimatedVertexSubGroupEntry, D3DMesh::AnimatedVertexGroupEntry, BoundingBox, Sphere,
                        Transform, Color, Vector2, Flags, Symbol, Z4IndexBuffer, Z4VertexBuffer, Z4VertexComponent,
                        SArray<Z4VertexComponent, 12>>();
    return sEntries;
}


// Half of space: what lies at x below 0.5.
class HalfSpace : public Octree_Triangles::CullRegion {
public:
    // A box spanning x from 0.2 to 0.8 meets the region without being contained; one from 0.2 to
    // 0.4 does both.
    bool Meets(const BoundingBox& box) const override { return box.mMin.x < 0.5f; }
    bool Contains(const BoundingBox& box) const override { return box.mMax.x < 0.5f; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    Fuzz::MakeRecordingDevice();
    MetaClassDescription* type = MetaClassDescriptionStore<D3DMesh>::Get();
    D3DMesh mesh;
    MetaStream in;
    in.OpenMemory("fuzz.d3dmesh", data, static_cast<int>(size), Entries().data(), static_cast<int>(Entries().size()));
    Meta::PerformOperation(&mesh, type, nullptr, eMetaOpSerialize, &in);
    for (int32_t i = 0; i < mesh.mTriangleSets.GetSize(); ++i) {
        if (const Octree_Triangles* tree = mesh.mTriangleSets[i].GetOctree()) {
            Octree_Triangles::Visibility visible;
            tree->CollectVisible(HalfSpace(), visible);
            for (const Octree_Triangles::DrawRange& range : visible.mRanges)
                if (range.mpBuffer != nullptr && range.mNumPrimitives > 0)
                    (void)range.mpBuffer->mData.at(size_t(range.mBeginIndex + 3 * range.mNumPrimitives - 1));
        }
    }
    MetaStream out;
    out.OpenMemory("fuzz.d3dmesh", eMetaStream_Write);
    Meta::PerformOperation(&mesh, type, nullptr, eMetaOpSerialize, &out);
    return 0;
}
