// BonePaletteCache: the skinning matrix palettes of one rendered frame, one
// per distinct (skeleton instance, mesh, palette index, scale), so that every
// triangle set and object drawing the same palette shares one computation.
// Nodes and matrices live in the frame arena; Clear forgets them all and must
// run before the arena is reset.
//
// Posed skeletons belong to the animation layer above the renderer, which
// hands the cache a BonePoseSource at start-up.
//
// Main thread only.
#pragma once

#include "core/Matrix4.h"
#include "core/Transform.h"
#include "core/Vector.h"

#include <boost/intrusive/set.hpp>

#include <cstdint>

class D3DMesh;
class LinearHeap;
class SkeletonInstance;

// What the cache reads of a posed skeleton.
class BonePoseSource {
public:
    virtual ~BonePoseSource() = default;
    // Brings the skeleton's pose up to date for this frame and resolves the
    // mesh's bone palettes against its skeleton resource.
    virtual void PreparePose(SkeletonInstance& skeleton, D3DMesh& mesh) = 0;
    // The global transform of the node of the skeleton's agent.
    virtual Transform GetAgentTransform(SkeletonInstance& skeleton) = 0;
    // The number of bones of the skeleton resource.
    virtual int32_t GetBoneCount(SkeletonInstance& skeleton) = 0;
    // The bone's node's global transform, brought up to date.
    virtual Transform GetBoneTransform(SkeletonInstance& skeleton, int32_t bone) = 0;
    // The bone's bind-pose rotation and position.
    virtual Transform GetBindPose(SkeletonInstance& skeleton, int32_t bone) = 0;
};

// n identity matrices from the arena; null for n <= 0 or when the arena
// gives nothing.
Matrix4* AllocIdentityMatrices(LinearHeap& arena, int32_t n);

class BonePaletteCache {
public:
    // Without a skeleton a palette is this many plain scale matrices.
    static constexpr int32_t kUnskinnedPaletteCount = 18;
    // Scales closer than this (squared distance) share a palette.
    static constexpr float kScaleEpsilonSquared = 1e-8f;

    struct Key {
        SkeletonInstance* mpSkeleton = nullptr;
        D3DMesh* mpMesh = nullptr;
        int32_t mPaletteIndex = 0;
        Vector3 mScale;
    };

    // Plain links (no safe mode), so that Clear drops the whole tree at once
    // without visiting the nodes.
    struct Node : boost::intrusive::set_base_hook<boost::intrusive::optimize_size<true>,
                                                  boost::intrusive::link_mode<boost::intrusive::normal_link>> {
        Matrix4* mpPaletteMatrices = nullptr;
        int32_t mCount = 0;
        Key mKey;
    };

    // The node for the key, built first when absent. Null only when the
    // frame arena gives nothing.
    static const Node* Find(const Key& key);
    // Forgets every node; their memory goes with the frame arena.
    static void Clear();
    static size_t GetNodeCount();
    // Null: palettes of skeletons are plain scale matrices.
    static void SetPoseSource(BonePoseSource* source);
    // Palettes built since start (tests count them).
    static uint32_t GetBuildCount();

private:
    static void Build(Node& node, LinearHeap& arena);
};
