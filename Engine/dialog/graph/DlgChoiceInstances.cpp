// Choices node instances and the offer of a run; the chore players (Chore
// and Exchange node instances).
#include "anim/ActingOverridablePropOwner.h"
#include "anim/ActorAgentMapper.h"
#include "anim/ChoreLineTrack.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "lang/LanguageRes.h"
#include "dialog/graph/DlgVisitors.h"
#include "meta/ContainerDescriptions.h"
#include "meta/PropertySet.h"


namespace {

// Null both for an empty handle and for a graph that cannot be had, so callers need one test.
Dlg* GraphOf(const Handle<Dlg>& dlg)
{
    return dlg.IsEmpty() ? nullptr : dlg.Get();
}

// Criteria that a node meets by class flags or by kind, and otherwise fails. A class ID of 0 adds
// no kind: CriteriaOf(0, 4) looks for Exchange nodes alone, CriteriaOf(eDlgClassActs, 0) for a
// whole class.
DlgNodeCriteria CriteriaOf(uint32_t classFlags, int32_t classID)
{
    DlgNodeCriteria criteria;
    criteria.mTestType.mVal = DlgCriteriaEnumTestT::eRequired;
    criteria.mFlagsThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    criteria.mCriteriaThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    criteria.mDefaultResult.mVal = DlgCriteriaEnumDefaultResultT::eDefaultToNotPass;
    criteria.mClassFlags = Flags{static_cast<int>(classFlags)};
    if (classID != 0)
        criteria.AddClassID(classID);
    return criteria;
}

// The key under which a controller holds its temporary chore. Storing and releasing both go
// through here, so the two names cannot drift apart.
const Symbol& GeneratedChoreName()
{
    static const Symbol name("Exchange-generated chore");
    return name;
}

} // namespace

// ---- Choice instances ------------------------------------------------------------------

DlgChoiceInstance::DlgChoiceInstance(const Ptr<DlgContext>& context, DlgNode* node, DlgChoice* choice)
    : DlgConditionSetInstance(choice), DlgChildInstance(context, Handle<Dlg>(), node, choice->mDlgObjID),
      mChoiceID(choice->mDlgObjID)
{
}

DlgNodeChoices* DlgChoiceInstance::GetChoicesNode()
{
    Dlg* graph = GraphOf(GetDlg());
    DlgNode* node = graph != nullptr ? graph->FindNode(mNodeID) : nullptr;
    // The kind is checked before the cast, so an ID that names another kind of node gives null.
    return node != nullptr && node->GetTypeID() == 1 ? static_cast<DlgNodeChoices*>(node) : nullptr;
}

// Looks the choice up by ID on each call instead of keeping a pointer; null when the node or the
// choice is no longer in the graph.
DlgChoice* DlgChoiceInstance::GetChoice()
{
    DlgNodeChoices* node = GetChoicesNode();
    Ptr<DlgChild> child = node != nullptr ? node->mChoices.FindChild(mChoiceID) : Ptr<DlgChild>();
    return static_cast<DlgChoice*>(child.Get());
}

