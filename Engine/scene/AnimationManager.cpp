/*
 * Plays animations on one agent by handing their values to the parts that use them: skeleton,
 * mover, mesh, style and property keys. AddAnimation sorts the values and registers an end
 * callback; when a controller ends, OnControllerEnd takes its values out again. Property values
 * are blended by one mixer per key, which the manager owns, and UpdateProperties writes the
 * results to the agent's property set. Managers enter a shared list on construction, and UpdateAll
 * walks it to update the parts its flags ask for.
 */
#include "scene/AnimationManager.h"

#include "anim/Animation.h"
#include "anim/AnimationMixer.h"
#include "anim/ScriptEnum.h"
#include "core/ComputedValue.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "core/Console.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/Mover.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"
#include "scene/Style.h"

#include <algorithm>
#include <typeinfo>

namespace {

LinkedList<AnimationManager, 0>& AllManagers()
{
    static LinkedList<AnimationManager, 0> sManagers;
    return sManagers;
}

// The end callback bound to a manager.
class ControllerEndCallback : public FunctionBase {
public:
    // Holds a plain pointer, so these callbacks must be off their controllers before the manager
    // is gone; RemoveAll sees to that.
    explicit ControllerEndCallback(AnimationManager* manager) : mpManager(manager) {}

    void* GetObject() const override { return mpManager; }
    // Equality is by exact type and manager, not by object. A temporary built for the same manager
    // therefore matches the stored callback when it is to be removed.
    bool IsEqual(const FunctionBase* other) const override
    {
        return other != nullptr && typeid(*other) == typeid(*this) && other->GetObject() == mpManager;
    }
    void Call(void* argument, MetaClassDescription*) override
    {
        mpManager->OnControllerEnd(static_cast<PlaybackController*>(argument));
    }

private:
    AnimationManager* mpManager;
};

// The type the key is written with: its own when it is a script
// enumeration declared at run time, whose values the ScriptEnum mixer
// computes; else the mixed type.
MetaClassDescription* WriteType(MetaClassDescription* keyType, MetaClassDescription* mixed)
{
    // The mixer function is compared as well, so the key's own type is used just when the
    // ScriptEnum mixer serves it.
    if (keyType != nullptr && keyType != mixed && mixed == MetaClassDescriptionStore<ScriptEnum>::Get() &&
        keyType->GetOperation(eMetaOpCreateAnimMixer) == &AnimationMixerDetail::CreateAnimMixer<ScriptEnum>)
        return keyType;
    return mixed;
}

// A blended property value goes into the key through a computed value of the
// mixed type, when some value contributes, and only when it changed (or a
// value was just added), so that the key's callbacks see real changes only.
bool WriteProperty(AnimationMixerBase& mixer, Agent& agent, const Symbol& key, bool force)
{
    // A key the agent's set does not have is not created; the value is dropped.
    PropertySet* props = agent.GetProps();
    if (props == nullptr || !props->ExistKey(key, true))
        return false;
    MetaClassDescription* mixed = mixer.GetValueMetaClassDescription();
    ComputedValueBase* computed = nullptr;
    Meta::PerformOperation(nullptr, mixed, nullptr, eMetaOpCreateComputedValue, &computed);
    if (computed == nullptr)
        return false;
    mixer.ComputeValue(computed->GetValue(), 0.0f, 1.0f);
    bool written = false;
    // Without a contribution the key keeps its value and the answer is false, so a pending forced
    // write stays pending.
    if (computed->HasContribution()) {
        MetaClassDescription* type = WriteType(props->GetKeyType(key), mixed);
        bool same = false;
        void* current = props->GetKeyValuePtr(key, true);
        // Values are compared only if the key already has the type to be written; otherwise the
        // comparison would read one type as another. If 0.5 was written last time, 0.5 again is
        // skipped and 0.6 is written.
        if (!force && current != nullptr && props->GetKeyType(key) == type) {
            // Starts as not equal, so a type that does not answer the comparison is written each
            // time.
            MetaEquivalenceInfo equal{false, computed->GetValueConst()};
            Meta::PerformOperation(current, type, nullptr, eMetaOpEquivalence, &equal);
            same = equal.mbEqual;
        }
        if (!same) {
            if (PropertySet::KeyInfo* info = props->GetKeyInfo(key, true, false))
                info->SetValue(props, computed->GetValueConst(), type);
            written = true;
        }
    }
    // The computed value belongs to this function and must live until SetValue has read from it.
    delete computed;
    return written;
}

using Writer = bool (*)(AnimationMixerBase&, Agent&, const Symbol&, bool);

// Values of the types that make computed values are written; a value of
// another type is skipped.
Writer FindWriter(MetaClassDescription* type)
{
    // Tested through the type's operation, so a new value type needs no change here once it can
    // make computed values.
    if (type == nullptr || type->GetOperation(eMetaOpCreateComputedValue) == nullptr)
        return nullptr;
    return &WriteProperty;
}

Node* AgentNode(const Ptr<Agent>& agent)
{
    return agent != nullptr ? agent->mpNode.Get() : nullptr;
}

} // namespace

