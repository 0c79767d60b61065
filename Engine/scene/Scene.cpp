/*
 * Takes scenes from request to close. Opens, adds and removals are queued, and
 * ProcessSceneRequests carries them out together. Initialize turns the entries of the agent list
 * into live agents, each reading its values through a chain of property sets: its runtime set,
 * then its scene set, then that set's parents. Close destroys the agents but keeps the entries
 * that are not transient, so the scene can be initialized again. Active scenes share one global
 * list sorted by render priority. A scene can also reference others, whose entries are layered
 * beneath its own.
 */
#include "scene/Scene.h"

#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/PaletteClassStatus.h"
#include "scene/Node.h"
#include "scene/Physics.h"
#include "scene/SceneDescriptions.h"
#include "scene/SceneScriptHooks.h"
#include "scene/Shadow2DRenderer.h"
#include "scene/Trigger.h"

#include <algorithm>
#include <cctype>

namespace {

// The open request, the add requests and the removal requests, waiting for
// the next ProcessSceneRequests.
Scene::AddSceneInfo sOpenRequest;
DCArray<Scene::AddSceneInfo> sAddRequests;
// May hold a name twice. The second removal finds nothing, as the first Close has taken the scene
// out of the list.
DCArray<String> sRemoveRequests;

// Controllers bound to a scene advance at its "Scene Time Scale".
float BoundSceneTimeScale(WeakPointerID* object)
{
    // A null object and one that is not a scene both fail the cast, and their controllers then run
    // at normal speed, 1.0.
    const Scene* scene = dynamic_cast<const Scene*>(object);
    return scene != nullptr ? scene->mTimeScale : 1.0f;
}

// Exists for its side effect: the comma expression stores the function pointer during static
// initialization and then yields true.
const bool sControllerSceneLink = (PlaybackController::spSceneTimeScale = &BoundSceneTimeScale, true);

bool SameNameIgnoringCase(const String& a, const String& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

template <class T>
bool ReadKey(PropertySet* set, const Symbol& key, T& out)
{
    return set != nullptr && set->GetKeyValue(key, &out, true);
}

bool IsTransient(PropertySet& sceneProps)
{
    bool transient = false;
    sceneProps.GetKeyValue(AgentKeys::kTransient, &transient, true);
    return transient;
}

Handle<PropertySet> GetOrCreateRuntimeSet(const String& name)
{
    return PropertySet::GetOrCreateHandle(name);
}

// Keys held in the set itself, less those already marked for removal.
int32_t OwnKeyCount(PropertySet& set)
{
    int32_t count = 0;
    for (const PropertySet::KeyInfo& info : set.mKeyMap) {
        if ((info.mKeyFlags & PropertySet::KeyInfo::eKeyRemoved) == 0)
            ++count;
    }
    return count;
}

Handle<PropertySet> HandleOfSceneProps(Scene::AgentInfo* entry)
{
    return entry->mAgentSceneProps.GetHandle();
}

} // namespace

SceneScriptHooks& SceneScriptHooks::Get()
{
    static SceneScriptHooks sHooks;
    return sHooks;
}

Scene::Scene() : mp2DShadowRenderer(std::make_unique<Shadow2DRenderer>(this)) {}

Scene::~Scene()
{
    Close();
    // Close has kept the entries that are not transient, so they are freed here. The head is
    // fetched anew each round because the previous one is gone.
    while (AgentInfo* entry = mAgentList.GetHead()) {
        mAgentList.Remove(entry);
        FreeAgentInfo(entry);
    }
    // Agents leaving their lights may have named groups again.
    DeleteLightGroups();
}

// ---- The global scene list ----------------------------------------------------

LinkedList<Scene, 0>& Scene::GetSceneList()
{
    // Holds the active scenes in ascending render priority. Scenes of equal priority stand in the
    // order they were placed.
    static LinkedList<Scene, 0> sList;
    return sList;
}

// Sees active scenes only, since Initialize links a scene into the list and Close takes it out. A
// scene that is loaded but not initialized is not found.
Scene* Scene::FindScene(const String& name)
{
    LinkedList<Scene, 0>& list = GetSceneList();
    for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene)) {
        if (SameNameIgnoringCase(scene->mName, name))
            return scene;
    }
    return nullptr;
}

bool Scene::IsOpen(const String& name)
{
    return FindScene(name) != nullptr;
}

Scene* Scene::GetBottomScene()
{
    LinkedList<Scene, 0>& list = GetSceneList();
    // The list ascends by priority, so the first scene that is not hidden is the lowest visible
    // one.
    for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene)) {
        if (!scene->mbHidden)
            return scene;
    }
    return nullptr;
}

String Scene::GetBottomSceneName()
{
    Scene* scene = GetBottomScene();
    return scene != nullptr ? scene->mName : String();
}

String Scene::GetActiveSceneNames()
{
    Scene* first = GetSceneList().GetHead();
    return first != nullptr && GetBottomScene() != nullptr ? first->mName : String();
}

void Scene::SetRenderPriority(int32_t priority)
{
    // An inactive scene only remembers the number. Initialize calls this again once the scene is
    // in the list, and that call sorts it in.
    mRenderPriority = priority;
    if (!mbActive)
        return;
    LinkedList<Scene, 0>& list = GetSceneList();
    list.Remove(this);
    Scene* before = list.GetHead();
    // Steps past equal priorities too, so the scene lands behind its equals. With 0, 10, 10 and 20
    // in the list, a scene set to 10 goes in before the 20. If nothing is higher, before ends up
    // null and the scene goes to the end.
    while (before != nullptr && before->mRenderPriority <= priority)
        before = list.GetNext(before);
    list.Insert(before, this);
}

Handle<Scene> Scene::GetHandle() const
{
    return mpHandleObjectInfo != nullptr ? Handle<Scene>(mpHandleObjectInfo) : Handle<Scene>();
}

// ---- Requests -----------------------------------------------------------------

void Scene::NotifyPreOpen()
{
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    // The script function is given the name in the open request, so this has to run after
    // SetOpenRequest and before ProcessSceneRequests empties the slot.
    if (hooks.mpCallWithText != nullptr && hooks.mpCallWithText("EngineOnScenePreOpen", sOpenRequest.mSceneName))
        PropertySet::UpdateAll();
}