String DlgChoiceInstance::GetFirstLineText()
{
    if (GraphOf(GetDlg()) == nullptr)
        return String();
    // The walk gets a context of its own, apart from the one that made the offer. It runs from the
    // choice to the first Exchange node, whose first line entry supplies the text; a failure on
    // the way gives an empty string.
    Ptr<DlgContext> context(new DlgContext(GetDlg(), DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    Handle<Dlg> foundIn;
    DlgNodeExchange* exchange =
        DlgNodeInstanceChoices::FindFirstExchange(context, Handle<Dlg>(), mNodeID, mChoiceID, false, foundIn);
    if (exchange == nullptr)
        return String();
    DCArray<int> ids;
    exchange->GetEntryIDsOfType(DlgNodeExchange::Entry::eLine, ids);
    DlgLine* line = ids.GetSize() > 0 ? exchange->GetLine(ids[0]) : nullptr;
    return line != nullptr ? line->mLangResProxy.GetText(true) : String();
}

// Replaces the earlier properties instead of adding to them, so null leaves the set empty. The
// const_cast is there because the import takes a non-const source.
void DlgChoiceInstance::SetPresentationProps(const PropertySet* props)
{
    mPresentationProps.ClearKeys(false);
    if (props != nullptr)
        mPresentationProps.ImportKeyValues(const_cast<PropertySet*>(props), false, false, Handle<PropertySet>());
}

// ---- Choices node instances -------------------------------------------------------------

Ptr<DlgChildInstance> DlgNodeInstanceChoices::CreateChildInstance(const DlgObjID& child)
{
    auto* node = static_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr)
        return Ptr<DlgChildInstance>();
    // Only a choice gets the instance type that can evaluate conditions. The pre- and post-choice
    // get a plain child instance, and an ID that belongs to none of them gives null, which callers
    // must test.
    if (Ptr<DlgChild> choice = node->mChoices.FindChild(child))
        return Ptr<DlgChildInstance>(
            new DlgChoiceInstance(Ptr<DlgContext>(this), node, static_cast<DlgChoice*>(choice.Get())));
    if (node->mPreChoice.FindChild(child) || node->mPostChoice.FindChild(child))
        return Ptr<DlgChildInstance>(new DlgChildInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, child));
    return Ptr<DlgChildInstance>();
}

void DlgNodeInstanceChoices::CollectVisibleChoiceIDs(DCArray<DlgObjID>& ids)
{
    ids.ClearElements();
    auto* node = static_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr)
        return;
    for (int i = 0; i < node->mChoices.GetNumChildren(); ++i) {
        Ptr<DlgChild> choice = node->mChoices.GetChild(i);
        // Other kinds of children are passed over. BuildChoiceInstances casts what it finds under
        // these IDs to DlgChoice, so this filter is what makes that cast valid.
        if (choice->GetTypeID() != 100)
            continue;
        Ptr<DlgChildInstance> instance = CreateChildInstance(choice->mDlgObjID);
        if (instance && instance->TestVisibility())
            ids.Add(choice->mDlgObjID);
    }
}

