// The time source of everything that plays: its clock (time, length, scale,
// loops), its blend weight (contribution, additive mix, priority), its play
// state, a parent/child tree through which one controller drives many, four
// callback lists and the mixer entries it feeds. Every controller is in one
// global list; the frame pass advances them all and deletes those nobody
// references. Releasing the last reference never deletes: only that pass does,
// so no operation, callback or mixer walk sees a controller vanish under it.
#pragma once

#include "anim/ObjOwner.h"
#include "core/Callback.h"
#include "core/GPool.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "meta/MetaDescribe.h"

#include <cstdint>
#include <type_traits>
#include <vector>

class AnimationMixerValueInfo;
class HandleObjectInfo;
// Known here by name only: the scene layer sits above this one.
class Scene;
class Sound;

// Tags of the two lists an entry is linked into.
enum AnimationMixerEntryList : int {
    eMixerEntryInMixer = 0,
    eMixerEntryOfController = 1,
};

enum PlaybackControllerFlags : uint32_t {
    ePlaybackSkipConstantValues = 0x1,
    ePlaybackDrivenByParent = 0x2,
    ePlaybackSkipNextAdvance = 0x4,
    ePlaybackEndPending = 0x8,
    ePlaybackPlaying = 0x10,
    ePlaybackPaused = 0x20,
    ePlaybackLooping = 0x40,
    ePlaybackTimeFollowsParent = 0x80,
    ePlaybackFadingIn = 0x100,
    ePlaybackFadingOut = 0x200,
    ePlaybackFadeRunning = 0x400,
    ePlaybackScriptReferenced = 0x800,
    ePlaybackEnded = 0x1000,
    ePlaybackVoice = 0x2000,
    ePlaybackRealTime = 0x8000,
    ePlaybackMusic = 0x10000,
    ePlaybackEndPause = 0x20000,
    ePlaybackDrift = 0x40000,
    ePlaybackAmbient = 0x80000,
    ePlaybackTimeJumped = 0x100000,
    ePlaybackMuted = 0x200000,
    ePlaybackTimedText = 0x400000,
    ePlaybackPauseAtFadeEnd = 0x800000,
    ePlaybackActive = 0x1000000,
    ePlaybackAdvancedByText = 0x2000000,
};

// What a controller plays (a sound, a chore instance ...) is attached to it
// as object data and destroyed with it.
class PlaybackController : public ObjOwner, public ListNode<PlaybackController, 0> {
    DECLARE_POOLED_CLASS(PlaybackController)

    using CallbackList = LinkedList<FunctionBase, 0>;

    // Appended at the tail of the global list.
    PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    ~PlaybackController() override;

    // References only count: the frame pass deletes the controller once none
    // is left.
    int ModifyRefCount(int delta) { return mRefCount += delta; }

    // ---- all controllers ----------------------------------------------------
    static void UpdateAll(float gameFrameTime, float realFrameTime);
    // No controller advances; the unreferenced ones are deleted.
    static void DeleteUnreferenced() { UpdateAll(0.0f, 0.0f); }
    static void KillAll();
    // Every controller's callback lists emptied, at engine shutdown: no
    // callback may run into the subsystems going down.
    static void ClearAllCallbacks();
    // Every root's sounds re-synchronise (after the engine was suspended).
    static void MarkRootsTimeJumped();
    static int32_t GetCount();
    static PlaybackController* GetFirst();
    static PlaybackController* GetNext(const PlaybackController* controller);

    // ---- time -----------------------------------------------------------------
    void SetTime(float t);
    void SetTimePercent(float f) { SetTime(f * mLength); }
    void SetLength(float length) { mLength = length; }
    void SetEffectiveTime(float t);
    void SyncTimeToParent();
    // The own time scale times that of the scene bound to this very controller
    // (not its root's) while that scene lives.
    float GetEffectiveTimeScale() const;
    static bool IsValidTime(float t);
    void Update(float gameFrameTime, float realFrameTime);

