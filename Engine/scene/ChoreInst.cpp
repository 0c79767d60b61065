/*
 * Plays chores, which are sets of tracks bound to roles. A ChoreInst hangs on the playback
 * controller of a chore and binds the roles to agents; for each bound role a ChoreAgentInst gives
 * the enabled tracks child controllers and feeds their animated values into mixers, one per value
 * name, type and kind. Control curves on a track don't reach the mixers: UpdateAll samples them at
 * the chore's time and writes the results to the child controllers. Instances share one global
 * list, which they join on construction and leave when playback completes. The controller has to
 * be set before roles are bound, because the child controllers take it as their parent, and the
 * end callbacks undo the bindings.
 */
#include "scene/ChoreInst.h"

#include "anim/AnimationMixer.h"
#include "anim/ComputedValueData.h"
#include "anim/MixerBlend.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "core/Console.h"
#include "meta/HandleObjectInfo.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/MoviePlayer.h"
#include "scene/NavCam.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"
#include "scene/WalkAnimator.h"

#include <algorithm>
#include <cfloat>
#include <typeinfo>

namespace {

// Marks control values on both sides: BuildAgentInstance looks for the blocking curve under this
// kind, and AddAnimatedValue refuses values of this kind so that they don't get mixed onto the
// agent.
constexpr int32_t kControlValueKind = 7;

// The names below are function-local statics, built on first use, so code that runs during static
// initialization can ask for them as well.
const Symbol& TimeName()
{
    static const Symbol sName("time");
    return sName;
}
const Symbol& ContributionName()
{
    static const Symbol sName("contribution");
    return sName;
}
const Symbol& AdditiveName()
{
    static const Symbol sName("additive");
    return sName;
}
const Symbol& AbsoluteNodeName()
{
    static const Symbol sName("absoluteNode");
    return sName;
}
const Symbol& MovieNameName()
{
    static const Symbol sName("Movie name");
    return sName;
}
const Symbol& MoviePlayingName()
{
    static const Symbol sName("Movie playing");
    return sName;
}

// A member of T called with the controller the callback runs for.
template <class T>
class MemberCallback : public FunctionBase {
public:
    using Member = void (T::*)(PlaybackController*);

    MemberCallback(T* object, Member member) : FunctionBase(6), mpObject(object), mMember(member) {}

    void* GetObject() const override { return mpObject; }
    // Equality means same callback type, same object and same member. This lets a temporary
    // MemberCallback built on the stack stand for the registered one when it is to be removed from
    // a controller's list.
    bool IsEqual(const FunctionBase* other) const override
    {
        if (other == nullptr || typeid(*other) != typeid(*this))
            return false;
        // The cast relies on the typeid check above; a callback for another T has another type and
        // has already been refused.
        const auto* method = static_cast<const MemberCallback*>(other);
        return method->mpObject == mpObject && method->mMember == mMember;
    }
    void Call(void* argument, MetaClassDescription*) override
    {
        (mpObject->*mMember)(static_cast<PlaybackController*>(argument));
    }

private:
    T* mpObject;
    Member mMember;
};

// A value played only inside its track's blocks: outside the range it
// computes nothing, so its mixer entry contributes nothing.
class BlockRangeValue : public AnimationValueInterfaceBase {
public:
    // Takes the wrapped value's name and flags so that a reader of the wrapper sees the same ones,
    // and adds the owned flag because the wrapper itself has no owner but the mixer entry.
    BlockRangeValue(AnimationValueInterfaceBase* value, float start, float end)
        : mpValue(value), mStart(start), mEnd(end)
    {
        mName = value->mName;
        mFlags = value->mFlags | eAnimValueMixerOwned;
    }
    ~BlockRangeValue() override
    {
        // Asks the wrapped value's flag, not the wrapper's own, which is set in the constructor
        // whatever it wraps. A BlockingValue made for this track carries the flag and goes with
        // the wrapper; a value that belongs to an animation is left alone.
        if ((mpValue->mFlags & eAnimValueMixerOwned) != 0)
            delete mpValue;
    }

