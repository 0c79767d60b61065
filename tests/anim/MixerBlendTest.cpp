// Mixer blending: entries with fixed values under controllers of chosen
// priority and contribution, computed through the typed mixer.
#include "anim/AnimationMixer.h"
#include "meta/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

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

template <class T>
struct Layer {
    int32_t mPriority;
    float mContribution;
    T mValue;
    float mAdditiveMix = 1.0f;
    float mWeight = 1.0f;
    uint32_t mFlags = 0;
    T mAdditive = AnimatedValueType<T>::EmptyAdditive();
};

// Layers in any order; each has a controller of its own.
template <class T>
ComputedValueData<T> Blend(const std::vector<Layer<T>>& layers)
{
    AnimationMixer<T> mixer;
    std::vector<std::unique_ptr<PlaybackController>> controllers;
    for (const Layer<T>& layer : layers) {
        auto& c = controllers.emplace_back(new PlaybackController());
        c->mPriority = layer.mPriority;
        c->mActiveContribution = layer.mContribution;
        c->mAdditiveMix = layer.mAdditiveMix;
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
    const auto floats = Blend<float>({{2, 0.5f, 10.0f}, {1, 1.0f, 0.0f}});
    EXPECT_FLOAT_EQ(floats.mValue, 5.0f);
    EXPECT_EQ(floats.mContribution, 1.0f);
    EXPECT_EQ(floats.mAdditiveMix, 1.0f);

    const auto ints = Blend<int>({{2, 0.5f, 3}, {1, 1.0f, 10}});
    EXPECT_EQ(ints.mValue, 7) << "10 + trunc(-3.5)";

    const auto full = Blend<float>({{2, 1.0f, 4.0f}, {1, 1.0f, 100.0f}});
    EXPECT_EQ(full.mValue, 4.0f) << "a full group replaces what is below";

    const auto single = Blend<Vector3>({{1, 0.4f, Vector3(1, 2, 3)}});
    EXPECT_EQ(single.mValue, Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(single.mContribution, 0.4f);
}

TEST(MixerBlendTest, AGroupAveragesAndWeighsAsItsStrongestEntry)
{
    const Vector3 a(4, 0, 0), b(0, 8, 0);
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
    for (const Case& test : {Case{0.5f, true}, Case{0.49f, false}}) {
        const auto result = Blend<bool>({{2, test.mHigher, true}, {1, 1.0f, false}});
        EXPECT_EQ(result.mValue, test.mExpected) << test.mHigher;
    }
}

TEST(MixerBlendTest, AdditivePartsPassOnlyWhatTheLayersAboveLetThrough)
{
    const Vector3 none(0, 0, 0), ones(1, 1, 1);
    Layer<Vector3> additive{1, 1.0f, none, 1.0f, 0.5f, eAnimValueAdditive, ones};

    const auto passed = Blend<Vector3>({{5, 1.0f, Vector3(2, 2, 2)}, additive});
    EXPECT_EQ(passed.mValue, Vector3(2, 2, 2));
    EXPECT_EQ(passed.mAdditiveValue, Vector3(0.5f, 0.5f, 0.5f)) << "scaled by its weight";
    EXPECT_EQ(passed.mAdditiveMix, 1.0f);

    const auto dropped = Blend<Vector3>({{5, 1.0f, Vector3(2, 2, 2), 0.0f}, additive});
    EXPECT_EQ(dropped.mValue, Vector3(2, 2, 2));
    EXPECT_EQ(dropped.mAdditiveValue, none) << "an additive mix of 0 above drops it";
    EXPECT_EQ(dropped.mAdditiveMix, 0.0f);
}

TEST(MixerBlendTest, WithoutContributingEntriesTheCallersValueStays)
{
    AnimationMixer<float> mixer;
    ComputedValueData<float> record;
    record.mValue = 3.0f;
    record.mContribution = 0.7f;
    mixer.ComputeValue(&record, 0.0f, 1.0f);
    EXPECT_EQ(record.mValue, 3.0f);
    EXPECT_EQ(record.mContribution, 0.0f);

    const auto onlyAdditive =
        Blend<float>({{1, 1.0f, 0.0f, 1.0f, 1.0f, eAnimValueAdditive, 2.0f}});
    EXPECT_EQ(onlyAdditive.mContribution, 0.0f);
    EXPECT_EQ(onlyAdditive.mAdditiveValue, 2.0f);
}

} // namespace