void Scene::SetOpenRequest(const String& name, const String& command)
{
    // There is a single slot: a second open request before the next processing replaces the first,
    // command included.
    sOpenRequest.mSceneName = name;
    sOpenRequest.mEntryCommand = command;
}

void Scene::RequestAdd(const String& name, const String& command)
{
    // A name already waiting keeps its first command, and the later request is dropped whole. The
    // comparison is exact, unlike FindScene, so names that differ only in case are queued
    // separately.
    for (const AddSceneInfo& pending : sAddRequests) {
        if (pending.mSceneName == name)
            return;
    }
    sAddRequests.Add(AddSceneInfo{name, command});
}

void Scene::RequestRemove(const String& name)
{
    sRemoveRequests.Add(name);
}

const Scene::AddSceneInfo& Scene::GetOpenRequest()
{
    return sOpenRequest;
}

const DCArray<Scene::AddSceneInfo>& Scene::GetAddRequests()
{
    return sAddRequests;
}

const DCArray<String>& Scene::GetRemoveRequests()
{
    return sRemoveRequests;
}

void Scene::ClearRequests()
{
    sOpenRequest = AddSceneInfo();
    sAddRequests.ClearElements();
    sRemoveRequests.ClearElements();
}

void Scene::ProcessSceneRequests()
{
    LinkedList<Scene, 0>& list = GetSceneList();
    // Agents queued by DeleteAgent go before any scene is opened or closed. Scenes outside the
    // list are not reached here; their queue waits for their own Close.
    for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene))
        scene->ProcessPendingDeletes();

    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    // Runs for an open or a removal, the two requests that close scenes. Adds alone do not trigger
    // it.
    if ((!sOpenRequest.mSceneName.empty() || sRemoveRequests.GetSize() > 0) && hooks.mpCollectGarbage != nullptr)
        hooks.mpCollectGarbage();

    // Without a script state the open and add requests stay queued for a later call. Removals
    // further down are carried out either way.
    if (hooks.mpHasState != nullptr && hooks.mpHasState()) {
        if (!sOpenRequest.mSceneName.empty()) {
            // Worked from a copy, because the entry command and the hooks run scripts that may
            // call SetOpenRequest while the name and command are still needed.
            AddSceneInfo request = sOpenRequest;
            RemoveAll();
            Handle<Scene> handle(request.mSceneName);
            if (Scene* scene = handle.Get()) {
                // Everything touched from here on counts as newer than what the
                // scenes before used.
                ObjCacheMgr::IncrementUpdateFrame();
                scene->Initialize();
                if (!request.mEntryCommand.empty() && hooks.mpExecuteCommand != nullptr)
                    hooks.mpExecuteCommand(request.mEntryCommand);
                if (hooks.mpCallWithScene != nullptr)
                    hooks.mpCallWithScene("EngineOnSceneOpenFinished", scene);
                if (hooks.mpResetSubtitleSequence != nullptr)
                    hooks.mpResetSubtitleSequence();
                // After the scripts have placed and hidden its agents; unless
                // they closed it again.
                if (scene->IsActive())
                    scene->Preload();
            }
            sOpenRequest = AddSceneInfo();
        }
        // A request's command may queue further adds: work on a copy.
        DCArray<AddSceneInfo> adds = sAddRequests;
        // Emptied before the loop rather than after it, so an add queued by a command lands in the
        // empty array and survives until the next call.
        sAddRequests.ClearElements();
        for (const AddSceneInfo& request : adds) {
            Handle<Scene> handle(request.mSceneName);
            Scene* scene = handle.Get();
            if (scene == nullptr)
                continue;
            if (hooks.mpResetSubtitleSequence != nullptr)
                hooks.mpResetSubtitleSequence();
            // Adding a scene that is already active neither initializes nor preloads it again, but
            // its command and the finish hook still run. Here the preload comes before the
            // command, whereas an opened scene is preloaded after its scripts.
            if (!scene->mbActive) {
                scene->Initialize();
                scene->Preload();
            }
            if (!request.mEntryCommand.empty() && hooks.mpExecuteCommand != nullptr)
                hooks.mpExecuteCommand(request.mEntryCommand);
            if (hooks.mpCallWithScene != nullptr)
                hooks.mpCallWithScene("EngineOnSceneAddFinished", scene);
        }
    }

    // Comes after the opens and adds, so a scene that is both added and removed in one round is
    // initialized and then closed. Removals queued by the scripts above are still honoured in this
    // call; those queued during the closing below wait for the next.
    DCArray<String> removals = sRemoveRequests;
    sRemoveRequests.ClearElements();
    for (const String& name : removals) {
        if (Scene* scene = FindScene(name))
            scene->Close();
    }
}

// ---- Life cycle -------------------------------------------------------------------

void Scene::Initialize()
{
    if (mbActive) {
        ConsoleLog(0) << "Scene \"" << mName << "\" is already active, can't initialize twice!\n";
        return;
    }
    // Close leaves this set, and DeleteAgent refuses to work while it is. It has to be reset for a
    // scene that is opened again.
    mbShuttingDown = false;
    // Close deletes the light groups, so the default one is made again on each activation.
    GetLightGroup(Symbol("default"), true);
    // The base layer first: camera agents push onto it as they are set up.
    if (mCameraLayers.IsEmpty())
        AddCameraLayer(mName, 0);
    if (mpHandleObjectInfo != nullptr && !mbHasOwnCacheLock) {
        // Taken once per activation. mbHasOwnCacheLock tells Close to give both counts back, and a
        // scene without a handle record takes neither.
        mpHandleObjectInfo->ModifyRefCount(1);
        mpHandleObjectInfo->ModifyLockCount(1);
        mbHasOwnCacheLock = true;
    }
    // The scene agent first; an entry that already has its agent keeps it.
    if (AgentInfo* sceneAgent = GetAgentInfo(Symbol(mName)); sceneAgent != nullptr && !sceneAgent->mpAgent)
        CreateAgentFromInfo(sceneAgent);
    // The referenced scenes are locked before CreateReferencedAgents walks their agent lists.
    // Close undoes this only for a scene that became active.
    LockReferencedScenes();
    CreateReferencedAgents();
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry)) {
        // Passes over entries that already have an agent, transient ones, and those taken from a
        // referenced scene, which CreateReferencedAgents has dealt with.
        if (entry->mpAgent || IsTransient(entry->mAgentSceneProps) || entry->mhReferencedFrom.Get() != nullptr)
            continue;
        CreateAgentFromInfo(entry);
    }
    // Set before SetRenderPriority, which does not touch the list for an inactive scene. The scene
    // is first appended at the end, and that call then moves it to its sorted place.
    mbActive = true;
    GetSceneList().Insert(nullptr, this);
    SetRenderPriority(mRenderPriority);
    Agent::SetupPendingAgents();
}

