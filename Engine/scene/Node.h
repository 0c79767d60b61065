// Node: one element of the scene graph. A rigid local transform relative to
// the parent, a world transform computed when read and cached until an
// ancestor or the node itself changes, parent/child/sibling links, the owning
// agent, a name, the objects attached to it (ObjOwner) and the listeners that
// are told when the cached world transform goes stale. Main thread only.
#pragma once

#include "anim/ObjOwner.h"
#include "core/GPool.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector.h"

#include <cstdint>

class Agent;
class Node;

// Told when the world transform of the node it listens to becomes stale.
class NodeListener {
public:
    NodeListener() = default;
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;
    virtual ~NodeListener() { Detach(); }
    virtual void NodeInvalidated() {}

    void Detach();

    Node* mpNode = nullptr;
    NodeListener* mpNextListener = nullptr;
};

class Node : public ObjOwner {
    DECLARE_POOLED_CLASS(Node)

public:
    enum : uint32_t { eGlobalTransformValid = 0x1 };

    static Ptr<Node> Create();
    virtual ~Node();

    // Makes the cached world transform current when stale, then returns it.
    const Transform& GetGlobalTransform();
    void UpdateGlobalTransform();
    // Clears the valid flag, tells the listeners and invalidates the
    // children; nothing when the flag is already clear.
    void Invalidate();

    void SetLocalPosition(const Vector3& position);
    void SetLocalRotation(const Quaternion& rotation);
    void SetWorldPosition(const Vector3& position);
    void SetWorldRotation(const Quaternion& rotation);
    // Refused (false, with a console line) for a null parent, the node itself
    // or one of its descendants: the world transform would recurse forever.
    bool AttachTo(Node* parent, bool keepWorld);
    void Detach(bool keepWorld);
    void FacePosition(const Vector3& worldPoint);

    void AddListener(NodeListener* listener);
    NodeListener* RemoveListener(NodeListener* listener);

    void SetAgent(Agent* agent) { mpAgent = agent; }
    Agent* GetAgent() const { return mpAgent; }
    // Depth first: this node, its subtree, then its later siblings' subtrees.
    Node* FindNamed(const Symbol& name);
    // The same walk by identity; SubtreeContains is its other name.
    bool ContainsNode(const Node* node) { return SubtreeContains(node); }
    bool SubtreeContains(const Node* node) const;
    // Whether node is this node or below it. Later siblings are not searched:
    // attaching must not refuse a sibling's subtree.
    bool IsSelfOrAncestorOf(const Node* node) const;

    int32_t ModifyRefCount(int32_t delta) { return mRefCount += delta; }

    // Next to each other: the culling of every object of a scene every frame
    // reads them from its agent's node.
    uint32_t mFlags = 0;
    Transform mGlobal;
    Node* mpParent = nullptr;
    Symbol mName;
    Quaternion mLocalQuat;
    Vector3 mLocalPos;
    int32_t mRefCount = 0;
    Agent* mpAgent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpPrevSibling = nullptr;
    Node* mpNextSibling = nullptr;
    NodeListener* mpFirstListener = nullptr;

private:
    Node() = default;
    // Tells the scene of the agent whose own node this is
    // (Scene::NoteCullInputsChanged): a kept culling answer is drawn from
    // no other node.
    void NoteCullInputsChanged();
};

template <>
struct PtrRefCountTraits<Node> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCountingWithRelease;
};

