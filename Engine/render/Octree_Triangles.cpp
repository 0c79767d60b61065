/*
 * Sorts a triangle list into a tree of boxes, eight children to a node, so that only the parts
 * meeting a cull region are drawn. SetSource comes first, then Build, which copies each non-root
 * node's triangles as one range into shared 16-bit index buffers before it splits the node.
 * CollectVisible walks the tree and returns ranges; the root has none of its own and stands for
 * the source list. Serialize stores or loads the nodes and then the buffers they point into.
 */
#include "render/Octree_Triangles.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"

#include <algorithm>
#include <new>

namespace {

// One member as the default member walk stores it: these types are all
// written without a block.
template <class T>
bool Field(MetaStream& stream, T& value)
{
    // The stream's own state is checked as well, so a chain of fields joined by && stops at the
    // first one that fails.
    return Meta::PerformOperation(&value, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &stream) ==
               eMetaOpSuccess &&
           !stream.IsFailed();
}

// Octant i spans from the centre to the corner at the minimum in x when i
// has bit 4, in y with bit 2, in z with bit 1, else at the maximum.
BoundingBox OctantBox(const BoundingBox& box, int i)
{
    // For a box from 0 to 2 on each axis, octant 5 (bits 4 and 1) has its corner at (0, 2, 0) and
    // spans 0 to 1 in x, 1 to 2 in y and 0 to 1 in z.
    const Vector3 c = box.GetCenter();
    const Vector3 corner((i & 4) ? box.mMin.x : box.mMax.x, (i & 2) ? box.mMin.y : box.mMax.y,
                         (i & 1) ? box.mMin.z : box.mMax.z);
    BoundingBox out;
    out.mMin = Vector3(std::min(c.x, corner.x), std::min(c.y, corner.y), std::min(c.z, corner.z));
    out.mMax = Vector3(std::max(c.x, corner.x), std::max(c.y, corner.y), std::max(c.z, corner.z));
    return out;
}

// Every node of a subtree with children counts 8 more.
int32_t CulledNodeCount(const Octree_Triangles::OTNode& node)
{
    // The 8 already includes the children themselves, hence the minus 1 for each: a leaf gives 1,
    // a node with eight leaves gives 9.
    int32_t count = 0;
    if (node.mbHasChildren) {
        count += 8;
        for (const auto& child : node.mChildren)
            if (child)
                count += CulledNodeCount(*child) - 1;
    }
    return count + 1;
}

} // namespace

Octree_Triangles::OTNode::OTNode(const OTNode& other)
    : mTriangles(other.mTriangles), mbIsLeaf(other.mbIsLeaf), mBoundingBox(other.mBoundingBox),
      mBeginIndex(other.mBeginIndex), mNumPrimitives(other.mNumPrimitives), mIndexBufferID(other.mIndexBufferID),
      mbHasIndexBuffer(other.mbHasIndexBuffer), mbHasChildren(other.mbHasChildren),
      mNumDuplicatedTrianges(other.mNumDuplicatedTrianges),
      mPercentageDuplicatedTriangles(other.mPercentageDuplicatedTriangles)
{
    // Children are owned by their node, so the copy clones the whole subtree.
    for (int i = 0; i < 8; ++i)
        if (other.mChildren[i])
            mChildren[i] = std::make_unique<OTNode>(*other.mChildren[i]);
}

// The tree and the index buffers are cloned, each buffer in its old slot, so the buffer ids in the
// copied nodes still match. The source arrays are not cloned: both objects point at the same ones.
Octree_Triangles::Octree_Triangles(const Octree_Triangles& other)
    : mNumIndexBuffers(other.mNumIndexBuffers), mpSourceIndices(other.mpSourceIndices),
      mSourceStart(other.mSourceStart), mSourceCount(other.mSourceCount),
      mpSourcePositions(other.mpSourcePositions), mSourceVertexCount(other.mSourceVertexCount)
{
    if (other.mpRoot)
        mpRoot = std::make_unique<OTNode>(*other.mpRoot);
    for (int i = 0; i < kMaxIndexBuffers; ++i)
        if (other.mSWIndexBuffers[i])
            mSWIndexBuffers[i] = std::make_unique<SWIndexBuffer>(*other.mSWIndexBuffers[i]);
}

