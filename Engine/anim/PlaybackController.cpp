/*
 * Runs the clocks behind animation: each controller has a time, a contribution and a play state,
 * and controllers form trees in which parents drive children. UpdateAll is the per-frame entry
 * point; it advances controllers, carries out ends requested in an earlier pass and deletes those
 * with no references left. Time, contribution and activity each have an own value and an effective
 * one, and setters push the effective values down the tree. Callback lists report fades,
 * play-state changes, completion and end, and a child leaves an ending parent through such a
 * callback. Controllers sit on one global list from construction to destruction.
 */
#include "anim/PlaybackController.h"

#include "core/Console.h"
#include "core/PoolSizes.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaOperation.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

DEFINE_POOLED_CLASS(PlaybackController, PoolSizes::kPlaybackController)

namespace {

using ControllerList = LinkedList<PlaybackController, 0>;

ControllerList& AllControllers()
{
    // A function-local static, so the list exists before the first controller inserts itself, even
    // during static initialisation.
    static ControllerList sList;
    return sList;
}

// The eased fade: the Catmull-Rom segment through 0, 0, 1, 1.
float EaseCurve(float f)
{
    // Runs from 0 to 1 with 0.5 at the middle; a quarter of the way in it gives 0.203, a little
    // behind a linear fade.
    return -f * f * f + 1.5f * f * f + 0.5f * f;
}

} // namespace

// ---- lifetime ---------------------------------------------------------------

PlaybackController::PlaybackController()
{
    AllControllers().Insert(nullptr, this);
}

PlaybackController::~PlaybackController()
{
    // Detached while the object is still whole, because this takes the end hook off the parent's
    // list and closes the gap in the sibling chain.
    if (mpParent)
        DetachFromParent(mpParent.Get());
    AllControllers().Remove(this);
    if ((mFlags & ePlaybackScriptReferenced) != 0 && spDeleteScriptObject != nullptr) {
        // Ended first, so the unbinding does not stop a controller that is
        // going anyway.
        mFlags |= ePlaybackEnded;
        spDeleteScriptObject(this);
    }
    ReleaseResources();
    ClearObjData();
    ClearCallbacks(mFadeCallbacks);
    ClearCallbacks(mPlayStateCallbacks);
    ClearCallbacks(mEndCallbacks);
    ClearCallbacks(mCompletionCallbacks);
    mpNextSibling = nullptr;
    mpFirstChild = nullptr;
    mpParent = nullptr;
}

void PlaybackController::ClearAllCallbacks()
{
    // The callbacks are deleted without being called. The hooks by which children leave an ending
    // parent sit on the end lists, so they go as well.
    for (PlaybackController* c = AllControllers().GetHead(); c != nullptr; c = ControllerList::GetNext(c)) {
        ClearCallbacks(c->mFadeCallbacks);
        ClearCallbacks(c->mPlayStateCallbacks);
        ClearCallbacks(c->mEndCallbacks);
        ClearCallbacks(c->mCompletionCallbacks);
    }
}

void PlaybackController::MarkRootsTimeJumped()
{
    for (PlaybackController* c = AllControllers().GetHead(); c != nullptr; c = ControllerList::GetNext(c))
        if (!c->mpParent)
            c->mFlags |= ePlaybackTimeJumped;
}

int32_t PlaybackController::GetCount()
{
    return AllControllers().GetCount();
}

PlaybackController* PlaybackController::GetFirst()
{
    return AllControllers().GetHead();
}

PlaybackController* PlaybackController::GetNext(const PlaybackController* controller)
{
    return ControllerList::GetNext(controller);
}