    MetaClassDescription* GetValueMetaClassDescription() override { return mpValue->GetValueMetaClassDescription(); }
    void ComputeValue(void* record, float time, float contribution) override
    {
        // Both ends count as inside: with a range of 2 to 5, times 2 and 5 play and 5.1 leaves the
        // record as it was.
        if (time >= mStart && time <= mEnd)
            mpValue->ComputeValue(record, time, contribution);
    }
    bool IsConstant() override { return mpValue->IsConstant(); }
    bool IsEmpty() override { return mpValue->IsEmpty(); }

private:
    AnimationValueInterfaceBase* mpValue;
    float mStart;
    float mEnd;
};

// A float curve at a time, its value plus its additive part.
float CurveAt(AnimationValueInterfaceBase* curve, float time)
{
    // The record below is laid out for float, so a curve of another type must not write into it.
    // Such a curve reads as 0.
    if (curve->GetValueMetaClassDescription() != MetaClassDescriptionStore<float>::Get())
        return 0.0f;
    ComputedValueData<float> result;
    result.mValue = 0.0f;
    result.mAdditiveValue = 0.0f;
    curve->ComputeValue(&result, time, 1.0f);
    // A curve may write its result to either part of the record. Both start at 0, so the sum gives
    // the result whichever part was used.
    return result.mValue + result.mAdditiveValue;
}

// The camera-layer value of a chore agent instance: its own number.
int32_t LayerValue(const ChoreAgentInst* inst)
{
    // Masking to 31 bits keeps the number non-negative. It depends on nothing but the address, so
    // OnControllerEnd gets the same number again when it removes the layer that SetAgent added.
    return int32_t(reinterpret_cast<uintptr_t>(inst) & 0x7FFFFFFF);
}

// A chore played as a track of another chore: the outer role's name picks
// the inner role ("default" when none has it), which plays on the outer
// agent under the track's controller.
bool AddNestedChore(Chore& chore, void* userData)
{
    // The user data has to be the ChoreAgentInst being built. Its current controller is set just
    // while BuildAgentInstance works on a track, so a call at another time ends in the false
    // return below.
    auto* outer = static_cast<ChoreAgentInst*>(userData);
    PlaybackController* controller = outer != nullptr ? outer->mpCurrentResourceController.Get() : nullptr;
    if (controller == nullptr || outer->GetChoreAgent() == nullptr)
        return false;
    if (chore.GetHandleObjectInfo() != nullptr)
        controller->AddResource(chore.GetHandleObjectInfo());
    auto* inner = new ChoreInst();
    controller->AddObjData(inner, Symbol());
    // The chore and the controller must be in place before AddAgentInst, which reads the roles
    // from the one and parents the inner tracks to the other.
    inner->SetChore(Handle<Chore>(chore.GetHandleObjectInfo()));
    inner->SetController(controller);
    int32_t index = chore.FindAgent(outer->GetChoreAgent()->GetAgentName());
    if (index < 0)
        index = chore.FindAgent(String("default"));
    // Binds this single role instead of calling Build, so the other roles of the inner chore get
    // no agent here. Without a matching role the inner instance stays empty, and the function
    // still returns true.
    if (ChoreAgent* role = chore.GetAgent(index)) {
        inner->AddAgentInst(role, outer->GetAgent());
        // A ChoreAgentInst is itself an Animation whose values are its mixers. Adding it to the
        // outer instance puts the mixed result of the inner chore into the outer mixers as one
        // more input.
        if (ChoreAgentInst* innerInst = inner->FindAgentInst(outer->GetAgent()))
            outer->AddAnimation(*innerInst);
    }
    return true;
}

// The comma expression installs the hook while the program's statics are initialized; the bool is
// just the carrier.
const bool sNestedChores = (Chore::spAddToChoreInst = &AddNestedChore, true);

} // namespace

// ---- Chore: playing ------------------------------------------------------------

ChoreInst* Chore::CreateInstance(int32_t priority, const Map<String, String>* remap, PlaybackController* controller,
                                 int32_t, bool keepUnbound)
{
    (void)sNestedChores;
    if (controller == nullptr)
        return nullptr;
    auto* inst = new ChoreInst();
    controller->AddObjData(inst, Symbol());
    inst->SetChore(Handle<Chore>(mpHandleObjectInfo));
    // A chore without a handle record can't be held through mhChore, so the instance keeps the
    // bare pointer and GetChore falls back to it. Such a chore has to outlive its instance.
    inst->mpUncachedChore = mpHandleObjectInfo == nullptr ? this : nullptr;
    LoadDependentResources();
    // Must come before Build, which passes mpController on as the parent of the track controllers.
    inst->SetController(controller);
    // A non-empty remap from the caller replaces the chore's own table as a whole; the two are not
    // merged, so a role missing from the caller's map keeps its own name.
    const Map<String, String>* table = remap != nullptr && !remap->empty() ? remap : &GetAgentRemap();
    inst->Build(table, keepUnbound);
    controller->SetName(Symbol(mName));
    controller->SetPriority(priority);
    controller->SetLength(mLength);
    // Written in both cases, since the controller comes from the caller and may already carry the
    // flag.
    if (mFlags.Has(eEndPause))
        controller->mFlags |= ePlaybackEndPause;
    else
        controller->mFlags &= ~uint32_t(ePlaybackEndPause);
    return inst;
}

ChoreAgentInst* Chore::CreateAgentInstance(ChoreAgent* role, Agent* agent, PlaybackController* choreController)
{
    // SetAgent has to run before the tracks are built: AddAnimatedValue uses the role's flags, the
    // agent's node and the skeleton handle to decide which values are let in.
    auto* inst = new ChoreAgentInst();
    inst->mLength = mLength;
    inst->SetAgent(role, agent);
    BuildAgentInstance(inst, role, choreController);
    return inst;
}

