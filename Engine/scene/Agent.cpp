/*
 * Creates, sets up, renames and deletes agents, which are tracked in the list of all agents, the
 * pending list and the name set. Create enters an agent in both lists and, if its name is free, in
 * the set. SetupPendingAgents takes it off the pending list once its scene is active, sets it up
 * and then resolves start attachments. Visibility is held in mbHidden and in a property key, which
 * SetVisible and a key callback keep in step. Delete unhooks outside systems while the agent is
 * still whole; the destructor then leaves the lists and the set.
 */
#include "scene/Agent.h"

#include "core/Console.h"
#include "core/PoolBlocks.h"
#include "core/PoolSizes.h"
#include "meta/MetaOperation.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Scene.h"
#include "scene/SceneScriptHooks.h"
#include "scene/Skeleton.h"
#include "scene/Trigger.h"
#include "scene/WalkAnimator.h"

#include <vector>

DEFINE_POOLED_CLASS(Agent, PoolSizes::kAgent)

namespace AgentKeys {
const Symbol kRuntimeVisible("Runtime: Visible");
const Symbol kStartVisibility("Scene: Start Visibility");
const Symbol kStartPosition("Scene: Start Position");
// The key is made from this exact text, so any change of spelling names another key and values
// stored under this one are no longer found.
const Symbol kStartQuaternion("Scene: Start Quaterion");
const Symbol kTransient("Scene: Transient");
const Symbol kAttached("Scene: Attached");
const Symbol kAttachAgent("Scene: Attach Agent");
const Symbol kAttachNode("Scene: Attach Node");
} // namespace AgentKeys

namespace {

using AgentSet = IntrusiveHashSet<Symbol, Agent, TagAgentSet, SymbolHash>;

// Built on first call, so code that runs during static initialization can already use it.
AgentSet& GlobalAgentSet()
{
    static AgentSet sSet;
    return sSet;
}

// Agents in the name set (the set keeps no count of its own). When every
// listed agent is in it, no two share a name, and a leaving agent has no
// namesake to hand its place to.
int32_t sAgentsInSet = 0;

// True while SetupPendingAgents works through its list; a nested call from a set-up callback then
// returns at once.
bool sSetupRunning = false;
void (*spPlacementHook)() = nullptr;

// "Runtime: Visible" drives the agent's visibility; the agent owns the
// callback, so its removal by owner finds it.
class VisibleKeyCallback : public FunctionBase, public PoolBlocks<VisibleKeyCallback> {
public:
    explicit VisibleKeyCallback(Agent* agent) : FunctionBase(eCallByValue), mpAgent(agent) {}
    void* GetObject() const override { return mpAgent; }
    bool IsEqual(const FunctionBase* other) const override
    {
        auto* same = dynamic_cast<const VisibleKeyCallback*>(other);
        return same != nullptr && same->mpAgent == mpAgent;
    }
    // SetVisible writes the same key back. The exchange ends there because SetVisible changes
    // mbHidden first and returns early when it already matches.
    void Call(void* argument, MetaClassDescription*) override
    {
        if (argument != nullptr)
            mpAgent->SetVisible(*static_cast<bool*>(argument));
    }

private:
    Agent* mpAgent;
};

// Callers here ignore the result and preset out, so their preset stands when the handle gives no
// set.
template <class T>
bool ReadKey(const Handle<PropertySet>& set, const Symbol& key, T& out)
{
    PropertySet* props = set.Get();
    return props != nullptr && props->GetKeyValue(key, &out, true);
}

} // namespace

LinkedList<Agent, 0>& Agent::GetAllAgents()
{
    static LinkedList<Agent, 0> sList;
    return sList;
}

LinkedList<Agent, 1>& Agent::GetPendingAgents()
{
    static LinkedList<Agent, 1> sList;
    return sList;
}