void PlaybackController::UpdateAll(float gameFrameTime, float realFrameTime)
{
    ControllerList& all = AllControllers();
    int32_t deleted = 0;
    // Controllers appended while the pass runs are visited in the same pass.
    for (PlaybackController *c = all.GetHead(), *next; c != nullptr; c = next) {
        next = ControllerList::GetNext(c);
        // Each controller picks its clock. With a frame time of 0 it neither advances, uses up its
        // skip flag nor carries out a pending end.
        const float frameTime = (c->mFlags & ePlaybackRealTime) != 0 ? realFrameTime : gameFrameTime;
        if (frameTime > 0.0f) {
            if ((c->mFlags & ePlaybackSkipNextAdvance) != 0) {
                c->mFlags &= ~uint32_t(ePlaybackSkipNextAdvance);
            } else if ((c->mFlags & ePlaybackEndPending) != 0) {
                // Update only requests the end, so it is carried out in a later pass and the final
                // time stays in force until then.
                c->RunCompletionCallbacks();
                c->mFlags &= ~uint32_t(ePlaybackEndPending);
                const bool endPause = (c->mFlags & ePlaybackPaused) != 0;
                c->EndPlayback();
                // The end pause ends the controller too (its owners, a chore
                // instance among them, complete through the end callbacks)
                // but leaves it holding only the ended bit: not looping, not
                // playing, so nothing restarts it by accident.
                if (endPause)
                    c->mFlags = ePlaybackEnded;
            } else {
                c->Update(gameFrameTime, realFrameTime);
            }
        }
        // The successor may have been appended by a callback just now.
        next = ControllerList::GetNext(c);
        if (c->mRefCount == 0) {
            delete c;
            ++deleted;
        }
    }
    // A deletion releases parents and siblings, which may now be unreferenced.
    while (deleted > 0) {
        // Repeats until a pass deletes nothing. A child freed in one pass may hold the last
        // reference to a parent that stands earlier in the list, which the next pass then frees.
        deleted = 0;
        for (PlaybackController *c = all.GetHead(), *next; c != nullptr; c = next) {
            next = ControllerList::GetNext(c);
            if (c->mRefCount == 0) {
                delete c;
                ++deleted;
            }
        }
    }
}

void PlaybackController::KillAll()
{
    for (PlaybackController *c = AllControllers().GetHead(), *next; c != nullptr; c = next) {
        next = ControllerList::GetNext(c);
        c->RunCompletionCallbacks();
        c->EndPlayback();
    }
    DeleteUnreferenced();
}

// ---- time -------------------------------------------------------------------

bool PlaybackController::IsValidTime(float t)
{
    return std::isfinite(t) && std::fabs(t) < 1e30f;
}

void PlaybackController::SetTime(float t)
{
    // With length 2, a time of 3 becomes 2 when not looping and 1 when looping, and -0.5 becomes
    // 1.5 in both cases. A time equal to the length is not wrapped to 0.
    if (t > mLength && (mFlags & ePlaybackLooping) == 0)
        t = mLength;
    if (t > mLength || t < 0.0f) {
        t = std::fmod(t, mLength);
        if (t < 0.0f)
            t += mLength;
    }
    mTime = mLength > 0.0f ? std::clamp(t, 0.0f, mLength) : t;
    // A looping controller of zero length can get here with NaN from fmod; it is logged and reset
    // to 0.
    if (!IsValidTime(mTime)) {
        ConsoleLog(0) << "Bad time in PlaybackController\n";
        mTime = 0.0f;
    }
    // A follower keeps its own time but shows its parent's, so mEffectiveTime is left alone.
    if ((mFlags & ePlaybackTimeFollowsParent) == 0)
        SetEffectiveTime(mTime);
}

void PlaybackController::SetEffectiveTime(float t)
{
    if (t == mEffectiveTime)
        return;
    mEffectiveTime = t;
    // Only children that follow their parent take the time, so a child with its own clock also
    // shields everything below it.
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr; child = child->mpNextSibling.Get())
        if ((child->mFlags & ePlaybackTimeFollowsParent) != 0)
            child->SetEffectiveTime(t);
}

void PlaybackController::SyncTimeToParent()
{
    mFlags |= ePlaybackTimeFollowsParent;
    if (mpParent)
        SetEffectiveTime(mpParent->mEffectiveTime);
}