    // ---- contribution, mix and priority ---------------------------------------
    void SetContribution(float contribution);
    void SetEffectiveContribution(float contribution, bool push);
    // Each stores the new value first, then tells every entry; an unchanged
    // value tells nobody.
    void SetActiveContribution(float contribution);
    void SetAdditiveMix(float mix);
    void SetPriority(int32_t priority);
    void SetMuted(bool muted);

    // ---- play state -------------------------------------------------------------
    void Play();
    void Pause();
    void Stop();
    void EndPlayback();
    void Kill();
    void SetPlaying(bool playing);
    void SetPlayingIfChanged(bool playing);
    void SetActive(bool active, bool force);
    bool IsPaused() const;
    bool IsActive() const { return (mFlags & ePlaybackActive) != 0; }
    void RunCompletionCallbacks() { RunCallbacks(mCompletionCallbacks); }

    // ---- fades --------------------------------------------------------------------
    // kind 0 linear, 1 eased.
    void Fade(float duration, float from, float to, bool pauseAtEnd, int32_t kind);
    void FadeIn(float duration, int32_t kind);
    void FadeOut(float duration, int32_t kind);
    // A contribution of -1 stands for out's effective contribution (1 without
    // out).
    static void CrossFade(Ptr<PlaybackController> out, Ptr<PlaybackController> in, float duration,
                          float contribution, int32_t option);

    // ---- tree ---------------------------------------------------------------------
    Ptr<PlaybackController> SetParent(Ptr<PlaybackController> parent);
    void DetachFromParent(PlaybackController* parent);
    // A child that ends with its parent: hooked on the parent's end list,
    // it unhooks itself (from both lists) and ends.
    void OnParentEnd(PlaybackController* parent);
    // A child that plays while its parent is active: hooked on the parent's
    // play-state list.
    void OnParentPlayStateChanged(PlaybackController* parent);
    Ptr<PlaybackController> GetParent() const { return mpParent; }
    Ptr<PlaybackController> GetRoot() const;
    void GetChildren(std::vector<Ptr<PlaybackController>>& children) const;