// Walks the graph twice for each ID: once to learn whether the choice leads to an acting node,
// once to gather its presentation properties. Choices that lead nowhere are dropped without an
// instance, so they never enter the offer.
void DlgNodeInstanceChoices::BuildChoiceInstances(const DCArray<DlgObjID>& ids)
{
    auto* node = static_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr)
        return;
    // Kinds that act (Choices, Cancel Choices, Chore, Exchange, Exit, Idle,
    // Logic, Script, Wait, Marker): a choice leads somewhere when its chain
    // reaches one.
    const DlgNodeCriteria actions = CriteriaOf(eDlgClassActs, 0);
    const DlgNodeCriteria jumps = CriteriaOf(0, 7); // the Jump kind
    int32_t inputChoices = 0;
    for (const DlgObjID& id : ids) {
        Ptr<DlgChild> child = node->mChoices.FindChild(id);
        if (!child)
            continue;
        auto* choice = static_cast<DlgChoice*>(child.Get());
        DlgObjIDAndDlg found;
        // Starts at the node the choice links to, in this instance's own context.
        const bool leads = mExecutor.EvaluateToNode(Ptr<DlgContext>(this), GetDlg(), choice->mLink.mDlgObjID,
                                                    DlgObjID(), actions, false, found);
        // The presentation: the user properties met from the choice up to
        // the first jump, of the presentation set's keys.
        Ptr<DlgContext> walk(new DlgContext(Ptr<DlgContext>(this), Handle<Dlg>()));
        // Evaluate mode sets this walk apart from a live run: it is made for what the collector
        // meets on the way, not to play nodes.
        walk->SetRunMode(DlgContext::eEvaluate);
        Ptr<DlgContextVisitor> visitor = walk->AddVisitor(DlgVisitorPropCollectorFactory::sFactory);
        auto* collector = static_cast<DlgVisitorPropCollector*>(visitor.Get());
        collector->mGroup = DlgObjectProps::eUserProps;
        if (PropertySet* defaults = GetChoicePresentationProps().Get())
            collector->mDefaults.ImportKeyValues(defaults, false, false, Handle<PropertySet>());
        // The result is not tested, since a chain without a jump still yields its properties. This
        // walk starts at the choice itself, not at its link, and may overwrite the earlier found,
        // which is not read again.
        mExecutor.EvaluateToNode(walk, GetDlg(), node->mDlgObjID, choice->mDlgObjID, jumps, false, found);
        if (!leads)
            continue;
        Ptr<DlgChoiceInstance> instance(new DlgChoiceInstance(Ptr<DlgContext>(this), node, choice));
        instance->mpOwner = Ptr<DlgNodeInstance>(this);
        instance->mNodeID = node->mDlgObjID;
        instance->SetPresentationProps(&collector->mProps);
        // Filed under the node's ID, so the whole offer of one node can be withdrawn with a single
        // erase.
        GetActiveChoiceSet()[node->mDlgObjID].Add(instance);
        int32_t input = 0;
        if (instance->FindInputConditionUID(input))
            ++inputChoices;
    }
    // Listeners are told once for the whole batch, and only if at least one choice has an input
    // condition. A batch without one makes no call.
    if (inputChoices > 0)
        if (DlgManager* manager = DlgManager::Get())
            manager->CallChoicesAvailableCallbacks(GetInstanceID());
}

// Makes the offer on the first live update and completes at once; the node does not wait for an
// answer. The offer stays in the active set until ProcessChoiceSelections takes from it, it is
// cancelled, or the node runs again.
int32_t DlgNodeInstanceChoices::Update()
{
    if (!EnterUpdate())
        return mState;
    if (!FirstLiveUpdate())
        return mState;
    if (DlgNode* node = GetNode()) {
        // Running again withdraws what this node offered before.
        GetActiveChoiceSet().erase(node->mDlgObjID);
        DCArray<DlgObjID> ids;
        CollectVisibleChoiceIDs(ids);
        BuildChoiceInstances(ids);
    }
    mState = eComplete;
    return mState;
}

// Flattens the offers of the different nodes into one list. A null context gives an empty list,
// not the caller's old contents.
void DlgNodeInstanceChoices::GetActiveChoices(const Ptr<DlgContext>& context, DCArray<Ptr<DlgChoiceInstance>>& out)
{
    out.ClearElements();
    if (!context)
        return;
    for (const auto& entry : context->GetActiveChoiceSet())
        for (const Ptr<DlgChoiceInstance>& choice : entry.second)
            out.Add(choice);
}

void DlgNodeInstanceChoices::ClearInstanceChoices(DlgContext& context)
{
    // Moved out first: a choice's release may reach the set again.
    DlgActiveChoiceSet choices;
    choices.swap(context.GetActiveChoiceSet());
}

void DlgNodeInstanceChoices::CancelChoices(const Ptr<DlgContext>& context)
{
    if (!context)
        return;
    // Cleared before the callbacks, so a listener that asks for the active choices finds none.
    ClearInstanceChoices(*context);
    if (DlgManager* manager = DlgManager::Get())
        manager->CallChoicesChangedCallbacks(context->GetInstanceID());
}