// Keeps only the pointers, so the arrays must stay alive through Build. Start and count are in
// indices, not triangles.
void Octree_Triangles::SetSource(const uint16_t* indices, int32_t start, int32_t count, const Vector3* positions,
                                 int32_t vertexCount)
{
    mpSourceIndices = indices;
    mSourceStart = start;
    mSourceCount = count;
    mpSourcePositions = positions;
    mSourceVertexCount = vertexCount;
}

// The source settings stay, so Build can run again after this.
void Octree_Triangles::Destroy()
{
    mpRoot.reset();
    for (auto& buffer : mSWIndexBuffers)
        buffer.reset();
    mNumIndexBuffers = 0;
}

bool Octree_Triangles::Build()
{
    Destroy();
    mpRoot.reset(new (std::nothrow) OTNode());
    if (!mpRoot)
        return false;
    for (auto& buffer : mSWIndexBuffers) {
        buffer.reset(new (std::nothrow) SWIndexBuffer());
        if (!buffer)
            return false;
    }

    // Starts inside out, so the first vertex replaces both corners.
    BoundingBox box;
    box.mMin = Vector3(1e10f, 1e10f, 1e10f);
    box.mMax = Vector3(-1e10f, -1e10f, -1e10f);
    // An incomplete last triangle is dropped: 8 indices give 2 triangles.
    const int32_t triangles = mpSourceIndices != nullptr && mSourceCount > 0 ? mSourceCount / 3 : 0;
    auto position = [&](uint16_t index) {
        // An index past the vertices yields a default vector instead of a read beyond the array.
        return index < mSourceVertexCount ? mpSourcePositions[index] : Vector3();
    };
    for (int32_t i = 0; i < triangles * 3; ++i) {
        const Vector3 p = position(mpSourceIndices[mSourceStart + i]);
        box.mMin = Vector3(std::min(box.mMin.x, p.x), std::min(box.mMin.y, p.y), std::min(box.mMin.z, p.z));
        box.mMax = Vector3(std::max(box.mMax.x, p.x), std::max(box.mMax.y, p.y), std::max(box.mMax.z, p.z));
    }
    // One eighth of the longest side, fixed here for the whole tree; Subdivide compares it with
    // the half extents of a node's octants.
    const float threshold =
        std::max({box.mMax.x - box.mMin.x, box.mMax.y - box.mMin.y, box.mMax.z - box.mMin.z}) * 0.5f * 0.25f;

    mpRoot->mBoundingBox = box;
    mpRoot->mTriangles.reserve(size_t(triangles));
    for (int32_t t = 0; t < triangles; ++t) {
        const uint16_t* at = mpSourceIndices + mSourceStart + t * 3;
        mpRoot->mTriangles.push_back(Triangle{{at[0], at[1], at[2]}});
    }
    // The root gets no range in the index buffers, since it can be drawn from the source list as a
    // whole.
    Subdivide(*mpRoot, threshold, false);

    // The buffers that never received storage go.
    int32_t used = 0;
    // PlaceInIndexBuffer opens buffers from slot 0 upwards, so the used ones have no gaps between
    // them. Each is moved onto itself, which a unique_ptr survives, and the ids stored in the
    // nodes stay right.
    for (auto& buffer : mSWIndexBuffers) {
        if (buffer && buffer->HasStorage())
            mSWIndexBuffers[used++] = std::move(buffer);
        else
            buffer.reset();
    }
    mNumIndexBuffers = used;
    return true;
}

