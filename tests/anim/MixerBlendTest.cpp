// Mixer blending: entries with fixed values under controllers of chosen
// priority and contribution, computed through the typed mixer.
#include "anim/AnimationMixer.h"
#include "core/TempArena.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/os/OsWarnings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Answers the same value at any time, whatever the caller passes in. An additive entry reports a
// contribution of 0 and so takes no share in the replacing blend, though its value is still
// written.
template <class T>
struct FixedValue : AnimationValueInterfaceBase {
    FixedValue(const T& value, const T& additive, uint32_t flags) : mValue(value), mAdditive(additive)
    {
        mFlags = flags;
    }
    MetaClassDescription* GetValueMetaClassDescription() override { return nullptr; }
    // An additive value gives no replacing part.
    void ComputeValue(void* record, float, float) override
    {
        auto* computed = static_cast<ComputedValueData<T>*>(record);
        computed->mValue = mValue;
        computed->mAdditiveValue = mAdditive;
        computed->mContribution = (mFlags & eAnimValueAdditive) != 0 ? 0.0f : 1.0f;
    }
    T mValue;
    T mAdditive;
};

// One entry for Blend: the priority, contribution and additive mix go to the controller, the
// weight goes to the mixer, and the rest goes to the value.
template <class T>
struct Layer {
    // A constructor rather than member initialisers: g++ 12 stops with an
    // internal error on an initialiser of the additive. Left out, the additive
    // is value-initialised, the empty additive of the types blended here.
    Layer(int32_t priority, float contribution, const T& value, float additiveMix = 1.0f, float weight = 1.0f,
          uint32_t flags = 0, const T& additive = T())
        : mPriority(priority), mContribution(contribution), mValue(value), mAdditiveMix(additiveMix),
          mWeight(weight), mFlags(flags), mAdditive(additive)
    {
    }
    int32_t mPriority;
    float mContribution;
    T mValue;
    float mAdditiveMix;
    float mWeight;
    uint32_t mFlags;
    T mAdditive;
};

// Layers in any order; each has a controller of its own.
template <class T>
ComputedValueData<T> Blend(const std::vector<Layer<T>>& layers)
{
    // The controllers are declared after the mixer and are therefore destroyed before it, which is
    // why they are taken out of the mixer before returning.
    AnimationMixer<T> mixer;
    std::vector<std::unique_ptr<PlaybackController>> controllers;
    for (const Layer<T>& layer : layers) {
        // The vector may move its unique_ptrs as it grows, but the controllers themselves stay
        // where they are, so the pointers given to the mixer remain valid.
        auto& c = controllers.emplace_back(new PlaybackController());
        c->mPriority = layer.mPriority;
        c->mActiveContribution = layer.mContribution;
        c->mAdditiveMix = layer.mAdditiveMix;
        // The owned flag hands the new value over to the mixer; nothing here deletes it.
        mixer.AddValue(c.get(), new FixedValue<T>(layer.mValue, layer.mAdditive, layer.mFlags | eAnimValueMixerOwned), layer.mWeight);
    }
    ComputedValueData<T> record;
    mixer.ComputeValue(&record, 0.0f, 1.0f);
    for (auto& c : controllers)
        mixer.RemovePlaybackController(c.get());
    return record;
}