// Walks from the given node and child to the first Exchange node. An empty dlg stands for the
// context's own graph. foundIn is written once the walk succeeds, even if the node lookup after it
// then gives null, so callers should go by the returned pointer.
DlgNodeExchange* DlgNodeInstanceChoices::FindFirstExchange(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                           const DlgObjID& node, const DlgObjID& child, bool count,
                                                           Handle<Dlg>& foundIn)
{
    DlgManager* manager = DlgManager::Get();
    if (manager == nullptr || !context)
        return nullptr;
    DlgObjIDAndDlg found;
    const Handle<Dlg> graph = dlg.IsEmpty() ? context->GetDlg() : dlg;
    if (!manager->EvaluateToNode(context, graph, node, child, CriteriaOf(0, 4), count, found))
        return nullptr;
    // A result without a graph of its own lies in the graph where the walk began.
    foundIn = found.mDlg.IsEmpty() ? graph : found.mDlg;
    Dlg* where = GraphOf(foundIn);
    DlgNode* exchange = where != nullptr ? where->FindNode(found.mID) : nullptr;
    return exchange != nullptr && exchange->GetTypeID() == 4 ? static_cast<DlgNodeExchange*>(exchange) : nullptr;
}

namespace {

// A pre- or post-choice that is visible: its chain joins the path.
DlgChild* VisibleSideChild(DlgChild* side, DlgNodeChoices* node, const Ptr<DlgInstance>& instance)
{
    // A side choice without a link has no chain to join, so its visibility is not even tested.
    if (side == nullptr || side->mLink.mDlgObjID.IsNull())
        return nullptr;
    // A node instance made just for this test; the child's visibility is judged through it.
    Ptr<DlgNodeInstance> owner = node->CreateInstance(Ptr<DlgContext>(instance.Get()), Handle<Dlg>());
    Ptr<DlgChildInstance> child = owner ? owner->CreateChildInstance(side->mDlgObjID) : Ptr<DlgChildInstance>();
    if (!child || !child->TestVisibility())
        return nullptr;
    // More than a query: a visible side choice has its visitors applied and is marked as died off,
    // so this should run once for each choice taken.
    child->ApplyContextVisitors();
    child->SetDiedOff(side->mDlgObjID.mID, instance->GetInstanceProps());
    return side;
}

} // namespace

// Turns each offered choice whose conditions now hold into a jump request, then withdraws the
// offers of the nodes concerned. More than one choice can pass in a single call, and each pushes
// its own request.
void DlgNodeInstanceChoices::ProcessChoiceSelections(const Ptr<DlgInstance>& instance)
{
    if (!instance)
        return;
    DCArray<DlgObjID> taken;
    // A copy: the jumps below may not change the set, but callbacks might.
    const DlgActiveChoiceSet offer = instance->GetActiveChoiceSet();
    for (const auto& entry : offer) {
        for (const Ptr<DlgChoiceInstance>& choiceInstance : entry.second) {
            if (!choiceInstance->DlgConditionSetInstance::Evaluate())
                continue;
            // Noted before the lookups below, so the node's offer is withdrawn even if the choice
            // is gone or there is no queue. A node noted twice does no harm, as the second erase
            // finds nothing.
            taken.Add(entry.first);
            DlgChoice* choice = choiceInstance->GetChoice();
            if (choice == nullptr)
                continue;
            choiceInstance->ApplyContextVisitors();
            choiceInstance->SetDiedOff(choice->mDlgObjID.mID, instance->GetInstanceProps());
            DlgRequestQueue* queue = instance->GetRequestQueue();
            if (queue == nullptr)
                continue;
            DlgRequest* request = queue->Push(DlgRequest::eJump, DlgRequest::eJumpPriority);
            // The jump goes to the first chain and the rest wait in pending. With pre-choice P,
            // choice C and post-choice Q, it starts at P's link with C's and Q's links pending;
            // without P it starts at C's link and only Q's is pending.
            DlgObjID start = choice->mLink.mDlgObjID;
            const Handle<Dlg> dlg = choiceInstance->GetDlg();
            DCArray<DlgObjIDAndDlg> pending;
            if (DlgNodeChoices* node = choiceInstance->GetChoicesNode()) {
                if (DlgChild* pre = VisibleSideChild(node->GetPreChoice(), node, instance)) {
                    start = pre->mLink.mDlgObjID;
                    pending.Add(DlgObjIDAndDlg{choice->mLink.mDlgObjID, dlg});
                }
                if (DlgChild* post = VisibleSideChild(node->GetPostChoice(), node, instance))
                    pending.Add(DlgObjIDAndDlg{post->mLink.mDlgObjID, dlg});
            }
            request->mParams.SetKeyValue<DlgObjID>(DlgRequest::JumpNodeKey(), &start, true);
            request->mParams.SetKeyValue<Handle<Dlg>>(DlgRequest::JumpDlgKey(), &dlg, true);
            // The key is set only when a chain has to follow, so a plain choice sends just node
            // and graph.
            if (pending.GetSize() > 0)
                request->mParams.SetKeyValue<DCArray<DlgObjIDAndDlg>>(DlgRequest::PendingKey(), &pending, true);
        }
    }
    // Taking a choice withdraws every choice its node offered.
    for (const DlgObjID& node : taken)
        instance->GetActiveChoiceSet().erase(node);
}