void Scene::Close()
{
    // From here until the next Initialize, DeleteAgent turns requests away. The loop below
    // destroys the agents itself.
    mbShuttingDown = true;
    mCameraChangeCallbacks.ClearElements();
    PlaybackController::DeleteUnreferenced();
    DeleteLightGroups();
    // The reference locks are taken in Initialize, so a scene that never became active has none to
    // return. Unlocking anyway would take away locks held by others.
    if (mbActive)
        UnlockReferencedScenes();
    // CreateAgentFromInfo links the layers again when the scene is next initialized.
    UnlinkAllReferencedSceneProps();
    ProcessPendingDeletes();
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr;) {
        // Fetched now because a transient entry is deleted before the loop moves on.
        AgentInfo* next = mAgentList.GetNext(entry);
        if (entry->mpAgent) {
            // The agent uses the runtime set as its properties, so it is destroyed before that set
            // is trimmed or let go.
            DestroyAgentOf(entry);
            ReleaseAgentRuntimeProps(entry);
        }
        // Other entries stay in the list without an agent, ready for the next Initialize to create
        // one from them.
        if (IsTransient(entry->mAgentSceneProps)) {
            mAgentList.Remove(entry);
            FreeAgentInfo(entry);
        }
        entry = next;
    }
    PropertySet::UpdateAll();
    GetSceneList().Remove(this);
    DeleteCameraLayers();
    if (mbHasOwnCacheLock && mpHandleObjectInfo != nullptr) {
        mpHandleObjectInfo->ModifyLockCount(-1);
        mpHandleObjectInfo->ModifyRefCount(-1);
    }
    mbHasOwnCacheLock = false;
    mbPreparedToRender = false;
    mbActive = false;
}

void Scene::RemoveAll()
{
    // Palette statuses, dialogs, triggers and physics are stopped while the scenes and their
    // agents still exist.
    ActingPaletteClass::ClearAllStatuses();
    if (spResetClassicDialogs != nullptr)
        spResetClassicDialogs();
    Trigger::ClearAll();
    Physics::Manager::Get().StopAll(false);
    LinkedList<Scene, 0>& list = GetSceneList();
    // Close takes the scene out of the list, so each round meets a new head and the loop ends when
    // none is left.
    while (Scene* scene = list.GetHead())
        scene->Close();
}

// ---- Agents -------------------------------------------------------------------------

Scene::AgentInfo* Scene::GetAgentInfo(const Symbol& name)
{
    // The index holds one entry for a name. When several entries share it, the one indexed first
    // is found, and the others can be reached only by walking the list.
    auto found = mAgentIndex.find(name);
    return found != mAgentIndex.end() ? &*found : nullptr;
}

void Scene::UnindexAgentInfo(AgentInfo* entry)
{
    if (!entry->IntrusiveHashSetHook<TagAgentInfoIndex>::is_linked())
        return;
    entry->IntrusiveHashSetHook<TagAgentInfoIndex>::unlink();
    // Spares the walk through the list in scenes where IndexAgentInfo never met a duplicate name.
    if (!mbAgentNamesShared)
        return;
    // An entry of the same name kept out of the index takes its place.
    for (AgentInfo* other = mAgentList.GetHead(); other != nullptr; other = mAgentList.GetNext(other)) {
        // With two entries named "Lamp" only the first is indexed; when that one leaves, the
        // second becomes the one GetAgentInfo finds.
        if (other != entry && other->mAgentNameSymbol == entry->mAgentNameSymbol) {
            IndexAgentInfo(other);
            break;
        }
    }
}

void Scene::IndexAgentInfo(AgentInfo* entry)
{
    // insert_unique leaves the index unchanged when the name is taken. The entry then stays in the
    // list but unindexed, and the flag tells UnindexAgentInfo to look for such entries.
    if (!mAgentIndex.insert_unique(*entry).second)
        mbAgentNamesShared = true;
}

void Scene::SetAgentInfoParents(AgentInfo* entry, const Handle<PropertySet>& props)
{
    PropertySet& sceneProps = entry->mAgentSceneProps;
    // Old parents go even when props turns out to be null, which leaves the entry deriving from
    // nothing.
    sceneProps.ClearParents();
    PropertySet* set = props.Get();
    if (set == nullptr)
        return;
    // A set carrying this flag is not made a parent itself; its own parents are taken over in its
    // place. If it derives from A and B, the entry derives directly from A and B.
    if (!set->mPropertyFlags.Has(0x2)) {
        sceneProps.AddParent(props, false);
        return;
    }
    for (const Handle<PropertySet>& parent : set->mParentList)
        sceneProps.AddParent(parent, false);
}

