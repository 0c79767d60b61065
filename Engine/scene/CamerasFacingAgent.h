// Which cameras see an agent, and its face when it has one, nearest first.
// The query works on the least a camera offers it (CameraFacingView); the
// camera module implements that view, collects the scene's cameras and
// hands over the agent's mesh bounds.
#pragma once

#include "core/BoundingBox.h"
#include "core/Transform.h"

#include <vector>

class Node;
class SkeletonInstance;

class CameraFacingView {
public:
    virtual ~CameraFacingView() = default;
    // The node of the camera's agent: its position and forward direction.
    virtual Node* GetAgentNode() = 0;
    // Whether any part of box, placed by placement, is in view.
    virtual bool IsBoxVisible(const BoundingBox& box, const Transform& placement) = 0;
    // Whether all eight corners of box, placed by placement, are on the inner
    // side of every clipping plane.
    virtual bool IsBoxInsideView(const BoundingBox& box, const Transform& placement) = 0;
};

namespace CamerasFacingAgent {

// Rotation applied to (0, 0, 1).
Vector3 Forward(const Quaternion& rotation);

// Appends to cameras those of candidates that see meshBox on agentNode and,
// with a "head" joint in skeleton (may be null), look at the head from the
// front with the head and its neighbouring joints wholly in view; without
// one, those that face the agent. Then sorts all of cameras by distance from
// the agent, nearest first. Cameras without an agent node are skipped.
void Select(Node& agentNode, const BoundingBox& meshBox, SkeletonInstance* skeleton,
            const std::vector<CameraFacingView*>& candidates, std::vector<CameraFacingView*>& cameras);

} // namespace CamerasFacingAgent