// ---- Chore players ---------------------------------------------------------------------

DlgNodeInstanceChorePlayer::~DlgNodeInstanceChorePlayer()
{
    // A chore fading out after a hand-over plays on.
    if (mpController != nullptr)
        mpController->ModifyRefCount(-1);
}

// Gives up the hold on an earlier controller without stopping it, then takes one on the new
// controller. OnStop or the destructor lets that hold go.
PlaybackController* DlgNodeInstanceChorePlayer::NewController()
{
    if (mpController != nullptr)
        mpController->ModifyRefCount(-1);
    mpController = new PlaybackController();
    mpController->ModifyRefCount(1);
    return mpController;
}

void DlgNodeInstanceChorePlayer::Pause()
{
    if (mpController != nullptr)
        mpController->Pause();
}

void DlgNodeInstanceChorePlayer::Resume()
{
    // Play is called only on a paused controller, so resuming leaves one in another state
    // untouched.
    if (mpController != nullptr && mpController->IsPaused())
        mpController->Play();
}

// Ends the playback and gives up the controller. A controller that has already ended is not
// stopped again, and the null pointer left behind makes a second call, and the destructor, do
// nothing.
void DlgNodeInstanceChorePlayer::OnStop()
{
    if (mpController == nullptr)
        return;
    if ((mpController->mFlags & ePlaybackEnded) == 0) {
        mpController->Stop();
        mpController->Kill();
    }
    mpController->ModifyRefCount(-1);
    mpController = nullptr;
}

// Looks for an agent whose name ends in ".scene" and for the resource of the same name, and takes
// the crossfade time from that resource's track. Without such a track the member keeps its value.
void DlgNodeInstanceChorePlayer::ReadCrossfade()
{
    Handle<Chore> handle = GetChore();
    Chore* chore = handle.IsEmpty() ? nullptr : handle.Get();
    if (chore == nullptr)
        return;
    static const Symbol kTrack("Chore Crossfade");
    static const String kScene(".scene");
    for (ChoreAgent* agent : chore->mAgents) {
        const String& name = agent->GetAgentName();
        // The length is compared first, because the subtraction would wrap around for a name
        // shorter than the suffix.
        if (name.size() < kScene.size() || name.compare(name.size() - kScene.size(), kScene.size(), kScene) != 0)
            continue;
        for (ChoreResource* resource : chore->mResources) {
            if (!resource->mResName.EqualsNoCase(name))
                continue;
            if (KeyframedValue<bool>* keys = resource->FindKeyframedValue<bool>(kTrack)) {
                // Only the times count, not the key values, and the last sample wins: keys at 3
                // and 8 seconds give 8.
                for (const auto& sample : keys->mSamples)
                    mCrossfadeTime = sample.mTime;
            }
            // Just the first resource of that name is read, with or without the track; a later
            // scene agent can still replace the time.
            break;
        }
    }
}

