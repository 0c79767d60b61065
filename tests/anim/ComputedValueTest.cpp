// Computed values of the animated value types and of script enumerations:
// made by each type's create-computed-value operation, fresh as the requester
// expects them, filled by a mixer through GetValue, and blended into a
// target with a weight as each type blends.
#include "meta/MetaTestSupport.h"
#include "anim/Animation.h"
#include "anim/AnimationMixer.h"
#include "anim/ComputedValueDerived.h"
#include "anim/ScriptEnum.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// ScriptEnum gets its operations with the first declared enumeration.
class ComputedValueTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        // Runs after the base set-up, so that the operations are added to types that are already
        // registered.
        ScriptEnum::InstallMetaOperations(nullptr);
        mCache = std::make_unique<ObjCacheMgr>();
    }
    void TearDown() override
    {
        // Goes before the enumeration declarations are forgotten, the reverse of the order in
        // SetUp.
        mCache.reset();
        ScriptEnum::ForgetDeclarations();
    }

    // No test uses it directly; it is held so that a cache exists for the length of each test.
    std::unique_ptr<ObjCacheMgr> mCache;
};

template <class T>
std::unique_ptr<ComputedValueBase> Create()
{
    // The operation writes the new object's address here. It works from the type alone, with no
    // instance, and the caller becomes the owner. Starting from null means a failed operation
    // returns an empty pointer and not a stray one.
    ComputedValueBase* value = nullptr;
    const MetaOpResult result = Meta::PerformOperation(nullptr, MetaClassDescriptionStore<T>::Get(), nullptr,
                                                       eMetaOpCreateComputedValue, &value);
    // A fatal assertion needs a function that returns void, so the failure is only recorded here
    // and callers that care test the pointer themselves.
    EXPECT_EQ(result, eMetaOpSuccess);
    return std::unique_ptr<ComputedValueBase>(value);
}

template <class T>
ComputedValue<T>& Data(const std::unique_ptr<ComputedValueBase>& value)
{
    // The cast is unchecked: T must be the type that Create was called with.
    return *static_cast<ComputedValue<T>*>(value.get());
}

// The target after blending value into it with contribution c and weight 1.
template <class T>
T Blended(T target, const T& value, float c)
{
    auto computed = Create<T>();
    // Only the value and the one contribution are set; the additive part keeps what the operation
    // gave it.
    Data<T>(computed).mValue = value;
    Data<T>(computed).mContribution = c;
    computed->ComputeValue(&target, 1.0f);
    return target;
}