void PlaybackController::Update(float gameFrameTime, float realFrameTime)
{
    if ((mFlags & ePlaybackPlaying) == 0 || (mFlags & (ePlaybackDrivenByParent | ePlaybackPaused)) != 0)
        return;
    // With a length of 0 the wrap loops below would never end.
    if (mLength < 0.0001f) {
        ConsoleLog(0) << "Playback Controller has zero length!\n";
        Kill();
        return;
    }
    const float sceneScale = SceneTimeScale(RootOf()->mScene);
    const float dt = (mFlags & ePlaybackRealTime) != 0 ? realFrameTime : gameFrameTime;
    float t = mEffectiveTime + dt * mTimeScale * sceneScale;

    if ((mFlags & ePlaybackFadeRunning) != 0) {
        float value = 0.0f;
        // Kind 1 derives the value from elapsed time, kind 0 adds a step per frame: from 1 to 0
        // over 0.5 seconds, a frame of 0.1 changes it by -0.2.
        if (mFadeKind == 1) {
            // Measured in the controller's own scaled time, so at half speed an eased fade takes
            // twice as long; the linear kind below steps by frame time and ignores the time scale.
            const float f = std::clamp((t - mFadeStartTime) / mFadeDuration, 0.0f, 1.0f);
            value = mFadeFrom + EaseCurve(f) * (mFadeTo - mFadeFrom);
        } else if (mFadeKind == 0) {
            // Stepped from the own contribution, which is what the fade sets:
            // the effective one is scaled by the parent and would never reach
            // the target under a parent contributing less than 1.
            value = mContribution + (mFadeTo - mFadeFrom) / mFadeDuration * gameFrameTime;
        }
        SetContribution(std::clamp(value, 0.0f, 1.0f));
        const bool upwards = mFadeFrom < mFadeTo;
        const bool complete = upwards ? mContribution >= mFadeTo : mContribution <= mFadeTo;
        if (complete) {
            if (upwards) {
                mFlags &= ~uint32_t(ePlaybackFadingIn | ePlaybackFadingOut | ePlaybackFadeRunning);
                SetContribution(mFadeTo);
                if ((mFlags & ePlaybackPauseAtFadeEnd) != 0) {
                    mFlags &= ~uint32_t(ePlaybackPauseAtFadeEnd);
                    Pause();
                }
            } else {
                SetContribution(mFadeTo);
                mFlags &= ~uint32_t(ePlaybackFadeRunning);
                // Ending wins over pausing: a fade-out requests the end, and UpdateAll carries it
                // out on a later visit.
                if ((mFlags & ePlaybackFadingOut) != 0) {
                    mFlags &= ~uint32_t(ePlaybackFadingOut);
                    mFlags |= ePlaybackEndPending;
                } else if ((mFlags & ePlaybackPauseAtFadeEnd) != 0) {
                    Pause();
                }
                mFlags &= ~uint32_t(ePlaybackPauseAtFadeEnd);
            }
            RunCallbacks(mFadeCallbacks);
            mFadeStartTime = mFadeDuration = mFadeFrom = mFadeTo = 0.0f;
        }
    }

    if (t >= 0.0f && t <= mLength) {
        SetTime(t);
    } else if ((mFlags & ePlaybackLooping) != 0) {
        if (mTimeScale > 0.0f && t > mLength) {
            float wrapped = 0.0f;
            // Length 2 and t 5: two turns bring t to 1, mLoops grows by 2 and wrapped is 4. A time
            // equal to the length stays and starts no new loop.
            while (t > mLength) {
                t -= mLength;
                wrapped += mLength;
                ++mLoops;
            }
            // A fade keeps its elapsed time across the wrap.
            mFadeStartTime -= wrapped;
        } else if (mTimeScale <= 0.0f && t < 0.0f) {
            while (t < 0.0f) {
                t += mLength;
                ++mLoops;
            }
        }
        SetTime(t);
    } else if (t > mLength) {
        SetTime(mLength);
        // With the end pause set, UpdateAll finds the paused bit together with the pending end and
        // leaves only the ended bit.
        mFlags |= (mFlags & ePlaybackEndPause) != 0 ? ePlaybackPaused | ePlaybackEndPending : ePlaybackEndPending;
    } else {
        SetTime(0.0f);
        mFlags |= ePlaybackEndPending;
    }
}

// ---- contribution -----------------------------------------------------------

float PlaybackController::ParentContribution(float own) const
{
    // A parent's 0.5 and an own 0.8 give 0.4; a root uses its own value as it is.
    return mpParent ? own * mpParent->mEffectiveContribution : own;
}

void PlaybackController::SetContribution(float contribution)
{
    // Stored even while muted, so SetMuted(false) can restore the latest value.
    mContribution = contribution;
    if ((mFlags & ePlaybackMuted) == 0)
        SetEffectiveContribution(ParentContribution(contribution), true);
}

