// The typed layer of the animated values: its function table, its
// description and the dynamic type it resolves.
#include "meta/MetaTestSupport.h"
#include "anim/AnimatedValueInterface.h"
#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using AnimatedValueTest = MetaTest::Fixture;

// Creates a value through its type description, checks what the plain interface answers by
// default, and then copies and frees it through the same description.
TEST_F(AnimatedValueTest, NewGivesAnEmptyValueThatDescribesItselfAndItsType)
{
    MetaClassDescription* type = MetaClassDescriptionStore<AnimatedValueInterface<float>>::Get();
    // Repeated calls give the same description object, which is why the tests can compare types by
    // pointer.
    EXPECT_EQ(MetaClassDescriptionStore<AnimatedValueInterface<float>>::Get(), type);
    EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), "AnimatedValueInterface<float>");
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_EQ(std::string(type->mpFirstMember->mpName), "Baseclass_AnimationValueInterfaceBase");
    // The type-resolved bit is masked out because it records a state of the description, not a
    // property of the member. The remaining bits must be the base class flag and nothing else.
    EXPECT_EQ(type->mpFirstMember->mFlags & ~uint32_t(eMemberFlag_TypeResolved), uint32_t(eMemberFlag_BaseClass));
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(),
              MetaClassDescriptionStore<AnimationValueInterfaceBase>::Get());

    auto* value = static_cast<AnimatedValueInterface<float>*>(type->New());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mName, Symbol());
    EXPECT_EQ(value->mFlags, 0u);
    EXPECT_EQ(value->GetValueMetaClassDescription(), MetaClassDescriptionStore<float>::Get());
    EXPECT_EQ(value->GetMetaClassDescription(), type);
    EXPECT_EQ(value->GetMixer(), nullptr);
    // The default range is inverted, with a minimum of 10000 above a maximum of 0, yet IsEmpty
    // answers false. An inverted range must therefore not be taken to mean that IsEmpty holds.
    EXPECT_EQ(value->GetMinTime(), 10000.0f);
    EXPECT_EQ(value->GetMaxTime(), 0.0f);
    EXPECT_FALSE(value->IsConstant());
    EXPECT_FALSE(value->IsEmpty());

    // Computing and the typed hook change nothing.
    ComputedValueData<float> record;
    // Four different values make any write or mix-up between the fields visible. Each is exactly
    // representable as a float, so comparing with plain equality is sound.
    record.mValue = 3.0f;
    record.mAdditiveValue = 4.0f;
    record.mContribution = 0.25f;
    record.mAdditiveMix = 0.5f;
    value->ComputeValue(&record, 1.0f, 1.0f);
    value->TypedHook(nullptr, value, &record, nullptr);
    EXPECT_EQ(record.mValue, 3.0f);
    EXPECT_EQ(record.mAdditiveValue, 4.0f);
    EXPECT_EQ(record.mContribution, 0.25f);
    EXPECT_EQ(record.mAdditiveMix, 0.5f);

    // A copy takes the name and the flags.
    value->mName = Symbol("walk");
    // Bits in the top byte join the named flag, so the comparison after the copy covers more of
    // the word than the additive flag.
    value->mFlags = eAnimValueAdditive | 0x03000000u;
    // CopyConstruct builds the copy in place, so the buffer needs the size and the alignment of
    // the real type.
    alignas(AnimatedValueInterface<float>) unsigned char storage[sizeof(AnimatedValueInterface<float>)];
    type->CopyConstruct(storage, value);
    auto* copy = reinterpret_cast<AnimatedValueInterface<float>*>(storage);
    EXPECT_EQ(copy->mName, Symbol("walk"));
    EXPECT_EQ(copy->mFlags, value->mFlags);
    // The copy lives in a stack buffer, so it is only destroyed. The original came from New and
    // goes back through Delete, which also frees its memory.
    type->Destroy(copy);
    type->Delete(value);
}

