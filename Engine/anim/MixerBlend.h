// How a typed mixer turns its active entries into one computed value: entries
// are blended one priority group at a time (weights normalised inside the
// group, the group weighing as its strongest entry), higher groups pull the
// result toward theirs by their share of the strongest group, and additive
// parts are accumulated down to the lowest partial priority. The per-type
// operations are the MixerBlendOps below.
#pragma once

#include "anim/AnimationMixerBase.h"
#include "anim/ComputedValueData.h"
#include "core/Quaternion.h"
#include "core/TempArena.h"
#include "platform/os/OsWarnings.h"
#include "render/Z4VertexSample.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

namespace MixerBlend {

inline constexpr float kMinWeight = 0.00001f;
inline constexpr float kFull = 0.99999f;
inline constexpr float kMinDivisor = 0.000001f;

// The types blended by Compute; transforms have a walk of their own
// (ComputeTransform), and vertex samples theirs.
template <class T>
inline constexpr bool kBlends =
    std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, bool> || std::is_same_v<T, String> ||
    std::is_same_v<T, Vector3> || std::is_same_v<T, Quaternion> || std::is_same_v<T, Color> ||
    std::is_same_v<T, Polar> || std::is_same_v<T, AnimOrChore> || std::is_same_v<T, PhonemeKey> ||
    std::is_same_v<T, ScriptEnum> || std::is_base_of_v<HandleBase, T>;

// How a type's group values are made and combined.
enum class Kind { Linear, Int, Pick, Lowest, Rotation, Highest };

template <class T>
struct Ops {
    // bool, String, AnimOrChore, script enumerations: one entry's value is
    // chosen, and a higher group shows with half the strongest group's
    // contribution.
    static constexpr Kind kKind = Kind::Pick;
    static constexpr bool kFolds = false;
};

// A handle: the highest group that produced anything wins, however weakly.
template <class R>
struct Ops<Handle<R>> {
    static constexpr Kind kKind = Kind::Highest;
    static constexpr bool kFolds = false;
};

template <class T>
struct LinearOps {
    static constexpr Kind kKind = Kind::Linear;
};

template <>
struct Ops<float> : LinearOps<float> {
    static constexpr bool kFolds = true;
    static void AddScaled(float& to, const float& v, float n) { to += n * v; }
};
template <>
struct Ops<Vector3> : LinearOps<Vector3> {
    static constexpr bool kFolds = true;
    static void AddScaled(Vector3& to, const Vector3& v, float n)
    {
        to.x += n * v.x;
        to.y += n * v.y;
        to.z += n * v.z;
    }
};
template <>
struct Ops<Color> : LinearOps<Color> {
    static constexpr bool kFolds = false;
    static void AddScaled(Color& to, const Color& v, float n)
    {
        to.r += n * v.r;
        to.g += n * v.g;
        to.b += n * v.b;
        to.a += n * v.a;
    }
};
template <>
struct Ops<Polar> : LinearOps<Polar> {
    static constexpr bool kFolds = false;
    static void AddScaled(Polar& to, const Polar& v, float n)
    {
        to.mR += n * v.mR;
        to.mTheta += n * v.mTheta;
        to.mPhi += n * v.mPhi;
    }
};
template <>
struct Ops<int> {
    static constexpr Kind kKind = Kind::Int;
    static constexpr bool kFolds = false;
};
template <>
struct Ops<PhonemeKey> {
    static constexpr Kind kKind = Kind::Lowest;
    static constexpr bool kFolds = false;
};
template <>
struct Ops<Quaternion> {
    static constexpr Kind kKind = Kind::Rotation;
    static constexpr bool kFolds = true;
};

// Hamilton product, left operand first.
inline Quaternion Multiply(const Quaternion& a, const Quaternion& b)
{
    Quaternion q;
    q.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    q.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    q.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    q.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    return q;
}

// Adds t, or subtracts it when it points away from the sum so far.
inline void AddAligned(Quaternion& acc, const Quaternion& t)
{
    const float dot = acc.x * t.x + acc.y * t.y + acc.z * t.z + acc.w * t.w;
    const float s = dot < 0.0f ? -1.0f : 1.0f;
    acc.x += s * t.x;
    acc.y += s * t.y;
    acc.z += s * t.z;
    acc.w += s * t.w;
}

template <class T>
void Fold(T& accumulated, const T& additive, float w)
{
    if constexpr (std::is_same_v<T, Quaternion>) {
        Quaternion q = additive;
        if (w < kFull)
            Slerp(Quaternion(), additive, w, q);
        accumulated = Multiply(accumulated, q);
    } else {
        Ops<T>::AddScaled(accumulated, additive, w);
    }
}

// The group value of the counted slots, weights normalised by their sum.
template <class T>
T GroupValue(const ComputedValueData<T>* slots, int count, float sum)
{
    constexpr Kind kKind = Ops<T>::kKind;
    if constexpr (kKind == Kind::Pick || kKind == Kind::Lowest || kKind == Kind::Highest) {
        // The member visited last: the one longest in place.
        return slots[count - 1].mValue;
    } else {
        T value{};
        if constexpr (kKind == Kind::Rotation)
            value = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
        const float divisor = std::max(sum, kMinDivisor);
        for (int k = 0; k < count; ++k) {
            const float n = slots[k].mContribution / divisor;
            if constexpr (kKind == Kind::Linear) {
                Ops<T>::AddScaled(value, slots[k].mValue, n);
            } else if constexpr (kKind == Kind::Int) {
                value += static_cast<int>(n * static_cast<float>(slots[k].mValue));
            } else {
                const Quaternion& q = slots[k].mValue;
                AddAligned(value, Quaternion(n * q.x, n * q.y, n * q.z, n * q.w));
            }
        }
        return value;
    }
}

// One higher group pulled in by its relative contribution r.
template <class T>
void Combine(T& result, const T& higher, float r)
{
    constexpr Kind kKind = Ops<T>::kKind;
    if constexpr (kKind == Kind::Linear) {
        T delta = higher;
        Ops<T>::AddScaled(delta, result, -1.0f);
        Ops<T>::AddScaled(result, delta, r);
    } else if constexpr (kKind == Kind::Int) {
        result += static_cast<int>(static_cast<float>(higher - result) * r);
    } else if constexpr (kKind == Kind::Pick) {
        if (r >= 0.5f)
            result = higher;
    } else if constexpr (kKind == Kind::Highest) {
        result = higher;
    } else if constexpr (kKind == Kind::Rotation) {
        Quaternion out;
        Slerp(result, higher, r, out);
        result = out;
    }
}

// The records of one computation, on the small temporary arena above what is
// there already (a nested mixer's go above its parent's and are given back
// before its parent's), on the heap when the arena cannot hold them.
template <class R>
class ScratchRecords {
public:
    explicit ScratchRecords(int32_t count)
        : mMark(Z4FastTempAllocator::GetSmallMark()), mCount(count > 0 ? size_t(count) : 0)
    {
        const size_t bytes = mCount * sizeof(R) + alignof(R) - 1;
        void* block = Z4FastTempAllocator::AllocSmall(bytes);
        if (block == nullptr) {
            mpHeap = ::operator new(bytes);
            block = mpHeap;
        }
        const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + alignof(R) - 1) & ~uintptr_t(alignof(R) - 1);
        mpRecords = reinterpret_cast<R*>(at);
        for (size_t i = 0; i < mCount; ++i)
            ::new (static_cast<void*>(mpRecords + i)) R();
    }
    ~ScratchRecords()
    {
        for (size_t i = mCount; i-- > 0;)
            mpRecords[i].~R();
        ::operator delete(mpHeap);
        Z4FastTempAllocator::SetSmallMark(mMark);
    }
    ScratchRecords(const ScratchRecords&) = delete;
    ScratchRecords& operator=(const ScratchRecords&) = delete;