void DlgNodeInstanceChorePlayer::CheckCrossfade()
{
    // Zero or less means that the chore has no crossfade.
    if (mpController == nullptr || mCrossfadeTime <= 0.0f || mCrossfadeTime > mpController->mTime)
        return;
    // The chore plays on, a step higher, fading out while the walk goes on.
    mCrossfadeTime = 0.0f;
    // Completing here while keeping the controller lets the walk move on without a stop.
    mState = eComplete;
    mpController->SetPriority(mpController->mPriority + 1);
    // Fades over what is left: a chore of 10 s whose crossfade is noticed at 8.1 s fades for 1.9
    // s.
    mpController->FadeOut(mpController->mLength - mpController->mTime, 0);
}

// The later updates of a chore player, after the first one has started the chore. Outside a live
// run, or once the state is no longer running, it only reports the state.
int32_t DlgNodeInstanceChorePlayer::UpdateRunning()
{
    if (GetRunMode() != DlgContext::eLiveRun || mState != eRunning)
        return mState;
    CheckCrossfade();
    // The state is tested again because CheckCrossfade may just have completed the node. In that
    // case the controller must be left alone, or the fade would be cut off.
    if (mState == eRunning && mpController != nullptr && (mpController->mFlags & ePlaybackEnded) != 0) {
        OnStop();
        mState = eComplete;
    }
    return mState;
}

namespace {

// Used for generated chores in place of the node's own priority, which applies only to a chore the
// exchange brings along.
constexpr int32_t kGeneratedChorePriority = 9900;
// The role of lines without a speaker: no agent has that name, so they
// show their subtitles only.
const char* const kNoSpeaker = "(no speaker)";

// The agent that speaks for a line's prefix: the one the game's actor map
// gives it, when the game has a map; else the agent named like the prefix.
String SpeakerAgent(const String& prefix)
{
    if (prefix.empty())
        return String(kNoSpeaker);
    PropertySet* prefs = ActingKeys::Preferences();
    if (prefs != nullptr && prefs->ExistKey(Symbol(ActorAgentMapper::kPreferenceKey), true)) {
        String agent = ActorAgentMapper::ActorToAgent(prefix);
        // A map without an entry for this prefix falls through to the prefix itself.
        if (!agent.empty())
            return agent;
    }
    return prefix;
}

// The temporary chore of an exchange without a chore of its own: its lines
// one after the other, each a track of its speaker's role that plays the
// line (voice, lip sync, subtitle) for as long as the line lasts, so the
// chore ends when the last line is done. Lines that no database holds are
// left out. Null when the node has no line entry.
Chore* GenerateLineChore(DlgNodeExchange& node)
{
    DCArray<int> entries;
    if (node.GetEntryIDsOfType(DlgNodeExchange::Entry::eLine, entries) == 0)
        return nullptr;
    // The caller takes over this object; the Exchange node's Update hands it to its playback
    // controller.
    auto* chore = new Chore();
    float start = 0.0f;
    for (int entry : entries) {
        DlgLine* line = node.GetLine(entry);
        LocalizeInfo info;
        LanguageRes* speaking = line != nullptr ? line->mLangResProxy.GetLanguageRes(true, &info) : nullptr;
        // A line left out does not move start, so it leaves no gap in the chore.
        if (speaking == nullptr)
            continue;
        const float length = speaking->GetLength(info);
        // Written as a negation so that a length that is not a number is refused along with zero
        // and negative ones.
        if (!(length > 0.0f))
            continue;
        const float end = start + length;
        // Lines follow without a pause: lengths of 2 s and 3 s give tracks at 0 and 2.
        AddTurnTrack(*chore, line->mLangResProxy.GetResourceName(false), start, length);
        const String agent = SpeakerAgent(line->mLangResProxy.GetPrefix(false));
        int32_t role = chore->FindAgent(agent);
        // Lines of one speaker share a role; a new agent is made only for the first of them and is
        // then the last in the list.
        if (role < 0) {
            chore->AddAgent()->mAgentName = agent;
            role = chore->GetNumAgents() - 1;
        }
        chore->GetAgent(role)->AddResource(chore->GetNumResources() - 1);
        start = end;
    }
    // The same request for a length taken from the contents as in SequenceChoreLines. If no line
    // was usable, the chore comes back without tracks, not as null.
    chore->SetLength(-1.0f);
    return chore;
}

// The chore instance is made while the manager's chore owner names the
// dialog, so the lines the chore holds are tagged with it.
bool PlayChoreOn(Chore* chore, int32_t priority, const Map<String, String>* remap, PlaybackController* controller,
                 int32_t instanceID, bool keepUnbound = false)
{
    // keepUnbound is passed on to the service; generated chores set it, and their roles may name
    // no agent at all, as with lines that have no speaker.
    DlgNodeServices& services = DlgNodeServices::Get();
    DlgManager* manager = DlgManager::Get();
    if (manager != nullptr)
        manager->mChoreOwnerId = instanceID;
    // Without a registered service nothing is created and the result is false. The Update methods
    // do not test it and start their controller either way.
    const bool made = services.mpCreateChoreInstance != nullptr &&
                      services.mpCreateChoreInstance(chore, priority, remap, controller, keepUnbound);
    // Reset straight after creation, or chores made later for other reasons would be tagged with
    // this dialog as well.
    if (manager != nullptr)
        manager->mChoreOwnerId = -1;
    return made;
}

} // namespace

