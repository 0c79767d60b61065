// Chore: a timeline resource ("chore") of tracks (ChoreResource: one
// resource each, with its own length, priority, time blocks and a control
// animation of curves) and agent roles (ChoreAgent: a name, the tracks it
// plays, an attachment). The chore is passive data shared by every instance
// that plays it; it owns its tracks and roles.
#pragma once

#include "anim/Animation.h"
#include "anim/DependencyLoader.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"

#include <cstdint>

class Agent;
class Chore;
class ChoreAgentInst;
class ChoreInst;
class HandleObjectInfo;
class MetaStream;
class PlaybackController;
template <class T>
class KeyframedValue;

// What the classic dialog system's automatic acting bound to a role.
struct ActorAgentBinding {
    Symbol mActorName;
    Symbol mAgentName;
};

class ChoreResource {
public:
    // The track's value 1: its agent-placement values are left out; 4: its
    // sounds play in the music group.
    enum : uint32_t {
        eNoAgentPlacement = 0x1,
        eMusicChannel = 0x4,
    };

    struct Block {
        bool operator==(const Block& other) const
        {
            return mStartTime == other.mStartTime && mEndTime == other.mEndTime &&
                   mbLoopingBlock == other.mbLoopingBlock && mScale == other.mScale &&
                   mbSelected == other.mbSelected;
        }

        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        bool mbLoopingBlock = false;
        float mScale = 1.0f;
        // Editor selection, never stored.
        bool mbSelected = false;
    };

    ChoreResource();
    // Every member but the properties (a fresh set) and the control
    // animation, whose values have one owner: the copy starts without values.
    ChoreResource(const ChoreResource& other);
    ChoreResource& operator=(const ChoreResource&) = delete;
    ~ChoreResource();

    // Drops the handle; an embedded object nothing else refers to is deleted.
    void ReleaseObject();
    void SetChore(Chore* chore) { mpChore = chore; }
    Chore* GetChore() const { return mpChore; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    Animation* GetAnimatedValues() { return &mControlAnimation; }
    AnimationValueInterfaceBase* FindControlValue(const Symbol& name) { return mControlAnimation.FindAnimatedValue(name); }
    // The control value of that name when it is keyed values of exactly T,
    // else null (the caller includes anim/KeyframedValue.h).
    template <class T>
    KeyframedValue<T>* FindKeyframedValue(const Symbol& name)
    {
        AnimationValueInterfaceBase* value = FindControlValue(name);
        if (value == nullptr || value->GetMetaClassDescription() != MetaClassDescriptionStore<KeyframedValue<T>>::Get())
            return nullptr;
        return static_cast<KeyframedValue<T>*>(value);
    }
    HandleBase GetHandle() const { return mhObject; }
    // The resource and what it depends on, loaded (nothing for a disabled
    // track).
    void LoadDependentResources();
    bool IsSilent();
    void Reset();
    // The track record: members, then an embedded object when flagged.
    bool Serialize(MetaStream& stream);
    // The type of a track's resource by its name's extension; sound files
    // ("aud", "vox", "wav") are sound data.
    static MetaClassDescription* ResourceTypeOf(const String& name);

    Chore* mpChore = nullptr;
    int32_t mVersion = 0;
    String mResName;
    float mResLength = 2.0f;
    int32_t mPriority = 1;
    Flags mFlags;
    String mResourceGroup;
    HandleBase mhObject;
    Animation mControlAnimation;
    DCArray<Block> mBlocks;
    bool mbNoPose = false;
    bool mbEmbedded = false;
    bool mbEnabled = true;
    bool mbIsAgentResource = false;
    bool mbViewGraphs = false;
    bool mbViewEmptyGraphs = true;
    bool mbViewProperties = false;
    bool mbViewResourceGroups = false;
    PropertySet mResourceProperties;
    Map<String, float> mResourceGroupInclude;
    int32_t mAAStatus = 0;
};

class ChoreAgent {
public:
    // Role flags: 1 never moves its agent's node; 2 values without a group
    // membership count as included.
    enum : uint32_t {
        eNoMovement = 0x1,
        eUngroupedIncluded = 0x2,
    };

    struct Attachment {
        bool mbDoAttach = false;
        String mAttachTo;
        String mAttachToNode;
        Vector3 mAttachPos;
        Quaternion mAttachQuat;
        bool mbAttachPreserveWorldPos = true;
        bool mbLeaveAttachedWhenComplete = false;
    };