    R& operator[](size_t i) { return mpRecords[i]; }
    R* data() { return mpRecords; }

private:
    int32_t mMark;
    size_t mCount;
    void* mpHeap = nullptr;
    R* mpRecords = nullptr;
};

// The bookkeeping every type's walk shares: the current group's priority,
// the partial or plain region, the group's mix minimum f and the pass
// factor of the groups above.
class Region {
public:
    explicit Region(const AnimationMixerBase& mixer)
        : mMinPartial(mixer.mMinPartialPriority),
          mbIgnorePaused((mixer.mFlags & eAnimValueMixerIgnorePaused) != 0),
          mPriority(mixer.GetActiveValues().GetHead()->mpController->mPriority),
          mbPartial(mPriority >= mMinPartial)
    {
    }

    bool IsNewGroup(const PlaybackController* c) const { return c->mPriority != mPriority; }
    // Before the current group is closed: its mix minimum joins the pass factor.
    void LeaveGroup()
    {
        if (mbPartial) {
            mPass *= mF;
            mF = 1.0f;
        }
    }
    // Below the lowest partial priority the walk stays plain.
    void EnterGroup(const PlaybackController* c)
    {
        mPriority = c->mPriority;
        if (mbPartial && mPriority < mMinPartial) {
            mbPartial = false;
            mF = 1.0f;
        }
    }
    // Whether a full group ends the walk: nothing below could still add.
    bool FullStops() const { return !mbPartial || mPass < kMinWeight; }
    // D of the entry, or 0 when its value is not computed at all.
    float EntryWeight(const AnimationMixerValueInfo* e) const
    {
        const PlaybackController* c = e->mpController.Get();
        const float weight = c->mActiveContribution * e->mWeight;
        if (weight <= 0.0f || (mbIgnorePaused && c->IsPaused()) || (e->mpValue->mFlags & eAnimValueDisabled) != 0)
            return 0.0f;
        return weight;
    }
    // A computed entry in the partial region: the mix minimum takes its mix;
    // the weight its additive part folds in with, 0 when it does not.
    float FoldWeight(const PlaybackController* c, float slotMix, float weight)
    {
        if (!mbPartial)
            return 0.0f;
        mF = std::min(mF, slotMix * c->mAdditiveMix);
        const float w = weight * mPass;
        return w > kMinWeight ? w : 0.0f;
    }
    float AdditiveMix() const { return mF * mPass; }

private:
    int32_t mMinPartial;
    bool mbIgnorePaused;
    int32_t mPriority;
    bool mbPartial;
    float mF = 1.0f;
    float mPass = 1.0f;
};