TEST(MixerBlendTest, HigherGroupsPullTowardTheirValueByTheirShare)
{
    // The lower group gives 0, and the higher one pulls it halfway to 10: 0 + 0.5 * (10 - 0) = 5.
    const auto floats = Blend<float>({{2, 0.5f, 10.0f}, {1, 1.0f, 0.0f}});
    EXPECT_FLOAT_EQ(floats.mValue, 5.0f);
    EXPECT_EQ(floats.mContribution, 1.0f);
    EXPECT_EQ(floats.mAdditiveMix, 1.0f);

    // The step is truncated, not the sum: 0.5 * (3 - 10) = -3.5 becomes -3, giving 7. Truncating
    // the finished 6.5 would give 6.
    const auto ints = Blend<int>({{2, 0.5f, 3}, {1, 1.0f, 10}});
    EXPECT_EQ(ints.mValue, 7) << "10 + trunc(-3.5)";

    const auto full = Blend<float>({{2, 1.0f, 4.0f}, {1, 1.0f, 100.0f}});
    EXPECT_EQ(full.mValue, 4.0f) << "a full group replaces what is below";

    // With nothing below it, a partial group's value is not scaled down; the 0.4 shows only in the
    // contribution.
    const auto single = Blend<Vector3>({{1, 0.4f, Vector3(1, 2, 3)}});
    EXPECT_EQ(single.mValue, Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(single.mContribution, 0.4f);
}

TEST(MixerBlendTest, AGroupAveragesAndWeighsAsItsStrongestEntry)
{
    const Vector3 a(4, 0, 0), b(0, 8, 0);
    // Weights of 0.2 and 0.6 normalise to shares of 0.25 and 0.75, so x is 4 * 0.25 = 1 and y is 8
    // * 0.75 = 6. The group reports its largest weight, 0.6, and not the sum of 0.8.
    const auto group = Blend<Vector3>({{1, 1.0f, a, 1.0f, 0.2f}, {1, 1.0f, b, 1.0f, 0.6f}});
    EXPECT_FLOAT_EQ(group.mValue.x, 1.0f);
    EXPECT_FLOAT_EQ(group.mValue.y, 6.0f);
    EXPECT_FLOAT_EQ(group.mContribution, 0.6f);
}

TEST(MixerBlendTest, ChosenValuesSwitchAtHalfTheStrongestGroup)
{
    struct Case {
        float mHigher;
        bool mExpected;
    };
    // A bool cannot lie between two values, so one side is chosen. The limit is half of the
    // strongest contribution, here 0.5 of 1.0, and reaching it exactly is enough for the higher
    // group.
    for (const Case& test : {Case{0.5f, true}, Case{0.49f, false}}) {
        const auto result = Blend<bool>({{2, test.mHigher, true}, {1, 1.0f, false}});
        EXPECT_EQ(result.mValue, test.mExpected) << test.mHigher;
    }
}

TEST(MixerBlendTest, AdditivePartsPassOnlyWhatTheLayersAboveLetThrough)
{
    const Vector3 none(0, 0, 0), ones(1, 1, 1);
    // Its weight is 0.5, so the additive of ones should arrive as 0.5 in each component.
    Layer<Vector3> additive{1, 1.0f, none, 1.0f, 0.5f, eAnimValueAdditive, ones};

    // The full group at priority 5 would hide a replacing value below it, but the additive part
    // still comes through.
    const auto passed = Blend<Vector3>({{5, 1.0f, Vector3(2, 2, 2)}, additive});
    EXPECT_EQ(passed.mValue, Vector3(2, 2, 2));
    EXPECT_EQ(passed.mAdditiveValue, Vector3(0.5f, 0.5f, 0.5f)) << "scaled by its weight";
    EXPECT_EQ(passed.mAdditiveMix, 1.0f);

    // The fourth field is the upper controller's additive mix. Its replacing value is unaffected;
    // only the additive part from below is cut off.
    const auto dropped = Blend<Vector3>({{5, 1.0f, Vector3(2, 2, 2), 0.0f}, additive});
    EXPECT_EQ(dropped.mValue, Vector3(2, 2, 2));
    EXPECT_EQ(dropped.mAdditiveValue, none) << "an additive mix of 0 above drops it";
    EXPECT_EQ(dropped.mAdditiveMix, 0.0f);
}

TEST(MixerBlendTest, WithoutContributingEntriesTheCallersValueStays)
{
    // This mixer has no entries at all, and the record is filled beforehand to show what is left
    // alone: the value stays, while the contribution is reset to 0 so that the caller can tell
    // nothing was given.
    AnimationMixer<float> mixer;
    ComputedValueData<float> record;
    record.mValue = 3.0f;
    record.mContribution = 0.7f;
    mixer.ComputeValue(&record, 0.0f, 1.0f);
    EXPECT_EQ(record.mValue, 3.0f);
    EXPECT_EQ(record.mContribution, 0.0f);

    // An additive entry counts as no replacing contribution, yet its additive part is delivered in
    // full: 2 * 1 * 1 = 2.
    const auto onlyAdditive =
        Blend<float>({{1, 1.0f, 0.0f, 1.0f, 1.0f, eAnimValueAdditive, 2.0f}});
    EXPECT_EQ(onlyAdditive.mContribution, 0.0f);
    EXPECT_EQ(onlyAdditive.mAdditiveValue, 2.0f);
}

TEST(MixerBlendTest, TypesWithoutAdditivePartsAnswerTheNeutralAdditiveValue)
{
    // Neutral does not mean all zeros: the colour keeps an alpha of 1, and the polar value below
    // keeps a radius of 1 with both angles at 0.
    const auto color = Blend<Color>({{1, 1.0f, Color(1, 0, 0, 1)}});
    EXPECT_EQ(color.mAdditiveValue, Color(0, 0, 0, 1));
    const auto polar = Blend<Polar>({{1, 1.0f, Polar(2, 0.5f, 0.25f)}});
    EXPECT_EQ(polar.mAdditiveValue.mR, 1.0f);
    EXPECT_EQ(polar.mAdditiveValue.mTheta, 0.0f);
    EXPECT_EQ(polar.mAdditiveValue.mPhi, 0.0f);
}

// Notes the small arena's fill level when it is computed.
struct MarkProbe : AnimationValueInterfaceBase {
    MetaClassDescription* GetValueMetaClassDescription() override { return nullptr; }
    void ComputeValue(void* record, float, float) override
    {
        // Read in the middle of the computation, while the mixers above this value still hold
        // their scratch.
        mMark = Z4FastTempAllocator::GetSmallMark();
        auto* computed = static_cast<ComputedValueData<float>*>(record);
        computed->mValue = 2.0f;
        computed->mContribution = 1.0f;
    }
    // Stays at -1 until the first computation.
    int32_t mMark = -1;
};

TEST(MixerBlendTest, BlendScratchIsOnTheSmallArenaNestedAboveTheParentsAndGivenBack)
{
    const int32_t before = Z4FastTempAllocator::GetSmallMark();
    // One controller drives both mixers. It is declared before the outer one and so outlives it.
    PlaybackController controller;
    controller.mActiveContribution = 1.0f;
    AnimationMixer<float> outer;
    auto* inner = new AnimationMixer<float>();
    auto* probe = new MarkProbe();
    // The outer mixer owns the inner one, which owns the probe, so neither is deleted here. The
    // probe can be read only as long as that chain stands.
    inner->mFlags = eAnimValueMixerOwned;
    probe->mFlags = eAnimValueMixerOwned;
    inner->AddValue(&controller, probe, 1.0f);
    outer.AddValue(&controller, inner, 1.0f);

    // Each of the two nested mixers has one active entry, which makes 2 * 2 = 4 records held when
    // the probe looks. The check asks for at least that much, so extra space such as padding does
    // not break it.
    ComputedValueData<float> record;
    outer.ComputeValue(&record, 0.0f, 1.0f);
    EXPECT_EQ(record.mValue, 2.0f);
    // Two records per active entry, the inner mixer's above the outer's.
    EXPECT_GE(probe->mMark - before, int32_t(4 * sizeof(ComputedValueData<float>)));
    EXPECT_EQ(Z4FastTempAllocator::GetSmallMark(), before);

    // With the arena all but full the records come from elsewhere, and the
    // fill level is left as it was.
    ASSERT_NE(Z4FastTempAllocator::AllocSmall(size_t(TempArena::kSmallSize - before - 4)), nullptr);
    // Read after the filling allocation, so whatever rounding that allocation did is already
    // included.
    const int32_t full = Z4FastTempAllocator::GetSmallMark();
    ComputedValueData<float> again;
    outer.ComputeValue(&again, 0.0f, 1.0f);
    EXPECT_EQ(again.mValue, 2.0f);
    // The probe sees the same level as before the call, so neither mixer took its records from the
    // small arena.
    EXPECT_EQ(probe->mMark, full);
    EXPECT_EQ(Z4FastTempAllocator::GetSmallMark(), full);
    // Gives back the filling block, which no other code here releases.
    Z4FastTempAllocator::SetSmallMark(before);
    outer.RemovePlaybackController(&controller);
}

Handle<PropertySet> Named(const char* name)
{
    Handle<PropertySet> handle;
    handle.SetObjectByName(String(name), MetaClassDescriptionStore<PropertySet>::Get());
    return handle;
}

ScriptEnum Enum(const char* value)
{
    ScriptEnum e;
    e.mCurValue = String(value);
    return e;
}

TEST(MixerBlendTest, AHandleIsTakenWholeFromTheHighestGroupThatGaveAnything)
{
    // Declared before the handles so that it is destroyed after them.
    ObjCacheMgr cache;
    const Handle<PropertySet> a = Named("a.prop"), b = Named("b.prop");
    // If the two handles were empty or equal, the comparisons below would pass without showing
    // which entry won.
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(a == b);
    using H = Handle<PropertySet>;

    // 0.8 from the controller times 0.5 weight times the value's own 1.0 is 0.4. The handle itself
    // is taken whole, however small that number is.
    const auto alone = Blend<H>({{1, 0.8f, a, 1.0f, 0.5f}});
    EXPECT_EQ(alone.mValue, a);
    EXPECT_FLOAT_EQ(alone.mContribution, 0.4f) << "controller times weight times the value's own";

    // Equal priority: the entry in place longest (added first) wins, the
    // strongest contribution is reported.
    const auto equal = Blend<H>({{4, 0.3f, a}, {4, 0.9f, b}});
    EXPECT_EQ(equal.mValue, a);
    EXPECT_FLOAT_EQ(equal.mContribution, 0.9f);

    // A weak higher priority still wins over a full lower one.
    const auto weakHigh = Blend<H>({{5, 0.2f, a}, {3, 1.0f, b}});
    EXPECT_EQ(weakHigh.mValue, a);
    // Value and contribution come from different entries: the handle is the one from priority 5,
    // but the 1.0 is that of the full group at priority 3.
    EXPECT_FLOAT_EQ(weakHigh.mContribution, 1.0f);
    EXPECT_TRUE(weakHigh.mAdditiveValue.IsEmpty());

    // A full group at 10 hides what is below, but an additive mix of 0.5 at
    // priority 2 keeps the walk going down to it and is reported.
    const auto mixed = Blend<H>({{10, 1.0f, a}, {6, 1.0f, b}, {2, 1.0f, b, 0.5f}});
    EXPECT_EQ(mixed.mValue, a);
    EXPECT_FLOAT_EQ(mixed.mAdditiveMix, 0.5f);

    // Weighted down to exactly 0.00001 is no contribution: the value stays.
    const auto tiny = Blend<H>({{1, 0.00001f, a}});
    EXPECT_TRUE(tiny.mValue.IsEmpty());
    EXPECT_EQ(tiny.mContribution, 0.0f);
    // An additive handle track never wins.
    const auto additive = Blend<H>({{1, 1.0f, a, 1.0f, 1.0f, eAnimValueAdditive}});
    EXPECT_TRUE(additive.mValue.IsEmpty());
    EXPECT_EQ(additive.mContribution, 0.0f);
}

TEST(MixerBlendTest, AScriptEnumerationShowsAHigherGroupFromHalfTheStrongest)
{
    struct Case {
        float mHigher;
        const char* mExpected;
    };
    // Unlike a handle, a weak higher group does not win here. At 0.2 the full lower group shows;
    // from 0.5, half of its 1.0, the higher one does. The reported contribution is the strongest
    // in each case.
    for (const Case& test : {Case{0.2f, "eLow"}, Case{0.5f, "eHigh"}, Case{1.0f, "eHigh"}}) {
        const auto result = Blend<ScriptEnum>({{5, test.mHigher, Enum("eHigh")}, {3, 1.0f, Enum("eLow")}});
        EXPECT_EQ(result.mValue, Enum(test.mExpected)) << test.mHigher;
        EXPECT_FLOAT_EQ(result.mContribution, 1.0f);
    }
    // The half rule works between groups, not inside one: 0.3 is less than half of 0.9, and still
    // the entry added first is shown.
    const auto equal = Blend<ScriptEnum>({{4, 0.3f, Enum("eFirst")}, {4, 0.9f, Enum("eSecond")}});
    EXPECT_EQ(equal.mValue, Enum("eFirst"));
}

// A placement with its own translation and rotation weights; counts the
// times it was computed.
struct FixedTransform : AnimationValueInterfaceBase {
    // Translation and rotation carry separate weights, so one entry can drive either part without
    // the other.
    FixedTransform(const Transform& value, float trans, float rot, const Transform& additive = Transform())
        : mValue(value), mAdditive(additive), mTrans(trans), mRot(rot)
    {
        // Objects of this type must be created with new, because the mixer they are added to
        // becomes their owner.
        mFlags = eAnimValueMixerOwned;
    }
    MetaClassDescription* GetValueMetaClassDescription() override { return nullptr; }
    void ComputeValue(void* record, float, float) override
    {
        auto* computed = static_cast<ComputedValueData<Transform>*>(record);
        computed->mValue = mValue;
        computed->mAdditiveValue = mAdditive;
        computed->mTransContribution = mTrans;
        computed->mRotContribution = mRot;
        // Lets a test tell an entry that was computed and had no effect from one that the mixer
        // did not reach.
        ++mComputed;
    }
    Transform mValue;
    Transform mAdditive;
    float mTrans;
    float mRot;
    int mComputed = 0;
};

// Keeps the mixer and its entries alive after the computation, so a test may still read an entry's
// counter. Controller contribution and entry weight are both 1, which leaves the weights to the
// entries themselves.
struct TransformMix {
    explicit TransformMix(std::initializer_list<std::pair<int32_t, FixedTransform*>> layers)
    {
        for (const auto& [priority, value] : layers) {
            auto& c = mControllers.emplace_back(new PlaybackController());
            c->mPriority = priority;
            c->mActiveContribution = 1.0f;
            mMixer.AddValue(c.get(), value, 1.0f);
        }
    }
    // The controllers are the later member and are destroyed before the mixer, so they have to be
    // removed from it here first.
    ~TransformMix()
    {
        for (auto& c : mControllers)
            mMixer.RemovePlaybackController(c.get());
    }
    ComputedValueData<Transform> Compute()
    {
        ComputedValueData<Transform> record;
        mMixer.ComputeValue(&record, 0.0f, 1.0f);
        return record;
    }
    AnimationMixer<Transform> mMixer;
    std::vector<std::unique_ptr<PlaybackController>> mControllers;
};

// Compares component by component. A quaternion and its negation are the same rotation but would
// not match here, so the expected one needs the sign that the mixer produces.
void ExpectRotation(const Quaternion& actual, const Quaternion& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
    EXPECT_NEAR(actual.w, expected.w, 1e-5f);
}

// A quaternion stores half the angle, and the sine and cosine of 45 degrees are both the square
// root of 0.5.
const float kHalf = 0.70710678f;
// 90 degrees about y, and about x.
const Quaternion kTurnY(0.0f, kHalf, 0.0f, kHalf);
const Quaternion kTurnX(kHalf, 0.0f, 0.0f, kHalf);

TEST(MixerBlendTest, ARotationOnlyTransformOverAFullBodyOneTakesOnlyTheRotation)
{
    // The translation of 9, 9, 9 has a weight of 0; any trace of it in the result would mean that
    // the two parts share a weight.
    auto* head = new FixedTransform({kTurnY, Vector3(9, 9, 9)}, 0.0f, 1.0f);
    auto* body = new FixedTransform({kTurnX, Vector3(1, 2, 3)}, 1.0f, 1.0f);
    TransformMix mix({{2, head}, {1, body}});
    const auto result = mix.Compute();
    EXPECT_EQ(result.mValue.mTrans, Vector3(1, 2, 3)) << "translation from the full-body entry";
    ExpectRotation(result.mValue.mRot, kTurnY);
    EXPECT_EQ(result.mTransContribution, 1.0f);
    EXPECT_EQ(result.mRotContribution, 1.0f);
    EXPECT_EQ(body->mComputed, 1) << "no full translation above, so the walk goes on";
}

TEST(MixerBlendTest, AFullTransformStopsTheWalkAndHalfWeightsMeetHalfWay)
{
    // Both parts are full at priority 2, so nothing below can change the result and the entry at
    // priority 1 is not even computed.
    auto* top = new FixedTransform({kTurnY, Vector3(4, 0, 0)}, 1.0f, 1.0f);
    auto* below = new FixedTransform({kTurnX, Vector3(0, 0, 0)}, 1.0f, 1.0f);
    TransformMix stops({{2, top}, {1, below}});
    const auto full = stops.Compute();
    EXPECT_EQ(below->mComputed, 0);
    EXPECT_EQ(full.mValue.mTrans, Vector3(4, 0, 0));
    ExpectRotation(full.mValue.mRot, kTurnY);

    // The same group, one entry at half weight on both parts: the group
    // averages by normalised weight and weighs as its strongest entry.
    auto* a = new FixedTransform({Quaternion(), Vector3(3, 0, 0)}, 0.5f, 0.5f);
    auto* b = new FixedTransform({Quaternion(), Vector3(0, 6, 0)}, 1.0f, 1.0f);
    TransformMix group({{1, a}, {1, b}});
    const auto averaged = group.Compute();
    // Weights of 0.5 and 1 normalise to 1/3 and 2/3, so x is 3 / 3 = 1 and y is 6 * 2 / 3 = 4.
    EXPECT_FLOAT_EQ(averaged.mValue.mTrans.x, 1.0f);
    EXPECT_FLOAT_EQ(averaged.mValue.mTrans.y, 4.0f);
    EXPECT_EQ(averaged.mTransContribution, 1.0f);
}

TEST(MixerBlendTest, AdditiveTransformsComposeLikeParentAndChild)
{
    // Turn about y, then move along x in the turned frame: (0, 0, -1).
    auto* turn = new FixedTransform({}, 0.0f, 0.0f, {kTurnY, Vector3()});
    auto* move = new FixedTransform({}, 0.0f, 0.0f, {Quaternion(), Vector3(1, 0, 0)});
    // The flag is added with |= so that the ownership set by the constructor is kept.
    turn->mFlags |= eAnimValueAdditive;
    move->mFlags |= eAnimValueAdditive;
    // The higher priority acts as the parent. With the priorities swapped, the translation would
    // stay at (1, 0, 0), because the move would no longer be turned.
    TransformMix mix({{2, turn}, {1, move}});
    const auto result = mix.Compute();
    ExpectRotation(result.mAdditiveValue.mRot, kTurnY);
    EXPECT_NEAR(result.mAdditiveValue.mTrans.x, 0.0f, 1e-5f);
    EXPECT_NEAR(result.mAdditiveValue.mTrans.z, -1.0f, 1e-5f);
    // Zero weights still make groups: the value is the identity.
    ExpectRotation(result.mValue.mRot, Quaternion());
    EXPECT_EQ(result.mValue.mTrans, Vector3());
    EXPECT_EQ(result.mTransContribution, 0.0f);
    EXPECT_EQ(result.mRotContribution, 0.0f);
    EXPECT_EQ(result.mAdditiveMix, 1.0f);
}

// ---- vertex samples ---------------------------------------------------------

template <class S>
S Sample(std::initializer_list<float> values)
{
    // The list must hold whole vertices, three floats each. The block is sized before the loop
    // because the loop writes straight into it.
    S sample;
    Z4VertexSampleDataBase* data = sample.GetOrCreate();
    data->Resize(int(values.size() / 3));
    int i = 0;
    for (float v : values) {
        data->GetVertex(i / 3)[i % 3] = v;
        ++i;
    }
    return sample;
}

// A missing block gives an empty list, the same as a block without vertices.
template <class S>
std::vector<float> Floats(const S& sample)
{
    std::vector<float> out;
    const Z4VertexSampleDataBase* data = sample.mpData.Get();
    for (int i = 0; data != nullptr && i < data->mNumVerts; ++i)
        out.insert(out.end(), data->GetVertex(i), data->GetVertex(i) + 3);
    return out;
}

TEST(MixerBlendTest, VertexSamplesSumInAGroupAndPullTowardHigherGroups)
{
    struct Case {
        const char* mWhat;
        std::vector<Layer<Z4PositionSample>> mLayers;
        std::vector<float> mExpected;
        float mContribution;
    };
    // The two samples have their non-zero components in different places, so each expected number
    // shows how much of each sample went in.
    const Z4PositionSample a = Sample<Z4PositionSample>({2, 0, 0, 0, 4, 0});
    const Z4PositionSample b = Sample<Z4PositionSample>({0, 2, 0, 0, 0, 4});
    // The second and third cases give the same vertices by different routes. Two halves of one
    // group have normalised shares of 0.5 and report 0.5, the strongest and not the sum. A half
    // group over a full one moves b halfway to a and reports 1.
    const Case cases[] = {
        {"one full entry", {{1, 1.0f, a}}, {2, 0, 0, 0, 4, 0}, 1.0f},
        {"two halves of one priority", {{1, 0.5f, a}, {1, 0.5f, b}}, {1, 1, 0, 0, 2, 2}, 0.5f},
        {"a half higher group over a full lower one", {{2, 0.5f, a}, {1, 1.0f, b}}, {1, 1, 0, 0, 2, 2}, 1.0f},
        {"a full higher group hides the lower", {{2, 1.0f, a}, {1, 1.0f, b}}, {2, 0, 0, 0, 4, 0}, 1.0f},
    };
    for (const Case& test : cases) {
        const auto result = Blend<Z4PositionSample>(test.mLayers);
        EXPECT_EQ(Floats(result.mValue), test.mExpected) << test.mWhat;
        EXPECT_FLOAT_EQ(result.mContribution, test.mContribution) << test.mWhat;
        EXPECT_EQ(result.mAdditiveValue.mpData.Get(), nullptr) << test.mWhat;
    }
    // The output is a copy of its own: the entry's block stays unwritten.
    const auto single = Blend<Z4PositionSample>({{1, 1.0f, a}});
    EXPECT_NE(single.mValue.mpData.Get(), a.mpData.Get());
}

TEST(MixerBlendTest, TempSampleHelpersPutNewBlocksOnTheTemporaryArenas)
{
    IZ4Allocator* const temp = &Z4FastTempAllocator::sInstance;
    IZ4Allocator* const heap = &Z4HeapAllocator::sInstance;
    // Both fill levels are saved here and put back at the end, because the blocks made below leave
    // data on the arenas.
    const int32_t smallMark = Z4FastTempAllocator::GetSmallMark();
    const int32_t largeMark = Z4FastTempAllocator::GetMark();
    {
        Z4PositionSample empty;
        EXPECT_EQ(empty.GetOrCreateDataTemp()->mpAllocator, temp);
        Z4PositionSample held = Sample<Z4PositionSample>({1, 2, 3});
        Z4VertexSampleDataBase* own = held.mpData.Get();
        EXPECT_EQ(held.GetOrCreateDataTemp(), own) << "a held block is kept";
        EXPECT_EQ(held.MakeDataUniqueTemp(), own) << "a block held once is kept";
        EXPECT_EQ(own->mpAllocator, heap);

        // Copying the sample shares the block, so it now has two holders, and asking for a unique
        // one has to copy the vertices.
        Z4PositionSample shared = held;
        Z4VertexSampleDataBase* copy = shared.MakeDataUniqueTemp();
        ASSERT_NE(copy, own);
        EXPECT_EQ(copy->mpAllocator, temp);
        EXPECT_EQ(Floats(shared), (std::vector<float>{1, 2, 3}));
        copy->GetVertex(0)[0] = 9.0f;
        EXPECT_EQ(Floats(held), (std::vector<float>{1, 2, 3})) << "the shared block stays unwritten";

        Z4PositionSample fresh;
        // An empty sample has nothing to copy and still gets a block, again from the temporary
        // allocator.
        EXPECT_EQ(fresh.MakeDataUniqueTemp()->mpAllocator, temp);
        EXPECT_EQ(Z4PositionSample(temp).mpData->mpAllocator, temp);
        EXPECT_GT(Z4FastTempAllocator::GetSmallMark(), smallMark) << "the copy's vertices are on the small arena";

        // More than both arenas hold: the block moves to the heap rather than
        // staying empty.
        const int32_t huge = TempArena::kLargeSize / 12 + 1;
        // A vertex takes 12 bytes, so the count is one more than the large arena could hold even
        // when empty. With 1200 bytes, for example, it would be 101 vertices needing 1212.
        ASSERT_TRUE(fresh.mpData->Resize(huge));
        EXPECT_EQ(fresh.mpData->mNumVerts, huge);
        EXPECT_EQ(fresh.mpData->mpAllocator, heap);
    }
    // The levels are reset only after the scope has ended, when the samples with vertices on the
    // arenas are gone. Resetting earlier would let new allocations overwrite vertices still in
    // use.
    Z4FastTempAllocator::SetSmallMark(smallMark);
    Z4FastTempAllocator::SetMark(largeMark);
}

// Each entry computes into a block on the temporary arenas; the blend gives
// back what it took and answers a heap block.
struct AllocatorProbe : AnimationValueInterfaceBase {
    MetaClassDescription* GetValueMetaClassDescription() override { return nullptr; }
    void ComputeValue(void* record, float, float) override
    {
        auto* computed = static_cast<ComputedValueData<Z4PositionSample>*>(record);
        // A block held once is kept, so the allocator noted next is that of the block the mixer
        // supplied and not of one made here.
        Z4VertexSampleDataBase* data = computed->mValue.MakeDataUnique();
        mpSeen = data->mpAllocator;
        // The probe relies on the mixer for the number of vertices and writes only x. The y and z
        // in the result are what the mixer had put there.
        for (int i = 0; i < data->mNumVerts; ++i)
            data->GetVertex(i)[0] = 1.0f;
        computed->mContribution = 1.0f;
    }
    IZ4Allocator* mpSeen = nullptr;
};

// GCC inlines the assignment of the output's vertex block and reports a
// block used after the path on which the old one's count reached 0: it
// cannot see that the new block, counted before the old one is released,
// is not the one freed.
GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
TEST(MixerBlendTest, VertexBlendScratchIsOnTheTemporaryArenasAndGivenBack)
{
    const int32_t smallMark = Z4FastTempAllocator::GetSmallMark();
    const int32_t largeMark = Z4FastTempAllocator::GetMark();
    AnimationMixer<Z4PositionSample> mixer;
    PlaybackController first, second;
    // Both controllers keep the default priority and form one group, in which each entry has a
    // share of 0.5: 0.5 * 1 + 0.5 * 1 = 1 for each x.
    first.mActiveContribution = second.mActiveContribution = 0.5f;
    auto* a = new AllocatorProbe();
    auto* b = new AllocatorProbe();
    a->mFlags = b->mFlags = eAnimValueMixerOwned;
    mixer.AddValue(&first, a, 1.0f);
    mixer.AddValue(&second, b, 1.0f);
    ComputedValueData<Z4PositionSample> record;
    // The entries do not size their blocks themselves; the two vertices in the caller's output are
    // what the expected result's length goes back to.
    record.mValue = Sample<Z4PositionSample>({0, 0, 0, 0, 0, 0});
    mixer.ComputeValue(&record, 0.0f, 1.0f);
    // The probes belong to the mixer, so they are read before their controllers are removed below.
    EXPECT_EQ(a->mpSeen, &Z4FastTempAllocator::sInstance);
    EXPECT_EQ(b->mpSeen, &Z4FastTempAllocator::sInstance);
    EXPECT_EQ(Floats(record.mValue), (std::vector<float>{1, 0, 0, 1, 0, 0}));
    // The answer must not lie on the arenas, because their levels are already back where they were
    // before the blend.
    EXPECT_EQ(record.mValue.mpData->mpAllocator, &Z4HeapAllocator::sInstance);
    EXPECT_EQ(Z4FastTempAllocator::GetSmallMark(), smallMark);
    EXPECT_EQ(Z4FastTempAllocator::GetMark(), largeMark);
    mixer.RemovePlaybackController(&first);
    mixer.RemovePlaybackController(&second);
}
GCC_WRONG_WARNING_END

// GCC inlines the release of each vertex block's count and then reports the
// block used after the path on which its count reached 0: it cannot see that
// the layers' copies keep the count above 0 there.
GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
TEST(MixerBlendTest, VertexNormalsEndNormalisedAndNothingActiveLeavesTheOutput)
{
    // The length of (3, 0, 4) is 5, so it becomes (0.6, 0, 0.8). The contribution of 0.5 does not
    // shorten the normal.
    const auto normals = Blend<Z4NormalSample>({{1, 0.5f, Sample<Z4NormalSample>({3, 0, 4, 0, 0, 0})}});
    const std::vector<float> unit = Floats(normals.mValue);
    ASSERT_EQ(unit.size(), 6u);
    EXPECT_FLOAT_EQ(unit[0], 0.6f);
    EXPECT_FLOAT_EQ(unit[2], 0.8f);
    EXPECT_EQ(unit[3] + unit[4] + unit[5], 0.0f) << "a zero vector stays zero";

    // A contribution this small counts as none, so the entry is passed over and the new record's
    // sample stays without vertices.
    const auto silent = Blend<Z4PositionSample>({{1, 0.000001f, Sample<Z4PositionSample>({1, 1, 1})}});
    EXPECT_EQ(silent.mContribution, 0.0f);
    EXPECT_TRUE(Floats(silent.mValue).empty());
}
GCC_WRONG_WARNING_END

} // namespace