// The name symbol must be set before InsertIntoSet, which files the agent under it. If the name is
// taken, the agent is still in both lists but FindAgent keeps returning the earlier holder.
Ptr<Agent> Agent::Create(const String& name, Scene* scene)
{
    Agent* agent = new Agent();
    GetAllAgents().Insert(nullptr, agent);
    GetPendingAgents().Insert(nullptr, agent);
    agent->mName = name;
    agent->mNameSymbol = Symbol(name);
    agent->mpScene = scene;
    agent->mpNode = Node::Create();
    agent->mpNode->SetAgent(agent);
    agent->mpNode->mName = agent->mNameSymbol;
    agent->InsertIntoSet();
    return Ptr<Agent>(agent);
}

// Modules go first, while the agent still has its node and property set. The agent leaves the list
// of all agents before RemoveFromSet, whose comparison of counts expects the list to be without
// it.
Agent::~Agent()
{
    if (mpNode)
        mpNode->ClearObjData();
    GetAllAgents().Remove(this);
    GetPendingAgents().Remove(this);
    SetProps(Handle<PropertySet>());
    if (mpNode) {
        mpNode->SetAgent(nullptr);
        mpNode = nullptr;
    }
    // The agent owns its destroy callbacks, so they must come from new. They are deleted here
    // without being called; Delete makes the calls.
    while (DestroyCallback* callback = mOnDestroyCallbacks.GetHead()) {
        mOnDestroyCallbacks.Remove(callback);
        delete callback;
    }
    RemoveFromSet();
}

void Agent::InsertIntoSet()
{
    if (GlobalAgentSet().insert_unique(*this).second)
        ++sAgentsInSet;
}

// An agent that never got the place of its name is not linked and leaves the count alone.
void Agent::RemoveFromSet()
{
    if (!IntrusiveHashSetHook<TagAgentSet>::is_linked())
        return;
    IntrusiveHashSetHook<TagAgentSet>::unlink();
    --sAgentsInSet;
    // With three agents of which two share a name, the set holds 2. When the holder is destroyed,
    // the list is down to 2 and the set to 1, so the search runs. With three different names both
    // are at 2 and it is skipped. SetName calls this with the agent still listed, so the search
    // runs there and has to pass over the agent itself.
    if (GetAllAgents().GetCount() <= sAgentsInSet)
        return;
    // Another agent of the same name (in another scene, made later) takes
    // the free place, so the name keeps finding an agent.
    for (Agent* other = GetAllAgents().GetHead(); other != nullptr; other = GetAllAgents().GetNext(other)) {
        if (other != this && other->mNameSymbol == mNameSymbol) {
            other->InsertIntoSet();
            break;
        }
    }
}

Agent* Agent::FindAgent(const Symbol& name)
{
    AgentSet& set = GlobalAgentSet();
    auto found = set.find(name);
    return found != set.end() ? &*found : nullptr;
}

// Replacing the set here keeps its lock count balanced; assigning mhProps directly would make the
// next call unlock a set that was never locked. An empty handle just releases the old set, and
// passing the current set again nets to zero.
void Agent::SetProps(const Handle<PropertySet>& props)
{
    if (HandleObjectInfo* old = mhProps.GetHandleObjectInfo())
        old->ModifyLockCount(-1);
    mhProps = props;
    if (HandleObjectInfo* record = mhProps.GetHandleObjectInfo())
        record->ModifyLockCount(1);
}

// An existing runtime value wins, so repeated calls change nothing. Otherwise the start visibility
// is copied, with true as the preset.
void Agent::InitRuntimeVisible()
{
    PropertySet* props = mhProps.Get();
    if (props == nullptr || props->ExistKey(AgentKeys::kRuntimeVisible, true))
        return;
    bool visible = true;
    props->GetKeyValue(AgentKeys::kStartVisibility, &visible, true);
    props->SetKeyValue(AgentKeys::kRuntimeVisible, &visible, true);
}