// The walk every blend shares: the active entries in priority order, a
// group closed whenever the priority changes (close() answers its weight),
// each entry that weighs anything computed into the next slot, which
// prepare() readies first; its additive part goes to fold() with the weight
// it folds in with. True when a full group ended the walk early.
template <class Slots, class Prepare, class Close, class FoldPart>
bool WalkGroups(const AnimationMixerBase& mixer, Region& region, Slots& slots, int& d, float& sum,
                Prepare prepare, Close close, FoldPart fold)
{
    using Entries = AnimationMixerBase::EntryList;
    for (const AnimationMixerValueInfo* e = mixer.GetActiveValues().GetHead(); e != nullptr; e = Entries::GetNext(e)) {
        const PlaybackController* c = e->mpController.Get();
        if (region.IsNewGroup(c)) {
            region.LeaveGroup();
            if (d > 0 && close() > kFull && region.FullStops())
                return true;
            d = 0;
            sum = 0.0f;
            region.EnterGroup(c);
        }
        const float weight = region.EntryWeight(e);
        if (weight <= 0.0f)
            continue;
        auto& slot = slots[static_cast<size_t>(d)];
        prepare(slot);
        e->mpValue->ComputeValue(&slot, c->mEffectiveTime, c->mActiveContribution);
        const float p = weight * slot.mContribution;
        const bool counted = p > kMinWeight;
        if (counted) {
            slot.mContribution = p;
            sum += p;
        }
        fold(slot, region.FoldWeight(c, slot.mAdditiveMix, weight));
        if (counted)
            ++d;
    }
    return false;
}

template <class T>
void Compute(const AnimationMixerBase& mixer, ComputedValueData<T>* record)
{
    using Entries = AnimationMixerBase::EntryList;
    const Entries& active = mixer.GetActiveValues();
    if (active.IsEmpty()) {
        record->mContribution = 0.0f;
        return;
    }
    Region region(mixer);
    // The group records first, then the slots of the group being collected.
    ScratchRecords<ComputedValueData<T>> groups(active.GetCount());
    ScratchRecords<ComputedValueData<T>> slots(active.GetCount());
    size_t made = 0;

    int d = 0;
    float sum = 0.0f, strongest = 0.0f;
    // The neutral additive value the caller's record starts with (for Color
    // and Polar not the all-zero one a value without keys gives).
    T accumulated = AnimatedValueType<T>::Default();
    bool stopped = false;

    auto closeGroup = [&] {
        ComputedValueData<T>& group = groups[made++];
        group.mValue = GroupValue(slots.data(), d, sum);
        float u = 0.0f;
        for (int k = 0; k < d; ++k)
            u = std::max(u, slots[static_cast<size_t>(k)].mContribution);
        group.mContribution = u;
        strongest = std::max(strongest, u);
        return u;
    };

    stopped = WalkGroups(
        mixer, region, slots, d, sum, [](ComputedValueData<T>& slot) { slot = ComputedValueData<T>(); }, closeGroup,
        [&](const ComputedValueData<T>& slot, float w) {
            if constexpr (Ops<T>::kFolds) {
                if (w > 0.0f)
                    Fold(accumulated, slot.mAdditiveValue, w);
            }
        });
    if (!stopped && d > 0 && sum > 0.0f)
        closeGroup();

    if (made > 0 && strongest > 0.0f) {
        T result = groups[made - 1].mValue;
        for (size_t k = made - 1; k-- > 0;)
            Combine(result, groups[k].mValue, groups[k].mContribution / std::max(strongest, kMinDivisor));
        if constexpr (Ops<T>::kKind == Kind::Rotation)
            result.Normalize();
        record->mValue = result;
    }
    record->mContribution = strongest;
    record->mAdditiveMix = region.AdditiveMix();
    record->mAdditiveValue = accumulated;
}