Scene::AgentInfo* Scene::AddAgentInfo(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                                      const Quaternion& orientation, bool transient)
{
    if (AgentInfo* entry = GetAgentInfo(Symbol(name))) {
        // An existing entry is altered only by a transient request. Otherwise it is returned as it
        // stands, and the position, orientation and props passed in are ignored.
        if (transient) {
            PropertySet& set = entry->mAgentSceneProps;
            set.SetKeyValue(AgentKeys::kStartPosition, &position, true);
            set.SetKeyValue(AgentKeys::kStartQuaternion, &orientation, true);
            set.SetKeyValue(AgentKeys::kTransient, &transient, true);
            SetAgentInfoParents(entry, props);
        }
        return entry;
    }
    AgentInfo* entry = new AgentInfo();
    PropertySet& set = entry->mAgentSceneProps;
    const Vector3 origin;
    const Quaternion identity;
    const bool yes = true, no = false;
    const String empty = String();
    const Symbol none;
    // Each new entry gets these seven keys in its own set, so none of them is left to whatever the
    // parents hold. Three are written again below with the caller's values.
    set.SetKeyValue(AgentKeys::kStartPosition, &origin, true);
    set.SetKeyValue(AgentKeys::kStartQuaternion, &identity, true);
    set.SetKeyValue(AgentKeys::kStartVisibility, &yes, true);
    set.SetKeyValue(AgentKeys::kTransient, &no, true);
    set.SetKeyValue(AgentKeys::kAttached, &no, true);
    set.SetKeyValue(AgentKeys::kAttachAgent, &empty, true);
    set.SetKeyValue(AgentKeys::kAttachNode, &none, true);
    entry->mAgentName = name;
    entry->mAgentNameSymbol = Symbol(name);
    set.SetKeyValue(AgentKeys::kStartPosition, &position, true);
    set.SetKeyValue(AgentKeys::kStartQuaternion, &orientation, true);
    set.SetKeyValue(AgentKeys::kTransient, &transient, true);
    SetAgentInfoParents(entry, props);
    mAgentList.Insert(nullptr, entry);
    IndexAgentInfo(entry);
    return entry;
}

Scene::AgentInfo* Scene::AddAgent(const String& name, const Handle<PropertySet>& props)
{
    return AddAgentInfo(name, props, Vector3(), Quaternion(), false);
}

String Scene::GetAgentRuntimePropsName(const AgentInfo& entry) const
{
    // For agent "Door" in scene "Hall" this gives "Door:Hall" Runtime Properties, with the quotes
    // as part of the name. CreateAgentFromInfo looks the set up by this name, so agent and scene
    // together must identify it.
    return String("\"") + entry.mAgentName + ":" + mName + "\" Runtime Properties";
}

String Scene::GetAgentScenePropsName(const AgentInfo& entry) const
{
    return String("\"") + entry.mAgentName + ":" + mName + "\" Scene Properties";
}

void Scene::CreateAgentFromInfo(AgentInfo* entry)
{
    Ptr<Agent> agent = Agent::Create(entry->mAgentName, this);
    entry->mpAgent = agent;
    // Marks the set as an entry's scene properties. UnlinkReferencedSceneProps relies on the mark
    // to tell layers from ordinary parents.
    entry->mAgentSceneProps.mPropertyFlags.Set(0x1);
    // A set that Close kept is used again, and with it the changes made while the scene was last
    // active.
    if (entry->mhAgentRuntimeProps.Get() == nullptr)
        entry->mhAgentRuntimeProps = GetOrCreateRuntimeSet(GetAgentRuntimePropsName(*entry));
    PropertySet* runtime = entry->mhAgentRuntimeProps.Get();
    if (runtime != nullptr) {
        // ReleaseAgentRuntimeProps strips the parents, and a reused set may bring others, so the
        // link to this entry's scene set is always made afresh.
        runtime->ClearParents();
        runtime->AddParent(HandleOfSceneProps(entry), false);
        // Under the same two conditions ReleaseAgentRuntimeProps later drops the set regardless of
        // its contents.
        if ((mSceneFlags & eExcludeFromSaveGames) != 0 || IsTransient(entry->mAgentSceneProps))
            runtime->mPropertyFlags.Set(0x200);
    }
    if (entry->mhReferencedFrom.Get() != nullptr) {
        // Done before SetProps, so the values from referenced scenes are already in the chain when
        // the agent receives its properties.
        LinkReferencedSceneProps(entry);
        agent->mbReferenced = true;
    }
    agent->SetProps(entry->mhAgentRuntimeProps);
    Vector3 position;
    Quaternion orientation;
    // Read through the runtime set, so a start position stored there comes before the one in the
    // scene set. With no runtime set, position and orientation keep their constructed values.
    ReadKey(runtime, AgentKeys::kStartPosition, position);
    ReadKey(runtime, AgentKeys::kStartQuaternion, orientation);
    agent->mpNode->mLocalPos = position;
    agent->mpNode->mLocalQuat = orientation;
    // A new node's transform was never valid: mark it so that Invalidate
    // tells its listeners and children.
    agent->mpNode->mFlags |= Node::eGlobalTransformValid;
    agent->mpNode->Invalidate();
}

Ptr<Agent> Scene::CreateAgent(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                              const Quaternion& orientation, bool transient)
{
    ObjCacheMgr::ServiceWhileLoading();
    AgentInfo* entry = AddAgentInfo(name, props, position, orientation, transient);
    // The caller then gets the agent that is already there. An entry without an agent, such as one
    // kept by Close, has a new one created for it.
    if (entry->mpAgent) {
        ConsoleLog(0) << "An agent named \"" << name << "\" already exists!\n";
    } else {
        CreateAgentFromInfo(entry);
        if (!mbActive)
            ConsoleLog(0) << "WARNING! Agent '" << name << "' was created in Scene '" << mName
                          << "', but the scene has not been initialized.  Please try not to create agents in "
                             "uninitialized scenes\n";
    }
    Ptr<Agent> agent = entry->mpAgent;
    Agent::SetupPendingAgents();
    return agent;
}

void Scene::DeleteAgent(Agent* agent)
{
    if (mbShuttingDown) {
        ConsoleLog(0) << "Unable to delete agent; scene is shutting down.\n";
        return;
    }
    // Only queued: the agent and its entry stay in place until ProcessPendingDeletes. That lets
    // RemoveReferencedScene call this while it walks the agent list.
    mPendingDeletes.push_back(Ptr<Agent>(agent));
}

// The entry must have an agent. The local pointer holds on to it while the entry's own is cleared,
// so anything that looks through the entry during the teardown already finds none.
void Scene::DestroyAgentOf(AgentInfo* entry)
{
    Ptr<Agent> agent = entry->mpAgent;
    entry->mpAgent = nullptr;
    agent->DetachFromHierarchy();
    Agent::Delete(agent);
}