// The order matters: the key gets its value, the callback is added, and the callback is then run
// once so that the value reaches the agent. A start visibility of false thus ends as mbHidden
// true. Script callbacks come last and find the modules attached.
void Agent::SetupAgent()
{
    ConsoleLog(4) << "Agent::SetupAgent" << ": Setting up " << "\"" << mName << "\"" << "\n";
    InitRuntimeVisible();
    if (PropertySet* props = mhProps.Get()) {
        props->AddKeyCallback(AgentKeys::kRuntimeVisible, new VisibleKeyCallback(this));
        props->CallKeyCallbacksOfOwner(this, true);
    }
    AgentModuleRegistry::AttachModules(Ptr<Agent>(this));
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    if (hooks.mpRunAgentSetupCallbacks != nullptr && hooks.mpHasState != nullptr && hooks.mpHasState())
        hooks.mpRunAgentSetupCallbacks(this);
}

void Agent::SetPlacementHook(void (*hook)())
{
    spPlacementHook = hook;
}

void Agent::SetupPendingAgents()
{
    LinkedList<Agent, 1>& pending = GetPendingAgents();
    if (sSetupRunning)
        return;
    // With nothing pending the placement hook still runs, but the property update at the end is
    // skipped.
    if (pending.IsEmpty()) {
        if (spPlacementHook != nullptr)
            spPlacementHook();
        return;
    }
    sSetupRunning = true;
    // Pending agents get their visibility key before the first set-up callback runs, including
    // those whose scene is not active yet. SetupAgent repeats the step for agents that callbacks
    // create later.
    for (Agent* agent = pending.GetHead(); agent != nullptr; agent = pending.GetNext(agent))
        agent->InitRuntimeVisible();

    // Each pass takes the first pending agent of an active scene: a set-up
    // callback may create or delete agents, so no successor is kept across
    // the call. Weak pointers tell which of them are still alive later.
    std::vector<WeakPtr<Agent>> setUp;
    // Scans from the head each time, so agents created by a callback are found in the same run.
    // Agents without a scene or with an inactive one stay pending for a later call.
    auto nextReady = [&pending]() -> Agent* {
        for (Agent* agent = pending.GetHead(); agent != nullptr; agent = pending.GetNext(agent)) {
            if (agent->mpScene != nullptr && agent->mpScene->IsActive())
                return agent;
        }
        return nullptr;
    };
    while (Agent* agent = nextReady()) {
        // Must come before SetupAgent, or nextReady would return the same agent again.
        pending.Remove(agent);
        WeakPtr<Agent> alive(agent);
        setUp.push_back(alive);
        agent->SetupAgent();
    }

    // Attachments wait until the whole batch is set up, because the target may come later in the
    // list than the agent that hangs on it.
    for (const WeakPtr<Agent>& entry : setUp) {
        Agent* agent = entry.Get();
        if (agent == nullptr)
            continue;
        Handle<PropertySet> sceneProps = agent->GetSceneProps();
        bool transient = false, attached = false;
        ReadKey(sceneProps, AgentKeys::kTransient, transient);
        ReadKey(sceneProps, AgentKeys::kAttached, attached);
        if (transient || !attached)
            continue;
        String targetName;
        Symbol nodeName;
        ReadKey(sceneProps, AgentKeys::kAttachAgent, targetName);
        ReadKey(sceneProps, AgentKeys::kAttachNode, nodeName);
        Node* node = nullptr;
        if (Agent* target = FindAgent(Symbol(targetName)))
            node = target->FindNode(nodeName);
        // The agent names its own node as its target. A node cannot be its own parent, so the
        // request is erased from the scene set instead.
        if (node == agent->mpNode.Get()) {
            const String empty = String();
            const Symbol none;
            sceneProps->SetKeyValue(AgentKeys::kAttachAgent, &empty, true);
            sceneProps->SetKeyValue(AgentKeys::kAttachNode, &none, true);
        } else if (node != nullptr) {
            agent->mpNode->AttachTo(node, false);
        }
    }
    // The running flag is still set here, so a hook that calls SetupPendingAgents returns at once.
    if (spPlacementHook != nullptr)
        spPlacementHook();
    PropertySet::UpdateAll();
    sSetupRunning = false;
}