TEST_F(AnimatedValueTest, TheBaseAndTheArrayOfValuesDescribeThemselves)
{
    MetaClassDescription* base = MetaClassDescriptionStore<AnimationValueInterfaceBase>::Get();
    EXPECT_EQ(std::string(base->GetCleanTypeName().c_str()), "AnimationValueInterfaceBase");
    ASSERT_NE(base->mpFirstMember, nullptr);
    EXPECT_EQ(std::string(base->mpFirstMember->mpName), "mName");
    EXPECT_EQ(base->mpFirstMember->GetMemberTypeDescription(), MetaClassDescriptionStore<Symbol>::Get());
    MetaMemberDescription* flags = base->mpFirstMember->mpNextMember;
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(std::string(flags->mpName), "mFlags");
    // The description gives the flags the type int although the test stores an unsigned pattern in
    // them, so the check below compares raw bytes rather than a typed value.
    EXPECT_EQ(flags->GetMemberTypeDescription(), MetaClassDescriptionStore<int>::Get());
    AnimatedValueInterface<int> value;
    // The four bytes all differ, so a wrong member offset would show up in the value read back.
    value.mFlags = 0x12345678u;
    uint32_t stored = 0;
    // The offset counts from the start of the base part, hence the cast to the base before it is
    // added. Copying the bytes avoids reading the field through a pointer of another type.
    std::memcpy(&stored, reinterpret_cast<const char*>(static_cast<AnimationValueInterfaceBase*>(&value)) + flags->mOffset,
                4);
    EXPECT_EQ(stored, 0x12345678u);

    MetaClassDescription* array = MetaClassDescriptionStore<DCArray<Ptr<AnimationValueInterfaceBase>>>::Get();
    EXPECT_EQ(std::string(array->GetCleanTypeName().c_str()), "DCArray<Ptr<AnimationValueInterfaceBase>>");
    EXPECT_EQ(array->mFlags & ~uint32_t(eMetaFlag_Initialized), uint32_t(eMetaFlag_Container));
    // Read back, the count gives that many empty pointers.
    MetaTest::Bytes bytes;
    // The count of 2 is the whole input. No element data follows it, and the read is still
    // expected to succeed.
    MetaTest::PutU32(bytes, 2);
    MetaStream in;
    MetaTest::OpenRead(in, bytes);
    DCArray<Ptr<AnimationValueInterfaceBase>> values;
    EXPECT_EQ(Meta::SerializeObject(&values, array, in), eMetaOpSuccess);
    ASSERT_EQ(values.GetSize(), 2);
    EXPECT_EQ(values.GetData()[1].Get(), nullptr);
}

TEST_F(AnimatedValueTest, ThePartOfAKeyframedValueResolvesToTheWholeObject)
{
    KeyframedValue<Quaternion> keyframed;
    AnimatedValueInterface<Quaternion>* typed = &keyframed;
    // Guards the point of the test. If both parts began at the same address, the cast could leave
    // the pointer alone and the checks below would still pass.
    ASSERT_NE(static_cast<void*>(typed), static_cast<void*>(&keyframed));
    void* object = typed;
    MetaClassDescription* type = MetaClassDescriptionStore<AnimatedValueInterface<Quaternion>>::Get();
    // Both arguments go in by address and are rewritten together: the pointer moves from the typed
    // part to the start of the object, and the description changes to that of the whole type. They
    // must describe the same part on entry.
    type->CastToConcreteObject(&object, &type);
    EXPECT_EQ(object, &keyframed);
    EXPECT_EQ(type, MetaClassDescriptionStore<KeyframedValue<Quaternion>>::Get());
    EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), "KeyframedValue<Quaternion>");
}