TEST_F(ComputedValueTest, EveryValueTypeMakesAFreshOne)
{
    auto q = Create<Quaternion>();
    ASSERT_NE(q, nullptr);
    // GetValue gives the address of the value part itself, which is what lets a mixer write
    // straight into the object.
    EXPECT_EQ(q->GetValue(), &Data<Quaternion>(q).mValue);
    EXPECT_EQ(q->GetValueConst(), q->GetValue());
    // The value part starts at four zeros, which is no rotation, while the additive part starts at
    // the identity. Transform below follows the same pattern.
    EXPECT_EQ(Data<Quaternion>(q).mValue, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Data<Quaternion>(q).mAdditiveValue, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Data<Quaternion>(q).mAdditiveMix, 1.0f);
    EXPECT_FALSE(q->HasContribution());

    auto color = Create<Color>();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Data<Color>(color).mValue, (Color{0, 0, 0, 0}));
    EXPECT_EQ(Data<Color>(color).mAdditiveValue, (Color{0, 0, 0, 1}));
    auto polar = Create<Polar>();
    EXPECT_EQ(Data<Polar>(polar).mAdditiveValue.mR, 1.0f);
    EXPECT_EQ(Data<Polar>(polar).mValue.mR, 0.0f);
    auto transform = Create<Transform>();
    EXPECT_EQ(Data<Transform>(transform).mValue.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Data<Transform>(transform).mAdditiveValue.mRot, Quaternion());

    // Every type of the group, and a contribution of exactly 0.000001 is none.
    for (auto& value : {Create<Vector3>(), Create<float>(), Create<int>(), Create<bool>(), Create<String>(),
                        Create<AnimOrChore>(), Create<PhonemeKey>()}) {
        ASSERT_NE(value, nullptr);
        EXPECT_FALSE(value->HasContribution());
    }
    auto f = Create<float>();
    // The threshold is exclusive: 0.000001 itself does not count, the slightly larger 0.0000011
    // does.
    Data<float>(f).mContribution = 0.000001f;
    EXPECT_FALSE(f->HasContribution());
    Data<float>(f).mContribution = 0.0000011f;
    EXPECT_TRUE(f->HasContribution());

    // A type without the operation makes nothing and fails.
    ComputedValueBase* none = nullptr;
    // double has a description but no such operation, so the call must fail and leave the pointer
    // null.
    EXPECT_EQ(Meta::PerformOperation(nullptr, MetaClassDescriptionStore<double>::Get(), nullptr,
                                     eMetaOpCreateComputedValue, &none),
              eMetaOpFail);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ComputedValueTest, EachTypeBlendsIntoItsTarget)
{
    // 2 + (4 - 2) * 0.25 = 2.5; the other numeric types blend the same way, each component by
    // itself.
    EXPECT_FLOAT_EQ(Blended(2.0f, 4.0f, 0.25f), 2.5f);
    // Halfway is 1.5, and the fraction is dropped; the negative case gives -1.5, which becomes -1
    // and not -2.
    EXPECT_EQ(Blended(0, 3, 0.5f), 1);
    EXPECT_EQ(Blended(0, -3, 0.5f), -1) << "truncated toward zero";
    EXPECT_EQ(Blended(Vector3(0, 2, 4), Vector3(4, 2, 0), 0.5f), Vector3(2, 2, 2));
    const Polar polar = Blended(Polar(1, 0, 0), Polar(3, 2, 1), 0.5f);
    EXPECT_EQ(polar.mR, 2.0f);
    EXPECT_EQ(polar.mTheta, 1.0f);
    EXPECT_EQ(polar.mPhi, 0.5f);
    EXPECT_EQ(Blended(Color{0, 0, 0, 0}, Color{1, 0.5f, 0, 1}, 0.5f), (Color{0.5f, 0.25f, 0, 0.5f}));
    const float h = 0.70710678f;
    // From the identity to a half turn about y, halfway is a quarter turn, whose y and w are both
    // sin 45 degrees = 0.7071.
    const Quaternion half = Blended(Quaternion(), Quaternion(0, 1, 0, 0), 0.5f);
    EXPECT_NEAR(half.y, h, 1e-5f);
    EXPECT_NEAR(half.w, h, 1e-5f);

    // Values taken whole: from half on, not just below.
    EXPECT_TRUE(Blended(false, true, 0.5f));
    EXPECT_FALSE(Blended(false, true, 0.49f));
    EXPECT_EQ(std::string(Blended(String("old"), String("new"), 0.5f).c_str()), "new");
    EXPECT_EQ(std::string(Blended(String("old"), String("new"), 0.49f).c_str()), "old");
    ScriptEnum before, after;
    before.mCurValue = "eOld";
    after.mCurValue = "eNew";
    EXPECT_EQ(Blended(before, after, 0.5f), after);
    EXPECT_EQ(Blended(before, after, 0.49f), before);
    AnimOrChore named;
    named.mhAnim.SetObjectByName(String("wave.anm"), MetaClassDescriptionStore<Animation>::Get());
    // Checked first, as an empty name here would make the comparisons below meaningless.
    ASSERT_EQ(std::string(named.GetName().c_str()), "wave.anm");
    EXPECT_EQ(std::string(Blended(AnimOrChore(), named, 0.5f).GetName().c_str()), "wave.anm");
    EXPECT_TRUE(Blended(AnimOrChore(), named, 0.49f).GetName().empty());

    // A lip-sync key is never blended.
    PhonemeKey neutral, key;
    key.mPhoneme = Symbol("AA");
    // Even a full contribution leaves the target at its neutral key.
    EXPECT_EQ(Blended(neutral, key, 1.0f), neutral);

    // The weight scales the contribution.
    auto f = Create<float>();
    Data<float>(f).mValue = 10.0f;
    Data<float>(f).mContribution = 0.5f;
    float target = 0.0f;
    // The share is 0.5 * 0.5 = 0.25, and 0.25 of the way from 0 to 10 is 2.5.
    f->ComputeValue(&target, 0.5f);
    EXPECT_FLOAT_EQ(target, 2.5f);
}

