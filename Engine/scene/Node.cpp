/*
 * Keeps a tree of transforms in which a node stores its pose relative to its parent and caches its
 * world pose. Changes go to the local pose and then through Invalidate, which clears the caches
 * down the subtree and tells listeners; the next GetGlobalTransform rebuilds what it needs,
 * parents first. Children and listeners sit in intrusive lists, newest first, and the destructor
 * unlinks both without deleting them.
 */
#include "scene/Node.h"

#include "core/Console.h"
#include "core/PoolSizes.h"
#include "scene/Agent.h"

#include <cmath>

DEFINE_POOLED_CLASS(Node, PoolSizes::kNode)

// ---- NodeListener -------------------------------------------------------

void NodeListener::Detach()
{
    if (mpNode != nullptr)
        mpNode->RemoveListener(this);
}

// ---- Node ---------------------------------------------------------------

Ptr<Node> Node::Create()
{
    return Ptr<Node>(new Node());
}

Node::~Node()
{
    Detach(false);
    // Each Detach moves mpFirstChild on to the next sibling, which ends the loop. The children
    // become roots, and their unchanged local poses now count as world poses.
    while (mpFirstChild != nullptr)
        mpFirstChild->Detach(false);
    for (NodeListener* listener = mpFirstListener; listener != nullptr;) {
        NodeListener* next = listener->mpNextListener;
        listener->mpNode = nullptr;
        listener->mpNextListener = nullptr;
        listener = next;
    }
    mpFirstListener = nullptr;
    mpAgent = nullptr;
    ClearObjData();
}

void Node::UpdateGlobalTransform()
{
    if (mpParent == nullptr) {
        mGlobal.mRot = mLocalQuat;
        mGlobal.mTrans = mLocalPos;
    } else {
        const Transform& parent = mpParent->GetGlobalTransform();
        mGlobal.mRot = QuaternionMultiply(parent.mRot, mLocalQuat);
        // With an unrotated parent at (10, 0, 0), a local position of (2, 0, 0) gives (12, 0, 0).
        mGlobal.mTrans = parent.mTrans + Quaternion::RotateVector(mLocalPos, parent.mRot);
    }
    mFlags |= eGlobalTransformValid;
}

const Transform& Node::GetGlobalTransform()
{
    if ((mFlags & eGlobalTransformValid) == 0)
        UpdateGlobalTransform();
    return mGlobal;
}

void Node::Invalidate()
{
    // A node below another is never culled by a kept answer; a root's
    // placement moves only through here.
    if (mpParent == nullptr)
        NoteCullInputsChanged();
    // Computing a node validates its ancestors first, so nothing below an invalid node can be
    // valid and the walk may stop here. Listeners therefore hear of one change, then nothing until
    // the transform has been read again.
    if ((mFlags & eGlobalTransformValid) == 0)
        return;
    mFlags &= ~eGlobalTransformValid;
    for (NodeListener* listener = mpFirstListener; listener != nullptr;) {
        // Read before the callback, because a listener that removes itself there has its
        // mpNextListener cleared.
        NodeListener* next = listener->mpNextListener;
        listener->NodeInvalidated();
        listener = next;
    }
    for (Node* child = mpFirstChild; child != nullptr; child = child->mpNextSibling)
        child->Invalidate();
}

void Node::NoteCullInputsChanged()
{
    // Only the agent's own mpNode passes the change on; other nodes that point to the agent do
    // not.
    if (mpAgent != nullptr && mpAgent->mpNode.Get() == this)
        mpAgent->NoteCullInputsChanged();
}

void Node::SetLocalPosition(const Vector3& position)
{
    mLocalPos = position;
    Invalidate();
}

void Node::SetLocalRotation(const Quaternion& rotation)
{
    mLocalQuat = rotation;
    Invalidate();
}

void Node::SetWorldPosition(const Vector3& position)
{
    if (mpParent != nullptr) {
        const Transform& parent = mpParent->GetGlobalTransform();
        // Undoes UpdateGlobalTransform: the parent's position comes off first, then its rotation.
        // The conjugate is the inverse only for a unit quaternion.
        mLocalPos = Quaternion::RotateVector(position - parent.mTrans, parent.mRot.Conjugate());
    } else {
        mLocalPos = position;
    }
    Invalidate();
}

void Node::SetWorldRotation(const Quaternion& rotation)
{
    if (mpParent != nullptr)
        mLocalQuat = QuaternionMultiply(mpParent->GetGlobalTransform().mRot.Conjugate(), rotation);
    else
        mLocalQuat = rotation;
    Invalidate();
}

