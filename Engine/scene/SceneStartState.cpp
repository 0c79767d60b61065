// The start state of a scene's agents: captured into the start keys of their
// scene property sets, restored from their runtime sets (or from the layer of
// the scene they are referenced from).
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include "core/Console.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

bool UsesOtherSet(uint32_t mask)
{
    return (mask & Scene::eStateOtherSet) != 0;
}

} // namespace

// Writes into the scene's own set for the agent, or with eStateOtherSet into the first parent of
// that set. Nothing is written when the agent has no entry or no node, or when the other set is
// asked for and there is no parent.
void Scene::CaptureAgentInfo(Agent* agent, uint32_t mask)
{
    AgentInfo* entry = agent != nullptr ? GetAgentInfo(agent->mNameSymbol) : nullptr;
    if (entry == nullptr || agent->mpNode == nullptr)
        return;
    PropertySet* target = &entry->mAgentSceneProps;
    if (UsesOtherSet(mask)) {
        target = target->mParentList.empty() ? nullptr : target->mParentList.front().Get();
        if (target == nullptr)
            return;
    }
    Node* node = agent->mpNode.Get();
    if ((mask & eStateTransform) != 0) {
        // The keys are made local before the values are written, the two attach names included.
        // For a detached agent those two get no new value; RestoreAgent reads them only when the
        // attached flag is true.
        for (const Symbol& key : {AgentKeys::kStartPosition, AgentKeys::kStartQuaternion, AgentKeys::kAttached,
                                  AgentKeys::kAttachAgent, AgentKeys::kAttachNode})
            target->MakeKeyLocal(key);
        // Position and rotation are relative to the parent node, so for an attached agent they
        // mean a place only together with the attach keys.
        const bool attached = node->mpParent != nullptr;
        target->SetKeyValue(AgentKeys::kStartPosition, &node->mLocalPos, true);
        target->SetKeyValue(AgentKeys::kStartQuaternion, &node->mLocalQuat, true);
        target->SetKeyValue(AgentKeys::kAttached, &attached, true);
        if (attached) {
            Agent* owner = node->mpParent->GetAgent();
            const String ownerName = owner != nullptr ? owner->mName : String();
            target->SetKeyValue(AgentKeys::kAttachAgent, &ownerName, true);
            target->SetKeyValue(AgentKeys::kAttachNode, &node->mpParent->mName, true);
        }
    }
    if ((mask & eStateVisibility) != 0) {
        target->MakeKeyLocal(AgentKeys::kStartVisibility);
        const bool visible = !agent->mbHidden;
        target->SetKeyValue(AgentKeys::kStartVisibility, &visible, true);
    }
}

void Scene::SetAllAgentInitial(uint32_t mask)
{
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr;) {
        // Taken before the entry can be freed below, after which its link could not be read.
        AgentInfo* next = mAgentList.GetNext(entry);
        if (entry->mpAgent) {
            CaptureAgentInfo(entry->mpAgent.Get(), mask);
        } else {
            ConsoleLog(0) << "Scene::SetAllAgentInitial" << ": Removed \"" << entry->mAgentName << "\"\n";
            FreeAgentInfo(entry);
        }
        entry = next;
    }
}

Agent* Scene::RestoreAgent(Agent* agent, uint32_t mask)
{
    AgentInfo* entry = agent != nullptr ? GetAgentInfo(agent->mNameSymbol) : nullptr;
    if (entry == nullptr || agent->mpNode == nullptr)
        return agent;
    PropertySet* source = entry->mhAgentRuntimeProps.Get();
    if (UsesOtherSet(mask)) {
        // The entry of the same agent name in the referenced scene supplies the values. Without a
        // referenced scene the runtime set stays the source; with one that lacks the agent,
        // nothing is restored.
        if (Scene* from = entry->mhReferencedFrom.Get()) {
            AgentInfo* fromEntry = from->GetAgentInfo(entry->mAgentNameSymbol);
            if (fromEntry == nullptr)
                return agent;
            source = &fromEntry->mAgentSceneProps;
        }
    }
    if (source == nullptr)
        return agent;
    Node* node = agent->mpNode.Get();
    if ((mask & eStateTransform) != 0) {
        Vector3 position;
        Quaternion orientation;
        bool attached = false;
        source->GetKeyValue(AgentKeys::kStartPosition, &position, true);
        source->GetKeyValue(AgentKeys::kStartQuaternion, &orientation, true);
        source->GetKeyValue(AgentKeys::kAttached, &attached, true);
        node->SetLocalPosition(position);
        node->SetLocalRotation(orientation);
        if (attached) {
            String ownerName;
            source->GetKeyValue(AgentKeys::kAttachAgent, &ownerName, true);
            // When the owner or its node cannot be found, the node keeps its present parent,
            // though its local position and rotation are already replaced.
            if (Agent* owner = Agent::FindAgent(Symbol(ownerName))) {
                Symbol nodeName;
                source->GetKeyValue(AgentKeys::kAttachNode, &nodeName, true);
                if (Node* parent = owner->FindNode(nodeName))
                    node->AttachTo(parent, false);
            }
        } else {
            node->Detach(false);
        }
    }
    if ((mask & eStateVisibility) != 0) {
        bool visible = true;
        source->GetKeyValue(AgentKeys::kStartVisibility, &visible, true);
        // The key stores visibility and the agent the opposite, so a stored false hides it.
        agent->SetHidden(!visible);
    }
    return agent;
}

void Scene::RestoreAllAgents(uint32_t mask)
{
    // Entries whose agent is gone are passed over and kept, where SetAllAgentInitial frees them.
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry)) {
        if (entry->mpAgent)
            RestoreAgent(entry->mpAgent.Get(), mask);
    }
}

Agent* Scene::ResetAgent(Agent* agent)
{
    if (agent == nullptr)
        return nullptr;
    // The old modules go first because attaching can add new ones without looking for existing
    // ones, as Selectable::AttachToAgent does. The start state is restored last, onto the same
    // node.
    if (agent->mpNode != nullptr) {
        agent->mpNode->ClearObjData();
        AgentModuleRegistry::AttachModules(Ptr<Agent>(agent));
    }
    return RestoreAgent(agent, eStateAll);
}
