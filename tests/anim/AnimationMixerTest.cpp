// The typed mixers: made by the create-mixer operation of each mixed value
// type, described, copied and deleted through their descriptions, and what a
// computation does to the caller's record; the blend toward a second value of
// the math types.
#include "meta/MetaTestSupport.h"
#include "anim/AnimationMixer.h"
#include "anim/KeyframedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class AnimationMixerTest : public MetaTest::Fixture {};

// The answer left in a request that held `before`.
AnimationMixerBase* Create(MetaClassDescription* type, uint32_t request, MetaOpResult* result,
                           AnimationMixerBase* before = nullptr)
{
    // The info carries the request word in and the mixer out. Whatever the slot held before the
    // call goes in as well, so a test can see whether the operation overwrites it.
    MetaCreateAnimMixerInfo info = {request, before};
    *result = Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &info);
    return info.mpMixer;
}

TEST_F(AnimationMixerTest, EveryMixedTypeMakesItsOwnMixer)
{
    // The name is compared both as text and through its hash, so the spelling has to match
    // exactly.
    struct Case {
        MetaClassDescription* mType;
        const char* mMixerName;
    };
    const Case cases[] = {
        {MetaClassDescriptionStore<Vector3>::Get(), "AnimationMixer<Vector3>"},
        {MetaClassDescriptionStore<Quaternion>::Get(), "AnimationMixer<Quaternion>"},
        {MetaClassDescriptionStore<Transform>::Get(), "AnimationMixer<Transform>"},
        {MetaClassDescriptionStore<float>::Get(), "AnimationMixer<float>"},
        {MetaClassDescriptionStore<int>::Get(), "AnimationMixer<int>"},
        {MetaClassDescriptionStore<bool>::Get(), "AnimationMixer<bool>"},
        {MetaClassDescriptionStore<String>::Get(), "AnimationMixer<String>"},
        {MetaClassDescriptionStore<Color>::Get(), "AnimationMixer<Color>"},
        {MetaClassDescriptionStore<Polar>::Get(), "AnimationMixer<Polar>"},
        {MetaClassDescriptionStore<PhonemeKey>::Get(), "AnimationMixer<PhonemeKey>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mMixerName);
        MetaOpResult result = eMetaOpFail;
        AnimationMixerBase* mixer = Create(c.mType, 0, &result);
        ASSERT_EQ(result, eMetaOpSuccess);
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->GetMixer(), mixer);
        EXPECT_EQ(mixer->GetValueMetaClassDescription(), c.mType);
        MetaClassDescription* mixerType = mixer->GetMetaClassDescription();
        EXPECT_EQ(std::string(mixerType->GetCleanTypeName().c_str()), c.mMixerName);
        EXPECT_EQ(mixerType->mHash, MetaTest::ReferenceNameCrc(c.mMixerName));
        EXPECT_EQ(mixer->mMinPartialPriority, kAnimMixerNoPartialPriority);
        EXPECT_EQ(mixer->mFlags, 0u);
        // The operation hands the mixer over to the caller, who deletes it through the base class.
        delete mixer;

        // Any other request word asks for no mixer, and still succeeds.
        AnimationMixer<int> stale;
        // The slot held another mixer before the call. It must come back null, so that a caller
        // does not take the old pointer for a new mixer.
        EXPECT_EQ(Create(c.mType, 1, &result, &stale), nullptr);
        EXPECT_EQ(result, eMetaOpSuccess);
    }
    // A type that is not mixed makes none.
    MetaOpResult result = eMetaOpSuccess;
    EXPECT_EQ(Create(MetaClassDescriptionStore<double>::Get(), 0, &result), nullptr);
    // This tells a type without a mixer from a request word that asks for none, which succeeds
    // with a null mixer.
    EXPECT_EQ(result, eMetaOpFail);
}

TEST_F(AnimationMixerTest, TheDescriptionCreatesCopiesAndResolvesMixers)
{
    MetaClassDescription* type = MetaClassDescriptionStore<AnimationMixer<Vector3>>::Get();
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    // The type-resolved bit is masked out, so the check holds whether or not it is already set.
    EXPECT_EQ(type->mpFirstMember->mFlags & ~uint32_t(eMemberFlag_TypeResolved), uint32_t(eMemberFlag_BaseClass));
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(),
              MetaClassDescriptionStore<AnimationValueInterfaceBase>::Get());
    // The base class is the only described member, so the entry lists are not reached through the
    // description.
    EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);

    auto* mixer = static_cast<AnimationMixer<Vector3>*>(type->New());
    ASSERT_NE(mixer, nullptr);
    // Name, flags and priority get values that a new mixer does not have, so the copy can only
    // have them from its source.
    mixer->mName = Symbol("neck");
    mixer->mFlags = eAnimValueAdditive | eAnimValueMixerIgnorePaused;
    mixer->mMinPartialPriority = 4;

    // From the base part to the mixer and its own description.
    void* object = static_cast<AnimationValueInterfaceBase*>(mixer);
    MetaClassDescription* resolved = MetaClassDescriptionStore<AnimationValueInterfaceBase>::Get();
    // Both arguments are read and written: they go in as the base part with its description and
    // come out as the whole mixer with its own.
    type->CastToConcreteObject(&object, &resolved);
    EXPECT_EQ(object, mixer);
    EXPECT_EQ(resolved, type);

    // A copy keeps the name, flags and priorities, and starts without
    // entries: an entry belongs to one mixer.
    PlaybackController controller;
    controller.mActiveContribution = 1.0f;
    KeyframedValue<Vector3> value;
    // The source needs an entry, or the empty lists of the copy would prove nothing.
    mixer->AddValue(&controller, &value, 1.0f);
    alignas(AnimationMixer<Vector3>) unsigned char storage[sizeof(AnimationMixer<Vector3>)];
    type->CopyConstruct(storage, mixer);
    auto* copy = reinterpret_cast<AnimationMixer<Vector3>*>(storage);
    EXPECT_EQ(copy->mName, Symbol("neck"));
    EXPECT_EQ(copy->mFlags, mixer->mFlags);
    EXPECT_EQ(copy->mMinPartialPriority, 4);
    EXPECT_EQ(copy->mActiveValues.GetCount() + copy->mPendingValues.GetCount(), 0);
    // An entry carried over into the copy would have raised the count to 2.
    EXPECT_EQ(controller.mRefCount, 1);
    // The copy lies in the local storage and is only destroyed; the mixer came from New and is
    // freed by Delete. That also releases its entry, before the controller on the stack goes away.
    type->Destroy(copy);
    type->Delete(mixer);
    EXPECT_EQ(controller.mRefCount, 0);
}

