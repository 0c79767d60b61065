/*
 * Checks the meta operations of the small math types: printing to text, parsing from text,
 * comparing within a tolerance, and reading or writing raw floats. Most cases call an operation
 * directly through its function pointer with no type description, using small helpers that pack
 * the argument and unpack the result. The last case instead goes through Meta::PerformOperation on
 * a host record, whose descriptions are built here on first use, to show how a vector behaves as a
 * member. Expected streams are spelled out byte by byte, so a change of the stored format shows up
 * even if reading and writing still agree with each other.
 */
#include "MetaTestSupport.h"

#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/MathOperations.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace {

using MathOperationsTest = MetaTest::Fixture;
using MetaTest::Bytes;

// A host record with a Vector3 member, described here: the engine's own
// description of Vector3 is not this test's subject, only its operation.
struct Placement {
    int mId = 0;
    Vector3 mPosition;
};

// Filled in on the first call and returned unchanged after that; the IsInitialized test keeps the
// operation from being installed twice.
MetaClassDescription* TestVector3Description()
{
    static MetaClassDescription sDescription{};
    // Static like the description, which is given its address, so the record lives as long as its
    // user.
    static MetaOperationRecord sSerialize;
    if (!sDescription.IsInitialized()) {
        // Being not blocked is what lets the floats stand in the host's stream with nothing around
        // them.
        sDescription.mFlags = eMetaFlag_NotBlocked | eMetaFlag_ValueType;
        sDescription.Initialize("TestMathVector3");
        sDescription.mClassSize = sizeof(Vector3);
        sSerialize = {eMetaOpSerialize, &Meta::MetaOperation_SerializeVector3, nullptr};
        sDescription.InstallOperation(&sSerialize);
    }
    return &sDescription;
}

// Also built once. The member types are passed as functions and not as finished descriptions.
MetaClassDescription* PlacementDescription()
{
    static MetaClassDescription sDescription{};
    static MetaMemberDescription sId;
    static MetaMemberDescription sPosition;
    if (!sDescription.IsInitialized()) {
        sDescription.Initialize("TestMathPlacement");
        sDescription.mClassSize = sizeof(Placement);
        MetaMemberList members(sDescription);
        // The order of the members is the order in the stream: mId first, then mPosition.
        members.Add(sId, "mId", offsetof(Placement, mId), 0, &MetaClassDescriptionStore<int>::Get);
        members.Add(sPosition, "mPosition", offsetof(Placement, mPosition), 0, &TestVector3Description);
    }
    return &sDescription;
}

// The operation writes into a String passed as its user data; the copy returned is independent of
// that local.
std::string ToText(MetaOperation op, void* object)
{
    String text;
    EXPECT_EQ(op(object, nullptr, nullptr, &text), eMetaOpSuccess);
    return text.c_str();
}

template <class T>
bool Equivalent(MetaOperation op, T a, T b)
{
    // The other value travels by address, which is valid because b is this function's own copy for
    // the length of the call.
    MetaEquivalenceInfo info{false, &b};
    EXPECT_EQ(op(&a, nullptr, nullptr, &info), eMetaOpSuccess);
    return info.mbEqual;
}

// Parses over start and returns it. A caller can pass a start value that differs from the expected
// result, to prove that each component was written.
template <class T>
T FromText(MetaOperation op, const char* text, T start = T())
{
    String source(text);
    EXPECT_EQ(op(&start, nullptr, nullptr, &source), eMetaOpSuccess);
    return start;
}

} // namespace