void Scene::ProcessPendingDeletes()
{
    std::vector<Ptr<Agent>> queue;
    // Swapped out first, so a delete requested while these agents are being destroyed goes into
    // the empty queue and waits for the next call.
    queue.swap(mPendingDeletes);
    for (Ptr<Agent>& agent : queue) {
        // An agent queued twice is found once: its entry went with the first.
        AgentInfo* entry = nullptr;
        for (AgentInfo* candidate = mAgentList.GetHead(); candidate != nullptr;
             candidate = mAgentList.GetNext(candidate)) {
            // Matched by pointer rather than by name, because the index knows only one entry for
            // each name.
            if (candidate->mpAgent == agent) {
                entry = candidate;
                break;
            }
        }
        if (entry == nullptr)
            continue;
        mAgentList.Remove(entry);
        DestroyAgentOf(entry);
        ReleaseAgentRuntimeProps(entry);
        FreeAgentInfo(entry);
    }
}

void Scene::ReleaseAgentRuntimeProps(AgentInfo* entry)
{
    PropertySet* runtime = entry->mhAgentRuntimeProps.Get();
    if (runtime == nullptr)
        return;
    bool transient = IsTransient(entry->mAgentSceneProps);
    // A transient agent's changes are thrown away with it, so a later agent of the same name does
    // not inherit them.
    if (transient)
        runtime->ClearKeys(true);
    // Nothing is worth keeping if the scene is excluded from save games, the entry is transient or
    // the set has no keys of its own.
    bool dropped = (mSceneFlags & eExcludeFromSaveGames) != 0 || transient || OwnKeyCount(*runtime) == 0;
    if (!dropped) {
        // Compares against inherited values, as does the visibility test below, so both must run
        // before ClearParents cuts the chain.
        runtime->RemoveKeysMatchingParents();
        bool visible = false, startVisible = false;
        // A set whose one remaining key is the runtime visibility, equal to the start visibility,
        // records no change. With both true the set is dropped; with visible false and start true
        // it is kept.
        dropped = OwnKeyCount(*runtime) == 1 && runtime->GetKeyValue(AgentKeys::kRuntimeVisible, &visible, true) &&
                  runtime->GetKeyValue(AgentKeys::kStartVisibility, &startVisible, true) && visible == startVisible;
    }
    runtime->ClearParents();
    if (dropped) {
        // Purged before anything else the cache holds.
        HandleObjectInfo::ReleaseForPurge(entry->mhAgentRuntimeProps);
        // The empty handle makes the next CreateAgentFromInfo ask for the set by name again.
        entry->mhAgentRuntimeProps.Clear();
    }
}

void Scene::FreeAgentInfo(AgentInfo* entry)
{
    if (entry->mpAgent)
        DestroyAgentOf(entry);
    mAgentList.Remove(entry);
    // The entry must leave the index before it is deleted, and its name is still needed to find a
    // replacement. Since it has already left the list, the search cannot come back to it.
    UnindexAgentInfo(entry);
    delete entry;
}

Agent* Scene::RenameAgent(Agent* agent, const String& name)
{
    if (agent == nullptr)
        return nullptr;
    agent->SetName(name);
    AgentInfo* entry = GetAgentInfo(Symbol(name));
    // The lookup uses the new name, so this depends on SetName having carried the entry along. If
    // the name belongs to another agent's entry, the pointer test fails and no set is renamed.
    if (entry != nullptr && entry->mpAgent.Get() == agent) {
        ObjCacheMgr* cache = ObjCacheMgr::Get();
        // The scene set's record is the set's own, outside the cache table.
        if (HandleObjectInfo* record = entry->mAgentSceneProps.GetHandleObjectInfo()) {
            // The cache is asked to rename only if its table really holds this record under that
            // name. Otherwise just the record's own name changes.
            if (cache != nullptr && cache->FindCachedObject(record->GetObjectName()) == record)
                cache->RenameCachedObject(record->GetObjectName(), GetAgentScenePropsName(*entry));
            else
                record->SetName(GetAgentScenePropsName(*entry));
        }
        if (HandleObjectInfo* record = entry->mhAgentRuntimeProps.GetHandleObjectInfo(); record && cache)
            cache->RenameCachedObject(record->GetObjectName(), GetAgentRuntimePropsName(*entry));
    }
    for (Node* child = agent->mpNode ? agent->mpNode->mpFirstChild : nullptr; child != nullptr;
         child = child->mpNextSibling) {
        Agent* other = child->GetAgent();
        if (other == nullptr || other == agent)
            continue;
        if (AgentInfo* otherEntry = GetAgentInfo(other->mNameSymbol)) {
            // Attachments are stored by agent name. The entries of agents attached directly below
            // this one are rewritten, or they would still name the old one when they are next
            // created.
            otherEntry->mAgentSceneProps.SetKeyValue(AgentKeys::kAttachAgent, &name, true);
            otherEntry->mAgentSceneProps.SetKeyValue(AgentKeys::kAttachNode, &agent->mpNode->mName, true);
        }
    }
    return agent;
}

Agent* Scene::GetSceneAgent()
{
    // The scene agent is the one that bears the scene's own name.
    AgentInfo* entry = GetAgentInfo(Symbol(mName));
    return entry != nullptr ? entry->mpAgent.Get() : nullptr;
}

void Scene::GetAgentNames(Set<String>& names)
{
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry))
        names.insert(entry->mAgentName);
}

Handle<PropertySet> Scene::GetAgentSceneProps(const String& name)
{
    AgentInfo* entry = GetAgentInfo(Symbol(name));
    return entry != nullptr ? HandleOfSceneProps(entry) : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentRuntimeProps(const String& name)
{
    AgentInfo* entry = GetAgentInfo(Symbol(name));
    return entry != nullptr ? entry->mhAgentRuntimeProps : Handle<PropertySet>();
}

void Scene::DumpAgents()
{
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry)) {
        ConsoleLog(0) << "==========================\n";
        ConsoleLog(0) << entry->mAgentName << "\n";
        // Completes the line printed next, which reads "exist in scene" or "does not exist in
        // scene".
        if (!entry->mpAgent)
            ConsoleLog(0) << "does not ";
        ConsoleLog(0) << "exist in scene\n";
        Set<Handle<PropertySet>> parents;
        entry->mAgentSceneProps.GetParents(parents, true);
        for (const Handle<PropertySet>& parent : parents)
            ConsoleLog(0) << "Derived from: " << parent.GetObjectName() << "\n";
    }
}