void PlaybackController::SetEffectiveContribution(float contribution, bool push)
{
    if (contribution == mEffectiveContribution)
        return;
    mEffectiveContribution = contribution;
    // Muted children stay at 0; the others are scaled by their own contribution, down through the
    // tree.
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr; child = child->mpNextSibling.Get())
        if ((child->mFlags & ePlaybackMuted) == 0)
            child->SetEffectiveContribution(contribution * child->mContribution, push);
    // SetParent and DetachFromParent pass push as false, because the ApplyActive that follows
    // there sets the active contribution itself.
    if (push && IsActive())
        SetActiveContribution(contribution);
}

void PlaybackController::SetMuted(bool muted)
{
    if (((mFlags & ePlaybackMuted) != 0) == muted)
        return;
    if (muted) {
        mFlags |= ePlaybackMuted;
        SetEffectiveContribution(0.0f, true);
    } else {
        mFlags &= ~uint32_t(ePlaybackMuted);
        SetEffectiveContribution(ParentContribution(mContribution), true);
    }
}

// ---- play state -------------------------------------------------------------

void PlaybackController::SetChildrenActive(bool active, bool force)
{
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr; child = child->mpNextSibling.Get())
        child->SetActive(active, force);
}

void PlaybackController::Play()
{
    if (!IsActive()) {
        mFlags |= ePlaybackPlaying;
        // Only a root becomes active here. A child records that it wants to play and gets its
        // activity from its parent.
        if (!mpParent) {
            mFlags |= ePlaybackActive;
            SetChildrenActive(true, false);
            SetActiveContribution(mEffectiveContribution);
        }
        RunCallbacks(mPlayStateCallbacks);
    }
    // The next pass uses up this flag instead of advancing, so playback starts at the current time
    // rather than one frame later.
    mFlags |= ePlaybackSkipNextAdvance;
    mFlags &= ~uint32_t(ePlaybackPaused);
}

void PlaybackController::Pause()
{
    // Play comes first: it makes a root active, so the held pose keeps contributing, and it clears
    // the paused flag set below.
    Play();
    mFlags |= ePlaybackPaused | ePlaybackSkipNextAdvance;
}

void PlaybackController::Deactivate()
{
    mFlags &= ~uint32_t(ePlaybackPlaying);
    // A child keeps its active bit, which belongs to the parent.
    if (!mpParent) {
        mFlags &= ~uint32_t(ePlaybackActive);
        SetChildrenActive(false, false);
        SetActiveContribution(0.0f);
    }
}

void PlaybackController::Stop()
{
    // Unlike EndPlayback, stopping runs no end callbacks and does not set the ended bit.
    mFlags &= ~uint32_t(ePlaybackPaused | ePlaybackSkipNextAdvance);
    if (IsActive()) {
        Deactivate();
        RunCallbacks(mPlayStateCallbacks);
    }
}

void PlaybackController::EndPlayback()
{
    if (IsActive()) {
        Deactivate();
        RunCallbacks(mPlayStateCallbacks);
    }
    // Nothing tests the ended bit here, so a second call runs the end callbacks still on the list
    // again. The bit is set only after they have run.
    RunCallbacks(mEndCallbacks);
    mFlags |= ePlaybackEnded;
}

void PlaybackController::Kill()
{
    RunCompletionCallbacks();
    EndPlayback();
}

void PlaybackController::SetPlaying(bool playing)
{
    if (playing)
        mFlags |= ePlaybackPlaying;
    else
        mFlags &= ~uint32_t(ePlaybackPlaying);
    if (!mpParent)
        SetActive(playing, false);
    // Runs on every call, changed or not; SetPlayingIfChanged avoids that.
    RunCallbacks(mPlayStateCallbacks);
}

void PlaybackController::SetPlayingIfChanged(bool playing)
{
    if (IsActive() != playing)
        SetPlaying(playing);
}

void PlaybackController::SetActive(bool active, bool force)
{
    // With force, a controller already in the wanted state is skipped along with its subtree;
    // without it, the state is applied again all the way down.
    if (force && active == IsActive())
        return;
    ApplyActive(active, force);
}