// Adds to inst without clearing what it holds, so Build can call it again for a role that already
// has an instance. A null choreController gives tracks with no parent that follow neither its time
// nor its end.
void Chore::BuildAgentInstance(ChoreAgentInst* inst, ChoreAgent* role, PlaybackController* choreController)
{
    if (inst == nullptr || role == nullptr)
        return;
    MetaClassDescription* transformType = MetaClassDescriptionStore<Transform>::Get();
    for (int32_t k = 0; k < role->GetNumResources(); ++k) {
        const int32_t index = role->GetResourceIndex(k);
        if (!IsValidResourceIndex(index))
            continue;
        ChoreResource& track = *mResources[index];
        // A disabled track gets no controller at all, so mTrackControllers can be shorter than the
        // role's resource list and its indices don't match it.
        if (!track.mbEnabled)
            continue;

        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mFlags |= ePlaybackDrivenByParent;
        // The parent has to be set before animations are added, because BlockingValue::Init reads
        // it to find the chore's clock.
        if (choreController != nullptr)
            controller->SetParent(Ptr<PlaybackController>(choreController));
        controller->SetName(Symbol(track.mResName));
        if (track.mFlags.Has(ChoreResource::eMusicChannel))
            controller->mFlags |= ePlaybackMusic;
        controller->SetLength(track.mResLength);
        controller->SetPriority(track.mPriority);
        if (track.mbNoPose)
            controller->mFlags |= ePlaybackSkipConstantValues;
        else
            controller->mFlags &= ~uint32_t(ePlaybackSkipConstantValues);
        // Holds a reference to the track's controller beyond this loop, until OnControllerEnd or
        // the destructor clears the list.
        inst->mTrackControllers.push_back(controller);

        Animation& control = track.mControlAnimation;
        // A track gets its time from one source: its own "time" curve, sampled in ApplySyncValues,
        // or else the parent's time.
        if (AnimationValueInterfaceBase* curve = control.FindAnimatedValue(TimeName()))
            inst->mTimeSyncValues.push_back({controller, curve});
        else if (choreController != nullptr)
            controller->SyncTimeToParent();
        if (AnimationValueInterfaceBase* curve = control.FindAnimatedValue(ContributionName()))
            inst->mContributionSyncValues.push_back({controller, curve});
        if (AnimationValueInterfaceBase* curve = control.FindAnimatedValue(AdditiveName()))
            inst->mAdditiveSyncValues.push_back({controller, curve});
        // The curve that places the track's absolute movement in the world. It has to be known
        // before the values are added, as AddAnimatedValue wraps the mover value right then, and
        // it is reset below so that it doesn't leak into the next track.
        if (AnimationValueInterfaceBase* curve =
                control.FindAnimatedValue(AbsoluteNodeName(), transformType, kControlValueKind))
            inst->SetBlockingSource(curve);

        // Context for the calls that follow: AddAnimation, AddAnimatedValue and AddNestedChore
        // read the track and its controller from these members instead of taking them as
        // arguments.
        inst->mpCurrentResource = &track;
        inst->mpCurrentResourceController = controller;
        // A track that is an agent resource or names no object skips this part, but its control
        // animation is still added below.
        if (!track.mbIsAgentResource && !track.mhObject.IsEmpty()) {
            void* object = track.mhObject.GetHandleObjectPointer();
            HandleObjectInfo* record = track.mhObject.GetHandleObjectInfo();
            MetaClassDescription* type = record != nullptr ? record->GetObjectDescription() : nullptr;
            if (object != nullptr && type != nullptr) {
                // Must come before the type tests, which compare with exact types; the call may
                // change both the pointer and the type.
                type->CastToConcreteObject(&object, &type);
                if (type == MetaClassDescriptionStore<Animation>::Get()) {
                    inst->AddAnimation(*static_cast<Animation*>(object));
                } else if (type->GetCleanTypeName() == "SoundData") {
                    if (ChoreAgentInst::spAddSound != nullptr)
                        ChoreAgentInst::spAddSound(track.mhObject, controller.Get(),
                                                   control.FindAnimatedValue(Symbol("pan")),
                                                   control.FindAnimatedValue(Symbol("pitch")));
                } else {
                    // Other types add themselves through their own meta operation, with inst as
                    // the user data.
                    Meta::PerformOperation(object, type, nullptr, eMetaOpAddToChoreInst, inst);
                }
            }
        }
        // The control animation can also hold values meant for the agent. AddAnimatedValue filters
        // out the time, contribution, additive and blocking curves, so what remains is played.
        inst->AddAnimation(control);
        inst->SetBlockingSource(nullptr);
        inst->mpCurrentResource = nullptr;
        // With no current controller, a later AddAnimation on this instance returns at once.
        inst->mpCurrentResourceController = nullptr;
        // The track ends with the chore and plays while it is active.
        if (choreController != nullptr) {
            choreController->AddEndCallback(
                new PlaybackControllerMethod(controller.Get(), &PlaybackController::OnParentEnd));
            choreController->AddPlayStateCallback(
                new PlaybackControllerMethod(controller.Get(), &PlaybackController::OnParentPlayStateChanged));
        }
    }
}

// ---- Chore instances -------------------------------------------------------------

LinkedList<ChoreInst, 0>& ChoreInst::GetAll()
{
    // Built on first use, so a chore instance made early still finds a constructed list.
    static LinkedList<ChoreInst, 0> sInstances;
    return sInstances;
}

ChoreInst::ChoreInst()
{
    GetAll().Insert(nullptr, this);
}

ChoreInst::~ChoreInst()
{
    if (mpController != nullptr) {
        // PlaybackCompleted sets mpController to null when the controller ends. The local
        // reference keeps the controller alive until Kill has returned.
        Ptr<PlaybackController> controller = mpController;
        controller->Kill();
    }
    // Must come before the chore is released below, since the agent instances point at roles that
    // belong to it.
    ClearAgentInsts();
    mAgentNameMap.clear();
    GetAll().Remove(this);
    mpController = nullptr;
    // Setting an empty handle gives back the lock taken on the current chore.
    SetChore(Handle<Chore>());
}

ChoreInst* ChoreInst::Of(PlaybackController* controller)
{
    // Finds the instance that was attached with AddObjData under this same key. Gives null for a
    // null controller.
    return controller != nullptr ? controller->GetObjData<ChoreInst>(Symbol()) : nullptr;
}

// Binds a single role, named like the agent or else "default", and returns its agent instance as
// an Animation for the caller to play. The ChoreInst keeps that instance in its list, so the
// result lives no longer than the ChoreInst. When no role fits, the result is null, though the new
// ChoreInst is already attached to the controller.
Animation* ChoreInst::CreatePhonemeAnimation(const Handle<Chore>& chore, Agent* agent,
                                             PlaybackController* controller)
{
    if (chore.Get() == nullptr || controller == nullptr)
        return nullptr;
    auto* inst = new ChoreInst();
    controller->AddObjData(inst, Symbol());
    inst->SetChore(chore);
    inst->SetController(controller);
    Chore* resource = inst->GetChore();
    int32_t index = agent != nullptr ? resource->FindAgent(agent->mName) : -1;
    if (index < 0)
        index = resource->FindAgent(String("default"));
    if (index < 0)
        return nullptr;
    return inst->AddAgentInst(resource->GetAgent(index), agent);
}

