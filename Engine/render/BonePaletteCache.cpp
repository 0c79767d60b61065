/*
 * Builds the bone matrices that skinned triangle sets are drawn with and shares them for the span
 * of one frame. Find looks among the nodes of the key's skeleton for one with the same mesh and
 * palette and nearly the same scale; on a miss it takes a node from the frame arena, lets Build
 * fill it and links it into the set. The pose source has to be set before that, since a node built
 * without it keeps plain scale matrices until Clear.
 */
#include "render/BonePaletteCache.h"

#include "core/LinearHeap.h"
#include "render/D3DMesh.h"

#include <functional>

namespace {

struct SkeletonOf {
    using type = const SkeletonInstance*;
    type operator()(const BonePaletteCache::Node& node) const { return node.mKey.mpSkeleton; }
};

// Ordered by skeleton address; equal skeletons stay in insertion order.
using PaletteSet = boost::intrusive::multiset<BonePaletteCache::Node, boost::intrusive::key_of_value<SkeletonOf>,
                                              boost::intrusive::compare<std::less<const SkeletonInstance*>>>;

struct CacheState {
    PaletteSet mSet;
    BonePoseSource* mpPoseSource = nullptr;
    uint32_t mBuildCount = 0;
};

CacheState& State()
{
    static CacheState sState;
    return sState;
}

// The skeletons are not compared: the caller has already narrowed the search to one skeleton with
// equal_range.
bool Matches(const BonePaletteCache::Key& a, const BonePaletteCache::Key& b)
{
    return a.mpMesh == b.mpMesh && a.mPaletteIndex == b.mPaletteIndex &&
           (a.mScale - b.mScale).LengthSquared() < BonePaletteCache::kScaleEpsilonSquared;
}

} // namespace

Matrix4* AllocIdentityMatrices(LinearHeap& arena, int32_t n)
{
    if (n <= 0)
        return nullptr;
    auto* matrices = static_cast<Matrix4*>(arena.Alloc(sizeof(Matrix4) * size_t(n), 4));
    if (matrices == nullptr)
        return nullptr;
    for (int32_t i = 0; i < n; ++i) {
        // Arena memory is raw, so each matrix is constructed in place before use.
        new (&matrices[i]) Matrix4();
        matrices[i].SetIdentity();
    }
    return matrices;
}

const BonePaletteCache::Node* BonePaletteCache::Find(const Key& key)
{
    CacheState& state = State();
    auto range = state.mSet.equal_range(key.mpSkeleton);
    for (auto it = range.first; it != range.second; ++it) {
        if (Matches(it->mKey, key))
            return &*it;
    }
    LinearHeap& arena = GetRenderFrameArena();
    Node* node = arena.New<Node>();
    if (node == nullptr)
        return nullptr;
    // The key goes in before Build, which reads it, and before insert, which sorts by its
    // skeleton.
    node->mKey = key;
    Build(*node, arena);
    // A node that Build left without matrices is linked too, so a bad palette index is not tried
    // again for the same key this frame.
    state.mSet.insert(*node);
    return node;
}

void BonePaletteCache::Build(Node& node, LinearHeap& arena)
{
    CacheState& state = State();
    ++state.mBuildCount;
    const Key& key = node.mKey;
    Matrix4 scale;
    scale.Compose(key.mScale, Quaternion(), Vector3());

    if (key.mpSkeleton == nullptr) {
        node.mpPaletteMatrices = AllocIdentityMatrices(arena, kUnskinnedPaletteCount);
        node.mCount = node.mpPaletteMatrices != nullptr ? kUnskinnedPaletteCount : 0;
        for (int32_t i = 0; i < node.mCount; ++i)
            node.mpPaletteMatrices[i] = scale;
        return;
    }

    // A palette that names no palette of the mesh uploads nothing.
    D3DMesh* mesh = key.mpMesh;
    if (mesh == nullptr || key.mPaletteIndex < 0 || key.mPaletteIndex >= int32_t(mesh->mBonePalettes.GetSize()))
        return;
    SkeletonInstance& skeleton = *key.mpSkeleton;
    BonePoseSource* source = state.mpPoseSource;
    Transform root;
    int32_t boneCount = 0;
    if (source != nullptr) {
        root = source->GetAgentTransform(skeleton);
        // This must come before the palette loop, which reads the mSkeletonIndex values resolved
        // here.
        source->PreparePose(skeleton, *mesh);
        boneCount = source->GetBoneCount(skeleton);
    }

    const auto& palette = mesh->mBonePalettes[key.mPaletteIndex];
    node.mCount = int32_t(palette.GetSize());
    node.mpPaletteMatrices = AllocIdentityMatrices(arena, node.mCount);
    if (node.mpPaletteMatrices == nullptr) {
        node.mCount = 0;
        return;
    }
    // For a unit rotation the conjugate is the inverse, so this turns global directions into the
    // agent's space.
    const Quaternion toAgent = root.mRot.Conjugate();
    for (int32_t j = 0; j < node.mCount; ++j) {
        const int32_t bone = palette[j].mSkeletonIndex;
        if (source == nullptr || bone < 0 || bone >= boneCount) {
            node.mpPaletteMatrices[j] = scale;
            continue;
        }
        const Transform global = source->GetBoneTransform(skeleton, bone);
        const Transform bind = source->GetBindPose(skeleton, bone);
        // The bone in the agent's space, after undoing its bind pose.
        const Quaternion r = QuaternionMultiply(toAgent, global.mRot);
        const Vector3 t = Quaternion::RotateVector(global.mTrans - root.mTrans, toAgent);
        const Quaternion unbind = bind.mRot.Conjugate();
        const Quaternion rotation = QuaternionMultiply(r, unbind);
        // A vertex v, once scaled, ends at r * (unbind * (v - bind position)) + t. With no
        // rotations, a bind position of (0, 1, 0) and a bone now at (0, 3, 0) in the agent's
        // space, the translation is (0, -1, 0) + (0, 3, 0) = (0, 2, 0).
        const Vector3 translation = Quaternion::RotateVector(Quaternion::RotateVector(-bind.mTrans, unbind), r) + t;
        node.mpPaletteMatrices[j].Compose(key.mScale, rotation, translation);
    }
}

void BonePaletteCache::Clear()
{
    // The nodes are not touched: their memory goes with the frame arena.
    State().mSet.clear();
}

size_t BonePaletteCache::GetNodeCount()
{
    return State().mSet.size();
}

void BonePaletteCache::SetPoseSource(BonePoseSource* source)
{
    State().mpPoseSource = source;
}

uint32_t BonePaletteCache::GetBuildCount()
{
    return State().mBuildCount;
}
