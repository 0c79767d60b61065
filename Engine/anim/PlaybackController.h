// The clock of one playing thing, as far as the mixers see it: its priority,
// the contribution it last pushed, the additive mix and the list of mixer
// entries it feeds. Each change of those three is passed to the entries,
// which mark their mixers for re-sorting.
#pragma once

#include "core/LinkedList.h"
#include "core/Ptr.h"

#include <cstdint>

class AnimationMixerValueInfo;

// Tags of the two lists an entry is linked into.
enum AnimationMixerEntryList : int {
    eMixerEntryInMixer = 0,
    eMixerEntryOfController = 1,
};

class PlaybackController {
public:
    PlaybackController() = default;
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    // References only count: the controller is deleted elsewhere, once none
    // is left.
    int ModifyRefCount(int delta) { return mRefCount += delta; }

    void AddMixerEntry(AnimationMixerValueInfo* entry);
    void RemoveMixerEntry(AnimationMixerValueInfo* entry);

    // Each stores the new value first, then tells every entry.
    void SetActiveContribution(float contribution);
    void SetAdditiveMix(float mix);
    void SetPriority(int32_t priority);

    int32_t mRefCount = 0;
    int32_t mPriority = 0;
    // The effective contribution while active, 0 otherwise.
    float mActiveContribution = 0.0f;
    float mAdditiveMix = 1.0f;
    LinkedList<AnimationMixerValueInfo, eMixerEntryOfController> mMixerEntries;
};

template <>
struct PtrRefCountTraits<PlaybackController> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCounting;
};