// Children go before the node's own Detach, while its parent is still known. If B's node hangs on
// this one and this one on C's, B's moves up to C's; this agent's own child nodes and those
// without an agent are cut loose. The loop relies on each call unlinking the first child.
void Agent::DetachFromHierarchy()
{
    Node* node = mpNode.Get();
    if (node == nullptr)
        return;
    while (Node* child = node->mpFirstChild) {
        if (node->mpParent != nullptr && child->GetAgent() != nullptr && child->GetAgent() != this)
            child->AttachTo(node->mpParent, true);
        else
            child->Detach(true);
    }
    node->Detach(true);
}

void Agent::NoteCullInputsChanged()
{
    if (mpScene != nullptr)
        mpScene->NoteCullInputsChanged();
}

// The caller's pointer is cleared first, so callbacks cannot reach the dying agent through it. The
// agent is deleted outright, whatever other pointers still refer to it.
void Agent::Delete(Ptr<Agent>& pointer)
{
    Agent* agent = pointer.Get();
    pointer = nullptr;
    if (agent == nullptr)
        return;
    // The successor is read after the call, so a callback must not remove or delete itself.
    for (DestroyCallback* callback = agent->mOnDestroyCallbacks.GetHead(); callback != nullptr;
         callback = agent->mOnDestroyCallbacks.GetNext(callback))
        callback->Call(agent);
    // Silently out of every trigger, before its modules go.
    Trigger::RemoveAgent(agent);
    if (agent->mpNode)
        agent->mpNode->ClearObjData();
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    if (hooks.mpDeleteScriptObject != nullptr)
        hooks.mpDeleteScriptObject(agent);
    // These callbacks hold a plain pointer to the agent, and the property set can outlive it.
    if (PropertySet* props = agent->mhProps.Get())
        props->RemoveAllCallbacksOfOwner(agent);
    delete agent;
}

// The scene's index and the name set both file by name symbol, so the agent leaves each under the
// old name and enters again under the new one. If another agent holds the new name, FindAgent
// finds that one until it leaves.
void Agent::SetName(const String& name)
{
    Scene::AgentInfo* entry = mpScene != nullptr ? mpScene->GetAgentInfo(mNameSymbol) : nullptr;
    // Only this agent's own entry: an entry of the same name that belongs to
    // another agent stays where it is.
    if (entry != nullptr && entry->mpAgent.Get() != this)
        entry = nullptr;
    if (entry != nullptr)
        mpScene->UnindexAgentInfo(entry);
    RemoveFromSet();
    if (entry != nullptr) {
        entry->mAgentName = name;
        entry->mAgentNameSymbol = Symbol(name);
    }
    mName = name;
    mNameSymbol = Symbol(name);
    if (mpNode)
        mpNode->mName = mNameSymbol;
    InsertIntoSet();
    if (entry != nullptr)
        mpScene->IndexAgentInfo(entry);
}

void Agent::SetVisible(bool visible)
{
    if (mbHidden == !visible)
        return;
    // Set before the key is written, so that a key callback raised by the write finds nothing left
    // to do.
    mbHidden = !visible;
    if (PropertySet* props = mhProps.Get())
        props->SetKeyValue(AgentKeys::kRuntimeVisible, &visible, true);
    // Hiding the agent that stands for the scene hides the scene itself.
    if (mpScene != nullptr && mpScene->GetSceneAgent() == this)
        mpScene->SetHidden(!visible);
    if (WalkAnimator* animator = WalkAnimator::Find(this))
        animator->SetAgentHidden(mbHidden);
}