Chore* ChoreInst::GetChore() const
{
    Chore* chore = mhChore.Get();
    return chore != nullptr ? chore : mpUncachedChore;
}

void ChoreInst::SetChore(const Handle<Chore>& chore)
{
    // The new chore is locked before the old one is unlocked. When both are the same, the count
    // goes from 1 to 2 and back to 1 instead of touching 0 in between.
    if (HandleObjectInfo* record = chore.GetHandleObjectInfo())
        record->ModifyLockCount(1);
    if (HandleObjectInfo* record = mhChore.GetHandleObjectInfo())
        record->ModifyLockCount(-1);
    mhChore = chore;
}

void ChoreInst::SetController(PlaybackController* controller)
{
    mpController = controller;
    // PlaybackCompleted is what later clears mpController and takes the instance off the global
    // list.
    if (controller != nullptr)
        controller->AddEndCallback(new MemberCallback<ChoreInst>(this, &ChoreInst::PlaybackCompleted));
}

// Returns the number of roles in the chore, including those left unbound, and 0 without a chore.
// keepUnbound makes instances for roles whose agent isn't found as well.
int32_t ChoreInst::Build(const Map<String, String>* remap, bool keepUnbound)
{
    Chore* chore = GetChore();
    if (chore == nullptr)
        return 0;
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        ChoreAgent* role = chore->GetAgent(i);
        String name = role->GetAgentName();
        if (remap != nullptr) {
            // One lookup, no chain: if the table maps A to B and B to C, role A gets B.
            auto found = remap->find(name);
            if (found != remap->end()) {
                ConsoleLog(3) << "Remapping chore agent \"" << name << "\" to world agent \"" << found->second
                              << "\"\n";
                name = found->second;
            }
        }
        // Applies to the name after remapping, so a table can switch a role off by mapping it to
        // "__skip" or to an empty name.
        if (name.empty() || name == "__skip")
            continue;
        Agent* agent = Agent::FindAgent(Symbol(name));
        // A role that stands for a scene would bind to nothing, or to a scene that is just
        // referenced. The agent of the bottom scene takes its place if there is a bottom scene.
        if (name.find(".scene") != String::npos && (agent == nullptr || agent->mbReferenced)) {
            if (Scene* bottom = Scene::GetBottomScene()) {
                agent = bottom->GetSceneAgent();
                if (agent != nullptr)
                    ConsoleLog(2) << "ChoreInst::Build() - " << name
                                  << " not found! Replacing with current scene: " << agent->mName << "\n";
            }
        }
        if (agent == nullptr && !keepUnbound) {
            ConsoleLog(0) << chore->mName << ": Chore agent \"" << name << "\" could not be found in the world.\n";
            continue;
        }
        // A role that already has an instance gets its tracks added to that one, so a repeated
        // Build makes no second instance and doesn't register with the AnimationManager again.
        ChoreAgentInst* existing = nullptr;
        for (ChoreAgentInst* inst = mAgentInsts.GetHead(); inst != nullptr;
             inst = LinkedList<ChoreAgentInst, 0>::GetNext(inst))
            if (inst->GetChoreAgent() == role)
                existing = inst;
        if (existing != nullptr) {
            chore->BuildAgentInstance(existing, role, mpController.Get());
            continue;
        }
        ChoreAgentInst* inst = AddAgentInst(role, agent);
        // Roles kept unbound have an instance but no agent, so there is no manager to play them.
        if (agent != nullptr && inst != nullptr) {
            if (AnimationManager* manager = AnimationManager::Get(*agent))
                manager->AddAnimation(mpController.Get(), inst, AnimationManager::eTargetAll);
        }
    }
    return chore->GetNumAgents();
}

ChoreAgentInst* ChoreInst::AddAgentInst(ChoreAgent* role, Agent* agent)
{
    Chore* chore = GetChore();
    if (chore == nullptr || role == nullptr)
        return nullptr;
    if (agent != nullptr) {
        // Remembers which agent plays the role. Attachments name their target by role, and
        // GetBoundAgentName translates it through this map.
        mAgentNameMap[role->GetAgentName()] = agent->mName;
        if (agent->mpNode)
            if (auto* mesh = agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol()))
                mesh->EnsureMeshInstance();
    }
    ChoreAgentInst* inst = chore->CreateAgentInstance(role, agent, mpController.Get());
    if (inst == nullptr)
        return nullptr;
    // Set before SetController registers the callbacks, as the play state callback uses it to
    // resolve attachment targets.
    inst->mpChoreInst = this;
    mAgentInsts.Insert(nullptr, inst);
    // Comes after the tracks are built: SetController applies the sync curves at once and needs
    // their lists filled.
    inst->SetController(mpController.Get());
    return inst;
}

// A null agent matches the first instance without one, which may be a role kept unbound or an
// instance whose controller has ended.
ChoreAgentInst* ChoreInst::FindAgentInst(const Agent* agent) const
{
    for (ChoreAgentInst* inst = mAgentInsts.GetHead(); inst != nullptr;
         inst = LinkedList<ChoreAgentInst, 0>::GetNext(inst))
        if (inst->GetAgent() == agent)
            return inst;
    return nullptr;
}

