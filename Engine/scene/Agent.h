// Agent: one named object of a scene. It owns one scene-graph node, belongs to
// one scene and is configured by its property set; its modules hang on its
// node. New agents wait on a pending list until their scene is active, then
// are set up (visibility key, modules, script set-up callbacks, start
// attachment). All agents are found by name through one global set, which
// holds one agent per name: the first one made. Main thread only.
#pragma once

#include "core/IntrusiveHashSet.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "scene/Node.h"

#include <cstdint>

class Camera;
class Scene;
struct TagAgentSet;

class Agent : public WeakPointerID,
              public ListNode<Agent, 0>,
              public ListNode<Agent, 1>,
              public IntrusiveHashSetHook<TagAgentSet> {
    DECLARE_POOLED_CLASS(Agent)

public:
    // A free agent: in no list, set or scene, without a node. Scenes make
    // their agents with Create; systems that only refer to agents (the input
    // mapper's tests) make these.
    explicit Agent(const String& name) : mName(name), mNameSymbol(name) {}
    ~Agent() override;
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // A new agent with a node of the same name, appended to the list of all
    // agents and to the pending list. The scene assigns its property set and
    // start transform.
    static Ptr<Agent> Create(const String& name, Scene* scene);
    static Agent* FindAgent(const Symbol& name);
    // The text put in place of "<AGENT>" by input mappings.
    const String& GetName() const { return mName; }
    // Every agent in creation order.
    static LinkedList<Agent, 0>& GetAllAgents();
    static LinkedList<Agent, 1>& GetPendingAgents();

    void SetupAgent();
    // Sets up the pending agents of active scenes, then runs the placement
    // hook (saved placements wait for their agents to exist).
    static void SetupPendingAgents();
    static void SetPlacementHook(void (*hook)());
    // Destroy callbacks, modules, script proxy and key callbacks, then the
    // agent itself; agent is null afterwards.
    static void Delete(Ptr<Agent>& agent);
    void DetachFromHierarchy();
    // Tells the agent's scene, when it has one (Scene::NoteCullInputsChanged).
    void NoteCullInputsChanged();

    void SetName(const String& name);
    void SetVisible(bool visible);
    void SetHidden(bool hidden) { SetVisible(!hidden); }
    void InitRuntimeVisible();

    Vector3 GetWorldPos();
    Transform GetWorldTransform();
    // The current camera of the agent's scene; null without a scene or camera.
    Camera* GetCamera();
    // The first direct parent of the agent's property set: its scene set.
    Handle<PropertySet> GetSceneProps();
    // The direct parents of the scene set, less the loaded ones marked
    // transient (0x10000).
    Set<Handle<PropertySet>> GetClassProps();
    Node* FindNode(const Symbol& name);
    // Shows or hides the agents attached below start (null: this agent's
    // node), walking on through each one's own node.
    void SetAttachedAgentsHidden(bool hidden, Node* start = nullptr);
    PropertySet* GetProps() const { return mhProps.Get(); }
    // Points mhProps at a set, moving the one lock it holds.
    void SetProps(const Handle<PropertySet>& props);

    // The script host's proxy count (meta operations 18 and 19).
    int32_t ScriptLock() { return ++mScriptLockCount; }
    int32_t ScriptUnlock() { return --mScriptLockCount; }
    String GetObjectName() const { return String("Agent: ") + mName; }

    // Called with the agent before it is torn down.
    struct DestroyCallback : ListNode<DestroyCallback, 0> {
        virtual ~DestroyCallback() = default;
        virtual void Call(Agent* agent) = 0;
    };
    void AddOnDestroyCallback(DestroyCallback* callback) { mOnDestroyCallbacks.Insert(nullptr, callback); }

    LinkedList<DestroyCallback, 0> mOnDestroyCallbacks;
    String mName;
    Symbol mNameSymbol;
    bool mbHidden = false;
    bool mbReferenced = false;
    Ptr<Node> mpNode;
    Scene* mpScene = nullptr;
    Handle<PropertySet> mhProps;
    int32_t mScriptLockCount = 0;

private:
    Agent() = default;
    // Takes the agent into the global set unless another agent holds its
    // name already.
    void InsertIntoSet();
    void RemoveFromSet();
};

template <>
struct IntrusiveSetKeyOf<Symbol, Agent, TagAgentSet> {
    static const Symbol& Get(const Agent& agent) { return agent.mNameSymbol; }
};

// The property keys agents and scenes read and write.
namespace AgentKeys {
extern const Symbol kRuntimeVisible;
extern const Symbol kStartVisibility;
extern const Symbol kStartPosition;
extern const Symbol kStartQuaternion;
extern const Symbol kTransient;
extern const Symbol kAttached;
extern const Symbol kAttachAgent;
extern const Symbol kAttachNode;
} // namespace AgentKeys

META_CLASS_NAME(Agent);
META_DECLARE_BUILDER(Agent);
