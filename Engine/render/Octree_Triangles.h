// Octree_Triangles: a bounding tree over the triangles of one mesh triangle
// set. The triangles of every node below the root are copied, as 16-bit
// index triples, into a few software index buffers, so that a visibility
// query hands the renderer one contiguous index range per visible node.
// Triangle sets store their tree in mesh files after their members.
//
// Main thread only.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class MetaStream;

class Octree_Triangles {
public:
    static constexpr int32_t kMaxIndexBuffers = 10;
    // Storage of a software index buffer, and what it accepts at most.
    static constexpr int32_t kIndexBufferStorage = 65535;
    static constexpr int32_t kIndexBufferLimit = 65534;
    // A node with this many triangles or more gets no index buffer.
    static constexpr int32_t kMaxNodeTriangles = 21846;
    // Stored trees deeper than this are refused: a built tree stops
    // splitting long before.
    static constexpr int32_t kMaxStoredDepth = 24;

    struct Triangle {
        uint16_t mIndex[3];
    };

    struct SWIndexBuffer {
        std::vector<uint16_t> mData;
        int32_t mNumIndex = 0;

        bool HasStorage() const { return !mData.empty(); }
    };

    struct OTNode {
        OTNode() = default;
        // A copy owns copies of the children.
        OTNode(const OTNode& other);
        OTNode& operator=(const OTNode&) = delete;

        std::vector<Triangle> mTriangles;
        int32_t mbIsLeaf = 1;
        BoundingBox mBoundingBox;
        int32_t mBeginIndex = 0;
        int32_t mNumPrimitives = 0;
        int32_t mIndexBufferID = 0;
        bool mbHasIndexBuffer = false;
        bool mbHasChildren = false;
        std::unique_ptr<OTNode> mChildren[8];
        int32_t mNumDuplicatedTrianges = 0;
        float mPercentageDuplicatedTriangles = 0.0f;
    };

    // What a visible node gives to draw: its software index buffer (null: the
    // whole set from the mesh's own index buffer), first index and triangles.
    struct DrawRange {
        const SWIndexBuffer* mpBuffer = nullptr;
        int32_t mBeginIndex = 0;
        int32_t mNumPrimitives = 0;
    };

    // The region a query keeps: whether a box meets it, and whether it lies
    // wholly inside it.
    class CullRegion {
    public:
        virtual ~CullRegion() = default;
        virtual bool Meets(const BoundingBox& box) const = 0;
        virtual bool Contains(const BoundingBox& box) const = 0;
    };

    struct Visibility {
        std::vector<DrawRange> mRanges;
        std::vector<BoundingBox> mBoxes;
        int32_t mCulledNodes = 0;
        int32_t mCulledTriangles = 0;
    };

    Octree_Triangles() = default;
    // A copy owns copies of the nodes and buffers.
    Octree_Triangles(const Octree_Triangles& other);
    Octree_Triangles& operator=(const Octree_Triangles&) = delete;
    ~Octree_Triangles() = default;

    // The build inputs: count indices (a multiple of 3) from start on, and
    // the positions they index (vertexCount of them).
    void SetSource(const uint16_t* indices, int32_t start, int32_t count, const Vector3* positions,
                   int32_t vertexCount);
    // False when memory runs out.
    bool Build();
    // The query: ranges and boxes of the visible nodes, and what was culled.
    void CollectVisible(const CullRegion& region, Visibility& out) const;
    void Destroy();

    // The stored tree: the buffer count, the nodes from the root down, then
    // the buffers. Reading refuses, with a message, a tree whose nodes point
    // outside its buffers.
    bool Serialize(MetaStream& stream);

    const OTNode* GetRoot() const { return mpRoot.get(); }
    const SWIndexBuffer* GetIndexBuffer(int32_t i) const
    {
        return i >= 0 && i < mNumIndexBuffers ? mSWIndexBuffers[i].get() : nullptr;
    }

    int32_t mNumIndexBuffers = 0;

private:
    bool Subdivide(OTNode& node, float threshold, bool withIndexBuffer);
    bool PlaceInIndexBuffer(OTNode& node);
    void Visit(const OTNode& node, bool root, const CullRegion& region, Visibility& out) const;
    bool SerializeNode(MetaStream& stream, OTNode& node, int32_t depth);
    bool NodeFitsBuffers(const OTNode& node, bool root) const;

    const uint16_t* mpSourceIndices = nullptr;
    int32_t mSourceStart = 0;
    int32_t mSourceCount = 0;
    const Vector3* mpSourcePositions = nullptr;
    int32_t mSourceVertexCount = 0;
    std::unique_ptr<OTNode> mpRoot;
    std::unique_ptr<SWIndexBuffer> mSWIndexBuffers[kMaxIndexBuffers];
};