ChoreAgentInst* ChoreInst::FindAgentInstByName(const String& name) const
{
    for (ChoreAgentInst* inst = mAgentInsts.GetHead(); inst != nullptr;
         inst = LinkedList<ChoreAgentInst, 0>::GetNext(inst))
        if (inst->GetAgent() != nullptr && inst->GetAgent()->mName == name)
            return inst;
    return nullptr;
}

// Without a binding, the role name serves as the agent name. The result then refers to the
// argument itself, so it must not be kept longer than the string passed in.
const String& ChoreInst::GetBoundAgentName(const String& roleName) const
{
    auto found = mAgentNameMap.find(roleName);
    return found != mAgentNameMap.end() ? found->second : roleName;
}

void ChoreInst::PlaybackCompleted(PlaybackController* controller)
{
    // Clearing mpController may drop the last reference held here, and the controller's callback
    // list is still needed at the end of this function.
    Ptr<PlaybackController> keep(controller);
    mpController = nullptr;
    Chore* chore = GetChore();
    if (chore != nullptr)
        ObjCacheMgr::RaiseRenderSkipFrames(chore->mRenderDelay);
    if (chore != nullptr && chore->mFlags.Has(Chore::eResetNavCams)) {
        ConsoleLog(0) << "ChoreInst::PlaybackCompleted" << ": \"" << chore->mName
                      << "\" is reseting nav cameras...\n";
        NavCam::ResetAll();
    }
    // From here on UpdateAll skips this instance. Its agent instances stay until the destructor
    // deletes them.
    GetAll().Remove(this);
    // Last: the callback running now is deleted with it.
    PlaybackController::RemoveCallback(controller->mEndCallbacks,
                                       MemberCallback<ChoreInst>(this, &ChoreInst::PlaybackCompleted));
}

void ChoreInst::ClearAgentInsts()
{
    // Unlinking the head before deleting it is what moves the loop forward, and the list doesn't
    // keep a pointer to a deleted instance.
    while (ChoreAgentInst* inst = mAgentInsts.GetHead()) {
        mAgentInsts.Remove(inst);
        delete inst;
    }
}

void ChoreInst::UpdateAll()
{
    LinkedList<ChoreInst, 0>& all = GetAll();
    for (ChoreInst *inst = all.GetHead(), *next; inst != nullptr; inst = next) {
        // Read before the updates so that the walk can go on even if inst leaves the list
        // meanwhile.
        next = LinkedList<ChoreInst, 0>::GetNext(inst);
        // Nested chores are on the same list and are tested here against their own controller, not
        // reached through the outer instance.
        if (inst->mpController == nullptr || !inst->mpController->IsActive())
            continue;
        for (ChoreAgentInst* agentInst = inst->mAgentInsts.GetHead(); agentInst != nullptr;
             agentInst = LinkedList<ChoreAgentInst, 0>::GetNext(agentInst))
            agentInst->Update();
    }
}

// ---- Chore agent instances ---------------------------------------------------------

ChoreAgentInst::~ChoreAgentInst()
{
    ClearSyncValues();
    // Takes both callbacks off the controller, which would otherwise call into the deleted object.
    SetController(nullptr);
    mpCurrentResourceController = nullptr;
    mpBlockingSource = nullptr;
    mpCurrentResource = nullptr;
    mTrackControllers.clear();
    mpAgent = nullptr;
    mpChoreInst = nullptr;
}

void ChoreAgentInst::ClearSyncValues()
{
    mTimeSyncValues.clear();
    mContributionSyncValues.clear();
    mAdditiveSyncValues.clear();
}

// Without a node just the role and the agent are stored: no camera layer, and no skeleton handle
// for the resource group test.
void ChoreAgentInst::SetAgent(ChoreAgent* role, Agent* agent)
{
    mpChoreAgent = role;
    mpAgent = agent;
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    if (node == nullptr)
        return;
    Chore* chore = role != nullptr ? role->GetChore() : nullptr;
    // An agent whose node carries a Scene::PropertyBinder adds a camera layer named after the
    // chore. mbCameraLayer records this so that OnControllerEnd removes a layer just where one was
    // added.
    if (node->GetObjData<Scene::PropertyBinder>(Symbol()) != nullptr && agent->mpScene != nullptr && chore != nullptr) {
        agent->mpScene->AddCameraLayer(chore->mName, LayerValue(this));
        mbCameraLayer = true;
    }
    // AddAnimatedValue uses this handle to find joints by value name.
    if (SkeletonInstance* skeleton = node->GetObjData<SkeletonInstance>(Symbol()))
        mhSkeleton = Handle<Skeleton>(skeleton->mhSkeleton.GetHandleObjectInfo());
}

// Moves both callbacks from the old controller to the new one. Null just detaches, which is how
// the destructor and OnControllerEnd use it.
void ChoreAgentInst::SetController(PlaybackController* controller)
{
    if (mpController != nullptr) {
        PlaybackController::RemoveCallback(
            mpController->mPlayStateCallbacks,
            MemberCallback<ChoreAgentInst>(this, &ChoreAgentInst::OnControllerPlayStateChanged));
        PlaybackController::RemoveCallback(mpController->mEndCallbacks,
                                           MemberCallback<ChoreAgentInst>(this, &ChoreAgentInst::OnControllerEnd));
    }
    mpController = controller;
    if (controller != nullptr) {
        controller->AddEndCallback(new MemberCallback<ChoreAgentInst>(this, &ChoreAgentInst::OnControllerEnd));
        controller->AddPlayStateCallback(
            new MemberCallback<ChoreAgentInst>(this, &ChoreAgentInst::OnControllerPlayStateChanged));
        // Gives the tracks their time, contribution and additive mix for the current moment,
        // without waiting for the next UpdateAll.
        ApplySyncValues(controller->mEffectiveTime);
    }
}