template <class T>
inline constexpr bool kIsVertexSample = false;
template <class D, class A>
inline constexpr bool kIsVertexSample<Z4VertexBufferSample<D, A>> = true;

// Vertex samples: the same walk, whole arrays summed and pulled toward the
// higher groups; a group's one full entry is shared, not copied. Normals end
// normalised. The additive part stays empty. The entries' and groups' arrays
// are scratch on the temporary arenas, given back before the result is
// returned (the result itself is on the heap).
template <class D, class A>
void ComputeVertexSample(const AnimationMixerBase& mixer, ComputedValueData<Z4VertexBufferSample<D, A>>* record)
{
    using Sample = Z4VertexBufferSample<D, A>;
    using Entries = AnimationMixerBase::EntryList;
    const Entries& active = mixer.GetActiveValues();
    record->mAdditiveValue = Sample();
    if (active.IsEmpty()) {
        record->mContribution = 0.0f;
        return;
    }
    const int vertices = record->mValue.GetOrCreate()->mNumVerts;
    const int32_t smallMark = Z4FastTempAllocator::GetSmallMark();
    const int32_t largeMark = Z4FastTempAllocator::GetMark();
    Region region(mixer);
    std::vector<ComputedValueData<Sample>> groups;
    std::vector<ComputedValueData<Sample>> slots(static_cast<size_t>(active.GetCount()));
    int d = 0;
    float sum = 0.0f, strongest = 0.0f;
    bool stopped = false;

    auto closeGroup = [&] {
        ComputedValueData<Sample> group;
        group.mValue = Sample();
        const float k = 1.0f / std::max(sum, kMinDivisor);
        float u = 0.0f;
        for (int i = 0; i < d; ++i) {
            const ComputedValueData<Sample>& slot = slots[static_cast<size_t>(i)];
            u = std::max(u, slot.mContribution);
            if (slot.mValue.mpData.Get() == nullptr)
                continue;
            const float t = slot.mContribution * k;
            if (t > 0.999999f && group.mValue.mpData.Get() == nullptr) {
                // GCC 12 cannot see that a counted pointer copied from a live one holds a
                // reference, and sees the copy free it (OsWarnings.h).
                GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
                group.mValue.mpData = slot.mValue.mpData;
                GCC_WRONG_WARNING_END
            } else {
                group.mValue.MakeDataUniqueTemp()->ScaleAdd(*slot.mValue.mpData, t, 0);
            }
        }
        group.mContribution = u;
        groups.push_back(group);
        strongest = std::max(strongest, u);
        return u;
    };

    // Each entry fills a block of the output's size.
    auto prepare = [vertices](ComputedValueData<Sample>& slot) {
        slot = ComputedValueData<Sample>();
        slot.mValue = Sample(&Z4FastTempAllocator::sInstance);
        slot.mValue.mpData->Resize(vertices);
    };
    stopped = WalkGroups(mixer, region, slots, d, sum, prepare, closeGroup,
                         [](const ComputedValueData<Sample>&, float) {});
    if (!stopped && d > 0 && sum > 0.0f)
        closeGroup();
    slots.clear();

    if (!groups.empty() && strongest > 0.0f) {
        Z4VertexSampleDataBase* out = record->mValue.MakeDataUnique();
        const Z4VertexSampleDataBase* base = groups.back().mValue.mpData.Get();
        if (base != nullptr && out->Resize(base->mNumVerts) && base->mpData != nullptr && out->mpData != nullptr)
            std::memcpy(out->mpData, base->mpData, size_t(base->mNumVerts) * size_t(base->mVertSize));
        for (size_t k = groups.size() - 1; k-- > 0;)
            if (const Z4VertexSampleDataBase* higher = groups[k].mValue.mpData.Get())
                out->Lerp(*higher, groups[k].mContribution / std::max(strongest, kMinDivisor), 0);
        if constexpr (std::is_same_v<D, Z4NormalSampleData>)
            out->Normalize();
    }
    groups.clear();
    Z4FastTempAllocator::SetSmallMark(smallMark);
    Z4FastTempAllocator::SetMark(largeMark);
    record->mContribution = strongest;
    record->mAdditiveMix = region.AdditiveMix();
}

// Translation and rotation blended with weights of their own: every computed
// entry counts, the walk stops only once both running maxima are full, and
// additive parts compose like parent and child placements.
void ComputeTransform(const AnimationMixerBase& mixer, ComputedValueData<Transform>* record);

} // namespace MixerBlend
