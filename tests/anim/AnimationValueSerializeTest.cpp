// The one serialize of animated values: it goes through the value's own
// description and address, with the type's serialize operation or, when the
// type has none, the default serializer.
#include "meta/MetaTestSupport.h"
#include "anim/AnimationValueInterfaceBase.h"
#include "core/Vector.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

using MetaTest::Bytes;

// The value sits behind a second base, so its address differs from the
// interface's: the serialize must use GetThisPointer.
struct Padding {
    virtual ~Padding() = default;
    double mUnused = 0.0;
};

template <class T>
struct TestAnimatedValue : Padding, AnimationValueInterfaceBase {
    MetaClassDescription* GetMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }
    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }
    void ComputeValue(void*, float, float) override {}
    void* GetThisPointer() override { return &mValue; }
    T mValue{};
};

class AnimationValueSerializeTest : public MetaTest::Fixture {};

TEST_F(AnimationValueSerializeTest, UsesTheTypesOwnSerializeOnTheValuesAddress)
{
    TestAnimatedValue<Vector3> value;
    value.mValue = Vector3(1.0f, -2.0f, 0.5f);
    MetaStream out;
    out.OpenMemory("animated", eMetaStream_Write);
    AnimationValueInterfaceBase& base = value;
    AnimationValueLoadContext writing(out);
    EXPECT_EQ(base.Serialize(writing), eMetaOpSuccess);
    const Bytes expected = {
        0x00, 0x00, 0x80, 0x3F,  // x 1.0
        0x00, 0x00, 0x00, 0xC0,  // y -2.0
        0x00, 0x00, 0x00, 0x3F,  // z 0.5
    };
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    TestAnimatedValue<Vector3> read;
    MetaStream in;
    MetaTest::OpenRead(in, expected);
    AnimationValueLoadContext reading(in);
    EXPECT_EQ(static_cast<AnimationValueInterfaceBase&>(read).Serialize(reading), eMetaOpSuccess);
    EXPECT_EQ(read.mValue, value.mValue);
}

TEST_F(AnimationValueSerializeTest, ATypeWithoutItsOwnSerializeGoesThroughTheDefault)
{
    MetaClassDescription* type = MetaClassDescriptionStore<Transform>::Get();
    ASSERT_EQ(type->GetOperation(eMetaOpSerialize), nullptr);
    TestAnimatedValue<Transform> value;
    value.mValue.mRot = Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
    value.mValue.mTrans = Vector3(3.0f, 4.0f, 5.0f);
    MetaStream out;
    out.OpenMemory("animated", eMetaStream_Write);
    AnimationValueLoadContext writing(out);
    EXPECT_EQ(static_cast<AnimationValueInterfaceBase&>(value).Serialize(writing), eMetaOpSuccess);

    MetaStream direct;
    direct.OpenMemory("direct", eMetaStream_Write);
    EXPECT_EQ(Meta::MetaOperation_Serialize(&value.mValue, type, nullptr, &direct), eMetaOpSuccess);
    EXPECT_EQ(MetaTest::WrittenBytes(out), MetaTest::WrittenBytes(direct));
}

} // namespace