// Returns true when the value has been put into a mixer. It passes three filters first: role and
// control values, then the track's resource groups, then the mixer for its type. A range other
// than the full float range limits the times at which it plays.
bool ChoreAgentInst::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                      float rangeStart, float rangeEnd)
{
    if (controller == nullptr || value == nullptr)
        return false;
    const int32_t kind = AnimValueKindOf(*value);
    if (mpChoreAgent != nullptr && mpChoreAgent->mFlags.Has(ChoreAgent::eNoMovement) && kind == eAnimKindMover)
        return false;
    // These steer the track's controller or its blocking and are read elsewhere; mixing them would
    // play them on the agent as ordinary values.
    if (value->mName == TimeName() || value->mName == ContributionName() || value->mName == AdditiveName() ||
        kind == kControlValueKind)
        return false;

    Node* node = mpAgent != nullptr ? mpAgent->mpNode.Get() : nullptr;
    if (node != nullptr && (value->mName == MovieNameName() || value->mName == MoviePlayingName()))
        if (MoviePlayer* player = node->GetObjData<MoviePlayer>(Symbol()))
            player->SetController(controller->GetRoot());

    float weight = 0.0f;
    bool included = false;
    const Map<String, float>* groups = mpCurrentResource != nullptr ? &mpCurrentResource->mResourceGroupInclude
                                                                     : nullptr;
    // A track that lists no groups plays its values at full weight.
    if (groups == nullptr || groups->empty()) {
        weight = 1.0f;
        included = true;
    } else {
        // A mesh's vertex animations name their groups by symbol, skeleton
        // joints and extra nodes by text.
        const Map<Symbol, float>* vertexMembership = nullptr;
        const Map<String, float>* membership = nullptr;
        RenderObject_Mesh* meshObject = node != nullptr ? node->GetObjData<RenderObject_Mesh>(Symbol()) : nullptr;
        const Skeleton* skeleton = mhSkeleton.Get();
        // A vertex animation with no matching entry in the mesh leaves vertexMembership null, so
        // it is not included and the value is dropped below.
        if (meshObject != nullptr && kind >= eAnimKindMeshVertexFirst && kind <= eAnimKindMeshVertexLast) {
            if (const D3DMesh* mesh = meshObject->GetLoadedMesh())
                for (int32_t i = 0; i < mesh->mVertexAnimations.GetSize(); ++i)
                    if (mesh->mVertexAnimations[i].mName == value->mName) {
                        vertexMembership = &mesh->mVertexAnimations[i].mResourceGroupMembership;
                        break;
                    }
        } else if (kind == eAnimKindSkeletonJoint && skeleton != nullptr) {
            // The skeleton's own joints come first; the instance's extra nodes are asked just for
            // names the skeleton lacks.
            const int32_t joint = skeleton->FindEntryIndex(value->mName);
            if (joint >= 0) {
                membership = &skeleton->mEntries[joint].mResourceGroupMembership;
            } else if (node != nullptr) {
                if (SkeletonInstance* instance = node->GetObjData<SkeletonInstance>(Symbol()))
                    if (SklExtraNodeData* extra = instance->GetExtraNode(value->mName, false))
                        membership = &extra->mResourceGroupMembership;
            }
        } else {
            // Values that can't be tested for membership end up here, including joint values
            // without a skeleton and vertex values without a mesh object. The role's flag decides
            // between full weight and nothing, since the loop below finds no member for them.
            weight = 1.0f;
            included = mpChoreAgent != nullptr && mpChoreAgent->mFlags.Has(ChoreAgent::eUngroupedIncluded);
        }
        for (const auto& [group, groupWeight] : *groups) {
            const float* member = nullptr;
            if (membership != nullptr) {
                auto found = membership->find(group);
                member = found != membership->end() ? &found->second : nullptr;
            } else if (vertexMembership != nullptr) {
                auto found = vertexMembership->find(Symbol(group));
                member = found != vertexMembership->end() ? &found->second : nullptr;
            }
            if (member != nullptr) {
                // Weights add up over the shared groups. If the track has "a" at 1.0 and "b" at
                // 0.5, and the joint belongs to them with 0.2 and 0.4, the result is 0.2 + 0.2 =
                // 0.4. Sums above 1 are clamped.
                weight += groupWeight * *member;
                included = true;
            }
        }
        weight = std::clamp(weight, 0.0f, 1.0f);
    }
    // Drops values outside the listed groups, and members whose total weight is practically zero.
    if (weight < 0.001f || !included)
        return false;

    AnimationValueInterfaceBase* played = value;
    // Just the absolute movement is moved by the blocking curve, and just when this track has one.
    if (kind == eAnimKindMover && value->mName == AbsoluteNodeName() && mpBlockingSource != nullptr) {
        auto* blocking = new BlockingValue();
        blocking->Init(value, mpBlockingSource, controller);
        // Set after Init, which merges in the source value's flags. It makes whatever takes over
        // the wrapper responsible for deleting it.
        blocking->mFlags |= eAnimValueMixerOwned;
        played = blocking;
    }
    // AddAnimation passes the full float range for a track without blocks, and such a value needs
    // no wrapper. The range goes outside the blocking wrapper, so blocking isn't computed outside
    // the range either.
    if (rangeStart > -FLT_MAX || rangeEnd < FLT_MAX) {
        // Owned by the mixer entry, with what it wraps when that is owned too.
        played = new BlockRangeValue(played, rangeStart, rangeEnd);
    }

    MetaClassDescription* type = value->GetValueMetaClassDescription();
    // Values with the same name, type and kind share a mixer, so several tracks can blend on one
    // property. An entry that isn't a mixer doesn't count, and a new one is made.
    AnimationValueInterfaceBase* mixer = FindAnimatedValue(value->mName, type, kind);
    if (mixer == nullptr || mixer->GetMixer() == nullptr) {
        MetaCreateAnimMixerInfo request{0, nullptr};
        // The value type creates the mixer that suits it. A type that can't leaves the pointer
        // null, and the value is not played.
        Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &request);
        if (request.mpMixer == nullptr) {
            if (played != value)
                delete played;
            return false;
        }
        request.mpMixer->mName = value->mName;
        // The owned flag is masked out because mValues holds the mixer through a Ptr, not through
        // a mixer entry.
        request.mpMixer->mFlags |= value->mFlags & ~uint32_t(eAnimValueMixerOwned);
        mValues.Add(Ptr<AnimationValueInterfaceBase>(request.mpMixer));
        mixer = request.mpMixer;
    }
    mixer->AddValue(controller, played, weight);
    return true;
}

