// Scene: one open part of the game world, a named resource ("scene") holding
// the entries of its agents. Every open scene is in one global list ordered by
// render priority. Scripts queue open, add and remove requests; the frame loop
// performs them once per frame (ProcessSceneRequests). An entry (AgentInfo)
// outlives its agent: closing a scene destroys the agents and keeps the
// entries, so the scene can be initialised again. Main thread only.
#pragma once

#include "core/Color.h"
#include "core/DCArray.h"
#include "core/IntrusiveHashSet.h"
#include "core/LinkedList.h"
#include "core/PoolBlocks.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "render/RenderObjectInterface.h"
#include "scene/WalkBoxes.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class Agent;
class Camera;
class HandleObjectInfo;
class LightGroup;
class LightInstance;
class MetaStream;
class SceneShadowMaps;
class Shadow2DRenderer;
struct TagAgentInfoIndex;
class Scene;

class RenderObject_Viewport;

class Scene : public WeakPointerID, public ListNode<Scene, 0>, public RenderObjectRegistry {
public:
    // The scene module's data on the node of a scene's own agent: the
    // binding of the agent's scene keys to the scene. Letting it go unbinds
    // the keys. Its presence marks the agent as a scene agent. It holds the
    // agent's property set rather than the agent: the agent's own node keeps
    // it.
    class PropertyBinder {
    public:
        PropertyBinder(const Handle<PropertySet>& props, Scene* scene) : mhProps(props), mpScene(scene) {}
        PropertyBinder(const PropertyBinder&) = delete;
        PropertyBinder& operator=(const PropertyBinder&) = delete;
        ~PropertyBinder();

        Handle<PropertySet> mhProps;
        Scene* mpScene = nullptr;
    };

    // A scene to add, and the script command to run on entering it.
    struct AddSceneInfo {
        String mSceneName;
        String mEntryCommand;
    };

    // One agent of the scene, with or without a live agent. Entries come and
    // go with their agents by the thousand: their blocks are the pools'.
    struct AgentInfo : ListNode<AgentInfo, 0>, IntrusiveHashSetHook<TagAgentInfoIndex>, PoolBlocks<AgentInfo> {
        Ptr<Agent> mpAgent;
        String mAgentName;
        Symbol mAgentNameSymbol;
        PropertySet mAgentSceneProps;
        Handle<PropertySet> mhAgentRuntimeProps;
        Handle<Scene> mhReferencedFrom;