void PlaybackController::ApplyActive(bool active, bool force)
{
    if (active)
        mFlags |= ePlaybackActive;
    else
        mFlags &= ~uint32_t(ePlaybackActive);
    SetChildrenActive(active, force);
    SetActiveContribution(active ? mEffectiveContribution : 0.0f);
}

bool PlaybackController::IsPaused() const
{
    const PlaybackController* root = this;
    // Only the root's bit counts: a child paused by itself under a running root answers false.
    while (root->mpParent)
        root = root->mpParent.Get();
    return (root->mFlags & ePlaybackPaused) != 0;
}

// ---- fades ------------------------------------------------------------------

void PlaybackController::Fade(float duration, float from, float to, bool pauseAtEnd, int32_t kind)
{
    // Update divides by the duration, so zero-length fades and those without a change take the
    // other branch, which sets the target at once.
    if (to != from && duration > 0.0f) {
        mFadeStartTime = mEffectiveTime;
        mFadeDuration = duration;
        mFadeFrom = from;
        mFadeTo = to;
        mFadeKind = kind;
        SetContribution(from);
        mFlags |= ePlaybackFadeRunning;
        if (pauseAtEnd)
            mFlags |= ePlaybackPauseAtFadeEnd;
    } else {
        SetContribution(to);
        mFlags &= ~uint32_t(ePlaybackFadingIn | ePlaybackFadingOut | ePlaybackFadeRunning | ePlaybackPauseAtFadeEnd);
        if (pauseAtEnd)
            Pause();
    }
}

void PlaybackController::FadeIn(float duration, int32_t kind)
{
    if (duration > 0.0f) {
        mFlags &= ~uint32_t(ePlaybackFadingOut | ePlaybackFadeRunning | ePlaybackPauseAtFadeEnd);
        mFlags |= ePlaybackFadingIn;
        // The target is the effective contribution read before Fade sets the controller to 0.
        Fade(duration, 0.0f, mEffectiveContribution, false, kind);
    }
    Play();
}

void PlaybackController::FadeOut(float duration, int32_t kind)
{
    // Nothing to fade, so the controller ends within the call and without completion callbacks; a
    // real fade-out runs them through the pending end.
    if (mEffectiveContribution <= 0.0f || duration <= 0.0f) {
        Stop();
        EndPlayback();
        return;
    }
    mFlags &= ~uint32_t(ePlaybackFadingIn | ePlaybackFadeRunning | ePlaybackPauseAtFadeEnd);
    mFlags |= ePlaybackFadingOut;
    Fade(duration, mEffectiveContribution, 0.0f, false, kind);
}

void PlaybackController::CrossFade(Ptr<PlaybackController> out, Ptr<PlaybackController> in, float duration,
                                   float contribution, int32_t option)
{
    // -1 stands for taking over the outgoing level: with out at 0.7, in fades to 0.7. It is read
    // before FadeOut can change it.
    if (std::fabs(contribution + 1.0f) <= 0.000001f)
        contribution = out ? out->mEffectiveContribution : 1.0f;
    if (out)
        out->FadeOut(duration, option);
    // option does double duty: it is the fade kind for out, and a nonzero value makes in pause
    // when its fade completes.
    if (in)
        in->Fade(duration, in->mEffectiveContribution, contribution, option != 0, 0);
}

// ---- tree -------------------------------------------------------------------

Ptr<PlaybackController> PlaybackController::SetParent(Ptr<PlaybackController> parent)
{
    if (mpParent)
        DetachFromParent(mpParent.Get());
    mpParent = parent;
    if (parent) {
        // A child leaves its parent when the parent ends.
        parent->AddEndCallback(new PlaybackControllerMethod(this, &PlaybackController::DetachFromParent));
        mpNextSibling = parent->mpFirstChild;
        parent->mpFirstChild = this;
        if ((mFlags & ePlaybackTimeFollowsParent) != 0)
            SetEffectiveTime(parent->mEffectiveTime);
        if ((mFlags & ePlaybackMuted) == 0)
            SetEffectiveContribution(mContribution * parent->mEffectiveContribution, false);
        // The child takes its parent's activity whatever its own playing bit says; that bit counts
        // again after detaching.
        ApplyActive(parent->IsActive(), true);
    }
    return parent;
}

