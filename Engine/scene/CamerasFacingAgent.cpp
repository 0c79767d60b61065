/*
 * Picks the candidate cameras that see an agent from the front and appends them to the caller's
 * list, nearest first. A camera must see the mesh box; then the head joint decides, by its
 * direction and by a box around it that must lie wholly in view. Without a head the agent's own
 * direction decides. The list is not cleared, so entries already in it are sorted along.
 */
#include "scene/CamerasFacingAgent.h"

#include "scene/Node.h"
#include "scene/Skeleton.h"

#include <algorithm>

namespace {

// Room around the joints of the head box, on every side.
constexpr float kHeadBoxMargin = 0.05f;

// Every node of the subtree below (and with) node, in the agent's frame.
void ExtendOverSubtree(BoundingBox& box, Node* node, const Transform& agent)
{
    box.Expand(agent.ToLocal(node->GetGlobalTransform().mTrans));
    for (Node* child = node->mpFirstChild; child != nullptr; child = child->mpNextSibling)
        ExtendOverSubtree(box, child, agent);
}

// The head, its sibling joints and all their descendants, in the agent's
// frame, with a margin.
BoundingBox HeadBox(Node* head, const Transform& agent)
{
    BoundingBox box;
    // Starts the box at a real point, so that expanding it does not take in some unrelated initial
    // extent.
    box.SetPoint(agent.ToLocal(head->GetGlobalTransform().mTrans));
    if (head->mpParent == nullptr) {
        ExtendOverSubtree(box, head, agent);
    } else {
        // The parent's child list contains the head itself, so this loop covers it too.
        for (Node* child = head->mpParent->mpFirstChild; child != nullptr; child = child->mpNextSibling)
            ExtendOverSubtree(box, child, agent);
    }
    const Vector3 margin(kHeadBoxMargin, kHeadBoxMargin, kHeadBoxMargin);
    box.mMin -= margin;
    box.mMax += margin;
    return box;
}

} // namespace

Vector3 CamerasFacingAgent::Forward(const Quaternion& rotation)
{
    return Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), rotation);
}

void CamerasFacingAgent::Select(Node& agentNode, const BoundingBox& meshBox, SkeletonInstance* skeleton,
                                const std::vector<CameraFacingView*>& candidates,
                                std::vector<CameraFacingView*>& cameras)
{
    SklNodeData* head = skeleton != nullptr ? skeleton->FindNodeData(Symbol("head")) : nullptr;
    Node* headNode = head != nullptr ? head->mNode.Get() : nullptr;
    for (CameraFacingView* camera : candidates) {
        Node* cameraNode = camera != nullptr ? camera->GetAgentNode() : nullptr;
        if (cameraNode == nullptr)
            continue;
        const Transform agent = agentNode.GetGlobalTransform();
        if (!camera->IsBoxVisible(meshBox, agent))
            continue;
        const Vector3 cameraForward = Forward(cameraNode->GetGlobalTransform().mRot);
        // Both directions are world-space +Z: face to face gives -1, looking the same way gives
        // +1. An exact profile gives 0 and passes, as in the branch without a head.
        if (headNode != nullptr) {
            // A head looking away from the camera shows the back of the head.
            if (Vector3::Dot(cameraForward, Forward(headNode->GetGlobalTransform().mRot)) > 0.0f)
                continue;
            if (camera->IsBoxInsideView(HeadBox(headNode, agent), agent))
                cameras.push_back(camera);
        } else if (Vector3::Dot(cameraForward, Forward(agent.mRot)) <= 0.0f) {
            cameras.push_back(camera);
        }
    }
    const Vector3 agentPosition = agentNode.GetGlobalTransform().mTrans;
    auto distance = [&agentPosition](CameraFacingView* camera) {
        Node* node = camera != nullptr ? camera->GetAgentNode() : nullptr;
        // An entry without a node counts as distance 0 and sorts to the front.
        return node != nullptr ? Vector3::Distance(node->GetGlobalTransform().mTrans, agentPosition) : 0.0f;
    };
    std::sort(cameras.begin(), cameras.end(),
              [&](CameraFacingView* a, CameraFacingView* b) { return distance(a) < distance(b); });
}
