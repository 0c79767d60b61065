// The mesh, skeleton, walk-box and skeleton-instance bodies: the first byte
// picks the type, the rest is read as its body (with the running program's
// class table, so the reader gets past the version checks), then written
// again; walk boxes are queried in between.
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/SerializedVersionInfo.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/SkeletonDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"
#include "scene/WalkPath.h"

#include <vector>

namespace {

const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries =
        Fuzz::EntriesOf<D3DMesh, D3DMesh::TriangleSet, D3DMesh::Texture, D3DMesh::BoneEntry, D3DMesh::PaletteEntry,
                  D3DMesh::SkinningEntry, D3DMesh::VertexAnimation, D3DMesh::AnimatedVertexEntry,
                  D3DMesh::AnimatedVertexSubGroupEntry, D3DMesh::AnimatedVertexGroupEntry, BoundingBox, Sphere,
                  Transform, Color, Vector2, Flags, Symbol, Skeleton, Skeleton::Entry, BoneContraints, TRange<float>,
                  SkeletonInstance, WalkBoxes, WalkBoxes::Tri, WalkBoxes::Vert, WalkBoxes::Edge, WalkBoxes::Quad>();
    return sEntries;
}

// Prepared walk boxes are also asked for the triangles under their corners
// (the lookup by place), and for a path between two of them twice over (the
// state kept between searches).
void Query(const WalkBoxes& read)
{
    WalkBoxes boxes = read;
    const int verts = boxes.mVerts.GetSize();
    if (verts == 0)
        return;
    for (int i = 0; i < verts && i < 8; ++i)
        boxes.ValidatePosition(boxes.mVerts[i].mPos + Vector3(0.01f, 0.5f, 0.01f));
    WalkPath path;
    for (int round = 0; round < 2; ++round)
        boxes.FindPath(boxes.mVerts[0].mPos, boxes.mVerts[verts - 1].mPos, 0.0f, path, true);
}

template <class T>
void Query(const T&)
{
}

template <class T>
void ReadAndWrite(const uint8_t* data, size_t size)
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    T object;
    MetaStream in;
    in.OpenMemory("fuzz.body", data, static_cast<int>(size), Entries().data(), static_cast<int>(Entries().size()));
    Meta::PerformOperation(&object, type, nullptr, eMetaOpSerialize, &in);
    Query(object);
    MetaStream out;
    out.OpenMemory("fuzz.body", eMetaStream_Write);
    Meta::PerformOperation(&object, type, nullptr, eMetaOpSerialize, &out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    if (size == 0)
        return 0;
    switch (data[0] % 4) {
    case 0:
        ReadAndWrite<D3DMesh>(data + 1, size - 1);
        break;
    case 1:
        ReadAndWrite<Skeleton>(data + 1, size - 1);
        break;
    case 2:
        ReadAndWrite<WalkBoxes>(data + 1, size - 1);
        break;
    default:
        ReadAndWrite<SkeletonInstance>(data + 1, size - 1);
        break;
    }
    return 0;
}