        // Writes without the property layers of referenced scenes.
        static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData);
    };

    // mSceneFlags.
    enum : uint32_t {
        eExcludeFromSaveGames = 0x1,
        eEnableStopMotion = 0x2,
    };

    Scene();
    ~Scene() override;
    // A copy is a new, empty scene: entries, name and handles are not copied.
    Scene(const Scene&) : Scene() {}
    Scene& operator=(const Scene&) = delete;

    // ---- The global scene list --------------------------------------------
    static LinkedList<Scene, 0>& GetSceneList();
    // Names compared ignoring case.
    static Scene* FindScene(const String& name);
    static bool IsOpen(const String& name);
    static Scene* GetBottomScene();
    static String GetBottomSceneName();
    // The first open scene's name, hidden or not, while any open scene is
    // visible; else empty.
    static String GetActiveSceneNames();

    // ---- Requests ---------------------------------------------------------
    static void NotifyPreOpen();
    static void SetOpenRequest(const String& name, const String& command);
    static void RequestAdd(const String& name, const String& command);
    static void RequestRemove(const String& name);
    static const AddSceneInfo& GetOpenRequest();
    static const DCArray<AddSceneInfo>& GetAddRequests();
    static const DCArray<String>& GetRemoveRequests();
    // Empties every queue (engine shutdown).
    static void ClearRequests();

    // ---- Life cycle ---------------------------------------------------------
    static void ProcessSceneRequests();
    void Initialize();
    void Close();
    // The classic dialog run time's reset (its user interface, then its
    // manager), which sits above the scenes; null skips it.
    static inline void (*spResetClassicDialogs)() = nullptr;
    static void RemoveAll();

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    bool IsHidden() const { return mbHidden; }
    bool IsActive() const { return mbActive; }
    int32_t GetRenderPriority() const { return mRenderPriority; }
    void SetRenderPriority(int32_t priority);
    uint32_t* GetSceneFlags() { return &mSceneFlags; }
    void SetStopMotionEnabled(bool enabled);
    // The handle of the scene's own cache record; empty when it has none.
    Handle<Scene> GetHandle() const;
    void SetHandleObjectInfo(HandleObjectInfo* record) { mpHandleObjectInfo = record; }

    // ---- Agents -------------------------------------------------------------
    AgentInfo* AddAgentInfo(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                            const Quaternion& orientation, bool transient);
    AgentInfo* AddAgent(const String& name, const Handle<PropertySet>& props);
    Ptr<Agent> CreateAgent(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                           const Quaternion& orientation, bool transient);
    void CreateAgentFromInfo(AgentInfo* entry);
    void DeleteAgent(Agent* agent);
    void ProcessPendingDeletes();
    Agent* RenameAgent(Agent* agent, const String& name);

    AgentInfo* GetAgentInfo(const Symbol& name);
    Agent* GetSceneAgent();
    void GetAgentNames(Set<String>& names);
    Handle<PropertySet> GetAgentSceneProps(const String& name);
    String GetAgentScenePropsName(const AgentInfo& entry) const;
    String GetAgentRuntimePropsName(const AgentInfo& entry) const;
    Handle<PropertySet> GetAgentRuntimeProps(const String& name);
    // Writes every entry with its parents to the console.
    void DumpAgents();
    // Copies the entries of another scene whose names contain filter (all
    // for an empty filter) and creates their agents; answers their names.
    Set<String> Import(const Handle<Scene>& source, const String& filter);

    // List order of the entries; an agent without an entry is left alone.
    void MoveAgentToFront(Agent* agent);
    void MoveAgentToBack(Agent* agent);
    void MoveAgentForward(Agent* agent);
    void MoveAgentBackward(Agent* agent);
    // Directly before the entry named name (byte for byte).
    void InsertAgentBefore(Agent* agent, const String& name);
    // Every created agent whose node carries a camera, and every entry
    // without an agent whose scene properties derive from the camera
    // module's set.
    void GetCameraAgentNames(Set<String>& names);
    const LinkedList<AgentInfo, 0>& GetAgentList() const { return mAgentList; }

    // The index keeps one entry per name; these keep it so when an entry
    // changes its name.
    void UnindexAgentInfo(AgentInfo* entry);
    void IndexAgentInfo(AgentInfo* entry);

    // ---- Start state (SceneStartState.cpp) -----------------------------------
    // What a capture or restore covers.
    enum : uint32_t {
        eStateTransform = 0x1,   // position, orientation and attachment
        eStateVisibility = 0x2,  // start visibility
        eStateOtherSet = 0xF0000000,
        eStateAll = 0x0FFFFFFF,
    };
    void CaptureAgentInfo(Agent* agent, uint32_t mask);
    // Captures every agent; entries without an agent are removed.
    void SetAllAgentInitial(uint32_t mask);
    Agent* RestoreAgent(Agent* agent, uint32_t mask);
    void RestoreAllAgents(uint32_t mask);
    // Rebuilds the agent's modules from its properties, then restores all of
    // its start state.
    Agent* ResetAgent(Agent* agent);

    // ---- Scene properties (SceneProperties.cpp) ------------------------------
    // The scene module's attach: an agent of the scene's own whose properties
    // derive from the module's set binds the scene keys to its scene.
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // Binds every scene key of the agent's set and applies the values at once.
    static void BindSceneProperties(Agent* agent);

    // Engine-wide audio settings: the scene whose keys were applied last
    // decides them.
    enum AudioGroup { eAudioMaster, eAudioVoice, eAudioSFX, eAudioMusic, eAudioAmbient, eAudioGroupCount };
    static float GetAudioFactor(AudioGroup group);
    static int32_t GetReverbPreset();
    // Entries of the sound system's reverb preset table.
    static constexpr int32_t kReverbPresetCount = 27;
    // Back to 1.0 and preset 0 (engine start).
    static void ResetAudioSettings();

    // ---- Cameras (SceneCameras.cpp) --------------------------------------------
    // A stack of cameras under a name and a value. The cameras are weak: a
    // destroyed camera drops out when the layer is next asked for its top.
    struct CameraLayer : ListNode<CameraLayer, 0> {
        DECLARE_POOLED_CLASS(CameraLayer)

    public:
        // The first live camera from the front; dead entries are dropped.
        Camera* GetTopCamera();
        // Each that changes what the layer shows tells the scene.
        void PushCamera(Camera* camera);
        void RemoveCamera(Camera* camera);
        void RemoveCameraAll(Camera* camera);
        void ActivateCamera(Camera* camera);
        void ActivateAgentCamera(const String& agentName);

        Scene* mpScene = nullptr;
        String mName;
        int32_t mValue = 0;
        // The front is the top.
        std::deque<WeakPtr<Camera>> mCameras;
    };

    // The cached camera while it lives, else the top camera of the highest
    // layer that has one; null when none has.
    Camera* GetCamera();
    CameraLayer* AddCameraLayer(const String& name, int32_t value);
    void RemoveCameraLayer(const String& name, int32_t value);
    // The layers from the top down; the base layer, named after the scene,
    // is the last.
    const LinkedList<CameraLayer, 0>& GetCameraLayers() const { return mCameraLayers; }
    CameraLayer* GetBaseCameraLayer() const { return mCameraLayers.GetTail(); }
    // On the base layer; nothing without one.
    void PushCamera(Camera* camera);
    void PopCamera(Camera* camera);
    void PopCameraAll(Camera* camera);
    void ActivateCamera(Camera* camera);
    // "Active Camera": "<layer>:<agent>", or one name for both.
    void SetActiveCamera(const String& value);
    // The camera of every created agent of the scene that has one.
    void CollectCameras(Set<Camera*>& cameras);
    // Appends the cameras that see agent (and its face, when it has a head
    // joint), then sorts all of cameras nearest first. Nothing is appended
    // for an agent without a mesh object.
    void GetCamerasFacingAgent(Agent* agent, std::vector<Camera*>& cameras);
    // Forgets the cached camera and calls the camera-change callbacks with
    // the new camera's agent name.
    void OnCameraChanged();

    // ---- Drawing (SceneRender.cpp) -----------------------------------------------
    // Ordered by render layer; objects of one layer keep the order they came in.
    void AddRenderObject(RenderObjectInterface* object) override;
    void RemoveRenderObject(RenderObjectInterface* object) override;
    const LinkedList<RenderObjectInterface, 0>& GetRenderObjects() const { return mRenderObjects; }
    RenderItemLists& GetRenderItemLists() { return mRenderItemLists; }
    // The scene's viewports, oldest first; each enters and leaves itself.
    void AddViewport(RenderObject_Viewport* viewport);
    void RemoveViewport(RenderObject_Viewport* viewport);
    const std::vector<RenderObject_Viewport*>& GetViewports() const { return mViewports; }
    // The viewports whose agent is not hidden.
    int32_t CountVisibleViewports() const;
    // Prepares the visible objects once after the scene opened.
    void PrepareToRender();
    // The same at once for a preloadable scene that was opened or added.
    void Preload();
    // Publishes the scene's frame values and, with a camera, has every visible
    // object add its items to the scene's lists, then sorts the lists of the
    // mask.
    void Render(Camera* camera, const Z4CullingModeInterface* cullingMode, uint32_t listMask);
    // Something the walk's kept culling may have been drawn from, other than
    // its camera, changed: the placement or parent of one of the scene's
    // agents' own nodes, or a mesh object's mesh, scales or culling switch.
    void NoteCullInputsChanged() { ++mCullInputsVersion; }
    // One object's items for a camera of its own into the scene's lists,
    // then the lists of the mask sorted.
    void CollectRenderItemsFor(RenderObjectInterface* object, Camera* camera,
                               const Z4CullingModeInterface* cullingMode, uint32_t listMask);
    void RenderObjectForShadow(RenderObjectInterface* object, Camera* target, const Z4CullingModeInterface* cullingMode,
                               uint32_t listMask);
    void RenderObjectsForShadow(const std::vector<RenderObjectInterface*>& objects, Camera* target,
                                const Z4CullingModeInterface* cullingMode, uint32_t listMask);
    // After the frame was presented: the scene's lists are emptied.
    void AfterRender();
    // The render driver's steps over the scene list: preparing the visible
    // scenes, and every scene's after-render step.
    static void PrepareAllToRender();
    static void AfterRenderAll();

    // ---- Lights (SceneLights.cpp) -------------------------------------------
    // The light goes to the front of the scene's lights, as the light
    // module places it.
    void AddLightInstance(LightInstance* light);
    // Out of the scene's lights and out of every group its names name.
    void RemoveLightInstance(LightInstance* light);
    const LinkedList<LightInstance, 0>& GetLights() const { return mLights; }
    // Found by the whole name symbol; with create, a missing group is made.
    LightGroup* GetLightGroup(const Symbol& name, bool create);
    LightGroup* CreateLightGroup(const Symbol& name);
    void DeleteLightGroup(const Symbol& name);
    const LinkedList<LightGroup, 0>& GetLightGroups() const { return mLightGroups; }
    // The scene's shadow maps (made on first use): drawn for the frame, and
    // given back at its end. False when nothing was drawn or given back.
    SceneShadowMaps* GetShadowMaps() const { return mpShadowMaps; }
    bool RenderShadowMaps();
    bool ReleaseShadowMaps();
    // The projected 2D shadow, forwarded to the scene's 2D-shadow renderer;
    // false (and nothing) without one.
    bool RenderShadowMap();
    void FinishShadowMap();

    // ---- Stored form --------------------------------------------------------
    // The stored members, then the entries; reading indexes the entries and
    // drops the transient ones.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    MetaOpResult SerializeAgentList(MetaStream& stream);
    // The other reflection operations: a length of 1.0, the name given after
    // a load, "Scene: " and the name, the cache record (not counted), and a
    // preload that has nothing to do.
    static MetaOpResult MetaOperation_GetLength(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SetObjectName(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_GetObjectName(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription* type,
                                                          MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_PreloadResources(void* object, MetaClassDescription* type,
                                                       MetaMemberDescription* member, void* userData);

    // ---- Referenced scenes --------------------------------------------------
    // An entry's scene properties over those of the entry of the same name in
    // the scene it is referenced from, down the chain of references.
    static void LinkReferencedSceneProps(AgentInfo* entry);
    static void UnlinkReferencedSceneProps(AgentInfo* entry);
    void UnlinkAllReferencedSceneProps();
    void AddReferencedScene(const Handle<Scene>& scene);
    void RemoveReferencedScene(const Handle<Scene>& scene);
    // Puts the reference to scene first, the others after it in their order,
    // each scene once; nothing when scene is not referenced.
    static void MoveToFront(DCArray<HandleLock<Scene>>& references, const Handle<Scene>& scene);
    // Creates in this scene the agents of every referenced scene.
    void CreateReferencedAgents();
    // One lock more (or less) on every scene reachable through the
    // references, one per path. A reference back into the path is ignored.
    void LockReferencedScenes();
    void UnlockReferencedScenes();
    // Points entry (and the entries of the scenes along the references) at
    // the last referenced scene that defines name.
    static void ResolveReferenceChain(const String& name, Scene* scene, AgentInfo* entry);

    DCArray<String> mCameraChangeCallbacks;
    float mTimeScale = 1.0f;
    bool mbActive = false;
    bool mbHidden = false;
    bool mbInputEnabled = true;
    bool mbPreparedToRender = false;
    bool mbShuttingDown = false;
    bool mbPreloadable = true;
    String mName;
    DCArray<HandleLock<Scene>> mReferencedScenes;
    uint32_t mSceneFlags = 0;
    int32_t mRenderPriority = 0;

    // Settings of the scene keys.
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    // The last value of "Active Camera".
    String mActiveCameraName;
    // Set by the scene agent's "Walk Boxes" key; kept locked and loaded.
    HandleLock<WalkBoxes> mhWalkBoxes;
    float mFXLevelsSaturationR = 0.0f;
    float mFXLevelsSaturationG = 0.0f;
    float mFXLevelsSaturationB = 0.0f;
    float mFXLevelsSaturationRGB = 0.0f;
    bool mbFogEnabled = false;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogNearPlane = 0.0f;
    float mFogFarPlane = 0.0f;
    bool mbFXCartoonEnabled = false;
    float mFXCartoonSize = 0.0f;
    float mFXCartoonColorSize = 0.0f;
    bool mbFrameBufferScaleOverride = false;
    float mFrameBufferScaleFactor = 1.0f;
    bool mbSpecularMultiplierEnabled = false;
    float mSpecularColorMultiplier = 1.0f;
    float mSpecularIntensityMultiplier = 1.0f;
    float mSpecularExponentMultiplier = 1.0f;
    bool mbHDRLightmapsEnabled = false;
    float mHDRLightmapsIntensity = 1.0f;
    bool mbSortedAlphaEnabled = false;

    // Stored settings (drawing reads them).
    bool mbAfterEffectEnabled = false;
    Color mGlowClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mb2DShadowEnabled = false;
    float m2DShadowSize = 0.0f;
    float m2DShadowCIntensity = 0.0f;
    float m2DShadowBIntensity = 0.0f;
    float m2DShadowZMin = 0.0f;
    float m2DShadowZMax = 0.0f;
    bool mFXColorActive = false;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 0.0f;
    float mFXLevelsIntensity = 0.0f;

private:
    friend struct MetaClassDescriptionBuilder<Scene>;
    using AgentIndex = IntrusiveHashSet<Symbol, AgentInfo, TagAgentInfoIndex, SymbolHash>;

    AgentInfo* EntryOf(Agent* agent);
    void MoveEntry(AgentInfo* entry, AgentInfo* position);
    void DestroyAgentOf(AgentInfo* entry);
    void ReleaseAgentRuntimeProps(AgentInfo* entry);
    void FreeAgentInfo(AgentInfo* entry);
    void SetAgentInfoParents(AgentInfo* entry, const Handle<PropertySet>& props);
    void DeleteCameraLayers();
    void PrepareRenderObjects();
    // Draws the render objects with request, in list order.
    void RenderObjects(const RenderRequest& request);
    struct KeptCulling;
    // Draws count objects of order with request, fetching ahead, and notes
    // in collect (when given) which of them were culled by kept answers;
    // false when a drawing changed the list, whose rest was then drawn from
    // the list.
    bool DrawInOrder(RenderObjectInterface* const* order, size_t count, const RenderRequest& request,
                     KeptCulling* collect);
    void DeleteLightGroups();

    LinkedList<AgentInfo, 0> mAgentList;
    AgentIndex mAgentIndex;
    // Set once an entry was kept out of the index by another of its name:
    // only then can a leaving entry have a namesake to take its place.
    bool mbAgentNamesShared = false;
    std::vector<Ptr<Agent>> mPendingDeletes;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    bool mbHasOwnCacheLock = false;
    LinkedList<CameraLayer, 0> mCameraLayers;
    LinkedList<RenderObjectInterface, 0> mRenderObjects;
    // The first listed object of each render layer in the list.
    std::map<int32_t, RenderObjectInterface*> mRenderLayerFirsts;
    // The render objects in list order, for the frame's walk: an array lets
    // the walk fetch objects ahead, which a list's links do not. Rebuilt
    // when the list's version (counted at each change) moves.
    std::vector<RenderObjectInterface*> mRenderOrder;
    uint32_t mRenderObjectsVersion = 0;
    uint32_t mRenderOrderVersion = ~0u;
    // What the last whole walk culled by kept answers, reused while its
    // camera, culling mode, objects and culling inputs are the same: most
    // objects of a large scene are culled, and walking them waits on memory.
    struct KeptCulling {
        bool mbValid = false;
        Camera* mpCamera = nullptr;
        uint64_t mCameraStamp = 0;
        const Z4CullingModeInterface* mpCullingMode = nullptr;
        uint32_t mOrderVersion = 0;
        uint64_t mInputsVersion = 0;
        // The objects still drawn each frame, in list order.
        std::vector<RenderObjectInterface*> mDrawn;
        // The culled objects' mesh records, each once, with the mesh each
        // had loaded: a culled object's drawing marks its mesh as rendered.
        std::vector<std::pair<HandleObjectInfo*, void*>> mMeshes;
    };
    KeptCulling mKeptCulling;
    // Counted by NoteCullInputsChanged.
    uint64_t mCullInputsVersion = 0;
    RenderItemLists mRenderItemLists;
    WeakPtr<Camera> mpCurrentCamera;
    std::vector<RenderObject_Viewport*> mViewports;
    LinkedList<LightInstance, 0> mLights;
    LinkedList<LightGroup, 0> mLightGroups;
    SceneShadowMaps* mpShadowMaps = nullptr;
    std::unique_ptr<Shadow2DRenderer> mp2DShadowRenderer;
};

using SceneAgentList = LinkedList<Scene::AgentInfo, 0>;

template <>
struct IntrusiveSetKeyOf<Symbol, Scene::AgentInfo, TagAgentInfoIndex> {
    static const Symbol& Get(const Scene::AgentInfo& entry) { return entry.mAgentNameSymbol; }
};
