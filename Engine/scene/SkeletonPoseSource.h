// The renderer's view of posed skeletons: the bone-palette cache reads the
// agent's placement, the bones' nodes and their bind poses through it. Set as
// the cache's pose source at start-up.
//
// Main thread only.
#pragma once

#include "render/BonePaletteCache.h"

class SkeletonPoseSource : public BonePoseSource {
public:
    static SkeletonPoseSource& Get();

    // The skeleton's pose of this frame (once per frame), and the mesh's
    // palette entries get their bone indices once.
    void PreparePose(SkeletonInstance& skeleton, D3DMesh& mesh) override;
    // Identity without an agent node.
    Transform GetAgentTransform(SkeletonInstance& skeleton) override;
    // The skeleton resource's bones, as far as the instance has nodes for them.
    int32_t GetBoneCount(SkeletonInstance& skeleton) override;
    Transform GetBoneTransform(SkeletonInstance& skeleton, int32_t bone) override;
    Transform GetBindPose(SkeletonInstance& skeleton, int32_t bone) override;
};
