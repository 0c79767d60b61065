// The descriptions of the math value types and of the unique-id bases: what
// each holds, what its function table makes, and the raw stream form of the
// fixed-size types.
#include "DescriptionTable.h"
#include "MetaTestSupport.h"

#include "meta/MetaDefaults.h"
#include "meta/UIDDescriptions.h"
#include "meta/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ValueTypeDescriptionTest = MetaTest::Fixture;
using DescriptionTable::TypeOf;
using MetaTest::Bytes;

// The exact flags expected of Vector2, Vector3, Quaternion and Color; the other rows of the table
// expect 0.
constexpr uint32_t kFixedValue = eMetaFlag_NotBlocked | eMetaFlag_ValueType;

TEST_F(ValueTypeDescriptionTest, EachTypeDescribesItself)
{
    const DescriptionTable::Member kX{"x", &TypeOf<float>, 0};
    const DescriptionTable::Member kY{"y", &TypeOf<float>, 0};
    const DescriptionTable::Member kZ{"z", &TypeOf<float>, 0};
    // The sizes follow from the members at 4 bytes a float: Vector3 is 3 * 4 = 12, and Transform
    // is a 16-byte Quaternion plus a 12-byte Vector3, 28. The two UID rows use sizeof instead of a
    // fixed number.
    const DescriptionTable::Row kRows[] = {
        {&TypeOf<Vector2>, "Vector2", kFixedValue, nullptr, 8, {kX, kY}, {eMetaOpEquivalence}},
        {&TypeOf<Vector3>, "Vector3", kFixedValue, nullptr, 12, {kX, kY, kZ},
         {eMetaOpSerialize, eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
        {&TypeOf<Quaternion>, "Quaternion", kFixedValue, nullptr, 16, {kX, kY, kZ, {"w", &TypeOf<float>, 0}},
         {eMetaOpSerialize, eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
        {&TypeOf<Polar>, "Polar", 0, nullptr, 12,
         {{"mR", &TypeOf<float>, 0}, {"mTheta", &TypeOf<float>, 0}, {"mPhi", &TypeOf<float>, 0}},
         {eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
        {&TypeOf<Transform>, "Transform", 0, nullptr, 28,
         {{"mRot", &TypeOf<Quaternion>, 0}, {"mTrans", &TypeOf<Vector3>, 0}}, {eMetaOpToString, eMetaOpFromString}},
        {&TypeOf<Color>, "Color", kFixedValue, nullptr, 16,
         {{"r", &TypeOf<float>, 0}, {"g", &TypeOf<float>, 0}, {"b", &TypeOf<float>, 0}, {"a", &TypeOf<float>, 0}},
         {eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
        {&TypeOf<UID::Generator>, "UID::Generator", 0, nullptr, sizeof(UID::Generator),
         {{"miNextUniqueID", &TypeOf<int>, 0}}, {}},
        {&TypeOf<UID::Owner>, "UID::Owner", 0, nullptr, sizeof(UID::Owner), {{"miUniqueID", &TypeOf<int>, 0x20}}, {}},
    };
    for (const DescriptionTable::Row& row : kRows)
        DescriptionTable::Check(row);
}

// The bytes New and Construct give, per type.
TEST_F(ValueTypeDescriptionTest, NewAndConstructGiveTheDefaults)
{
    struct Case {
        DescriptionTable::Getter mType;
        std::vector<float> mFloats; // the object's floats, in order
    };
    // Not everything defaults to zero: a Quaternion has w = 1 and a Polar has mR = 1. Transform's
    // seven floats are its rotation's four, then its translation's three.
    const Case kCases[] = {
        {&TypeOf<Vector2>, {0, 0}},
        {&TypeOf<Vector3>, {0, 0, 0}},
        {&TypeOf<Quaternion>, {0, 0, 0, 1}},
        {&TypeOf<Polar>, {1, 0, 0}},
        {&TypeOf<Transform>, {0, 0, 0, 1, 0, 0, 0}},
        {&TypeOf<Color>, {0, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        MetaClassDescription* type = c.mType();
        SCOPED_TRACE(type->GetCleanTypeName().c_str());
        // Guards all the float access below. The buffers are sized from mFloats, so a larger class
        // would be constructed past their end; for Transform, 7 * 4 must equal 28.
        ASSERT_EQ(type->mClassSize, c.mFloats.size() * sizeof(float));
        void* made = type->New();
        ASSERT_NE(made, nullptr);
        // 7 is in none of the expected rows, so a float that Construct or CopyConstruct leaves
        // unwritten is noticed, even where the default is 0.
        std::vector<float> storage(c.mFloats.size(), 7.0f);
        type->Construct(storage.data());
        std::vector<float> copied(c.mFloats.size(), 7.0f);
        type->CopyConstruct(copied.data(), storage.data());
        for (size_t i = 0; i < c.mFloats.size(); ++i) {
            EXPECT_EQ(static_cast<float*>(made)[i], c.mFloats[i]) << i;
            EXPECT_EQ(storage[i], c.mFloats[i]) << i;
            EXPECT_EQ(copied[i], c.mFloats[i]) << i;
        }
        // Only the object from New goes back through Delete, and only after the loop has read it;
        // the other two live in the vectors' memory.
        type->Delete(made);
    }

    MetaClassDescription* generatorType = TypeOf<UID::Generator>();
    auto* generator = static_cast<UID::Generator*>(generatorType->New());
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->miNextUniqueID, 1);
    generatorType->Delete(generator);
    MetaClassDescription* ownerType = TypeOf<UID::Owner>();
    auto* owner = static_cast<UID::Owner*>(ownerType->New());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->miUniqueID, -1);
    // Differs from the default of -1, so a copy that merely default-constructs the target would
    // fail.
    owner->miUniqueID = 12;
    // Raw memory with the alignment and size of an Owner, since CopyConstruct builds into storage
    // the caller provides. That is why the copy ends with Destroy, while the object from New ends
    // with Delete.
    alignas(UID::Owner) unsigned char copy[sizeof(UID::Owner)];
    ownerType->CopyConstruct(copy, owner);
    EXPECT_EQ(reinterpret_cast<UID::Owner*>(copy)->miUniqueID, 12);
    ownerType->Destroy(copy);
    ownerType->Delete(owner);
}

TEST_F(ValueTypeDescriptionTest, QuaternionEquivalenceHasNoTolerance)
{
    MetaClassDescription* type = TypeOf<Quaternion>();
    Quaternion identity;
    struct Case {
        Quaternion mOther;
        bool mEqual;
    };
    // The default Quaternion is compared with itself, then with near misses: 1.0000001f rounds to
    // the next float above 1, and 1e-30f is tiny but not zero. Any tolerance would accept both.
    const Case kCases[] = {
        {{0, 0, 0, 1}, true},
        {{0, 0, 0, 1.0000001f}, false},
        {{0, 0, 1e-30f, 1}, false},
    };
    for (const Case& c : kCases) {
        // Preset to the wrong answer, so the operation has to write the result itself.
        MetaEquivalenceInfo info{!c.mEqual, &c.mOther};
        EXPECT_EQ(Meta::PerformOperation(&identity, type, nullptr, eMetaOpEquivalence, &info), eMetaOpSuccess);
        EXPECT_EQ(info.mbEqual, c.mEqual) << c.mOther.w;
    }
}

TEST_F(ValueTypeDescriptionTest, FixedSizeValuesAreTheirRawFloats)
{
    Vector3 v(1.0f, -2.0f, 0.5f);
    MetaStream out;
    out.OpenMemory("v.dat", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&v, TypeOf<Vector3>(), nullptr, eMetaOpSerialize, &out), eMetaOpSuccess);
    // Each float as its little-endian IEEE bytes: 1.0f is 0x3F800000, -2.0f is 0xC0000000 and 0.5f
    // is 0x3F000000. The 12 bytes are the whole output, with no block size around them.
    const Bytes expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    MetaStream outQ;
    outQ.OpenMemory("q.dat", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&q, TypeOf<Quaternion>(), nullptr, eMetaOpSerialize, &outQ), eMetaOpSuccess);
    // x, y and z give the twelve zero bytes, and w = 1.0f comes last.
    const Bytes expectedQ = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(MetaTest::WrittenBytes(outQ), expectedQ);
}

// A class that does not override the virtuals answers the generator's.
class CountingContainer : public UID::Generator {
public:
    // State the generator's description knows nothing of; the cast still has to answer with the
    // base type.
    int mPayload = 0;
};

TEST_F(ValueTypeDescriptionTest, CastToConcreteObjectAsksTheObject)
{
    CountingContainer container;
    UID::Generator* base = &container;
    // Converted from the base pointer, not from &container: a void pointer carries no type, and
    // the description takes the address to be that of a UID::Generator.
    void* object = base;
    MetaClassDescription* type = nullptr;
    // Both arguments are passed by address so the call can replace them. type starts as null, so
    // the description compared below can only have come from the call.
    TypeOf<UID::Generator>()->CastToConcreteObject(&object, &type);
    EXPECT_EQ(type, TypeOf<UID::Generator>());
    EXPECT_EQ(object, static_cast<void*>(base));

    UID::Owner owner;
    object = &owner;
    type = nullptr;
    TypeOf<UID::Owner>()->CastToConcreteObject(&object, &type);
    EXPECT_EQ(type, TypeOf<UID::Owner>());
    EXPECT_EQ(object, static_cast<void*>(&owner));
}

// A loaded generator goes on numbering where the saved one stopped.
TEST_F(ValueTypeDescriptionTest, GeneratorRoundTripsItsNextId)
{
    UID::Generator saved;
    saved.miNextUniqueID = 42;
    MetaStream out;
    out.OpenMemory("g.dat", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&saved, TypeOf<UID::Generator>(), nullptr, eMetaOpSerialize, &out),
              eMetaOpSuccess);
    // The next id alone, as a 4-byte little-endian integer.
    const Bytes expected = {42, 0, 0, 0};
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    UID::Generator loaded;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Meta::PerformOperation(&loaded, TypeOf<UID::Generator>(), nullptr, eMetaOpSerialize, &in),
              eMetaOpSuccess);
    // A new generator starts at 1, so 42 must come from the stream. The stored number is itself
    // the next one handed out, not the last one used.
    EXPECT_EQ(loaded.GetNextUniqueID(true), 42);
}

// Neither text form of a placement produces or reads anything.
TEST_F(ValueTypeDescriptionTest, TransformTextFormsSucceedAndDoNothing)
{
    // Neither part holds its default, so an operation that reset the placement would be caught as
    // well as one that parsed into it.
    Transform t{Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(1.0f, 2.0f, 3.0f)};
    String text = "untouched";
    EXPECT_EQ(Meta::PerformOperation(&t, TypeOf<Transform>(), nullptr, eMetaOpToString, &text), eMetaOpSuccess);
    EXPECT_EQ(text, String("untouched"));
    // Text that could pass for a translation: if it were parsed, mTrans would no longer be (1, 2,
    // 3).
    String source = "4,5,6";
    EXPECT_EQ(Meta::PerformOperation(&t, TypeOf<Transform>(), nullptr, eMetaOpFromString, &source), eMetaOpSuccess);
    EXPECT_EQ(t.mTrans, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(t.mRot.y, 1.0f);
}

} // namespace