// First fit: the node's triangles go, in one unbroken run, into the lowest buffer with room, so a
// small node may still fill up a buffer that a larger one had to pass over. False when the node
// has too many triangles, no buffer has room or storage cannot be had.
bool Octree_Triangles::PlaceInIndexBuffer(OTNode& node)
{
    const int32_t count = int32_t(node.mTriangles.size());
    if (count >= kMaxNodeTriangles)
        return false;
    for (int32_t id = 0; id < kMaxIndexBuffers; ++id) {
        SWIndexBuffer* buffer = mSWIndexBuffers[id].get();
        if (buffer == nullptr)
            continue;
        // Storage is allocated in full on first use; a buffer without it afterwards is one that
        // Build discards.
        if (!buffer->HasStorage()) {
            try {
                buffer->mData.assign(size_t(kIndexBufferStorage), 0);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        if (buffer->mNumIndex + 3 * count > kIndexBufferLimit)
            continue;
        node.mIndexBufferID = id;
        // The start counts indices but the length counts triangles: 4 triangles placed after 30
        // indices start at 30, and the next node starts at 42.
        node.mBeginIndex = buffer->mNumIndex;
        node.mNumPrimitives = count;
        node.mbHasIndexBuffer = true;
        for (const Triangle& t : node.mTriangles)
            for (uint16_t index : t.mIndex)
                buffer->mData[size_t(buffer->mNumIndex++)] = index;
        return true;
    }
    return false;
}

// Places the node's triangles, then deals them out to eight octants and recurses. True means the
// node got children; false covers empty nodes, nodes small enough to be leaves and failures.
bool Octree_Triangles::Subdivide(OTNode& node, float threshold, bool withIndexBuffer)
{
    if (node.mTriangles.empty()) {
        node.mbIsLeaf = 1;
        node.mbHasIndexBuffer = false;
        node.mbHasChildren = false;
        return false;
    }
    if (withIndexBuffer) {
        if (!PlaceInIndexBuffer(node))
            return false;
    } else {
        node.mbHasIndexBuffer = false;
    }

    // The octants are equal in size, so octant 0 speaks for all. For a cube of side 16 the
    // threshold is 2: the half extents are 4 at the root and 2 one level down, which both split,
    // then 1, which makes a leaf. One long axis is enough to keep a node splitting.
    const Vector3 half = OctantBox(node.mBoundingBox, 0).GetHalfExtents();
    if (threshold > half.x && threshold > half.y && threshold > half.z) {
        node.mbHasChildren = false;
        node.mTriangles.clear();
        node.mbIsLeaf = 1;
        return false;
    }

    auto position = [&](uint16_t index) {
        return index < mSourceVertexCount ? mpSourcePositions[index] : Vector3();
    };
    size_t childTriangles = 0;
    for (int i = 0; i < 8; ++i) {
        node.mChildren[i].reset(new (std::nothrow) OTNode());
        if (!node.mChildren[i])
            return false;
        OTNode& child = *node.mChildren[i];
        child.mBoundingBox = OctantBox(node.mBoundingBox, i);
        // A triangle that crosses a border goes into each octant it meets, so that an octant can
        // be drawn without its neighbours.
        for (const Triangle& t : node.mTriangles)
            if (child.mBoundingBox.IntersectsTriangle(position(t.mIndex[0]), position(t.mIndex[1]),
                                                      position(t.mIndex[2])))
                child.mTriangles.push_back(t);
        childTriangles += child.mTriangles.size();
    }
    // Counts the extra copies: 10 triangles that give 13 entries in the octants make 3.
    node.mNumDuplicatedTrianges = int32_t(childTriangles - node.mTriangles.size());
    node.mPercentageDuplicatedTriangles = 0.0f;
    for (auto& child : node.mChildren)
        Subdivide(*child, threshold, true);
    node.mbHasChildren = true;
    node.mTriangles.clear();
    // Clearing alone keeps the capacity; the list is no longer needed, as the children hold their
    // own copies.
    node.mTriangles.shrink_to_fit();
    node.mbIsLeaf = 0;
    return true;
}

void Octree_Triangles::CollectVisible(const CullRegion& region, Visibility& out) const
{
    out.mRanges.clear();
    if (mpRoot)
        Visit(*mpRoot, true, region, out);
}

// Chooses the coarsest ranges that will do: a node wholly inside the region is drawn in one piece,
// one partly inside hands over to its children, and one outside is only counted.
void Octree_Triangles::Visit(const OTNode& node, bool root, const CullRegion& region, Visibility& out) const
{
    // An empty octant has no range, so it is neither drawn nor counted as culled.
    if (!root && !node.mbHasIndexBuffer)
        return;
    auto add = [&] {
        // A null buffer marks the root's entry, whose triangles are in no index buffer of the
        // tree.
        const SWIndexBuffer* buffer = root ? nullptr : GetIndexBuffer(node.mIndexBufferID);
        out.mRanges.push_back(DrawRange{buffer, node.mBeginIndex, node.mNumPrimitives});
        out.mBoxes.push_back(node.mBoundingBox);
    };
    if (node.mbHasChildren) {
        // No descent is needed here, because a node's range holds the triangles its children were
        // dealt.
        if (region.Contains(node.mBoundingBox)) {
            add();
        } else if (region.Meets(node.mBoundingBox)) {
            for (const auto& child : node.mChildren)
                if (child)
                    Visit(*child, false, region, out);
        } else if (!root) {
            // Nodes are counted through the whole subtree, but triangles only from this node, so
            // copies shared between its children do not inflate the number.
            out.mCulledNodes += CulledNodeCount(node);
            out.mCulledTriangles += node.mNumPrimitives;
        }
        return;
    }
    // A leaf cannot be refined, so touching the region is enough to draw all of it.
    if (region.Meets(node.mBoundingBox)) {
        add();
    } else if (!root) {
        out.mCulledNodes += 1;
        out.mCulledTriangles += node.mNumPrimitives;
    }
}

// ---- Stored form ------------------------------------------------------------------

bool Octree_Triangles::SerializeNode(MetaStream& stream, OTNode& node, int32_t depth)
{
    // Bounds the recursion when a file's child flags go on without end; the root is depth 0.
    if (depth > kMaxStoredDepth) {
        ConsoleLog(0) << "Octree_Triangles: the tree in \"" << ShownPath(stream.GetFullName()) << "\" is deeper than "
                      << kMaxStoredDepth << " levels\n";
        stream.SetFailed();
        return false;
    }
    // This order is the stored layout, and && keeps it from left to right; moving a field would
    // make existing files unreadable.
    bool ok = Field(stream, node.mBoundingBox) && Field(stream, node.mbHasIndexBuffer) &&
              Field(stream, node.mbHasChildren) && Field(stream, node.mNumDuplicatedTrianges) &&
              Field(stream, node.mPercentageDuplicatedTriangles) && Field(stream, node.mBeginIndex) &&
              Field(stream, node.mNumPrimitives) && Field(stream, node.mIndexBufferID);
    if (!ok || !node.mbHasChildren)
        return ok;
    const bool reading = stream.GetMode() == eMetaStream_Read;
    node.mbIsLeaf = 0;
    // Children are stored all eight or not at all, with no flag for each, so a missing child on
    // writing is a failure.
    for (auto& child : node.mChildren) {
        if (reading)
            child = std::make_unique<OTNode>();
        if (!child || !SerializeNode(stream, *child, depth + 1))
            return false;
    }
    return true;
}

// Checks that each range lies within the filled part of its buffer, so that drawing a loaded tree
// does not read past it. The root is exempt because it has no range there.
bool Octree_Triangles::NodeFitsBuffers(const OTNode& node, bool root) const
{
    if (node.mNumPrimitives < 0)
        return false;
    if (!root && node.mbHasIndexBuffer) {
        const SWIndexBuffer* buffer = GetIndexBuffer(node.mIndexBufferID);
        // Worked out in 64 bits, since three times a large stored count, such as 1000000000,
        // overflows 32.
        if (buffer == nullptr || node.mBeginIndex < 0 ||
            int64_t(node.mBeginIndex) + 3 * int64_t(node.mNumPrimitives) > buffer->mNumIndex)
            return false;
    }
    for (const auto& child : node.mChildren)
        if (child && !NodeFitsBuffers(*child, false))
            return false;
    return true;
}

// Reads or writes by the stream's mode, in the same order both ways: the buffer count, the nodes
// depth first, then each buffer's length and indices.
bool Octree_Triangles::Serialize(MetaStream& stream)
{
    const bool reading = stream.GetMode() == eMetaStream_Read;
    if (reading)
        Destroy();
    if (!Field(stream, mNumIndexBuffers))
        return false;
    // Checked before the count is used to index the fixed array of buffers.
    if (mNumIndexBuffers < 0 || mNumIndexBuffers > kMaxIndexBuffers) {
        ConsoleLog(0) << "Octree_Triangles: " << mNumIndexBuffers << " index buffers in \""
                      << ShownPath(stream.GetFullName())
                      << "\", at most " << kMaxIndexBuffers << " are possible\n";
        mNumIndexBuffers = 0;
        stream.SetFailed();
        return false;
    }
    if (reading)
        mpRoot = std::make_unique<OTNode>();
    if (!mpRoot) {
        ConsoleLog(0) << "Octree_Triangles: \"" << ShownPath(stream.GetFullName()) << "\": a tree without nodes\n";
        stream.SetFailed();
        return false;
    }
    if (!SerializeNode(stream, *mpRoot, 0))
        return false;
    for (int32_t i = 0; i < mNumIndexBuffers; ++i) {
        if (reading)
            mSWIndexBuffers[i] = std::make_unique<SWIndexBuffer>();
        if (!mSWIndexBuffers[i]) {
            ConsoleLog(0) << "Octree_Triangles: \"" << ShownPath(stream.GetFullName()) << "\": index buffer " << i
                          << " is missing\n";
            stream.SetFailed();
            return false;
        }
        SWIndexBuffer& buffer = *mSWIndexBuffers[i];
        if (!Field(stream, buffer.mNumIndex))
            return false;
        // Tested before anything is allocated or copied. When reading, 100 indices need 200 bytes
        // left in the stream; when writing, the length may not exceed the data held.
        if (buffer.mNumIndex < 0 || buffer.mNumIndex > kIndexBufferStorage ||
            (reading && int64_t(buffer.mNumIndex) * 2 > stream.BytesLeft()) ||
            (!reading && size_t(buffer.mNumIndex) > buffer.mData.size())) {
            ConsoleLog(0) << "Octree_Triangles: an index buffer of " << buffer.mNumIndex << " indices does not fit \""
                          << ShownPath(stream.GetFullName()) << "\"\n";
            stream.SetFailed();
            return false;
        }
        const int bytes = buffer.mNumIndex * 2;
        if (reading) {
            // A loaded buffer is sized to its indices, not to the full storage that Build
            // reserves.
            buffer.mData.assign(size_t(buffer.mNumIndex), 0);
            if (bytes > 0 && stream.ReadBytes(buffer.mData.data(), bytes) != bytes)
                return false;
        } else if (bytes > 0 && stream.WriteBytes(buffer.mData.data(), bytes) != bytes) {
            return false;
        }
    }
    // This has to wait until the end, because the nodes come before the buffers whose lengths they
    // are checked against.
    if (reading && !NodeFitsBuffers(*mpRoot, true)) {
        ConsoleLog(0) << "Octree_Triangles: a node in \"" << ShownPath(stream.GetFullName())
                      << "\" points outside its index buffers\n";
        stream.SetFailed();
        return false;
    }
    return true;
}