TEST_F(ComputedValueTest, ATransformWeighsTranslationAndRotationApart)
{
    auto computed = Create<Transform>();
    ComputedValue<Transform>& data = Data<Transform>(computed);
    data.mValue = Transform{Quaternion(0, 1, 0, 0), Vector3(8, 0, 0)};
    // mContribution stays at the 0 of a fresh value, so the translation has no weight: the target
    // keeps x = 2 although the value holds 8.
    data.mRotContribution = 0.5f;
    EXPECT_TRUE(computed->HasContribution()) << "the rotation alone contributes";
    Transform target{Quaternion(), Vector3(2, 0, 0)};
    computed->ComputeValue(&target, 1.0f);
    EXPECT_EQ(target.mTrans, Vector3(2, 0, 0));
    EXPECT_NEAR(target.mRot.y, 0.70710678f, 1e-5f);
    EXPECT_NEAR(target.mRot.w, 0.70710678f, 1e-5f);
}

// An animated value of one fixed value at full contribution.
template <class T>
struct Fixed : AnimationValueInterfaceBase {
    // The flag leaves deletion to the mixer, which is why the tests pass new Fixed to AddValue and
    // never delete it.
    explicit Fixed(const T& value) : mValue(value) { mFlags = eAnimValueMixerOwned; }
    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }
    void ComputeValue(void* record, float, float) override
    {
        // The record must be the ComputedValueData of this same T, as nothing checks the cast.
        // Time and the last argument are ignored.
        auto* computed = static_cast<ComputedValueData<T>*>(record);
        computed->mValue = mValue;
        // Goes through SetContribution because a Transform record has two contributions and both
        // have to become 1.
        computed->SetContribution(1.0f);
    }
    T mValue;
};

// What the animation manager does: a mixer fills the computed value of its
// type through GetValue, whose contribution and value are then read back.
template <class T>
void ExpectMixedInto(const T& value, float contribution)
{
    MetaCreateAnimMixerInfo request{0, nullptr};
    Meta::PerformOperation(nullptr, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpCreateAnimMixer, &request);
    ASSERT_NE(request.mpMixer, nullptr);
    std::unique_ptr<AnimationMixerBase> mixer(request.mpMixer);
    PlaybackController controller;
    controller.SetActiveContribution(contribution);
    mixer->AddValue(&controller, new Fixed<T>(value), 1.0f);
    auto computed = Create<T>();
    // The mixer is handed the address of the value, yet the contribution is read back from the
    // same object afterwards. The value and its contributions therefore have to stay laid out as
    // one record that begins at the value.
    mixer->ComputeValue(computed->GetValue(), 0.0f, 1.0f);
    EXPECT_TRUE(computed->HasContribution());
    // With a single contributor the value comes back whole: a contribution of 0.5 or 0.75 is
    // reported beside it and does not scale it.
    EXPECT_EQ(*static_cast<const T*>(computed->GetValueConst()), value);
    EXPECT_FLOAT_EQ(Data<T>(computed).mContribution, contribution);
    // The controller is declared after the mixer and so is destroyed before it; removing it here
    // keeps the mixer from holding a pointer to a dead controller.
    mixer->RemovePlaybackController(&controller);
}

