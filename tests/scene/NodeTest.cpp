// Scene-graph nodes: world transforms against a reference computed here from
// the composition rule, lazy updates, listeners, sibling order, the refusal of
// cycles, and what destruction leaves behind.
#include "../core/MathTestUtil.h"
#include "../support/ConsoleCapture.h"
#include "scene/Node.h"

#include <gtest/gtest.h>

namespace {

using namespace MathTest;

// Counts notifications, so a test can tell one call from two. It also serves as a type that no
// node stores in the object data test.
struct CountingListener : NodeListener {
    void NodeInvalidated() override { ++mCalls; }
    int mCalls = 0;
};

// A position and rotation in double precision. The reference is computed apart from the engine's
// float maths, so the two do not share rounding or mistakes.
struct Local {
    DVec mPos;
    DQuat mRot;
};

// world = parent ∘ local: rotation parent × local, position parent + parent(local).
Local Compose(const Local& parent, const Local& local)
{
    // With a parent turned 90 degrees about y, a local (1, 0, 0) lands at the parent's position
    // plus (0, 0, -1). The order of the rotation product matters: parent on the left.
    return {parent.mPos + parent.mRot.Rotate(local.mPos), parent.mRot * local.mRot};
}

// Sets both halves of the local transform, narrowing the reference values to the engine's floats.
void Place(Node& node, const Local& local)
{
    node.SetLocalPosition(ToF(local.mPos));
    node.SetLocalRotation(ToF(local.mRot));
}

// Reading the world transform brings a stale node and its ancestors up to date, so this helper
// changes state. Tests about staleness must place it with care, and it takes the node as
// non-const.
void ExpectWorld(Node& node, const Local& expected)
{
    const Transform& world = node.GetGlobalTransform();
    ExpectNear(world.mTrans, expected.mPos, 1e-4);
    EXPECT_LT(RotationDistance(ToD(world.mRot), expected.mRot), 1e-3);
}

TEST(NodeTest, ThreeLevelChainMatchesTheCompositionRule)
{
    const DVec kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
    struct Case {
        const char* mName;
        Local mLevels[3];
    };
    // In the second case the grandparent turns (1, 0, 0) into (0, 0, -1) and (0, 0, 2) into (2, 0,
    // 0), so the child must stand at (2, 0, -1).
    const Case kCases[] = {
        {"translations only", {{{1, 2, 3}, {}}, {{-4, 0.5, 2}, {}}, {{0, 0, 7}, {}}}},
        {"grandparent turns 90 about y",
         {{{0, 0, 0}, AxisAngle(kY, kPi / 2)}, {{1, 0, 0}, {}}, {{0, 0, 2}, {}}}},
        {"every level turns",
         {{{3, 1, -2}, AxisAngle(kX, 0.7)}, {{0, 2, 1}, AxisAngle(kZ, -1.2)}, {{1, -1, 4}, AxisAngle(kY, 2.5)}}},
        {"opposite turns cancel",
         {{{5, 0, 0}, AxisAngle(kZ, kPi / 3)}, {{1, 1, 1}, AxisAngle(kZ, -kPi / 3)}, {{2, 0, 0}, {}}}},
        {"odd axes", {{{0, -3, 0}, AxisAngle({1, 1, 0}, 1.0)}, {{2, 0, 0}, AxisAngle({0, 1, 1}, -0.4)},
                      {{0, 1, 0}, AxisAngle({1, -2, 3}, 3.0)}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        Ptr<Node> grandparent = Node::Create(), parent = Node::Create(), child = Node::Create();
        ASSERT_TRUE(parent->AttachTo(grandparent.Get(), false));
        ASSERT_TRUE(child->AttachTo(parent.Get(), false));
        Place(*grandparent, c.mLevels[0]);
        Place(*parent, c.mLevels[1]);
        Place(*child, c.mLevels[2]);
        Local parentWorld = Compose(c.mLevels[0], c.mLevels[1]);
        // The deepest node is read first, while all three are stale, so its read has to work
        // through the whole chain. Checking the ancestors first would hide a missing update.
        ExpectWorld(*child, Compose(parentWorld, c.mLevels[2]));
        ExpectWorld(*parent, parentWorld);
        ExpectWorld(*grandparent, c.mLevels[0]);
    }
}

TEST(NodeTest, MovingTheGrandparentIsSeenByTheGrandchild)
{
    Ptr<Node> grandparent = Node::Create(), parent = Node::Create(), child = Node::Create();
    parent->AttachTo(grandparent.Get(), false);
    child->AttachTo(parent.Get(), false);
    parent->SetLocalPosition({1, 0, 0});
    child->SetLocalPosition({0, 1, 0});
    ExpectWorld(*child, {{1, 1, 0}, {}});
    // The read just above is what set this flag.
    EXPECT_TRUE(child->mFlags & Node::eGlobalTransformValid);

    grandparent->SetLocalPosition({10, 0, 0});
    // The flags are checked before the next read, since reading would make them valid again.
    // Moving a node marks its whole subtree stale but computes nothing.
    EXPECT_FALSE(child->mFlags & Node::eGlobalTransformValid);
    EXPECT_FALSE(parent->mFlags & Node::eGlobalTransformValid);
    ExpectWorld(*child, {{11, 1, 0}, {}});

    grandparent->SetLocalRotation(ToF(AxisAngle({0, 0, 1}, kPi / 2)));
    // (1, 0, 0) + (0, 1, 0) turned a quarter about z is (-1, 1, 0).
    ExpectWorld(*child, {{9, 1, 0}, AxisAngle({0, 0, 1}, kPi / 2)});
}

TEST(NodeTest, ListenersAreToldOnceUntilTheTransformIsReadAgain)
{
    Ptr<Node> parent = Node::Create(), child = Node::Create();
    child->AttachTo(parent.Get(), false);
    CountingListener onParent, onChild, second;
    parent->AddListener(&onParent);
    child->AddListener(&onChild);
    child->AddListener(&second);
    // Makes both nodes current. A node that is already stale notifies nobody, so without this read
    // the moves below would go uncounted.
    child->GetGlobalTransform();

    parent->SetLocalPosition({1, 2, 3});
    parent->SetLocalPosition({4, 5, 6});
    // Reading the child made the parent current too; the second move finds
    // both stale and tells nobody.
    EXPECT_EQ(onParent.mCalls, 1);
    EXPECT_EQ(onChild.mCalls, 1);
    EXPECT_EQ(second.mCalls, 1);

    // Reading upwards does not refresh what lies below: the parent becomes current and the child
    // stays stale.
    parent->GetGlobalTransform();
    parent->SetLocalPosition({0, 0, 0});
    // The child was not read again: still stale, not told again.
    EXPECT_EQ(onParent.mCalls, 2);
    EXPECT_EQ(onChild.mCalls, 1);

    // A listener moved to another node leaves the first one.
    parent->AddListener(&second);
    EXPECT_EQ(second.mpNode, parent.Get());
    // Null although onChild is still registered there, so it means that the listener was not
    // found. The parent does hold it and returns the listener that remains.
    EXPECT_EQ(child->RemoveListener(&second), nullptr);
    EXPECT_EQ(parent->RemoveListener(&second), &onParent);
    EXPECT_EQ(second.mpNode, nullptr);
}

TEST(NodeTest, DetachWithoutParentNotifiesNobody)
{
    Ptr<Node> node = Node::Create();
    CountingListener listener;
    node->AddListener(&listener);
    // The node has to be current first; a stale one would stay silent in any case and the zero
    // would prove nothing.
    node->GetGlobalTransform();
    node->Detach(true);
    EXPECT_EQ(listener.mCalls, 0);
}

TEST(NodeTest, AttachAndDetachKeepTheWorldTransformOnlyWhenAsked)
{
    const DQuat kTurn = AxisAngle({0, 1, 0}, 0.8);
    Ptr<Node> parent = Node::Create(), child = Node::Create();
    Place(*parent, {{5, 0, 0}, kTurn});
    Place(*child, {{1, 2, 3}, {}});

    // Keeping the world place means solving for a new local transform: (1, 2, 3) - (5, 0, 0) is
    // (-4, 2, 3), turned back by the parent's rotation.
    ASSERT_TRUE(child->AttachTo(parent.Get(), true));
    ExpectWorld(*child, {{1, 2, 3}, {}});
    child->Detach(false);
    // The local transform that kept the world place is now the world.
    ExpectWorld(*child, {kTurn.Conjugate().Rotate(DVec{-4, 2, 3}), kTurn.Conjugate()});

    Place(*child, {{1, 2, 3}, {}});
    // Without the flag the local numbers stay and the world place changes to the composed one.
    child->AttachTo(parent.Get(), false);
    ExpectWorld(*child, Compose({{5, 0, 0}, kTurn}, {{1, 2, 3}, {}}));
    // The opposite of the detach above: the world transform is written into the local one, so the
    // node stays where it was seen.
    child->Detach(true);
    ExpectWorld(*child, Compose({{5, 0, 0}, kTurn}, {{1, 2, 3}, {}}));
}

TEST(NodeTest, NewChildrenGoFirstAndReattachingMovesThem)
{
    Ptr<Node> a = Node::Create(), b = Node::Create(), c = Node::Create(), d = Node::Create();
    b->AttachTo(a.Get(), false);
    c->AttachTo(a.Get(), false);
    EXPECT_EQ(a->mpFirstChild, c.Get());
    EXPECT_EQ(c->mpNextSibling, b.Get());
    EXPECT_EQ(b->mpPrevSibling, c.Get());

    // No detach comes first: attaching takes the node out of its old parent's list and must repair
    // both the head and the neighbour's back link.
    c->AttachTo(d.Get(), false);
    EXPECT_EQ(a->mpFirstChild, b.Get());
    EXPECT_EQ(b->mpPrevSibling, nullptr);
    EXPECT_EQ(c->mpParent, d.Get());
}

TEST(NodeTest, AttachingUnderItselfOrADescendantIsRefused)
{
    ConsoleCaptureBase console;
    Ptr<Node> top = Node::Create(), middle = Node::Create(), bottom = Node::Create(), other = Node::Create();
    middle->AttachTo(top.Get(), false);
    bottom->AttachTo(middle.Get(), false);
    top->SetLocalPosition({1, 0, 0});

    // The node itself, its child and its grandchild: the check has to climb the whole chain from
    // the target, not just one step.
    for (Node* target : {top.Get(), middle.Get(), bottom.Get()}) {
        // Emptied for each target so that the count of one belongs to this attempt alone.
        console.Clear();
        EXPECT_FALSE(top->AttachTo(target, false));
        EXPECT_EQ(console.Count("Node::AttachTo: Can't attach a node to itself or to a node below it."), 1);
    }
    // Keeping the world transform makes no exception to the refusal, and a null parent is turned
    // down as well. Detach is the way to make a root.
    EXPECT_FALSE(middle->AttachTo(bottom.Get(), true));
    EXPECT_FALSE(top->AttachTo(nullptr, false));
    // Nothing moved, and reading walks a finite chain.
    EXPECT_EQ(top->mpParent, nullptr);
    EXPECT_EQ(middle->mpParent, top.Get());
    ExpectWorld(*bottom, {{1, 0, 0}, {}});
    // A sibling subtree is no descendant.
    EXPECT_TRUE(other->AttachTo(bottom.Get(), false));
}

TEST(NodeTest, FindNamedAlsoSearchesLaterSiblings)
{
    Ptr<Node> root = Node::Create(), first = Node::Create(), second = Node::Create(), deep = Node::Create();
    second->AttachTo(root.Get(), false);
    // Attached last, so it becomes the first child and second becomes its later sibling. The
    // searches below depend on this order.
    first->AttachTo(root.Get(), false); // first child
    deep->AttachTo(second.Get(), false);
    deep->mName = Symbol("hand");
    // The names differ in case and still match, because a Symbol compares without regard to case.
    EXPECT_EQ(root->FindNamed(Symbol("HAND")), deep.Get());
    // The starting node has no children; the match is found under its later sibling. A caller that
    // wants just one subtree cannot rely on this search.
    EXPECT_EQ(first->FindNamed(Symbol("hand")), deep.Get());
    EXPECT_EQ(deep->FindNamed(Symbol("nothing")), nullptr);
    // The subtree test walks the same way; attaching only refuses what lies
    // below a node.
    struct Case {
        // The two answers differ where the target hangs off a later sibling: the search reaches
        // it, but it is not below the node. The cycle check needs the stricter answer, or
        // attaching to a sibling would be refused.
        Node* from;
        Node* target;
        bool contains;
        bool selfOrAncestor;
    };
    const Case cases[] = {
        {first.Get(), deep.Get(), true, false},  // below a later sibling
        {first.Get(), second.Get(), true, false}, // the later sibling
        {second.Get(), first.Get(), false, false}, // an earlier sibling
        {deep.Get(), second.Get(), false, false}, // the parent
        {root.Get(), deep.Get(), true, true},
        {deep.Get(), deep.Get(), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from->ContainsNode(c.target), c.contains);
        EXPECT_EQ(c.from->SubtreeContains(c.target), c.contains);
        EXPECT_EQ(c.from->IsSelfOrAncestorOf(c.target), c.selfOrAncestor);
    }
}

TEST(NodeTest, FacingTurnsOnlyTheRotation)
{
    Ptr<Node> parent = Node::Create(), node = Node::Create();
    node->AttachTo(parent.Get(), false);
    Place(*parent, {{0, 0, 5}, AxisAngle({0, 1, 0}, kPi / 2)});
    // Straight ahead of the parent, along its local +z, which is world +x.
    node->FacePosition({10, 0, 5});
    // Facing stores a local rotation, so the parent's quarter turn is taken out and nothing
    // remains.
    EXPECT_LT(RotationDistance(ToD(node->mLocalQuat), DQuat{}), 1e-3);
    // Along world -z, the parent's local +x: a quarter turn about y.
    node->SetLocalPosition({0, 1, 0});
    // The node now stands at (0, 1, 5) in the world. The target is given in world coordinates at
    // the same height, so the turn is purely about y.
    node->FacePosition({0, 1, -5});
    EXPECT_EQ(node->mLocalPos, Vector3(0, 1, 0));
    EXPECT_LT(RotationDistance(ToD(node->mLocalQuat), AxisAngle({0, 1, 0}, kPi / 2)), 1e-3);
    // Its own position: the identity.
    node->Detach(false);
    // Detached without keeping the world place, the node's position is its local (0, 1, 0). It is
    // turned first, so that the identity below must come from the call.
    node->SetLocalRotation(ToF(AxisAngle({1, 0, 0}, 1)));
    node->FacePosition({0, 1, 0});
    EXPECT_EQ(node->mLocalQuat, Quaternion());
}

TEST(NodeTest, DestroyingAParentLeavesRootsAndSilentListeners)
{
    Ptr<Node> parent = Node::Create(), child = Node::Create();
    child->AttachTo(parent.Get(), false);
    child->SetLocalPosition({1, 2, 3});
    CountingListener listener;
    parent->AddListener(&listener);
    // Drops the last reference, which destroys the parent. The child lives on through its own Ptr
    // and becomes a root with its local transform unchanged.
    parent = nullptr;
    EXPECT_EQ(child->mpParent, nullptr);
    EXPECT_EQ(child->mLocalPos, Vector3(1, 2, 3));
    // The listener's pointer is cleared, so it is not left referring to a destroyed node.
    EXPECT_EQ(listener.mpNode, nullptr);
}

// Reports its own destruction through a counter owned by the test, which has to outlive the
// object.
struct Tracked {
    explicit Tracked(int* deaths) : mpDeaths(deaths) {}
    ~Tracked() { ++*mpDeaths; }
    int* mpDeaths;
};

TEST(NodeTest, ObjectDataIsFoundByTypeAndNameAndDiesWithTheNode)
{
    // Declared before the node so that it is still alive when the node destroys its data.
    int deaths = 0;
    Ptr<Node> node = Node::Create();
    // The node takes ownership, so the test never deletes these. The returned pointer is kept for
    // comparing identities.
    Tracked* first = node->AddObjData(new Tracked(&deaths), Symbol());
    Tracked* named = node->AddObjData(new Tracked(&deaths), Symbol("extra"));
    EXPECT_EQ(node->GetObjData<Tracked>(Symbol()), first);
    EXPECT_EQ(node->GetObjData<Tracked>(Symbol("extra")), named);
    // The empty name is in use, but for another type: both type and name must match.
    EXPECT_EQ(node->GetObjData<CountingListener>(Symbol()), nullptr);
    node = nullptr;
    // Both objects were destroyed, each once, the named and the unnamed alike.
    EXPECT_EQ(deaths, 2);
}

} // namespace