void DlgNodeInstanceChore::Accept(const Ptr<DlgContextVisitor>& visitor)
{
    if (visitor)
        visitor->VisitChore(Ptr<DlgNodeInstance>(this));
}

// The handle is read from the node on each call; empty when the node cannot be found.
Handle<Chore> DlgNodeInstanceChore::GetChore()
{
    auto* node = static_cast<DlgNodeChore*>(GetNode());
    return node != nullptr ? node->mChore : Handle<Chore>();
}

// The first live update starts the chore and leaves the node running; later ones go to
// UpdateRunning until the chore ends or reaches its crossfade.
int32_t DlgNodeInstanceChore::Update()
{
    if (!EnterUpdate())
        return mState;
    if (!FirstLiveUpdate())
        return UpdateRunning();
    // Set first, so that a node without a chore completes at the return below and does not hold up
    // the walk.
    mState = eComplete;
    Handle<Chore> handle = GetChore();
    Chore* chore = handle.IsEmpty() ? nullptr : handle.Get();
    if (chore == nullptr)
        return mState;
    auto* node = static_cast<DlgNodeChore*>(GetNode());
    // Zero unless the chore asks for a fade-in; the controller then starts with a plain Play.
    const float fadeIn = chore->mFlags.Has(Chore::eDialogFadeIn) ? GetDefaultChoreFadeTime() : 0.0f;
    PlaybackController* controller = NewController();
    PlayChoreOn(chore, node->mPriority, nullptr, controller, GetInstanceID());
    // The flag is set or cleared explicitly, so the node's setting decides whatever the controller
    // held after the chore was attached.
    if (node->mLooping)
        controller->mFlags |= ePlaybackLooping;
    else
        controller->mFlags &= ~static_cast<uint32_t>(ePlaybackLooping);
    if (fadeIn > 0.0f)
        controller->FadeIn(fadeIn, 0);
    else
        controller->Play();
    ReadCrossfade();
    mState = eRunning;
    return mState;
}

void DlgNodeInstanceExchange::Accept(const Ptr<DlgContextVisitor>& visitor)
{
    if (visitor)
        visitor->VisitExchange(Ptr<DlgNodeInstance>(this));
}