TEST_F(MathOperationsTest, ToStringPrintsSixDecimals)
{
    Vector3 v(1, -2.5f, 0.125f);
    EXPECT_EQ(ToText(Meta::MetaOperation_ToStringVector3, &v), "1.000000,-2.500000,0.125000");
    Quaternion q(0, 0.5f, -0.25f, 1);
    EXPECT_EQ(ToText(Meta::MetaOperation_ToStringQuaternion, &q), "0.000000,0.500000,-0.250000,1.000000");
    Polar p(2, 0.1f, -3);
    EXPECT_EQ(ToText(Meta::MetaOperation_ToStringPolar, &p), "2.000000,0.100000,-3.000000");
    Color c(1, 0.5f, 0, 0.75f);
    EXPECT_EQ(ToText(Meta::MetaOperation_ToStringColor, &c), "1.000000,0.500000,0.000000,0.750000");
    // The widest float still fits.
    Color wide(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
               -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
    // The largest float has 39 digits before the point. With the sign, the point and six decimals
    // that is 47 characters; four of them and three commas give 191.
    EXPECT_EQ(ToText(Meta::MetaOperation_ToStringColor, &wide).size(), 4 * 47u + 3);
}

TEST_F(MathOperationsTest, FromStringReadsNumbersPastEachComma)
{
    // A part that is missing altogether repeats the last number, while a part that is present but
    // holds no number gives 0. So "1,2" ends in 2, but the empty middle of "0x10,,7" and the "x"
    // are 0. Hexadecimal is accepted, and values beyond the range of a float become infinity or 0.
    struct Case {
        const char* text;
        Vector3 expected;
    } cases[] = {
        {"1,2,3", {1, 2, 3}},
        {"1,2", {1, 2, 2}},              // the last number repeats
        {"1.5", {1.5f, 1.5f, 1.5f}},
        {" -3e1, 4 ,x", {-30, 4, 0}},
        {"", {0, 0, 0}},
        {"0x10,,7", {16, 0, 7}},
        {"1e99,1e-99,-1e99", {std::numeric_limits<float>::infinity(), 0, -std::numeric_limits<float>::infinity()}},
    };
    // Starting from 9, 9, 9 shows that even the empty text overwrites all three components.
    for (const Case& c : cases)
        EXPECT_EQ(FromText<Vector3>(Meta::MetaOperation_FromStringVector3, c.text, Vector3(9, 9, 9)), c.expected)
            << c.text;

    EXPECT_EQ(FromText<Quaternion>(Meta::MetaOperation_FromStringQuaternion, "0.5,0,-1,2"),
              Quaternion(0.5f, 0, -1, 2));
    // The repeat rule fills as many components as are left: the 5 is used three times.
    EXPECT_EQ(FromText<Quaternion>(Meta::MetaOperation_FromStringQuaternion, "4,5"), Quaternion(4, 5, 5, 5));
    EXPECT_EQ(FromText<Color>(Meta::MetaOperation_FromStringColor, "0.25,0.5,0.75,1"), Color(0.25f, 0.5f, 0.75f, 1));
    Polar polar = FromText<Polar>(Meta::MetaOperation_FromStringPolar, "3,0.5");
    EXPECT_EQ(polar.mR, 3.0f);
    EXPECT_EQ(polar.mTheta, 0.5f);
    EXPECT_EQ(polar.mPhi, 0.5f);
}

// Each type has its own tolerance, tested with one pair just inside and one just outside where
// there is one.
TEST_F(MathOperationsTest, EquivalenceThresholds)
{
    // The limit lies between 0.00009 and 0.00011 here, and about ten times higher for Vector2
    // below.
    EXPECT_TRUE(Equivalent(Meta::MetaOperation_EquivalenceVector3, Vector3(1, 2, 3), Vector3(1, 2, 3.00009f)));
    EXPECT_FALSE(Equivalent(Meta::MetaOperation_EquivalenceVector3, Vector3(1, 2, 3), Vector3(1, 2, 3.00011f)));
    EXPECT_TRUE(Equivalent(Meta::MetaOperation_EquivalenceVector2, Vector2(0, 0), Vector2(0.0009f, 0)));
    EXPECT_FALSE(Equivalent(Meta::MetaOperation_EquivalenceVector2, Vector2(0, 0), Vector2(0.0011f, 0)));
    EXPECT_TRUE(Equivalent(Meta::MetaOperation_EquivalenceQuaternion, Quaternion(), Quaternion()));
    // One float step above 1 already counts as different, unlike the vectors. Color is just as
    // strict.
    EXPECT_FALSE(Equivalent(Meta::MetaOperation_EquivalenceQuaternion, Quaternion(0, 0, 0, 1),
                            Quaternion(0, 0, 0, 1.0000001f)));
    // Within 1e-6 inclusive, per component.
    EXPECT_TRUE(Equivalent(Meta::MetaOperation_EquivalencePolar, Polar(0, 0, 0), Polar(1e-6f, -1e-6f, 1e-6f)));
    EXPECT_FALSE(Equivalent(Meta::MetaOperation_EquivalencePolar, Polar(0, 0, 0), Polar(0, 0, 1.1e-6f)));
    EXPECT_TRUE(Equivalent(Meta::MetaOperation_EquivalenceColor, Color(1, 0.5f, 0, 1), Color(1, 0.5f, 0, 1)));
    EXPECT_FALSE(Equivalent(Meta::MetaOperation_EquivalenceColor, Color(1, 0.5f, 0, 1), Color(1, 0.5f, 0, 0.9999999f)));

    // Starts out true, so the false found afterwards must have been written by the operation. A
    // missing other value is an answer, "not equal", while a missing info is a failure.
    MetaEquivalenceInfo noOther{true, nullptr};
    Vector3 v;
    EXPECT_EQ(Meta::MetaOperation_EquivalenceVector3(&v, nullptr, nullptr, &noOther), eMetaOpSuccess);
    EXPECT_FALSE(noOther.mbEqual);
    EXPECT_EQ(Meta::MetaOperation_EquivalenceVector3(&v, nullptr, nullptr, nullptr), eMetaOpFail);
}

TEST_F(MathOperationsTest, SerializeWritesRawFloats)
{
    // Each float is its four bytes with the lowest first: 1.0 is 0x3F800000 and is stored as 00 00
    // 80 3F. There is no header or count, so a vector takes 12 bytes and a quaternion 16.
    const Bytes vectorBytes = {
        0x00, 0x00, 0x80, 0x3F,  // x 1.0
        0x00, 0x00, 0x00, 0xC0,  // y -2.0
        0x00, 0x00, 0x00, 0x3F,  // z 0.5
    };
    Vector3 v(1, -2, 0.5f);
    MetaStream out;
    out.OpenMemory("vector", eMetaStream_Write);
    EXPECT_EQ(Meta::MetaOperation_SerializeVector3(&v, nullptr, nullptr, &out), eMetaOpSuccess);
    EXPECT_EQ(MetaTest::WrittenBytes(out), vectorBytes);

    MetaStream in;
    MetaTest::OpenRead(in, vectorBytes);
    Vector3 read;
    EXPECT_EQ(Meta::MetaOperation_SerializeVector3(&read, nullptr, nullptr, &in), eMetaOpSuccess);
    EXPECT_EQ(read, v);

    const Bytes quaternionBytes = {
        0x00, 0x00, 0x00, 0x00,  // x 0
        0x00, 0x00, 0x80, 0xBF,  // y -1.0
        0x00, 0x00, 0x00, 0x00,  // z 0
        0x00, 0x00, 0x00, 0x40,  // w 2.0
    };
    Quaternion q(0, -1, 0, 2);
    MetaStream qOut;
    qOut.OpenMemory("rotation", eMetaStream_Write);
    EXPECT_EQ(Meta::MetaOperation_SerializeQuaternion(&q, nullptr, nullptr, &qOut), eMetaOpSuccess);
    EXPECT_EQ(MetaTest::WrittenBytes(qOut), quaternionBytes);
    MetaStream qIn;
    MetaTest::OpenRead(qIn, quaternionBytes);
    // Starts from fives so that the zeros in the result are known to come from the stream.
    Quaternion qRead(5, 5, 5, 5);
    EXPECT_EQ(Meta::MetaOperation_SerializeQuaternion(&qRead, nullptr, nullptr, &qIn), eMetaOpSuccess);
    EXPECT_EQ(qRead, q);
}

TEST_F(MathOperationsTest, ShortReadKeepsTheValue)
{
    MetaTest::ConsoleCapture capture;
    MetaStream in;
    // Eight of the twelve bytes: x and y are complete and z is missing.
    MetaTest::OpenRead(in, Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0});
    Vector3 v(7, 8, 9);
    EXPECT_EQ(Meta::MetaOperation_SerializeVector3(&v, nullptr, nullptr, &in), eMetaOpFail);
    // Not even x and y are taken over, so a failed read never leaves a half-changed vector.
    EXPECT_EQ(v, Vector3(7, 8, 9));
    EXPECT_TRUE(in.IsFailed());
    EXPECT_EQ(Meta::MetaOperation_SerializeVector3(&v, nullptr, nullptr, nullptr), eMetaOpFail);
}

// Four bytes for the id and twelve for the vector make 16 in all, with no length or other data
// between the members. Reading the same bytes back restores both.
TEST_F(MathOperationsTest, AVector3MemberIsTwelveRawBytesWithoutABlock)
{
    Placement placement;
    placement.mId = 7;
    placement.mPosition = Vector3(1, -2, 0.5f);
    MetaStream out;
    out.OpenMemory("placement", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&placement, PlacementDescription(), nullptr, eMetaOpSerialize, &out),
              eMetaOpSuccess);
    const Bytes expected = {
        0x07, 0x00, 0x00, 0x00,  // mId
        0x00, 0x00, 0x80, 0x3F,  // mPosition.x 1.0
        0x00, 0x00, 0x00, 0xC0,  // mPosition.y -2.0
        0x00, 0x00, 0x00, 0x3F,  // mPosition.z 0.5
    };
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    MetaStream in;
    MetaTest::OpenRead(in, expected);
    Placement read;
    EXPECT_EQ(Meta::PerformOperation(&read, PlacementDescription(), nullptr, eMetaOpSerialize, &in), eMetaOpSuccess);
    EXPECT_EQ(read.mId, 7);
    EXPECT_EQ(read.mPosition, placement.mPosition);
}