Set<String> Scene::Import(const Handle<Scene>& sourceHandle, const String& filter)
{
    Set<String> imported;
    Scene* source = sourceHandle.Get();
    if (source == nullptr || source == this)
        return imported;
    for (AgentInfo* from = source->mAgentList.GetHead(); from != nullptr; from = source->mAgentList.GetNext(from)) {
        // The filter is a case-sensitive substring: "Lamp" lets through "Lamp_01" and "DeskLamp"
        // but not "lamp". An empty filter lets all names through.
        if (!filter.empty() && from->mAgentName.find(filter) == String::npos)
            continue;
        // Also turns away the second of two source entries that share a name, as the first is
        // indexed here by then.
        if (GetAgentInfo(from->mAgentNameSymbol) != nullptr) {
            ConsoleLog(0) << "Scene::Import" << ": Can't import \"" << from->mAgentName
                          << "\", an agent with the same name already exists in \"" << mName << "\".\n";
            continue;
        }
        AgentInfo* entry = new AgentInfo();
        entry->mAgentName = from->mAgentName;
        entry->mAgentNameSymbol = from->mAgentNameSymbol;
        entry->mAgentSceneProps.ImportKeyValues(&from->mAgentSceneProps, false, true, Handle<PropertySet>());
        entry->mhAgentRuntimeProps = from->mhAgentRuntimeProps;
        entry->mhReferencedFrom = from->mhReferencedFrom;
        mAgentList.Insert(nullptr, entry);
        CreateAgentFromInfo(entry);
        IndexAgentInfo(entry);
        imported.insert(entry->mAgentName);
    }
    return imported;
}

// Takes entry out of the list and puts it back before position (null: at
// the end); nothing for a null entry or an entry that is its own position.
void Scene::MoveEntry(AgentInfo* entry, AgentInfo* position)
{
    if (entry == nullptr || entry == position)
        return;
    mAgentList.Remove(entry);
    mAgentList.Insert(position, entry);
}

Scene::AgentInfo* Scene::EntryOf(Agent* agent)
{
    return agent != nullptr ? GetAgentInfo(agent->mNameSymbol) : nullptr;
}

void Scene::MoveAgentToFront(Agent* agent)
{
    MoveEntry(EntryOf(agent), mAgentList.GetHead());
}

void Scene::MoveAgentToBack(Agent* agent)
{
    MoveEntry(EntryOf(agent), nullptr);
}

void Scene::MoveAgentForward(Agent* agent)
{
    AgentInfo* entry = EntryOf(agent);
    // Forward means towards the head. In A, B, C, moving B forward puts it before A and gives B,
    // A, C. The head has no predecessor and stays.
    if (entry != nullptr && mAgentList.GetPrev(entry) != nullptr)
        MoveEntry(entry, mAgentList.GetPrev(entry));
}

void Scene::MoveAgentBackward(Agent* agent)
{
    AgentInfo* entry = EntryOf(agent);
    // MoveEntry can only place something before a position, so the following entry is moved in
    // front of this one. In A, B, C, moving B backward puts C before B and gives A, C, B.
    if (entry != nullptr && mAgentList.GetNext(entry) != nullptr)
        MoveEntry(mAgentList.GetNext(entry), entry);
}

void Scene::InsertAgentBefore(Agent* agent, const String& name)
{
    AgentInfo* entry = EntryOf(agent);
    for (AgentInfo* target = mAgentList.GetHead(); entry != nullptr && target != nullptr;
         target = mAgentList.GetNext(target)) {
        // Goes by list order, so the first entry of that name is the target. An unknown name
        // changes nothing.
        if (target->mAgentName == name) {
            MoveEntry(entry, target);
            return;
        }
    }
}


// ---- Stored form ----------------------------------------------------------------

MetaOpResult Scene::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData)
{
    Scene* scene = static_cast<Scene*>(object);
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (scene == nullptr || stream == nullptr)
        return eMetaOpFail;
    // Handles the described members. The agent list follows in a block of its own.
    Meta::MetaOperation_Serialize(object, type, member, userData);
    // Parents of the entries' sets are linked once the whole list is read.
    PropertySet::BeginLoad();
    scene->SerializeAgentList(*stream);
    PropertySet::EndLoad();
    if (stream->GetMode() == eMetaStream_Write)
        return eMetaOpSuccess;

    for (AgentInfo* entry = scene->mAgentList.GetHead(); entry != nullptr; entry = scene->mAgentList.GetNext(entry)) {
        // SerializeAgentList only appends to the list, so the entries just read are indexed here.
        // Until then GetAgentInfo cannot find them.
        if (!entry->IntrusiveHashSetHook<TagAgentInfoIndex>::is_linked())
            scene->IndexAgentInfo(entry);
    }
    for (AgentInfo* entry = scene->mAgentList.GetHead(); entry != nullptr;) {
        AgentInfo* next = scene->mAgentList.GetNext(entry);
        // Transient entries are written with the rest but thrown away on loading. The index is
        // complete by now, so freeing one can promote another entry of the same name.
        if (IsTransient(entry->mAgentSceneProps))
            scene->FreeAgentInfo(entry);
        entry = next;
    }
    return eMetaOpSuccess;
}

MetaOpResult Scene::SerializeAgentList(MetaStream& stream)
{
    MetaClassDescription* type = MetaClassDescriptionStore<AgentInfo>::Get();
    MetaOperation op = type->GetOperation(eMetaOpSerialize);
    // Falls back to the plain memberwise form when the type has registered no serializer of its
    // own.
    if (op == nullptr)
        op = &Meta::MetaOperation_Serialize;
    stream.BeginBlock();
    if (stream.GetMode() == eMetaStream_Write) {
        // The count goes in front of the entries, so the list is walked once to count and again to
        // write.
        uint32_t count = 0;
        for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry))
            ++count;
        stream.WriteBytes(&count, 4);
        for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry))
            op(entry, type, nullptr, &stream);
    } else {
        uint32_t count = 0;
        stream.ReadBytes(&count, 4);
        // A count beyond the data ends where the data does.
        for (uint32_t i = 0; i < count && !stream.IsFailed(); ++i) {
            AgentInfo* entry = new AgentInfo();
            op(entry, type, nullptr, &stream);
            if (stream.IsFailed()) {
                // An entry cut short by the end of the data never joins the list.
                delete entry;
                break;
            }
            mAgentList.Insert(nullptr, entry);
        }
    }
    stream.EndBlock();
    return stream.IsFailed() ? eMetaOpFail : eMetaOpSuccess;
}