Handle<Chore> DlgNodeInstanceExchange::GetChore()
{
    auto* node = static_cast<DlgNodeExchange*>(GetNode());
    return node != nullptr ? node->mhChore : Handle<Chore>();
}

Chore* DlgNodeInstanceExchange::GenerateChore()
{
    auto* node = static_cast<DlgNodeExchange*>(GetNode());
    return node != nullptr ? GenerateLineChore(*node) : nullptr;
}

void DlgNodeInstanceExchange::OnStop()
{
    if (mpController == nullptr)
        return;
    // Must come before the base call, which stops the playback and gives up the controller.
    mpController->mFlags |= ePlaybackTimeJumped;
    PlaybackController* controller = mpController;
    // The base OnStop drops the node's hold and clears mpController. This extra hold keeps the
    // controller alive until the temporary chore has been taken off it.
    controller->ModifyRefCount(1);
    DlgNodeInstanceChorePlayer::OnStop();
    // Releases the temporary chore.
    controller->RemoveObjData<Chore>(GeneratedChoreName());
    controller->ModifyRefCount(-1);
}

// Plays the exchange's own chore if it has one, else a temporary chore built from its lines. Both
// ways end in the same start at the bottom, and the later updates go to UpdateRunning.
int32_t DlgNodeInstanceExchange::Update()
{
    if (!EnterUpdate())
        return mState;
    if (!FirstLiveUpdate())
        return UpdateRunning();
    mState = eComplete;
    auto* node = static_cast<DlgNodeExchange*>(GetNode());
    if (node == nullptr)
        return mState;
    Chore* chore = node->mhChore.IsEmpty() ? nullptr : node->mhChore.Get();
    if (chore != nullptr) {
        PlaybackController* controller = NewController();
        // The agent remap goes with an authored chore only. A generated one gets none, because
        // SpeakerAgent has already settled its roles.
        PlayChoreOn(chore, static_cast<int32_t>(node->mPriority), &GetExchangeChoreAgentRemap(), controller,
                    GetInstanceID());
    } else {
        Chore* generated = GenerateChore();
        // Null means that the node has no line entry, so it completes at once with nothing to
        // play.
        if (generated == nullptr)
            return mState;
        PlaybackController* controller = NewController();
        controller->mFlags |= ePlaybackTimedText;
        // The controller owns the temporary chore until the node stops.
        controller->AddObjData(generated, GeneratedChoreName());
        // A detail of every spoken line: kept for whoever asks for the
        // console's details, not on a player's console.
        ConsoleLog(2) << "Generating temp chore for Dialog Exchange Node \"" << GetDlg().GetObjectName() << ": "
                      << node->GetID().ToText() << "\"\n";
        PlayChoreOn(generated, kGeneratedChorePriority, nullptr, controller, GetInstanceID(), true);
    }
    if (mpController != nullptr) {
        // An exchange is never looped, since a loop would keep the node from completing.
        mpController->mFlags &= ~static_cast<uint32_t>(ePlaybackLooping);
        mpController->Play();
        ReadCrossfade();
        mState = eRunning;
    }
    return mState;
}

// The controller of the chore that the instance's current node is playing. It can be null for a
// player that has not started or has stopped, and no hold is added, so a caller who keeps it must
// take one.
PlaybackController* DlgGetCurrentPlaybackController(const Ptr<DlgInstance>& instance)
{
    if (!instance || !instance->GetCurrentNodeInstance())
        return nullptr;
    Ptr<DlgNodeInstance> inner = instance->GetCurrentNodeInstance()->GetCurrentInstance();
    DlgNode* node = inner ? inner->GetNode() : nullptr;
    // Kinds 3 and 4 are the Chore and Exchange nodes, whose instances are chore players; the cast
    // below relies on this test.
    if (node == nullptr || (node->GetTypeID() != 3 && node->GetTypeID() != 4))
        return nullptr;
    return static_cast<DlgNodeInstanceChorePlayer*>(inner.Get())->GetController();
}
