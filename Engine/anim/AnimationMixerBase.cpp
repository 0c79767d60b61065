/*
 * Pairs animated values with the controllers that play them and keeps each mixer's entries
 * ordered. AddValue takes an entry from the shared pool and links it twice, into one of the
 * mixer's two lists and into the controller's list. A controller setter tells its entries, which
 * at most move to the pending list and mark the mixer and its parents dirty; sorting waits for
 * Refresh. The mixer owns the entries, so they leave both lists before ReleaseEntry destroys them.
 */
#include "anim/AnimationMixerBase.h"

#include "core/GPool.h"

#include <new>

namespace {

// Entries come from their own pool, made before main.
GPool sEntryPool(false, "AnimationMixerValueInfo", sizeof(AnimationMixerValueInfo), 16384, 2048);

using ControllerEntries = LinkedList<AnimationMixerValueInfo, eMixerEntryOfController>;

} // namespace

// ---- controller -------------------------------------------------------------

void PlaybackController::AddMixerEntry(AnimationMixerValueInfo* entry)
{
    mMixerEntries.Insert(nullptr, entry);
}

bool PlaybackController::RemoveMixerEntry(AnimationMixerValueInfo* entry)
{
    return mMixerEntries.Remove(entry);
}

namespace {

// Stores the new value, then tells each entry; the walk takes the successor
// first, so an entry may leave the list. An unchanged value tells nobody.
template <class V, class Notify>
void StoreAndNotify(ControllerEntries& entries, V& field, V value, Notify notify)
{
    if (field == value)
        return;
    const V old = field;
    // Stored before the walk, because the handlers read the new value through their controller
    // (IsActive, IsPartial) and get the old one only as an argument.
    field = value;
    for (AnimationMixerValueInfo *e = entries.GetHead(), *next; e != nullptr; e = next) {
        next = ControllerEntries::GetNext(e);
        (e->*notify)(old, value);
    }
}

} // namespace

void PlaybackController::SetActiveContribution(float contribution)
{
    StoreAndNotify(mMixerEntries, mActiveContribution, contribution, &AnimationMixerValueInfo::OnContributionChanged);
}

void PlaybackController::SetAdditiveMix(float mix)
{
    StoreAndNotify(mMixerEntries, mAdditiveMix, mix, &AnimationMixerValueInfo::OnAdditiveMixChanged);
}

void PlaybackController::SetPriority(int32_t priority)
{
    StoreAndNotify(mMixerEntries, mPriority, priority, &AnimationMixerValueInfo::OnPriorityChanged);
}

// ---- entries ----------------------------------------------------------------

void AnimationMixerValueInfo::OnContributionChanged(float oldContribution, float newContribution)
{
    // Only crossing the threshold matters. With weight 0.5, a contribution going from 0 to 0.4
    // lifts the activity from 0 to 0.2 and dirties the mixer; going on from 0.4 to 0.8 marks
    // nothing.
    const bool wasActive = oldContribution * mWeight >= kAnimMixerMinActivity;
    const bool isActive = newContribution * mWeight >= kAnimMixerMinActivity;
    if (wasActive != isActive)
        mpMixer->SetDirty();
}

void AnimationMixerValueInfo::OnAdditiveMixChanged(float oldMix, float)
{
    if (!IsActive())
        return;
    const bool additive = (mpValue->mFlags & eAnimValueAdditive) != 0;
    // IsPartial already sees the new mix, so the former state is rebuilt from oldMix. A fall from
    // 1.0 to 0.5 dirties the mixer, 0.5 to 0.2 does not, and an additive value is partial either
    // way.
    const bool wasPartial = additive || oldMix < 1.0f;
    if (wasPartial != IsPartial())
        mpMixer->SetDirty();
}

void AnimationMixerValueInfo::OnPriorityChanged(int32_t, int32_t)
{
    if (!IsActive())
        return;
    // An active entry may still wait in the pending list (it is sorted in by
    // its new priority anyway). The list's own membership test looks at the
    // neighbours only and would take an entry in the middle of the pending
    // list for one of the active list, so the active list is searched.
    AnimationMixerBase::EntryList& active = mpMixer->mActiveValues;
    for (AnimationMixerValueInfo* e = active.GetHead(); e != nullptr; e = AnimationMixerBase::EntryList::GetNext(e)) {
        if (e != this)
            continue;
        active.Remove(this);
        // Parked, not sorted in at once: Refresh places it by the new priority. The controller's
        // list, which StoreAndNotify is walking, is not touched.
        mpMixer->mPendingValues.Insert(nullptr, this);
        mpMixer->SetDirty();
        return;
    }
}

// ---- mixer ------------------------------------------------------------------

AnimationMixerBase::~AnimationMixerBase()
{
    ReleaseList(mActiveValues);
    ReleaseList(mPendingValues);
    mpParentMixer = nullptr;
}

void AnimationMixerBase::ReleaseList(EntryList& list)
{
    // The head is read anew each turn, since the entry behind it is freed. The controller is told
    // while the entry still refers to it, before ReleaseEntry.
    while (AnimationMixerValueInfo* entry = list.GetHead()) {
        list.Remove(entry);
        entry->mpController->RemoveMixerEntry(entry);
        ReleaseEntry(entry);
    }
}

void AnimationMixerBase::ReleaseEntry(AnimationMixerValueInfo* entry)
{
    // The entry drops its Ptr before an owned value is deleted, hence the raw pointer. A nested
    // mixer that lives on loses its parent link, or its next SetDirty would walk into a mixer that
    // may be gone.
    AnimationValueInterfaceBase* value = entry->mpValue.Get();
    entry->mpValue = Ptr<AnimationValueInterfaceBase>();
    if (value != nullptr) {
        if ((value->mFlags & eAnimValueMixerOwned) != 0)
            delete value;
        else if (AnimationMixerBase* nested = value->GetMixer())
            nested->mpParentMixer = nullptr;
    }
    entry->~AnimationMixerValueInfo();
    sEntryPool.FreeObject(entry);
}