TEST_F(AnimationMixerTest, ComputingSortsPendingEntriesAndLeavesTheCallersRecord)
{
    AnimationMixer<Transform> mixer;
    PlaybackController controller;
    KeyframedValue<Transform> value;
    // A new controller does not contribute, so the entry waits in spite of its own contribution of
    // 1.
    mixer.AddValue(&controller, &value, 1.0f);
    EXPECT_EQ(mixer.mPendingValues.GetCount(), 1);

    ComputedValueData<Transform> record;
    record.mValue.mTrans = Vector3(1, 2, 3);
    record.mAdditiveValue.mTrans = Vector3(4, 5, 6);
    // The contributions start above 0, so the zeros found afterwards must come from the
    // computation.
    record.mTransContribution = 0.5f;
    record.mRotContribution = 0.5f;
    record.mAdditiveMix = 0.25f;
    mixer.ComputeValue(&record, 0.0f, 1.0f);
    EXPECT_EQ(record.mTransContribution, 0.0f);
    EXPECT_EQ(record.mRotContribution, 0.0f);
    // With no active entry only the two contributions are cleared. Value, additive value and
    // additive mix keep what the caller put there.
    EXPECT_EQ(record.mValue.mTrans, Vector3(1, 2, 3));
    EXPECT_EQ(record.mAdditiveValue.mTrans, Vector3(4, 5, 6));
    EXPECT_EQ(record.mAdditiveMix, 0.25f);

    // The controller starts contributing: the next computation sorts the
    // entry in and leaves the mixer clean.
    controller.SetActiveContribution(1.0f);
    EXPECT_NE(mixer.mFlags & eAnimValueMixerDirty, 0u);
    mixer.ComputeValue(&record, 0.0f, 1.0f);
    EXPECT_EQ(mixer.mActiveValues.GetCount(), 1);
    EXPECT_EQ(mixer.mPendingValues.GetCount(), 0);
    EXPECT_EQ(mixer.mFlags & eAnimValueMixerDirty, 0u);
    // The mixer was declared first and is destroyed last. Its entry must go now, while the
    // controller and the value it points to still exist.
    mixer.RemovePlaybackController(&controller);
}

TEST_F(AnimationMixerTest, MathTypesBlendTowardASecondValue)
{
    // The value is taken by copy and overwritten by the operation, so the argument of the caller
    // stays as it was.
    auto blend = [](auto value, const auto& other, float fraction) {
        using T = decltype(value);
        MetaLinearInterpolateInfo info = {fraction, &other};
        EXPECT_EQ(Meta::PerformOperation(&value, MetaClassDescriptionStore<T>::Get(), nullptr,
                                         eMetaOpLinearInterpolate, &info),
                  eMetaOpSuccess);
        return value;
    };
    // Each component goes a quarter of the way: 1 + 0.25 * 2 = 1.5, 2 + 0.25 * 4 = 3 and 3 - 0.25
    // * 4 = 2.
    EXPECT_EQ(blend(Vector3(1, 2, 3), Vector3(3, 6, -1), 0.25f), Vector3(1.5f, 3, 2));

    // A quarter turn about z, halfway: an eighth of a turn.
    const float h = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half the angle. For 90 degrees both are those of
    // 45, the square root of one half.
    const Quaternion quarter(0, 0, h, h);
    Quaternion half = blend(Quaternion(0, 0, 0, 1), quarter, 0.5f);
    // An eighth of a turn is 45 degrees, so z is the sine of 22.5, about 0.383. Plain averaging
    // would give 0.354 and a quaternion shorter than unit length.
    EXPECT_NEAR(half.z, std::sin(3.14159265f / 8), 1e-6f);
    EXPECT_NEAR(half.w, std::cos(3.14159265f / 8), 1e-6f);
    // The short arc: the other rotation written negated changes nothing.
    Quaternion viaNegated = blend(Quaternion(0, 0, 0, 1), Quaternion(0, 0, -h, -h), 0.5f);
    // Negated, the quaternion is the same rotation but has a negative dot product with the start.
    // Without turning its sign round, the blend would take the long way.
    EXPECT_NEAR(viaNegated.z, half.z, 1e-6f);
    EXPECT_NEAR(viaNegated.w, half.w, 1e-6f);

    Transform t = blend(Transform{Quaternion(0, 0, 0, 1), Vector3(0, 0, 0)}, Transform{quarter, Vector3(8, 4, 0)},
                        0.5f);
    // The rotation must come out as it does for a quaternion alone, while the translation is
    // blended in a straight line: half of (8, 4, 0) is (4, 2, 0).
    EXPECT_NEAR(t.mRot.z, half.z, 1e-6f);
    EXPECT_EQ(t.mTrans, Vector3(4, 2, 0));
}

} // namespace