    void SetChore(Chore* chore) { mpChore = chore; }
    Chore* GetChore() const { return mpChore; }
    int32_t GetNumResources() const { return mResources.GetSize(); }
    int32_t GetResourceIndex(int32_t i) const { return mResources[i]; }
    const String& GetAgentName() const { return mAgentName; }
    void AddResource(int32_t index);
    void RemoveResource(int32_t index);
    void OnResourceRemoved(int32_t index);
    ChoreResource* GetAgentResource() const;

    Chore* mpChore = nullptr;
    String mAgentName;
    Flags mFlags;
    DCArray<int32_t> mResources;
    Attachment mAttachment;
    ActorAgentBinding mAABinding;
};

class Chore {
public:
    // mFlags: 1 an ending instance resets the navigation cameras; 2 dialog
    // players fade it in; 4 set on every new chore; 8 its controller pauses
    // at its end.
    enum : uint32_t {
        eResetNavCams = 0x1,
        eDialogFadeIn = 0x2,
        eNewChore = 0x4,
        eEndPause = 0x8,
    };

    Chore();
    // A copy holds its own copies of the tracks and roles.
    Chore(const Chore& other);
    Chore& operator=(const Chore&) = delete;
    virtual ~Chore();

    int32_t GetNumResources() const { return mResources.GetSize(); }
    int32_t GetNumAgents() const { return mAgents.GetSize(); }
    ChoreResource* GetResource(int32_t index) const { return mResources[index]; }
    bool IsValidResourceIndex(int32_t index) const
    {
        return index >= 0 && index < mResources.GetSize() && mResources[index] != nullptr;
    }
    ChoreAgent* GetAgent(int32_t index) const
    {
        return index >= 0 && index < mAgents.GetSize() ? mAgents[index] : nullptr;
    }
    int32_t FindAgent(const String& name) const;
    void GetAgentNames(DCArray<String>* out) const;
    bool FindResourcesByName(const String& name, DCArray<int32_t>* out) const;
    ChoreResource* FindNextLanguageResource(float* time) const;
    bool IsSilent() const;

    // Appended, owned by the chore; the counts follow.
    ChoreResource* AddResource();
    ChoreAgent* AddAgent();
    void RemoveResource(int32_t index);
    void RemoveAgent(int32_t index);
    void RemoveAll();
    // A positive length is taken; otherwise the length is computed from the
    // tracks' last blocks and control values.
    void SetLength(float length);
    void LoadDependentResources();
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    void SetHandleObjectInfo(HandleObjectInfo* info) { mpHandleObjectInfo = info; }

    // The chore file body. Reading refuses (console line, stream failed,
    // nothing kept) counts that do not fit the file and damaged records.
    bool Serialize(MetaStream& stream);

    // Built by the chore instance code (scene layer).
    ChoreInst* CreateInstance(int32_t priority, const Map<String, String>* remap,
                                  PlaybackController* controller, int32_t reserved = 0, bool keepUnbound = false);
    ChoreAgentInst* CreateAgentInstance(ChoreAgent* role, Agent* agent, PlaybackController* choreController);
    void BuildAgentInstance(ChoreAgentInst* inst, ChoreAgent* role, PlaybackController* choreController);

    // The global role-to-agent remap: null empties it, the table itself
    // leaves it, another table replaces it with a copy.
    static void SetAgentRemap(const Map<String, String>* table);
    static Map<String, String>& GetAgentRemap();

    // Set by the chore instance code: plays the chore as a track of another
    // chore (userData: the outer chore agent instance).
    static inline bool (*spAddToChoreInst)(Chore& chore, void* userData) = nullptr;
    // Set by the language layer: whether a language resource has a voice.
    static inline bool (*spHasVoice)(void* object, MetaClassDescription* type) = nullptr;

    String mName;
    Flags mFlags;
    float mLength = 0.0f;
    int32_t mNumResources = 0;
    int32_t mNumAgents = 0;
    PropertySet mEditorProps;
    String mChoreSceneFile;
    int32_t mRenderDelay = 0;
    Symbol mSynchronizedToLocalization;
    DependencyLoader<1> mDependencies;

    DCArray<ChoreResource*> mResources;
    DCArray<ChoreAgent*> mAgents;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

// Seconds over which dialog players fade in a flagged chore.
inline float GetDefaultChoreFadeTime()
{
    return 0.25f;
}