void AnimationMixerBase::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value, float weight)
{
    if (controller == nullptr || value == nullptr)
        return;
    void* block = sEntryPool.Alloc(sizeof(AnimationMixerValueInfo), "AnimationMixerValueInfo");
    if (block == nullptr)
        return;
    auto* entry = ::new (block) AnimationMixerValueInfo();
    entry->mpMixer = this;
    entry->mpController = Ptr<PlaybackController>(controller);
    entry->mpValue = Ptr<AnimationValueInterfaceBase>(value);
    entry->mWeight = weight;
    // An active entry is sorted in at once and its partial state applied here, so adding needs no
    // Refresh of this mixer. The minimum can only fall here, as from 9999999 to 50 for a first
    // partial entry of priority 50.
    if (entry->IsActive()) {
        InsertSorted(entry);
        if (entry->IsPartial()) {
            if ((mFlags & eAnimValueAdditive) == 0) {
                mFlags |= eAnimValueAdditive;
                if (mpParentMixer != nullptr)
                    mpParentMixer->SetDirty();
            }
            if (controller->mPriority < mMinPartialPriority)
                mMinPartialPriority = controller->mPriority;
        }
    } else {
        mPendingValues.Insert(nullptr, entry);
    }
    controller->AddMixerEntry(entry);
    if (AnimationMixerBase* nested = value->GetMixer())
        nested->mpParentMixer = this;
}

void AnimationMixerBase::RemovePlaybackController(PlaybackController* controller)
{
    bool removedPartial = false;
    for (EntryList* list : {&mActiveValues, &mPendingValues}) {
        for (AnimationMixerValueInfo *e = list->GetHead(), *next; e != nullptr; e = next) {
            next = EntryList::GetNext(e);
            if (e->mpController.Get() != controller)
                continue;
            // Losing an entry that is not partial changes neither the order nor the partial state,
            // so only a partial one calls for a Refresh.
            if (list == &mActiveValues && e->IsActive() && e->IsPartial())
                removedPartial = true;
            list->Remove(e);
            controller->RemoveMixerEntry(e);
            ReleaseEntry(e);
        }
    }
    if (removedPartial)
        SetDirty();
}

void AnimationMixerBase::InsertSorted(AnimationMixerValueInfo* entry)
{
    const int32_t priority = entry->mpController->mPriority;
    AnimationMixerValueInfo* at = mActiveValues.GetHead();
    // Stops at the first priority not above the new one, so an entry goes in front of its equals:
    // 20 put into 30, 20, 10 lands right behind 30.
    while (at != nullptr && at->mpController->mPriority > priority)
        at = EntryList::GetNext(at);
    mActiveValues.Insert(at, entry);
}

void AnimationMixerBase::SetDirty()
{
    for (AnimationMixerBase* mixer = this; mixer != nullptr; mixer = mixer->mpParentMixer)
        mixer->mFlags |= eAnimValueMixerDirty;
}

void AnimationMixerBase::FoldActive(AnimationMixerValueInfo* entry, bool& anyPartial, int32_t& minPriority)
{
    // The nested mixer goes first because its Refresh may flip its additive flag, which IsPartial
    // reads next.
    AnimationMixerBase* nested = entry->mpValue->GetMixer();
    if (nested != nullptr && (nested->mFlags & eAnimValueMixerDirty) != 0)
        nested->Refresh();
    if (entry->IsPartial()) {
        anyPartial = true;
        if (entry->mpController->mPriority < minPriority)
            minPriority = entry->mpController->mPriority;
    }
}

void AnimationMixerBase::Refresh()
{
    if ((mFlags & eAnimValueMixerDirty) == 0)
        return;
    // Holds inactive entries until the pending list is drained; put straight back there, they
    // would keep that loop from ending. With A (30) and a now inactive B (20) active, and a now
    // active C (25) pending, the result is A, C active and B pending.
    EntryList aside;
    int32_t minPriority = kAnimMixerNoPartialPriority;
    bool anyPartial = false;
    for (AnimationMixerValueInfo *e = mActiveValues.GetHead(), *next; e != nullptr; e = next) {
        next = EntryList::GetNext(e);
        if (!e->IsActive()) {
            mActiveValues.Remove(e);
            aside.Insert(nullptr, e);
            continue;
        }
        FoldActive(e, anyPartial, minPriority);
    }
    while (AnimationMixerValueInfo* e = mPendingValues.GetHead()) {
        mPendingValues.Remove(e);
        if (!e->IsActive()) {
            aside.Insert(nullptr, e);
            continue;
        }
        InsertSorted(e);
        FoldActive(e, anyPartial, minPriority);
    }
    while (AnimationMixerValueInfo* e = aside.GetHead()) {
        aside.Remove(e);
        mPendingValues.Insert(nullptr, e);
    }
    mMinPartialPriority = minPriority;
    const bool additive = (mFlags & eAnimValueAdditive) != 0;
    if (anyPartial != additive) {
        mFlags ^= eAnimValueAdditive;
        if (mpParentMixer != nullptr)
            mpParentMixer->SetDirty();
    }
    // Cleared last: a nested Refresh run by FoldActive may have set the flag again through
    // SetDirty, and its change is already folded in.
    mFlags &= ~uint32_t(eAnimValueMixerDirty);
}