void PlaybackController::DetachFromParent(PlaybackController* parent)
{
    if (parent == nullptr || mpParent.Get() != parent)
        return;
    const PlaybackControllerMethod like(this, &PlaybackController::DetachFromParent);
    RemoveCallback(parent->mEndCallbacks, like);
    if (parent->mpFirstChild.Get() == this) {
        parent->mpFirstChild = mpNextSibling;
    } else {
        for (PlaybackController* c = parent->mpFirstChild.Get(); c != nullptr; c = c->mpNextSibling.Get()) {
            if (c->mpNextSibling.Get() == this) {
                c->mpNextSibling = mpNextSibling;
                break;
            }
        }
    }
    mpParent = nullptr;
    mpNextSibling = nullptr;
    // Back on its own, the controller returns to its own time, contribution and playing bit. The
    // order matters, since ApplyActive forwards the effective contribution set just before.
    if ((mFlags & ePlaybackTimeFollowsParent) != 0)
        SetEffectiveTime(mTime);
    if ((mFlags & ePlaybackMuted) == 0)
        SetEffectiveContribution(mContribution, false);
    ApplyActive((mFlags & ePlaybackPlaying) != 0, true);
}

void PlaybackController::OnParentEnd(PlaybackController* parent)
{
    // Removing the hooks below releases their references, so one is held here until the end has
    // run.
    Ptr<PlaybackController> keep(this);
    if (parent != nullptr) {
        RemoveCallback(parent->mEndCallbacks, PlaybackControllerMethod(this, &PlaybackController::OnParentEnd));
        // The parent has run its play-state list for this end already; the
        // hook would only keep this controller alive.
        RemoveCallback(parent->mPlayStateCallbacks,
                       PlaybackControllerMethod(this, &PlaybackController::OnParentPlayStateChanged));
    }
    EndPlayback();
}

void PlaybackController::OnParentPlayStateChanged(PlaybackController* parent)
{
    if (parent != nullptr)
        SetPlaying(parent->IsActive());
}

const PlaybackController* PlaybackController::RootOf() const
{
    const PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent.Get();
    return root;
}

Ptr<PlaybackController> PlaybackController::GetRoot() const
{
    return Ptr<PlaybackController>(const_cast<PlaybackController*>(RootOf()));
}

float PlaybackController::SceneTimeScale(const WeakPtr<WeakPointerID>& scene)
{
    WeakPointerID* live = scene.Get();
    // A scene that is gone, or an unset hook, gives a neutral scale of 1.
    return live != nullptr && spSceneTimeScale != nullptr ? spSceneTimeScale(live) : 1.0f;
}

float PlaybackController::GetEffectiveTimeScale() const
{
    return mTimeScale * SceneTimeScale(mScene);
}

void PlaybackController::BindScene(WeakPointerID* scene)
{
    const_cast<PlaybackController*>(RootOf())->mScene = scene;
}

WeakPointerID* PlaybackController::GetSceneObject() const
{
    return RootOf()->mScene.Get();
}

void PlaybackController::AddResource(HandleObjectInfo* resource)
{
    if (resource == nullptr)
        return;
    resource->ModifyLockCount(1);
    // One entry per lock: a resource added twice is locked twice and released twice.
    mLockedResources.push_back(resource);
}

bool PlaybackController::IsResourceKept(const HandleObjectInfo* resource)
{
    if (resource == nullptr)
        return false;
    for (PlaybackController* c = GetFirst(); c != nullptr; c = GetNext(c))
        for (const HandleObjectInfo* kept : c->mLockedResources)
            if (kept == resource)
                return true;
    return false;
}

void PlaybackController::ReleaseResources()
{
    for (HandleObjectInfo* resource : mLockedResources)
        resource->ModifyLockCount(-1);
    mLockedResources.clear();
}

void PlaybackController::GetChildren(std::vector<Ptr<PlaybackController>>& children) const
{
    // Walks the global list and not the sibling links, so children come in list order; the vector
    // is not cleared first.
    for (PlaybackController* c = AllControllers().GetHead(); c != nullptr; c = ControllerList::GetNext(c))
        if (c->mpParent.Get() == this)
            children.emplace_back(c);
}

// ---- callbacks --------------------------------------------------------------

