// Playing chores. A ChoreInst is one playing copy of a chore under one
// playback controller (the chore's controller, which owns it as object
// data): it binds each role to a world agent and keeps one ChoreAgentInst
// per bound role. A ChoreAgentInst is an Animation of mixers that the agent's
// animation manager plays under the chore's controller: every enabled track
// of the role adds its values to those mixers under a track controller of
// its own, a child of the chore's controller, whose time, contribution and
// additive mix the track's control curves drive. A BlockingValue carries an
// animation's agent placement by the track's blocking curve. Main thread
// only.
#pragma once

#include "anim/Animation.h"
#include "anim/Chore.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/Handle.h"

#include <cstdint>
#include <vector>

class Agent;
class ChoreAgentInst;
class PlaybackController;
class Skeleton;

class ChoreInst : public ListNode<ChoreInst, 0> {
public:
    // Appended to the list of playing chores.
    ChoreInst();
    ChoreInst(const ChoreInst&) = delete;
    ChoreInst& operator=(const ChoreInst&) = delete;
    ~ChoreInst();

    // One lock on the chore while it is set.
    void SetChore(const Handle<Chore>& chore);
    // The chore played; a chore that no cache record holds is played
    // directly (mpUncachedChore).
    Chore* GetChore() const;
    // Follows the controller's end (once).
    void SetController(PlaybackController* controller);
    PlaybackController* GetController() const { return mpController.Get(); }
    // Binds every role (remapped, skipped, looked up in the world) and
    // returns the number of roles.
    int32_t Build(const Map<String, String>* remap, bool keepUnbound);
    ChoreAgentInst* AddAgentInst(ChoreAgent* role, Agent* agent);
    ChoreAgentInst* FindAgentInst(const Agent* agent) const;
    ChoreAgentInst* FindAgentInstByName(const String& name) const;
    const String& GetBoundAgentName(const String& roleName) const;
    void PlaybackCompleted(PlaybackController* controller);
    void ClearAgentInsts();
    const LinkedList<ChoreAgentInst, 0>& GetAgentInsts() const { return mAgentInsts; }

    // Each frame: the control curves of every playing chore's tracks.
    static void UpdateAll();
    static LinkedList<ChoreInst, 0>& GetAll();
    // The chore instance a controller plays, else null.
    static ChoreInst* Of(PlaybackController* controller);
    // A phoneme's chore on agent: a new instance attached to controller,
    // with the role named like the agent (else "default") bound to it; that
    // role's animation, or null when the chore has neither role.
    static Animation* CreatePhonemeAnimation(const Handle<Chore>& chore, Agent* agent,
                                             PlaybackController* controller);

    Chore* mpUncachedChore = nullptr;

private:
    Handle<Chore> mhChore;
    Ptr<PlaybackController> mpController;
    Map<String, String> mAgentNameMap;
    LinkedList<ChoreAgentInst, 0> mAgentInsts;
};

class ChoreAgentInst : public Animation, public ListNode<ChoreAgentInst, 0> {
public:
    struct SyncValue {
        Ptr<PlaybackController> mpController;
        AnimationValueInterfaceBase* mpValue = nullptr;
    };

    ChoreAgentInst() = default;
    ChoreAgentInst(const ChoreAgentInst&) = delete;
    ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;
    ~ChoreAgentInst() override;

    void SetAgent(ChoreAgent* role, Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }
    ChoreAgent* GetChoreAgent() const { return mpChoreAgent; }
    void SetController(PlaybackController* controller);
    void SetBlockingSource(AnimationValueInterfaceBase* curve) { mpBlockingSource = curve; }
    // Offered by the tracks' resources: true when the value was taken into
    // a mixer under the track's controller.
    bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value, float rangeStart,
                          float rangeEnd);
    // Every value of an animation played as the current track.
    void AddAnimation(Animation& animation);
    void Update();
    void ApplySyncValues(float time);
    void OnControllerPlayStateChanged(PlaybackController* controller);
    void OnControllerEnd(PlaybackController* controller);
    // The track controllers made for this role, in track order.
    const std::vector<Ptr<PlaybackController>>& GetTrackControllers() const { return mTrackControllers; }

    ChoreInst* mpChoreInst = nullptr;
    ChoreResource* mpCurrentResource = nullptr;
    Ptr<PlaybackController> mpCurrentResourceController;

    // Set by the sound layer: plays a sound track's resource under the track
    // controller, with the track's "pan" and "pitch" values (null: none).
    static inline bool (*spAddSound)(const HandleBase& sound, PlaybackController* controller,
                                     AnimationValueInterfaceBase* pan, AnimationValueInterfaceBase* pitch) = nullptr;

private:
    friend class Chore;

    void ClearSyncValues();

    ChoreAgent* mpChoreAgent = nullptr;
    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;
    HandleLock<Skeleton> mhSkeleton;
    AnimationValueInterfaceBase* mpBlockingSource = nullptr;
    std::vector<SyncValue> mTimeSyncValues;
    std::vector<SyncValue> mContributionSyncValues;
    std::vector<SyncValue> mAdditiveSyncValues;
    std::vector<Ptr<PlaybackController>> mTrackControllers;
    bool mbCameraLayer = false;
};

// Stands for an animation's "absoluteNode" value in a role's mixer, carried
// by the track's blocking curve at the chore's time.
class BlockingValue : public AnimationValueInterfaceBase {
public:
    BlockingValue() = default;
    ~BlockingValue() override;

    void Init(AnimationValueInterfaceBase* value, AnimationValueInterfaceBase* blockingCurve,
              PlaybackController* resourceController);
    MetaClassDescription* GetValueMetaClassDescription() override;
    void ComputeValue(void* record, float time, float contribution) override;
    void OnControllerEnd(PlaybackController* controller);

    AnimationValueInterfaceBase* mpValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingCurve = nullptr;
    Ptr<PlaybackController> mpParentController;
};