Vector3 Agent::GetWorldPos()
{
    return mpNode ? mpNode->GetGlobalTransform().mTrans : Vector3();
}

Camera* Agent::GetCamera()
{
    return mpScene != nullptr ? mpScene->GetCamera() : nullptr;
}

Transform Agent::GetWorldTransform()
{
    return mpNode ? mpNode->GetGlobalTransform() : Transform();
}

// Answers an empty handle when the agent has no property set or the set has no parents; callers
// have to allow for it.
Handle<PropertySet> Agent::GetSceneProps()
{
    PropertySet* props = mhProps.Get();
    if (props == nullptr)
        return Handle<PropertySet>();
    Set<Handle<PropertySet>> parents;
    props->GetParents(parents, false);
    return parents.empty() ? Handle<PropertySet>() : *parents.begin();
}

Set<Handle<PropertySet>> Agent::GetClassProps()
{
    Set<Handle<PropertySet>> result;
    PropertySet* sceneProps = GetSceneProps().Get();
    if (sceneProps == nullptr)
        return result;
    Set<Handle<PropertySet>> parents;
    sceneProps->GetParents(parents, false);
    for (const Handle<PropertySet>& parent : parents) {
        // IsLoaded is asked before Get, so an unloaded parent is not fetched just to test its
        // flag. It stays in the result.
        PropertySet* loaded = parent.IsLoaded() ? parent.Get() : nullptr;
        if (loaded == nullptr || !loaded->mPropertyFlags.Has(PropertySet::eTransientSet))
            result.insert(parent);
    }
    return result;
}

void Agent::SetAttachedAgentsHidden(bool hidden, Node* start)
{
    if (start == nullptr)
        start = mpNode.Get();
    if (start == nullptr)
        return;
    for (Node* child = start->mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        Agent* owner = child->GetAgent();
        // A node without an agent is passed over together with everything below it.
        if (owner == nullptr)
            continue;
        if (owner != this) {
            owner->SetVisible(!hidden);
            SetAttachedAgentsHidden(hidden, owner->mpNode.Get());
        } else {
            SetAttachedAgentsHidden(hidden, child);
        }
    }
}

// Skeleton joints take precedence over a search of the node tree. A joint that is found but has no
// node answers null, without falling back to the search.
Node* Agent::FindNode(const Symbol& name)
{
    if (mpNode == nullptr)
        return nullptr;
    if (auto* skeleton = mpNode->GetObjData<SkeletonInstance>(Symbol()))
        if (SklNodeData* joint = skeleton->FindNodeData(name))
            return joint->mNode.Get();
    return mpNode->FindNamed(name);
}

// ---- Description ------------------------------------------------------------

namespace {

MetaOpResult AgentScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    static_cast<Agent*>(object)->ScriptLock();
    return eMetaOpSuccess;
}

MetaOpResult AgentScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    static_cast<Agent*>(object)->ScriptUnlock();
    return eMetaOpSuccess;
}

MetaOpResult AgentGetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    *static_cast<String*>(userData) = static_cast<Agent*>(object)->GetObjectName();
    return eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(Agent)
{
    MetaMemberList members(description);
    META_MEMBER(members, Agent, mName, 0);
    META_MEMBER(members, Agent, mbHidden, 0);
    META_MEMBER(members, Agent, mhProps, 0);
    // Static because InstallOperation is given the records' addresses, which must outlast this
    // function.
    static MetaOperationRecord sLock = {eMetaOpScriptLock, &AgentScriptLock, nullptr};
    static MetaOperationRecord sUnlock = {eMetaOpScriptUnlock, &AgentScriptUnlock, nullptr};
    static MetaOperationRecord sName = {eMetaOpGetObjectName, &AgentGetObjectName, nullptr};
    description.InstallOperation(&sLock);
    description.InstallOperation(&sUnlock);
    description.InstallOperation(&sName);
}