// Needs the current controller that BuildAgentInstance sets and does nothing without it. The
// animation may also be a nested chore's agent instance, whose values are mixers.
void ChoreAgentInst::AddAnimation(Animation& animation)
{
    PlaybackController* controller = mpCurrentResourceController.Get();
    if (controller == nullptr)
        return;
    float start = -FLT_MAX;
    float end = FLT_MAX;
    if (mpCurrentResource != nullptr && mpCurrentResource->mBlocks.GetSize() > 0) {
        // Starts inverted so that the first block sets both ends. The result spans from the
        // earliest start to the latest end: blocks 1 to 2 and 4 to 6 give 1 to 6, with the gap
        // included.
        start = FLT_MAX;
        end = -FLT_MAX;
        for (int32_t i = 0; i < mpCurrentResource->mBlocks.GetSize(); ++i) {
            start = std::min(start, mpCurrentResource->mBlocks[i].mStartTime);
            end = std::max(end, mpCurrentResource->mBlocks[i].mEndTime);
        }
    }
    // A voice holds its animation twice and plays it alone; otherwise the
    // agent's manager adds the companions its name prefixes find.
    HandleObjectInfo* record = animation.GetCacheInfo();
    if (record != nullptr)
        controller->AddResource(record);
    std::vector<Animation*> animations;
    if ((controller->mFlags & ePlaybackVoice) != 0) {
        if (record != nullptr)
            controller->AddResource(record);
        animations.push_back(&animation);
    } else if (AnimationManager* manager = mpAgent != nullptr ? AnimationManager::Get(*mpAgent) : nullptr) {
        manager->CollectAnimations(controller, &animation, animations);
    } else {
        animations.push_back(&animation);
    }
    // Comes from the track's mbNoPose: constant values would hold a pose, so such a track plays
    // just the values that change.
    const bool noConstants = (controller->mFlags & ePlaybackSkipConstantValues) != 0;
    const bool noPlacement =
        mpCurrentResource != nullptr && mpCurrentResource->mFlags.Has(ChoreResource::eNoAgentPlacement);
    for (Animation* played : animations) {
        for (int32_t i = 0; i < played->mValues.GetSize(); ++i) {
            AnimationValueInterfaceBase* value = played->mValues[i].Get();
            if (value == nullptr || (noConstants && value->IsConstant()))
                continue;
            // Leaves out movement for this one track, whereas the role's eNoMovement flag, tested
            // in AddAnimatedValue, does so for all its tracks.
            if (noPlacement && AnimValueKindOf(*value) == eAnimKindMover)
                continue;
            AddAnimatedValue(controller, value, start, end);
        }
    }
}

void ChoreAgentInst::Update()
{
    ApplySyncValues(mpController != nullptr ? mpController->mEffectiveTime : 0.0f);
}

// time is the chore's time, not the track's. Tracks without a curve of a kind are not in that list
// and keep what their controller has.
void ChoreAgentInst::ApplySyncValues(float time)
{
    for (SyncValue& sync : mTimeSyncValues)
        sync.mpController->SetTimePercent(CurveAt(sync.mpValue, time));
    for (SyncValue& sync : mContributionSyncValues)
        sync.mpController->SetContribution(CurveAt(sync.mpValue, time));
    // The curve runs opposite to the mix: a curve value of 1 sets a mix of 0, and 0.25 sets 0.75.
    for (SyncValue& sync : mAdditiveSyncValues)
        sync.mpController->SetAdditiveMix(1.0f - CurveAt(sync.mpValue, time));
}