AnimationManager::AnimationManager()
{
    AllManagers().Insert(nullptr, this);
}

// Leaves the shared list first so that UpdateAll cannot meet it. RemoveAll must come before the
// mixers are deleted, because ending a controller makes OnControllerEnd use them.
AnimationManager::~AnimationManager()
{
    AllManagers().Remove(this);
    RemoveAll();
    for (auto& [key, record] : mPropertyValues)
        delete record.mpMixer;
    mPropertyValues.clear();
}

// The agent is stored again on each call. Until it is set, AddAnimation does nothing and UpdateAll
// passes the manager over. An agent without a node cannot have a manager.
AnimationManager* AnimationManager::Get(Agent& agent)
{
    if (agent.mpNode == nullptr)
        return nullptr;
    AnimationManager* manager = agent.mpNode->GetObjData<AnimationManager>(Symbol(), true);
    if (manager != nullptr)
        manager->mpAgent = Ptr<Agent>(&agent);
    return manager;
}

bool AnimationManager::IsPlaying(const PlaybackController* controller) const
{
    for (const Ptr<PlaybackController>& c : mpControllers)
        if (c.Get() == controller)
            return true;
    return false;
}

// Gathers the animation and its companions, found by swapping the part of the name before the
// first underscore. With the prefix "b", "a_walk.anm" leads to "b_walk.anm". A name without an
// underscore is kept whole behind the prefix. An animation without a cache record has no name to
// work from and plays alone.
void AnimationManager::CollectAnimations(PlaybackController* controller, Animation* animation,
                                         std::vector<Animation*>& out)
{
    out.push_back(animation);
    HandleObjectInfo* record = animation->GetCacheInfo();
    if (record == nullptr || mAnimationPrefixes.empty())
        return;
    const String name = record->GetObjectName();
    const size_t underscore = name.find('_');
    const String suffix = underscore == String::npos ? name : String(name.substr(underscore));
    for (const String& prefix : mAnimationPrefixes) {
        const String candidate = prefix + suffix;
        // The prefix can lead back to the animation itself, which is already in the list and would
        // otherwise play twice.
        if (Symbol(candidate) == animation->mName)
            continue;
        Handle<Animation> handle(candidate);
        Animation* companion = handle.Get();
        // Not every prefix needs a companion for each animation; one that cannot be had is passed
        // over.
        if (companion == nullptr || handle.GetHandleObjectInfo() == nullptr)
            continue;
        // The handle ends with this round of the loop while out keeps a plain pointer, so the
        // resource is registered with the controller.
        controller->AddResource(handle.GetHandleObjectInfo());
        out.push_back(companion);
    }
}