void PlaybackController::RunCallbacks(CallbackList& list)
{
    for (FunctionBase *f = list.GetHead(), *next; f != nullptr; f = next) {
        // Read before the call because a callback may remove and delete itself, as the
        // DetachFromParent hook does when a parent ends.
        next = CallbackList::GetNext(f);
        f->Call(this, nullptr);
    }
}

void PlaybackController::ClearCallbacks(CallbackList& list)
{
    while (FunctionBase* f = list.GetHead()) {
        list.Remove(f);
        delete f;
    }
}

bool PlaybackController::RemoveCallback(CallbackList& list, const FunctionBase& like)
{
    for (FunctionBase* f = list.GetHead(); f != nullptr; f = CallbackList::GetNext(f)) {
        if (like.IsEqual(f)) {
            // Returns right after this, so only the first match goes and f is not read once
            // deleted.
            list.Remove(f);
            delete f;
            return true;
        }
    }
    return false;
}

bool PlaybackControllerMethod::IsEqual(const FunctionBase* other) const
{
    // The exact type match makes the cast below valid.
    if (other == nullptr || typeid(*other) != typeid(*this))
        return false;
    const auto* method = static_cast<const PlaybackControllerMethod*>(other);
    return method->mMember == mMember && method->mpObject.Get() == mpObject.Get();
}

void PlaybackControllerMethod::Call(void* argument, MetaClassDescription*)
{
    // The member may delete this callback, so nothing here may touch it after the call.
    if (mpObject)
        (mpObject.Get()->*mMember)(static_cast<PlaybackController*>(argument));
}

// ---- script proxies ---------------------------------------------------------

void PlaybackController::ScriptUnlock()
{
    mFlags &= ~uint32_t(ePlaybackScriptReferenced);
    // A one-shot controller reaches its end by itself. A paused or looping one does not, so it is
    // ended here unless a fade-out or the drift bit is set.
    const bool endless = (mFlags & (ePlaybackPaused | ePlaybackLooping)) != 0;
    if ((mFlags & ePlaybackEnded) == 0 && (mFlags & ePlaybackPlaying) != 0 && endless &&
        (mFlags & (ePlaybackFadingOut | ePlaybackDrift)) == 0) {
        ConsoleLog(2) << "Possibly leaked playback controller\n";
        Stop();
        EndPlayback();
    }
}

MetaOpResult PlaybackController::MetaOperation_ScriptLock(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void*)
{
    static_cast<PlaybackController*>(object)->ScriptLock();
    return eMetaOpSuccess;
}

MetaOpResult PlaybackController::MetaOperation_ScriptUnlock(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void*)
{
    static_cast<PlaybackController*>(object)->ScriptUnlock();
    return eMetaOpSuccess;
}

// Every controller answers with the same fixed name, not its mName.
MetaOpResult PlaybackController::MetaOperation_GetObjectName(void*, MetaClassDescription*, MetaMemberDescription*,
                                                             void* userData)
{
    *static_cast<String*>(userData) = String("Controller");
    return eMetaOpSuccess;
}

META_DEFINE_BUILDER(PlaybackController)
{
    MetaMemberList members(description);
    META_MEMBER(members, PlaybackController, mName, 0);
    META_MEMBER(members, PlaybackController, mRefCount, 0);
    META_MEMBER(members, PlaybackController, mLength, 0);
    META_MEMBER(members, PlaybackController, mTime, 0);
    META_MEMBER(members, PlaybackController, mTimeScale, 0);
    META_MEMBER(members, PlaybackController, mContribution, 0);
    META_MEMBER(members, PlaybackController, mAdditiveMix, 0);
    META_MEMBER(members, PlaybackController, mFlags, 0);
    META_MEMBER(members, PlaybackController, mLoops, 0);
    META_MEMBER(members, PlaybackController, mPriority, 0);
    static MetaOperationRecord sLock = {eMetaOpScriptLock, &PlaybackController::MetaOperation_ScriptLock, nullptr};
    static MetaOperationRecord sUnlock = {eMetaOpScriptUnlock, &PlaybackController::MetaOperation_ScriptUnlock,
                                          nullptr};
    static MetaOperationRecord sName = {eMetaOpGetObjectName, &PlaybackController::MetaOperation_GetObjectName,
                                        nullptr};
    description.InstallOperation(&sLock);
    description.InstallOperation(&sUnlock);
    description.InstallOperation(&sName);
}