MetaOpResult Scene::AgentInfo::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                       MetaMemberDescription* member, void* userData)
{
    AgentInfo* entry = static_cast<AgentInfo*>(object);
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (entry == nullptr || stream == nullptr)
        return eMetaOpFail;
    // Links to other scenes' sets must not be stored as if they were the entry's own parents. They
    // are taken off for the write and put back afterwards.
    const bool layered = stream->GetMode() == eMetaStream_Write && entry->mhReferencedFrom.Get() != nullptr;
    if (layered)
        UnlinkReferencedSceneProps(entry);
    Meta::MetaOperation_Serialize(object, type, member, userData);
    // The index and the lookups go by the symbol, so it is derived again from the name just read.
    entry->mAgentNameSymbol = Symbol(entry->mAgentName);
    entry->mAgentSceneProps.mPropertyFlags.Set(0x8000);
    if (layered)
        LinkReferencedSceneProps(entry);
    return eMetaOpSuccess;
}

// ---- Referenced scenes ------------------------------------------------------------

void Scene::LinkReferencedSceneProps(AgentInfo* entry)
{
    // Each entry once, whatever the data says about the chain.
    std::vector<AgentInfo*> visited;
    // Each step finds the same name in the scene the current entry refers to. If A's "Door" comes
    // from B and B's from C, then A's set derives from B's and B's from C's. The entries of the
    // referenced scenes are changed too, not just the one passed in.
    for (AgentInfo* current = entry; current != nullptr;) {
        visited.push_back(current);
        Scene* from = current->mhReferencedFrom.Get();
        AgentInfo* below = from != nullptr ? from->GetAgentInfo(current->mAgentNameSymbol) : nullptr;
        if (below == nullptr || std::find(visited.begin(), visited.end(), below) != visited.end())
            return;
        // The layer is marked as an entry's scene properties even when its
        // own agent was never created, so that unlinking recognises it.
        below->mAgentSceneProps.mPropertyFlags.Set(0x1);
        current->mAgentSceneProps.AddParent(HandleOfSceneProps(below), false);
        current = below;
    }
}

void Scene::UnlinkReferencedSceneProps(AgentInfo* entry)
{
    // Follows the same path as LinkReferencedSceneProps and stops at the same loops, so it reaches
    // each entry that was linked.
    std::vector<AgentInfo*> chain;
    for (AgentInfo* current = entry; current != nullptr;) {
        chain.push_back(current);
        Scene* from = current->mhReferencedFrom.Get();
        AgentInfo* below = from != nullptr ? from->GetAgentInfo(current->mAgentNameSymbol) : nullptr;
        if (below == nullptr || std::find(chain.begin(), chain.end(), below) != chain.end())
            break;
        current = below;
    }
    // Deepest first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PropertySet& set = (*it)->mAgentSceneProps;
        // Collected first, because RemoveParent alters the parent list being walked. Parents
        // without the mark are ordinary ones and stay.
        std::vector<Handle<PropertySet>> links;
        for (const Handle<PropertySet>& parent : set.mParentList) {
            PropertySet* parentSet = parent.Get();
            if (parentSet != nullptr && parentSet->mPropertyFlags.Has(0x1))
                links.push_back(parent);
        }
        for (const Handle<PropertySet>& link : links)
            set.RemoveParent(link, 0);
    }
}

void Scene::UnlinkAllReferencedSceneProps()
{
    for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry)) {
        if (entry->mhReferencedFrom.Get() != nullptr)
            UnlinkReferencedSceneProps(entry);
    }
}

namespace {

bool OnPath(const std::vector<Scene*>& path, Scene* scene)
{
    return std::find(path.begin(), path.end(), scene) != path.end();
}

// Adds delta to the lock count of each scene reachable from this one, once for every way it is
// reached. If A references B and C, and both reference D, then D is locked twice. Unlocking walks
// the same tree, so the counts even out only if the references are unchanged or AddReferencedScene
// and RemoveReferencedScene have adjusted them.
void ChangeReferenceLocks(Scene* scene, int32_t delta, std::vector<Scene*>& path)
{
    path.push_back(scene);
    for (HandleLock<Scene>& reference : scene->mReferencedScenes) {
        Scene* referenced = reference.Get();
        if (referenced == nullptr)
            continue;
        // A scene already on the path would recurse without end. The same test skips it when
        // unlocking, where the message is not repeated.
        if (OnPath(path, referenced)) {
            if (delta > 0)
                ConsoleLog(0) << "Scene::LockReferencedScenes" << ": \"" << scene->mName << "\" references \""
                              << referenced->mName << "\", which already references it; reference ignored.\n";
            continue;
        }
        reference.GetHandleObjectInfo()->ModifyLockCount(delta);
        ChangeReferenceLocks(referenced, delta, path);
    }
    // Taken off again so that a neighbouring branch may still reach this scene; only loops are
    // cut, not shared references.
    path.pop_back();
}

void ResolveChain(const String& name, Scene* scene, Scene::AgentInfo* entry, std::vector<Scene*>& path)
{
    if (OnPath(path, scene))
        return;
    path.push_back(scene);
    const Symbol key(name);
    for (HandleLock<Scene>& reference : scene->mReferencedScenes) {
        Scene* referenced = reference.Get();
        // Passes down this scene's own entry, so each referenced scene that defines the name can
        // claim it. The deeper levels are settled first.
        if (referenced != nullptr)
            ResolveChain(name, referenced, scene->GetAgentInfo(key), path);
    }
    path.pop_back();
    // Every reference that has the name overwrites the last, so the final one wins. If a scene
    // references B and then C, and both define "Door", its entry ends up referring to C. At the
    // top of the chain entry is null and nothing is set.
    if (entry != nullptr && scene->GetAgentInfo(key) != nullptr)
        entry->mhReferencedFrom = scene->GetHandle();
}

} // namespace