// Does nothing until Get has given the manager its agent. A target that is not asked for, or that
// the agent does not have, leaves its pointer null, and the loop below then skips that kind of
// value.
void AnimationManager::AddAnimation(PlaybackController* controller, Animation* animation, int32_t targets)
{
    if (controller == nullptr || animation == nullptr || mpAgent == nullptr)
        return;
    // A controller that already has a scene keeps it.
    if (controller->GetScene() == nullptr && mpAgent->mpScene != nullptr)
        controller->SetScene(mpAgent->mpScene);
    std::vector<Animation*> animations;
    CollectAnimations(controller, animation, animations);

    Node* node = AgentNode(mpAgent);
    SkeletonInstance* skeleton = nullptr;
    if ((targets & eTargetSkeleton) != 0 && node != nullptr)
        skeleton = node->GetObjData<SkeletonInstance>(Symbol());
    // Every controller playing with the mover's bit is known to the mover,
    // which takes the agent-placement values.
    Mover* mover = (targets & eTargetMover) != 0 ? Mover::Of(*mpAgent) : nullptr;
    RenderObject_Mesh* meshObject =
        (targets & eTargetMesh) != 0 && node != nullptr ? node->GetObjData<RenderObject_Mesh>(Symbol()) : nullptr;
    if (mover != nullptr)
        mover->AddController(controller);

    for (Animation* played : animations) {
        ++mNumAnimations;
        // A controller may bring several animations but is stored once. The list is kept sorted by
        // address, which is what lower_bound relies on.
        if (!IsPlaying(controller)) {
            auto at = std::lower_bound(mpControllers.begin(), mpControllers.end(), controller,
                                       [](const Ptr<PlaybackController>& a, const PlaybackController* b) {
                                           return a.Get() < b;
                                       });
            mpControllers.insert(at, Ptr<PlaybackController>(controller));
        }
        if (played->GetCacheInfo() != nullptr)
            controller->AddResource(played->GetCacheInfo());
        for (int32_t i = 0; i < played->mValues.GetSize(); ++i) {
            AnimationValueInterfaceBase* value = played->mValues[i].Get();
            if (value == nullptr)
                continue;
            // These tests do not exclude one another: a value goes to each part whose test it
            // passes.
            if (skeleton != nullptr && AnimValueKindOf(*value) == eAnimKindSkeletonJoint)
                skeleton->AddAnimatedValue(controller, value);
            if (mover != nullptr && AnimValueKindOf(*value) == eAnimKindMover)
                mover->AddValue(controller, value);
            if (meshObject != nullptr) {
                const int32_t kind = AnimValueKindOf(*value);
                if (kind >= eAnimKindMeshTextureFirst && kind <= eAnimKindMeshTextureLast)
                    meshObject->AddAnimatedTextureValue(controller, value);
                else if (kind >= eAnimKindMeshVertexFirst && kind <= eAnimKindMeshVertexLast)
                    meshObject->AddAnimatedVertexValue(controller, value);
            }
            if ((targets & eTargetProperties) != 0 && (value->mFlags & eAnimValueAgentProperty) != 0)
                AddPropertyValue(controller, value);
            // Style values go by their flag and by whether the agent has a style; the targets mask
            // has no say.
            if ((value->mFlags & eAnimValueStyle) != 0) {
                if (Style* style = Style::Find(mpAgent.Get()))
                    style->AddAnimatedValue(Ptr<PlaybackController>(controller), value);
            }
        }
    }
    // One callback is added per call, so a controller given animations in two calls carries two.
    // RemoveAll therefore removes them in a loop.
    controller->AddEndCallback(new ControllerEndCallback(this));
}

void AnimationManager::AddPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value)
{
    PropertySet* props = mpAgent->GetProps();
    const Symbol key = value->mName;
    if (props == nullptr || !props->ExistKey(key, true))
        return;
    // Made local before anything is blended into it, since parent sets can serve other agents too.
    props->MakeKeyLocal(key);
    auto found = mPropertyValues.find(key);
    // The first value for a key decides the mixer's type, and later ones join that mixer. If the
    // type has no writer or yields no mixer, nothing is recorded and the value is dropped.
    if (found == mPropertyValues.end()) {
        PropertyValue record;
        MetaClassDescription* type = value->GetValueMetaClassDescription();
        record.mpWrite = FindWriter(type);
        if (record.mpWrite == nullptr)
            return;
        MetaCreateAnimMixerInfo request{0, nullptr};
        Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &request);
        if (request.mpMixer == nullptr)
            return;
        record.mpMixer = request.mpMixer;
        record.mpMixer->mName = key;
        // The record is copied into the map with a plain mixer pointer; the manager's destructor
        // deletes it.
        found = mPropertyValues.emplace(key, record).first;
    }
    found->second.mpMixer->AddValue(controller, value, 1.0f);
    // The next write happens even if the blended result equals the present value.
    found->second.mbForceWrite = true;
}

