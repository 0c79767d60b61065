// Which cameras see an agent: the mesh bounds in view, the direction each
// camera looks in against the agent's or the head's, the head box wholly in
// view, and the order by distance.
#include "scene/CamerasFacingAgent.h"
#include "scene/Node.h"
#include "scene/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Looks along +z turned by yaw degrees about y.
Quaternion Yaw(float degrees)
{
    Quaternion q;
    q.SetEuler(0.0f, degrees * 3.14159265f / 180.0f, 0.0f);
    return q;
}

// A camera whose view is the slab minX <= x <= maxX of the world.
class FakeCamera : public CameraFacingView {
public:
    FakeCamera(const char* name, Vector3 position, float yaw, bool seesMesh = true, float minX = -100.0f,
               float maxX = 100.0f)
        : mName(name), mNode(Node::Create()), mbSeesMesh(seesMesh), mMinX(minX), mMaxX(maxX)
    {
        mNode->SetLocalPosition(position);
        mNode->SetLocalRotation(Yaw(yaw));
    }
    Node* GetAgentNode() override { return mNode.Get(); }
    bool IsBoxVisible(const BoundingBox&, const Transform&) override { return mbSeesMesh; }
    bool IsBoxInsideView(const BoundingBox& box, const Transform& placement) override
    {
        mLastHeadBox = box;
        for (uint32_t corner = 0; corner < 8; ++corner) {
            Vector3 p;
            box.GetCorner(corner, p);
            const float x = placement.ToWorld(p).x;
            if (x < mMinX || x > mMaxX)
                return false;
        }
        return true;
    }

    std::string mName;
    Ptr<Node> mNode;
    bool mbSeesMesh;
    float mMinX;
    float mMaxX;
    BoundingBox mLastHeadBox;
};

std::vector<std::string> Names(const std::vector<CameraFacingView*>& cameras)
{
    std::vector<std::string> names;
    for (CameraFacingView* camera : cameras)
        names.push_back(static_cast<FakeCamera*>(camera)->mName);
    return names;
}

const BoundingBox kMeshBox{{-0.5f, 0.0f, -0.5f}, {0.5f, 2.0f, 0.5f}};

TEST(CamerasFacingAgentTest, WithoutAHeadTheAgentMustNotFaceAway)
{
    Ptr<Node> agent = Node::Create(); // at the origin, looking along +z
    // Camera positions and yaws; each looks at the agent unless said.
    FakeCamera front("front", {0, 1, 5}, 180.0f);
    FakeCamera side("side", {3, 1, 0}, -90.0f);             // a right angle: dot 0, listed
    FakeCamera behind("behind", {0, 1, -4}, 0.0f);          // looks the way the agent does
    FakeCamera blind("blind", {0, 1, 2}, 180.0f, false);    // the mesh is out of its view
    FakeCamera far("far", {0, 1, 9}, 180.0f);
    std::vector<CameraFacingView*> found;
    CamerasFacingAgent::Select(*agent, kMeshBox, nullptr, {&far, &front, &side, &behind, &blind}, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"side", "front", "far"}));
}

TEST(CamerasFacingAgentTest, WithAHeadTheHeadBoxMustBeWhollyInViewFromTheFront)
{
    // The agent stands at (10, 0, 0); its skeleton: spine below the agent,
    // head and arm below the spine, jaw below the head.
    Ptr<Node> agent = Node::Create();
    agent->SetLocalPosition({10.0f, 0.0f, 0.0f});
    auto joint = [](const char* name, Node* parent, Vector3 position) {
        Ptr<Node> node = Node::Create();
        node->mName = Symbol(name);
        node->SetLocalPosition(position);
        node->AttachTo(parent, false);
        return node;
    };
    Ptr<Node> spine = joint("spine", agent.Get(), {0.0f, 1.0f, 0.0f});
    Ptr<Node> head = joint("head", spine.Get(), {0.0f, 0.6f, 0.1f});
    Ptr<Node> arm = joint("arm", spine.Get(), {0.4f, 0.4f, 0.0f});
    Ptr<Node> jaw = joint("jaw", head.Get(), {0.0f, -0.1f, 0.2f});
    SkeletonInstance skeleton;
    for (Ptr<Node>* node : {&spine, &head, &arm, &jaw}) {
        SklNodeData data;
        data.mNode = *node;
        skeleton.mNodes.Add(data);
    }

    FakeCamera front("front", {10, 1.5f, 5}, 180.0f);
    FakeCamera behind("behind", {10, 1.5f, -5}, 0.0f);       // head box in view, but the back of the head
    FakeCamera cut("cut", {10, 1.5f, 3}, 180.0f, true, 9.8f, 10.3f); // the arm sticks out of the view
    FakeCamera tight("tight", {10, 1.5f, 2}, 180.0f, true, 9.9f, 10.5f);
    std::vector<CameraFacingView*> found;
    CamerasFacingAgent::Select(*agent, kMeshBox, &skeleton, {&front, &behind, &cut, &tight}, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"tight", "front"}));

    // The box: head, arm and jaw (not the spine) in the agent's frame, 0.05
    // larger on every side.
    const BoundingBox& box = front.mLastHeadBox;
    const float kEps = 1e-5f;
    EXPECT_NEAR(box.mMin.x, -0.05f, kEps);
    EXPECT_NEAR(box.mMax.x, 0.45f, kEps);
    EXPECT_NEAR(box.mMin.y, 1.35f, kEps);
    EXPECT_NEAR(box.mMax.y, 1.65f, kEps);
    EXPECT_NEAR(box.mMin.z, -0.05f, kEps);
    EXPECT_NEAR(box.mMax.z, 0.35f, kEps);
    EXPECT_TRUE(behind.mLastHeadBox.mMin == BoundingBox().mMin) << "a camera behind the head never tests the box";

    for (Ptr<Node>* node : {&jaw, &arm, &head, &spine})
        (*node)->Detach(false);
}

TEST(CamerasFacingAgentTest, CamerasAlreadyListedTakePartInTheOrder)
{
    Ptr<Node> agent = Node::Create();
    FakeCamera near("near", {0, 0, 1}, 180.0f);
    FakeCamera listed("listed", {0, 0, 3}, 0.0f); // would not qualify, but was there before
    FakeCamera far("far", {0, 0, 6}, 180.0f);
    FakeCamera headless("headless", {}, 0.0f);
    headless.mNode = Ptr<Node>();
    std::vector<CameraFacingView*> found{&listed};
    CamerasFacingAgent::Select(*agent, kMeshBox, nullptr, {&far, &headless, &near}, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"near", "listed", "far"}));
}

} // namespace