    // Reflection: a script reference sets the flag, the last one let go stops
    // and ends a controller that would otherwise run on for ever; the name
    // is "Controller".
    static MetaOpResult MetaOperation_ScriptLock(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ScriptUnlock(void* object, MetaClassDescription* type,
                                                   MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_GetObjectName(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData);

    // Attaches the sound to the objects under "anon%08X" (its address); they
    // own it from then on. Built by the sound layer, which knows sounds.
    void AddSound(Sound* sound);

    // ---- callbacks (the lists own what they hold) -------------------------------
    void AddCompletionCallback(FunctionBase* callback) { mCompletionCallbacks.Insert(nullptr, callback); }
    void AddEndCallback(FunctionBase* callback) { mEndCallbacks.Insert(nullptr, callback); }
    void AddPlayStateCallback(FunctionBase* callback) { mPlayStateCallbacks.Insert(nullptr, callback); }
    void AddFadeCallback(FunctionBase* callback) { mFadeCallbacks.Insert(nullptr, callback); }
    // Unlinks and deletes the first callback equal to the given one; the given
    // one is not touched.
    static bool RemoveCallback(CallbackList& list, const FunctionBase& like);

    // ---- mixer entries -------------------------------------------------------------
    void AddMixerEntry(AnimationMixerValueInfo* entry);
    bool RemoveMixerEntry(AnimationMixerValueInfo* entry);

    void SetName(const Symbol& name) { mName = name; }

    // ---- scene ------------------------------------------------------------------
    // Binds the scene, weakly, to the root of this controller's tree; its time
    // scale then speeds or slows the whole tree. Null unbinds.
    // (Templates only so that Scene may stay incomplete here.)
    template <class S = Scene>
    void SetScene(S* scene)
    {
        static_assert(std::is_same_v<S, Scene>, "only scenes are bound");
        BindScene(scene);
    }
    // The root's scene while it lives, else null.
    template <class S = Scene>
    S* GetScene() const
    {
        static_assert(std::is_same_v<S, Scene>, "only scenes are bound");
        return static_cast<S*>(GetSceneObject());
    }
    void BindScene(WeakPointerID* scene);
    WeakPointerID* GetSceneObject() const;
    // Set by the scene layer: the time scale of a live bound scene. Null: 1.
    static inline float (*spSceneTimeScale)(WeakPointerID* scene) = nullptr;

    // ---- locked resources ---------------------------------------------------------
    // One lock more on the resource for as long as the controller keeps it.
    void AddResource(HandleObjectInfo* resource);
    // One lock fewer on each kept resource; none is kept afterwards.
    void ReleaseResources();
    // True while some controller keeps the resource: the mixers may point at
    // its values.
    static bool IsResourceKept(const HandleObjectInfo* resource);

    // ---- script proxies ---------------------------------------------------------
    void ScriptLock() { mFlags |= ePlaybackScriptReferenced; }
    // A controller that would play on forever once its last script reference
    // is gone is stopped and ended, unless it may drift.
    void ScriptUnlock();
    // Set by the script host: unbinds and deletes the proxy of a controller
    // that is being deleted.
    static inline void (*spDeleteScriptObject)(void* object) = nullptr;

    float mEffectiveTime = 0.0f;
    float mEffectiveContribution = 1.0f;
    // The value last pushed to the mixer entries: the effective contribution
    // while active, 0 otherwise.
    float mActiveContribution = 0.0f;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    Symbol mName;
    int32_t mRefCount = 0;
    float mLength = 0.0f;
    float mTime = 0.0f;
    float mTimeScale = 1.0f;
    float mContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    int32_t mLoops = 0;
    float mFadeStartTime = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    int32_t mFadeKind = 0;
    std::vector<HandleObjectInfo*> mLockedResources;
    WeakPtr<WeakPointerID> mScene;
    Ptr<PlaybackController> mpParent;
    Ptr<PlaybackController> mpFirstChild;
    Ptr<PlaybackController> mpNextSibling;
    CallbackList mCompletionCallbacks;
    CallbackList mEndCallbacks;
    CallbackList mPlayStateCallbacks;
    CallbackList mFadeCallbacks;
    LinkedList<AnimationMixerValueInfo, eMixerEntryOfController> mMixerEntries;

private:
    // Takes the successor before each call, so a callback may unlink itself.
    void RunCallbacks(CallbackList& list);
    static void ClearCallbacks(CallbackList& list);
    // Pushes activity down the tree and the matching contribution to the
    // mixers.
    void SetChildrenActive(bool active, bool force);
    // Sets or clears active, passes it down and pushes the contribution.
    void ApplyActive(bool active, bool force);
    float ParentContribution(float own) const;
    const PlaybackController* RootOf() const;
    static float SceneTimeScale(const WeakPtr<WeakPointerID>& scene);
    // Shared by Stop, EndPlayback and the end pause.
    void Deactivate();
};

META_CLASS_NAME(PlaybackController);
META_DECLARE_BUILDER(PlaybackController);

template <>
struct PtrRefCountTraits<PlaybackController> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCounting;
};

// A callback bound to a controller calling one of its members with the
// controller it is run for; the bound controller is referenced while held.
class PlaybackControllerMethod : public FunctionBase {
public:
    using Member = void (PlaybackController::*)(PlaybackController*);

    PlaybackControllerMethod(PlaybackController* object, Member member)
        : FunctionBase(6), mpObject(object), mMember(member)
    {
    }

    void* GetObject() const override { return mpObject.Get(); }
    void SetObject(void* object) override { mpObject = static_cast<PlaybackController*>(object); }
    bool IsEqual(const FunctionBase* other) const override;
    void Call(void* argument, MetaClassDescription*) override;

private:
    Ptr<PlaybackController> mpObject;
    Member mMember;
};