void AnimationManager::OnControllerEnd(PlaybackController* controller)
{
    --mNumAnimations;
    // The erase below may drop the last other reference, yet the controller is used to the end of
    // this method.
    Ptr<PlaybackController> keep(controller);
    mpControllers.erase(std::remove_if(mpControllers.begin(), mpControllers.end(),
                                       [&](const Ptr<PlaybackController>& c) { return c.Get() == controller; }),
                        mpControllers.end());
    if (Node* node = AgentNode(mpAgent)) {
        if (auto* skeleton = node->GetObjData<SkeletonInstance>(Symbol()))
            skeleton->RemovePlaybackController(controller);
        if (auto* meshObject = node->GetObjData<RenderObject_Mesh>(Symbol()))
            meshObject->RemovePlaybackController(controller);
    }
    // A mixer stays in the map after its last value has gone, ready for the next. With nothing
    // contributing, WriteProperty leaves the key alone.
    for (auto& [key, record] : mPropertyValues)
        record.mpMixer->RemovePlaybackController(controller);
    if (Style* style = Style::Find(mpAgent.Get()))
        style->RemovePlaybackController(controller);
    PlaybackController::RemoveCallback(controller->mEndCallbacks, ControllerEndCallback(this));
}

void AnimationManager::RemoveAll()
{
    int32_t failures = 0;
    // Relies on stopping and killing a controller to bring about OnControllerEnd, which shortens
    // the list. Rounds that do not shorten it are counted over the whole loop, and the eleventh
    // gives up with a message.
    while (!mpControllers.empty()) {
        const size_t before = mpControllers.size();
        // Own reference, as the list may let go of the controller while it is being stopped.
        Ptr<PlaybackController> controller = mpControllers.front();
        controller->Stop();
        controller->Kill();
        // Takes off callbacks that are still there, so the controller keeps no pointer to this
        // manager.
        while (PlaybackController::RemoveCallback(controller->mEndCallbacks, ControllerEndCallback(this))) {
        }
        if (mpControllers.size() >= before && ++failures > 10) {
            ConsoleLog(0) << "Can't remove all animations!\n";
            return;
        }
    }
}

// If several controllers share the name, the one with the lowest address is found, not the one
// added first.
PlaybackController* AnimationManager::FindController(const Symbol& name) const
{
    for (const Ptr<PlaybackController>& c : mpControllers)
        if (c->mName == name)
            return c.Get();
    return nullptr;
}

// Records enter the map only with both writer and mixer, so neither is tested here. The agent must
// be set, which UpdateAll checks beforehand. The force flag is cleared only after a write.
void AnimationManager::UpdateProperties()
{
    for (auto& [key, record] : mPropertyValues) {
        if (record.mpWrite(*record.mpMixer, *mpAgent, key, record.mbForceWrite))
            record.mbForceWrite = false;
    }
}

void AnimationManager::UpdateAll(int32_t flags)
{
    // The next manager is read after this one's updates, so a manager must outlive its own update.
    LinkedList<AnimationManager, 0>& managers = AllManagers();
    for (AnimationManager* manager = managers.GetHead(); manager != nullptr;
         manager = LinkedList<AnimationManager, 0>::GetNext(manager)) {
        Agent* agent = manager->mpAgent.Get();
        if (agent == nullptr)
            continue;
        // Hidden agents skip the skeleton work, but their textures and properties are still
        // updated. That lets an animated visibility key show the agent again.
        if ((flags & eUpdateSkeletons) != 0 && !agent->mbHidden && agent->mpNode != nullptr) {
            if (auto* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol()))
                skeleton->Update();
        }
        if ((flags & eUpdateMeshes) != 0 && agent->mpNode != nullptr) {
            if (auto* meshObject = agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol()))
                meshObject->ApplyAnimatedTextureValues();
        }
        if ((flags & eUpdateProperties) != 0)
            manager->UpdateProperties();
    }
}

META_DEFINE_BUILDER(AnimationManager)
{
    description.mpVTable = nullptr;
    MetaMemberList members(description);
    // Just the count is described; controllers and mixers are left out of the description.
    META_MEMBER(members, AnimationManager, mNumAnimations, 0);
}