TEST_F(ComputedValueTest, MixersWriteIntoTheComputedValueOfTheirType)
{
    ExpectMixedInto(2.5f, 0.75f);
    ExpectMixedInto(7, 1.0f);
    ExpectMixedInto(true, 1.0f);
    ExpectMixedInto(Vector3(1, 2, 3), 0.5f);
    ExpectMixedInto(Color{1, 0, 0, 1}, 1.0f);
    ExpectMixedInto(String("text"), 1.0f);
    ExpectMixedInto(Quaternion(0, 0, 0, 1), 1.0f);

    // A transform's rotation weight lands beside its translation weight.
    MetaCreateAnimMixerInfo request{0, nullptr};
    Meta::PerformOperation(nullptr, MetaClassDescriptionStore<Transform>::Get(), nullptr, eMetaOpCreateAnimMixer,
                           &request);
    std::unique_ptr<AnimationMixerBase> mixer(request.mpMixer);
    PlaybackController controller;
    // The fixed value contributes 1 to both parts, so both weights below come from this 0.5, while
    // the translation arrives unscaled.
    controller.SetActiveContribution(0.5f);
    const Transform placed{Quaternion(), Vector3(1, 2, 3)};
    mixer->AddValue(&controller, new Fixed<Transform>(placed), 1.0f);
    auto computed = Create<Transform>();
    mixer->ComputeValue(computed->GetValue(), 0.0f, 1.0f);
    EXPECT_EQ(Data<Transform>(computed).mValue.mTrans, placed.mTrans);
    EXPECT_FLOAT_EQ(Data<Transform>(computed).mContribution, 0.5f);
    EXPECT_FLOAT_EQ(Data<Transform>(computed).mRotContribution, 0.5f);
    mixer->RemovePlaybackController(&controller);
}

TEST_F(ComputedValueTest, DeclaredScriptEnumerationsGetTheOperationsOfTheirValues)
{
    MetaClassDescription* own = MetaClassDescriptionStore<ScriptEnum>::Get();
    EXPECT_NE(own->mFlags & 0x200u, 0u);
    for (int32_t id : {eMetaOpEquivalence, eMetaOpToString, eMetaOpFromString, eMetaOpCreateAnimMixer,
                       eMetaOpCreateComputedValue})
        EXPECT_NE(own->GetOperation(id), nullptr) << id;

    // Case matters; any text is taken.
    ScriptEnum a, b;
    a.mCurValue = "eHappy";
    b.mCurValue = "ehappy";
    // The result starts as true, so the false expected below has to be written by the operation.
    MetaEquivalenceInfo equal{true, &b};
    EXPECT_EQ(Meta::PerformOperation(&a, own, nullptr, eMetaOpEquivalence, &equal), eMetaOpSuccess);
    EXPECT_FALSE(equal.mbEqual);
    String text("not a declared value");
    // The text replaces the current value without being checked against any list of declared
    // names.
    EXPECT_EQ(Meta::PerformOperation(&a, own, nullptr, eMetaOpFromString, &text), eMetaOpSuccess);
    EXPECT_EQ(std::string(a.mCurValue.c_str()), "not a declared value");
    String out;
    EXPECT_EQ(Meta::PerformOperation(&b, own, nullptr, eMetaOpToString, &out), eMetaOpSuccess);
    EXPECT_EQ(std::string(out.c_str()), "ehappy");

    MetaCreateAnimMixerInfo request{0, nullptr};
    Meta::PerformOperation(&a, own, nullptr, eMetaOpCreateAnimMixer, &request);
    ASSERT_NE(request.mpMixer, nullptr);
    // The mixer must report ScriptEnum's own description as its value type, and not that of the
    // String inside it.
    EXPECT_EQ(request.mpMixer->GetValueMetaClassDescription(), own);
    // No value or controller was added, so the mixer can be deleted directly.
    delete request.mpMixer;
    auto computed = Create<ScriptEnum>();
    ASSERT_NE(computed, nullptr);
    EXPECT_FALSE(computed->HasContribution());
}

} // namespace