void Node::Detach(bool keepWorld)
{
    if (mpParent == nullptr)
        return;
    Transform kept;
    // Must be read while the parent link still stands, since the world pose depends on it.
    if (keepWorld)
        kept = GetGlobalTransform();
    if (mpPrevSibling != nullptr)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling != nullptr)
        mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpPrevSibling = mpNextSibling = mpParent = nullptr;
    if (keepWorld) {
        SetWorldPosition(kept.mTrans);
        SetWorldRotation(kept.mRot);
    }
    Invalidate();
}

bool Node::IsSelfOrAncestorOf(const Node* node) const
{
    for (; node != nullptr; node = node->mpParent) {
        if (node == this)
            return true;
    }
    return false;
}

bool Node::AttachTo(Node* parent, bool keepWorld)
{
    if (parent == nullptr)
        return false;
    // A cycle would make GetGlobalTransform and Invalidate recurse without end.
    if (IsSelfOrAncestorOf(parent)) {
        ConsoleLog(0) << "Node::AttachTo" << ": Can't attach a node to itself or to a node below it.\n";
        return false;
    }
    // With keepWorld, this leaves the world pose in the local fields, so the read below, made as a
    // root, still yields it.
    if (mpParent != nullptr)
        Detach(keepWorld);
    Transform kept;
    if (keepWorld)
        kept = GetGlobalTransform();
    mpParent = parent;
    // Invalidate reports only for roots, and mpParent is already set, so the step from root to
    // child has to be reported here.
    NoteCullInputsChanged();
    mpPrevSibling = nullptr;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling != nullptr)
        mpNextSibling->mpPrevSibling = this;
    parent->mpFirstChild = this;
    Invalidate();
    if (keepWorld) {
        SetWorldPosition(kept.mTrans);
        SetWorldRotation(kept.mRot);
    }
    return true;
}

void Node::FacePosition(const Vector3& worldPoint)
{
    Vector3 point = worldPoint;
    if (mpParent != nullptr) {
        const Transform& parent = mpParent->GetGlobalTransform();
        // mLocalPos and mLocalQuat are relative to the parent, so the target must be in the
        // parent's space too.
        point = Quaternion::RotateVector(point - parent.mTrans, parent.mRot.Conjugate());
    }
    Vector3 direction = point - mLocalPos;
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // A point at the node's own position has length 0, and dividing by it would give NaN.
    if (!(length < 1e-20f))
        direction = direction / length;
    Quaternion rotation;
    rotation.SetDirection(direction);
    mLocalQuat = rotation;
    Invalidate();
}

void Node::AddListener(NodeListener* listener)
{
    // A listener has a single next link, so it can be in only one node's list at a time.
    if (listener->mpNode != nullptr)
        listener->mpNode->RemoveListener(listener);
    listener->mpNode = this;
    listener->mpNextListener = mpFirstListener;
    mpFirstListener = listener;
}

NodeListener* Node::RemoveListener(NodeListener* listener)
{
    // Walking the links rather than the listeners lets the head be removed like any other entry.
    // The result is the following listener, or null if this one was last or not found.
    NodeListener** link = &mpFirstListener;
    while (*link != nullptr && *link != listener)
        link = &(*link)->mpNextListener;
    if (*link == nullptr)
        return nullptr;
    NodeListener* next = listener->mpNextListener;
    *link = next;
    listener->mpNode = nullptr;
    listener->mpNextListener = nullptr;
    return next;
}

Node* Node::FindNamed(const Symbol& name)
{
    // Iterative over the sibling chain so long sibling lists do not deepen
    // the recursion.
    for (Node* node = this; node != nullptr; node = node->mpNextSibling) {
        if (node->mName == name)
            return node;
        // A node's children are searched before its next sibling. The starting node's later
        // siblings are covered as well, but not its earlier ones.
        if (node->mpFirstChild != nullptr) {
            if (Node* found = node->mpFirstChild->FindNamed(name))
                return found;
        }
    }
    return nullptr;
}

bool Node::SubtreeContains(const Node* target) const
{
    // Later siblings of the starting node count as contained too, which lets the recursion pass
    // just the first child.
    for (const Node* node = this; node != nullptr; node = node->mpNextSibling) {
        if (node == target)
            return true;
        if (node->mpFirstChild != nullptr && node->mpFirstChild->SubtreeContains(target))
            return true;
    }
    return false;
}
