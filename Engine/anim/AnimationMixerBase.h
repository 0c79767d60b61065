// The mixer base: an animated value that holds entries pairing a value with
// the controller that plays it. Active entries are kept in descending
// controller priority, the others aside; controller changes only mark the
// mixer dirty, and the next computation re-sorts (Refresh). A mixer can be
// the value of another mixer's entry, and then tells its parent when it
// needs re-sorting too.
#pragma once

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/PlaybackController.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"

#include <cstdint>

class AnimationMixerBase;

// Weights and contributions at or above this count.
constexpr float kAnimMixerMinActivity = 0.00001f;
// The lowest partial priority when there is none.
constexpr int32_t kAnimMixerNoPartialPriority = 9999999;

class AnimationMixerValueInfo : public ListNode<AnimationMixerValueInfo, eMixerEntryInMixer>,
                                public ListNode<AnimationMixerValueInfo, eMixerEntryOfController> {
public:
    // Controller's pushed contribution times the entry's weight.
    float GetActivity() const { return mpController->mActiveContribution * mWeight; }
    bool IsActive() const { return GetActivity() >= kAnimMixerMinActivity; }
    // Additive, or under a controller that lets lower layers through.
    bool IsPartial() const
    {
        return (mpValue->mFlags & eAnimValueAdditive) != 0 || mpController->mAdditiveMix < 1.0f;
    }

    void OnContributionChanged(float oldContribution, float newContribution);
    void OnAdditiveMixChanged(float oldMix, float newMix);
    void OnPriorityChanged(int32_t oldPriority, int32_t newPriority);

    AnimationMixerBase* mpMixer = nullptr;
    Ptr<PlaybackController> mpController;
    Ptr<AnimationValueInterfaceBase> mpValue;
    float mWeight = 0.0f;
};

class AnimationMixerBase : public AnimationValueInterfaceBase {
public:
    using EntryList = LinkedList<AnimationMixerValueInfo, eMixerEntryInMixer>;

    AnimationMixerBase() = default;
    AnimationMixerBase(const AnimationMixerBase&) = delete;
    AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
    // Releases every entry: owned values are deleted, nested mixers lose
    // their parent.
    ~AnimationMixerBase() override;

    AnimationMixerBase* GetMixer() override { return this; }
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value, float weight) override;
    void RemovePlaybackController(PlaybackController* controller) override;

    // Before the first entry of a priority not above the entry's.
    void InsertSorted(AnimationMixerValueInfo* entry);
    // This mixer and every mixer above it.
    void SetDirty();
    // The lazy re-sort; computations start with it when the mixer is dirty.
    void Refresh();

    const EntryList& GetActiveValues() const { return mActiveValues; }
    const EntryList& GetPendingValues() const { return mPendingValues; }

    EntryList mPendingValues;
    EntryList mActiveValues;
    AnimationMixerBase* mpParentMixer = nullptr;
    int32_t mMinPartialPriority = kAnimMixerNoPartialPriority;

private:
    // Unlinked from the controller, value and controller let go, block back
    // to the pool.
    static void ReleaseEntry(AnimationMixerValueInfo* entry);
    void ReleaseList(EntryList& list);
    // A nested dirty mixer first; then the partial state folded in.
    static void FoldActive(AnimationMixerValueInfo* entry, bool& anyPartial, int32_t& minPriority);
};