// Carries out the role's attachment: attaches when the chore's controller is active and detaches
// when it isn't, unless the node is to stay attached. After OnControllerEnd there is no agent, so
// later calls return at once.
void ChoreAgentInst::OnControllerPlayStateChanged(PlaybackController* controller)
{
    if (mpAgent == nullptr || mpAgent->mpNode == nullptr || mpChoreAgent == nullptr)
        return;
    // The agent's jump to the chore's placement is no walk.
    if (controller->IsActive() && FindAnimatedValue(Symbol("absoluteNode")) != nullptr)
        if (WalkAnimator* walker = mpAgent->mpNode->GetObjData<WalkAnimator>(Symbol()))
            walker->IgnoreNextMove();
    const ChoreAgent::Attachment& attachment = mpChoreAgent->mAttachment;
    if (!attachment.mbDoAttach)
        return;
    Node& node = *mpAgent->mpNode;
    if (controller->IsActive()) {
        if (attachment.mAttachTo.EqualsNoCase(String("nothing"))) {
            node.Detach(true);
            return;
        }
        // The attachment names a role, so the agent bound to it in this chore is used. A name that
        // isn't a bound role is taken as an agent name.
        const String& targetName =
            mpChoreInst != nullptr ? mpChoreInst->GetBoundAgentName(attachment.mAttachTo) : attachment.mAttachTo;
        Agent* target = Agent::FindAgent(Symbol(targetName));
        if (target == nullptr || target->mpNode == nullptr)
            return;
        // Starting from the agent's own node means that a missing skeleton or joint still gives a
        // parent to attach to.
        Node* parent = target->mpNode.Get();
        if (!attachment.mAttachToNode.empty()) {
            if (SkeletonInstance* skeleton = target->mpNode->GetObjData<SkeletonInstance>(Symbol()))
                if (SklNodeData* joint = skeleton->FindNodeData(Symbol(attachment.mAttachToNode)))
                    parent = joint->mNode.Get();
        }
        // Attach first: the local position and rotation set below are relative to the new parent.
        // When the world position is preserved, the stored offset is not used.
        node.AttachTo(parent, attachment.mbAttachPreserveWorldPos);
        if (!attachment.mbAttachPreserveWorldPos) {
            node.SetLocalPosition(attachment.mAttachPos);
            node.SetLocalRotation(attachment.mAttachQuat);
        }
    } else if (!attachment.mbLeaveAttachedWhenComplete) {
        node.Detach(true);
    }
}

void ChoreAgentInst::OnControllerEnd(PlaybackController* controller)
{
    (void)controller;
    SetController(nullptr);
    // Must run before mpAgent is cleared, since the scene holding the layer is reached through it.
    if (mbCameraLayer && mpAgent != nullptr && mpAgent->mpScene != nullptr && mpChoreAgent != nullptr &&
        mpChoreAgent->GetChore() != nullptr)
        mpAgent->mpScene->RemoveCameraLayer(mpChoreAgent->GetChore()->mName, LayerValue(this));
    mbCameraLayer = false;
    // Marks the instance as finished: FindAgentInstByName passes over it, and the play state
    // callback has nothing left to attach.
    mpAgent = nullptr;
    ClearSyncValues();
    mTrackControllers.clear();
}

// ---- Blocking values -----------------------------------------------------------------

BlockingValue::~BlockingValue()
{
    mpParentController = nullptr;
    mpValue = nullptr;
    mpBlockingCurve = nullptr;
}

void BlockingValue::Init(AnimationValueInterfaceBase* value, AnimationValueInterfaceBase* blockingCurve,
                         PlaybackController* resourceController)
{
    mpValue = value;
    mpBlockingCurve = blockingCurve;
    // The parent is the chore's controller, whose time drives the blocking curve. The track's
    // controller must already have its parent at this point.
    mpParentController = resourceController->GetParent();
    // The end callback drops the pointers to the value and the curve when the track ends.
    resourceController->AddEndCallback(new MemberCallback<BlockingValue>(this, &BlockingValue::OnControllerEnd));
    mName = value->mName;
    mFlags |= value->mFlags;
}

MetaClassDescription* BlockingValue::GetValueMetaClassDescription()
{
    // ComputeValue casts its record to a Transform record, so this is the one type it can be mixed
    // as.
    return MetaClassDescriptionStore<Transform>::Get();
}

// Computes the value as usual, then moves the result as if it were a child of the blocking
// transform.
void BlockingValue::ComputeValue(void* record, float time, float contribution)
{
    if (mpValue != nullptr)
        mpValue->ComputeValue(record, time, contribution);
    // Without a usable curve the value passes through unchanged.
    if (mpBlockingCurve == nullptr || (mpBlockingCurve->mFlags & eAnimValueDisabled) != 0 ||
        mpBlockingCurve->IsEmpty())
        return;
    ComputedValueData<Transform> blocking;
    blocking.mValue.mTrans = Vector3();
    // The blocking curve runs on the chore's time while the value runs on the track's. If the
    // track is at 2 when the chore is at 12, the value is read at 2 and the curve at 12.
    const float choreTime = mpParentController != nullptr ? mpParentController->mEffectiveTime : time;
    mpBlockingCurve->ComputeValue(&blocking, choreTime, contribution);
    const Quaternion& bq = blocking.mAdditiveValue.mRot;
    auto* result = static_cast<ComputedValueData<Transform>*>(record);
    // Rotates first, then translates. A position of (0, 0, 2) with a half turn about Y and a
    // blocking translation of (10, 0, 0) becomes (0, 0, -2) and then (10, 0, -2).
    result->mValue.mTrans = Quaternion::RotateVector(result->mValue.mTrans, bq) + blocking.mAdditiveValue.mTrans;
    // The blocking rotation is the left factor, so it applies on top of the value's own rotation.
    result->mValue.mRot = MixerBlend::Multiply(bq, result->mValue.mRot);
}

void BlockingValue::OnControllerEnd(PlaybackController* controller)
{
    // With both pointers null, ComputeValue leaves the record untouched from now on.
    mpValue = nullptr;
    mpBlockingCurve = nullptr;
    mpParentController = nullptr;
    // Kept last, as in ChoreInst::PlaybackCompleted, because it removes the callback that is
    // running.
    PlaybackController::RemoveCallback(controller->mEndCallbacks,
                                       MemberCallback<BlockingValue>(this, &BlockingValue::OnControllerEnd));
}
