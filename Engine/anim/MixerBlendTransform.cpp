/*
 * Mixes the transforms of a mixer's active entries into one record, walking the entries in list
 * order and gathering them into groups. Within a group the entries are averaged by their share of
 * the summed contribution; the finished groups are then laid over each other from the last to the
 * first. Translation and rotation carry separate contributions throughout, and additive values are
 * accumulated beside the blend. Region decides the group borders, the entry weights and whether
 * full contribution may end the walk early.
 */
#include "anim/MixerBlend.h"

namespace MixerBlend {

namespace {

struct TransformGroup {
    Transform mValue;
    float mTrans;
    float mRot;
};

Vector3 Lerp(const Vector3& a, const Vector3& b, float r)
{
    return Vector3(a.x + (b.x - a.x) * r, a.y + (b.y - a.y) * r, a.z + (b.z - a.z) * r);
}

} // namespace

void ComputeTransform(const AnimationMixerBase& mixer, ComputedValueData<Transform>* record)
{
    using Entries = AnimationMixerBase::EntryList;
    const Entries& active = mixer.GetActiveValues();
    if (active.IsEmpty()) {
        // Only the contributions are written here; the value and additive fields keep what the
        // record held.
        record->mTransContribution = 0.0f;
        record->mRotContribution = 0.0f;
        return;
    }
    Region region(mixer);
    // Both arrays are sized by the entry count, which is enough: a group is closed only when it
    // holds a computed entry, and the slots are reused from 0 for each group.
    ScratchRecords<TransformGroup> groups(active.GetCount());
    ScratchRecords<ComputedValueData<Transform>> slots(active.GetCount());
    size_t made = 0;

    int d = 0;
    float sumTrans = 0.0f, sumRot = 0.0f, strongestTrans = 0.0f, strongestRot = 0.0f;
    Transform accumulated;
    bool stopped = false;

    auto closeGroup = [&] {
        TransformGroup& group = groups[made++];
        group = TransformGroup{Transform{Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()}, 0.0f, 0.0f};
        // Example: contributions 1.0 and 0.5 sum to 1.5, so the shares are 0.667 and 0.333, while
        // the group itself counts as 1.0, the larger one. The lower bound avoids dividing by a
        // zero sum.
        const float transDivisor = std::max(sumTrans, kMinDivisor);
        const float rotDivisor = std::max(sumRot, kMinDivisor);
        for (int k = 0; k < d; ++k) {
            const ComputedValueData<Transform>& slot = slots[static_cast<size_t>(k)];
            const float nt = slot.mTransContribution / transDivisor;
            const float nr = slot.mRotContribution / rotDivisor;
            const Quaternion& q = slot.mValue.mRot;
            AddAligned(group.mValue.mRot, Quaternion(nr * q.x, nr * q.y, nr * q.z, nr * q.w));
            group.mValue.mTrans = group.mValue.mTrans + slot.mValue.mTrans * nt;
            group.mTrans = std::max(group.mTrans, slot.mTransContribution);
            group.mRot = std::max(group.mRot, slot.mRotContribution);
        }
        strongestTrans = std::max(strongestTrans, group.mTrans);
        strongestRot = std::max(strongestRot, group.mRot);
    };

    for (const AnimationMixerValueInfo* e = active.GetHead(); e != nullptr; e = Entries::GetNext(e)) {
        const PlaybackController* c = e->mpController.Get();
        if (region.IsNewGroup(c)) {
            region.LeaveGroup();
            if (d > 0) {
                closeGroup();
                // The running maxima, not the group's own contributions.
                if (strongestTrans > kFull && strongestRot > kFull && region.FullStops()) {
                    stopped = true;
                    break;
                }
            }
            d = 0;
            sumTrans = 0.0f;
            sumRot = 0.0f;
            region.EnterGroup(c);
        }
        const float weight = region.EntryWeight(e);
        if (weight <= 0.0f)
            continue;
        ComputedValueData<Transform>& slot = slots[static_cast<size_t>(d)];
        slot = ComputedValueData<Transform>();
        e->mpValue->ComputeValue(&slot, c->mEffectiveTime, c->mActiveContribution);
        // Every computed entry counts, even with no weight left.
        slot.mTransContribution *= weight;
        slot.mRotContribution *= weight;
        sumTrans += slot.mTransContribution;
        sumRot += slot.mRotContribution;
        ++d;
        const float w = region.FoldWeight(c, slot.mAdditiveMix, weight);
        if (w > 0.0f) {
            const Vector3 t = slot.mAdditiveValue.mTrans * w;
            Quaternion q = slot.mAdditiveValue.mRot;
            if (w < kFull)
                Slerp(Quaternion(), slot.mAdditiveValue.mRot, w, q);
            // The step is turned by the rotation gathered so far, so it must be added before q is
            // multiplied in.
            accumulated.mTrans = accumulated.mTrans + Quaternion::RotateVector(t, accumulated.mRot);
            accumulated.mRot = Multiply(accumulated.mRot, q);
        }
    }
    if (!stopped && d > 0)
        closeGroup();

    if (made > 0) {
        Transform result = groups[made - 1].mValue;
        // Starts from the last group and works up to groups[0]. With a strongest contribution of
        // 0.8, a group at 0.4 pulls the result halfway to itself, and one at 0.8 replaces it.
        for (size_t k = made - 1; k-- > 0;) {
            const TransformGroup& higher = groups[k];
            result.mTrans = Lerp(result.mTrans, higher.mValue.mTrans,
                                 higher.mTrans / std::max(strongestTrans, kMinDivisor));
            Quaternion rot;
            Slerp(result.mRot, higher.mValue.mRot, higher.mRot / std::max(strongestRot, kMinDivisor), rot);
            result.mRot = rot;
        }
        result.mRot.Normalize();
        record->mValue = result;
    }
    record->mTransContribution = strongestTrans;
    record->mRotContribution = strongestRot;
    record->mAdditiveMix = region.AdditiveMix();
    record->mAdditiveValue = accumulated;
}

} // namespace MixerBlend