// The whole object, through its own description or its interface part's
// (at the object's start), resolves to itself.
TEST_F(AnimatedValueTest, AWholeKeyframedValueResolvesToItself)
{
    KeyframedValue<Handle<Chore>> keyframed;
    MetaClassDescription* own = MetaClassDescriptionStore<KeyframedValue<Handle<Chore>>>::Get();
    MetaClassDescription* interface = MetaClassDescriptionStore<KeyframedValueInterface>::Get();
    for (MetaClassDescription* start : {own, interface}) {
        SCOPED_TRACE(start->GetCleanTypeName().c_str());
        void* object = static_cast<KeyframedValueInterface*>(&keyframed);
        // The interface part has to sit at the object's start, because the loop uses this one
        // address with both descriptions.
        ASSERT_EQ(object, static_cast<void*>(&keyframed));
        // The cast overwrites its description argument, so it works on a copy and leaves the loop
        // variable alone.
        MetaClassDescription* type = start;
        type->CastToConcreteObject(&object, &type);
        EXPECT_EQ(object, &keyframed);
        EXPECT_EQ(type, own);
    }
}

TEST_F(AnimatedValueTest, KeyframedValueDescriptionsListTheirMembersInStoredOrder)
{
    MetaClassDescription* type = MetaClassDescriptionStore<KeyframedValue<Vector3>>::Get();
    std::vector<std::string> names;
    // Members form a linked list that ends in null. Collecting all the names and comparing them at
    // once catches a missing, an added or a swapped member alike.
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        names.push_back(m->mpName);
    // The base's name is written with the letter T for every value type.
    EXPECT_EQ(names, (std::vector<std::string>{"Baseclass_AnimatedValueInterface<T>",
                                               "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal",
                                               "mSamples"}));
    MetaClassDescription* sample = MetaClassDescriptionStore<KeyframedValue<Vector3>::Sample>::Get();
    EXPECT_EQ(std::string(sample->GetCleanTypeName().c_str()), "KeyframedValue<Vector3>::Sample");
    names.clear();
    for (MetaMemberDescription* m = sample->mpFirstMember; m != nullptr; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue",
                                               "mRecipTimeToNextSample"}));
    // The second base is listed among the members above, yet its own description carries the
    // not-serialized flag.
    EXPECT_NE(MetaClassDescriptionStore<KeyframedValueInterface>::Get()->mFlags & eMetaFlag_NotSerialized, 0u);

    // Every keyframed value names its typed base alike.
    MetaClassDescription* floats = MetaClassDescriptionStore<KeyframedValue<float>>::Get();
    // The comparison is by text, not by pointer: the float and the Vector3 versions must both
    // spell the name with a literal T.
    EXPECT_STREQ(floats->mpFirstMember->mpName, type->mpFirstMember->mpName);
}

TEST_F(AnimatedValueTest, TangentModeValueNamesRunFromTheHighestDown)
{
    MetaClassDescription* sample = MetaClassDescriptionStore<KeyframedValue<Vector3>::Sample>::Get();
    // Reached by position, as the third member after mTime and mbInterpolateToNextKey. The name is
    // asserted next, so a member inserted ahead of it stops the test before the wrong value names
    // are read.
    MetaMemberDescription* mode = sample->mpFirstMember->mpNextMember->mpNextMember;
    ASSERT_STREQ(mode->mpName, "mTangentMode");
    std::vector<std::pair<std::string, int32_t>> values;
    // The names hang on the member as an untyped list, hence the cast. Gathering them in list
    // order checks the order, 4 down to 0, as well as the pairing of names and numbers.
    for (auto* v = static_cast<const MetaEnumDescription*>(mode->mpValueNames); v != nullptr; v = v->mpNext)
        values.emplace_back(v->mpEnumName, v->mEnumIntValue);
    EXPECT_EQ(values, (std::vector<std::pair<std::string, int32_t>>{{"eTangentFlat", 4},
                                                                    {"eTangentSmooth", 3},
                                                                    {"eTangentKnot", 2},
                                                                    {"eTangentStepped", 1},
                                                                    {"eTangentUnknown", 0}}));
}

} // namespace