void Scene::LockReferencedScenes()
{
    std::vector<Scene*> path;
    ChangeReferenceLocks(this, 1, path);
}

void Scene::UnlockReferencedScenes()
{
    std::vector<Scene*> path;
    ChangeReferenceLocks(this, -1, path);
}

void Scene::ResolveReferenceChain(const String& name, Scene* scene, AgentInfo* entry)
{
    std::vector<Scene*> path;
    ResolveChain(name, scene, entry, path);
}

void Scene::CreateReferencedAgents()
{
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        Scene* referenced = mReferencedScenes[i].Get();
        if (referenced == nullptr)
            continue;
        if (referenced == this) {
            ConsoleLog(0) << "Scene::CreateReferencedAgents" << ": \"" << mName
                          << "\" references itself; reference ignored.\n";
            continue;
        }
        const Handle<Scene> from = referenced->GetHandle();
        for (AgentInfo* source = referenced->mAgentList.GetHead(); source != nullptr;
             source = referenced->mAgentList.GetNext(source)) {
            // Settles where an entry this scene already has comes from before that entry is
            // examined below.
            ResolveReferenceChain(source->mAgentName, this, nullptr);
            AgentInfo* entry = GetAgentInfo(source->mAgentNameSymbol);
            if (entry == nullptr) {
                // Given no keys here; its values come from the referenced entry's set once
                // CreateAgentFromInfo links the two.
                entry = new AgentInfo();
                entry->mAgentName = source->mAgentName;
                entry->mAgentNameSymbol = source->mAgentNameSymbol;
                entry->mhReferencedFrom = from;
                mAgentList.Insert(nullptr, entry);
                IndexAgentInfo(entry);
                // A later reference may define the name too: the entry
                // layers over the last one.
                ResolveReferenceChain(source->mAgentName, this, nullptr);
            }
            // Made from an earlier reference of this scene.
            if (entry->mpAgent && entry->mhReferencedFrom.Get() != nullptr)
                continue;
            if (entry->mpAgent) {
                ConsoleLog(0) << "Scene::CreateReferencedAgents" << ": An agent named \"" << source->mAgentName
                              << "\" already exists\n";
                ConsoleLog(0) << "Scene::CreateReferencedAgents" << ": Can't create referenced agent.\n";
                continue;
            }
            // Only a fallback: a source already chosen by ResolveReferenceChain stays.
            if (entry->mhReferencedFrom.Get() == nullptr)
                entry->mhReferencedFrom = from;
            CreateAgentFromInfo(entry);
        }
    }
}

void Scene::AddReferencedScene(const Handle<Scene>& handle)
{
    Scene* referenced = handle.Get();
    if (referenced == nullptr)
        return;
    for (const HandleLock<Scene>& existing : mReferencedScenes) {
        // Two handles mean the same scene when they share a record, so a scene is referenced at
        // most once through here.
        if (existing.GetHandleObjectInfo() == handle.GetHandleObjectInfo())
            return;
    }
    mReferencedScenes.Add(HandleLock<Scene>(handle));
    if (mbActive) {
        // The new scene's own references are locked too, as closing unlocks
        // them.
        std::vector<Scene*> path{this};
        // ChangeReferenceLocks covers what a scene references but not the scene itself, so its own
        // lock is taken separately. The path starts with this scene, so a reference back to it is
        // treated as a loop, just as when locking begins here.
        handle.GetHandleObjectInfo()->ModifyLockCount(1);
        ChangeReferenceLocks(referenced, 1, path);
    }
    // Goes through the earlier references again as well. Entries that already have their agent are
    // passed over.
    CreateReferencedAgents();
}

void Scene::RemoveReferencedScene(const Handle<Scene>& handle)
{
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        if (mReferencedScenes[i].GetHandleObjectInfo() != handle.GetHandleObjectInfo())
            continue;
        Scene* referenced = handle.Get();
        // Undoes what AddReferencedScene or Initialize locked, in reverse order. An inactive scene
        // holds no such locks.
        if (mbActive && referenced != nullptr) {
            std::vector<Scene*> path{this};
            ChangeReferenceLocks(referenced, -1, path);
            handle.GetHandleObjectInfo()->ModifyLockCount(-1);
        }
        mReferencedScenes.RemoveElement(i);
        for (AgentInfo* entry = mAgentList.GetHead(); entry != nullptr; entry = mAgentList.GetNext(entry)) {
            // Agents that came from the removed scene are only queued here, so the walk stays
            // valid. Their entries go at the next ProcessPendingDeletes.
            if (entry->mpAgent && entry->mhReferencedFrom.GetHandleObjectInfo() == handle.GetHandleObjectInfo())
                DeleteAgent(entry->mpAgent.Get());
        }
        return;
    }
}

void Scene::MoveToFront(DCArray<HandleLock<Scene>>& references, const Handle<Scene>& scene)
{
    HandleObjectInfo* front = scene.GetHandleObjectInfo();
    bool present = false;
    for (const HandleLock<Scene>& reference : references)
        present |= front != nullptr && reference.GetHandleObjectInfo() == front;
    // A null handle or a scene that is not referenced leaves the array as it was.
    if (!present)
        return;
    DCArray<HandleLock<Scene>> rebuilt;
    rebuilt.Add(HandleLock<Scene>(front));
    for (const HandleLock<Scene>& reference : references) {
        bool seen = false;
        for (const HandleLock<Scene>& kept : rebuilt)
            seen |= kept.GetHandleObjectInfo() == reference.GetHandleObjectInfo();
        // Keeps the first of each scene in the old order, so duplicates disappear as well: A, B,
        // C, B with C moved to the front becomes C, A, B.
        if (!seen)
            rebuilt.Add(reference);
    }
    // Each kept scene is locked by the rebuilt array before the old one lets go.
    references.ClearElements();
    for (const HandleLock<Scene>& reference : rebuilt)
        references.Add(reference);
}
