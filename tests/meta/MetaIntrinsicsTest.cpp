/*
 * Pins down what Meta::PerformOperation does for the built-in value types, one operation per test.
 * The template helpers each wrap a single operation: they hold the value in a local, build the
 * info struct or stream that the operation takes, pass the type's description, and hand back
 * something one EXPECT can compare. The tests then read as lists of inputs and expected results.
 * Helpers that expect success themselves suit only supported operations; those that return the
 * MetaOpResult also serve the refusals. Starting values are often picked to differ from the
 * expected result, so an operation that writes nothing is noticed.
 */
#include "MetaTestSupport.h"
#include "MetaTestTypes.h"

#include "meta/MetaDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using MetaIntrinsicsTest = MetaTest::Fixture;
using MetaTest::Bytes;

// The text starts as "untouched", so a caller can tell a refused operation from one that wrote an
// empty text. The result is handed out, not expected here, because some callers ask for types that
// must fail.
template <class T>
std::string ToText(T value, MetaOpResult* result = nullptr)
{
    String text = "untouched";
    MetaOpResult r = Meta::PerformOperation(&value, Describe<T>(), nullptr, eMetaOpToString, &text);
    if (result)
        *result = r;
    return text.c_str();
}

// start is what the value holds before parsing. Parsing "abc" over 5 must give 0, which shows that
// bad text still overwrites. Success is expected on each call, so a type without this operation
// has to be tested by a direct call.
template <class T>
T FromText(const char* text, T start = T())
{
    T value = start;
    String source = text;
    EXPECT_EQ(Meta::PerformOperation(&value, Describe<T>(), nullptr, eMetaOpFromString, &source), eMetaOpSuccess)
        << text;
    return value;
}

template <class T>
Bytes Serialized(T value)
{
    MetaStream out;
    out.OpenMemory("value", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&value, Describe<T>(), nullptr, eMetaOpSerialize, &out), eMetaOpSuccess);
    return MetaTest::WrittenBytes(out);
}

// The operation's result is not checked here, so the returned value is the only evidence. Pass a
// start that differs from the expected value wherever the default T() would hide a read that did
// nothing.
template <class T>
T ReadBack(const Bytes& bytes, T start = T())
{
    MetaStream in;
    MetaTest::OpenRead(in, bytes);
    T value = start;
    Meta::PerformOperation(&value, Describe<T>(), nullptr, eMetaOpSerialize, &in);
    return value;
}

// The flag starts false, so an operation that reports success without setting it counts as
// unequal.
template <class T>
bool Equivalent(T a, T b)
{
    MetaEquivalenceInfo info{false, &b};
    EXPECT_EQ(Meta::PerformOperation(&a, Describe<T>(), nullptr, eMetaOpEquivalence, &info), eMetaOpSuccess);
    return info.mbEqual;
}

// Joins the three flags into one text, so that a wrong combination shows as well as a wrong
// answer: "=" or "<" is a normal outcome, "=>" would be two flags at once, and "" means unordered,
// as with NaN.
template <class T>
std::string Compared(T a, T b)
{
    MetaComparisonInfo info{false, false, false, &b};
    EXPECT_EQ(Meta::PerformOperation(&a, Describe<T>(), nullptr, eMetaOpComparison, &info), eMetaOpSuccess);
    return std::string(info.mbEqual ? "=" : "") + (info.mbGreater ? ">" : "") + (info.mbLess ? "<" : "");
}

// The argument's C++ type selects the source description, so 3 and 3u are different conversions.
// The result is returned because refusals are tested too, and the target is a reference so that
// callers can check what it holds afterwards.
template <class To, class From>
MetaOpResult Convert(To& to, From from)
{
    MetaConvertFromInfo info{&from, Describe<From>()};
    return Meta::PerformOperation(&to, Describe<To>(), nullptr, eMetaOpConvertFrom, &info);
}

// The checksum starts at 0, so the result depends on this one value alone, and a type that adds
// nothing gives 0.
template <class T>
uint32_t State(T value)
{
    MetaObjectStateInfo state{0, false};
    Meta::PerformOperation(&value, Describe<T>(), nullptr, eMetaOpObjectState, &state);
    return state.mChecksum;
}

// value is the start, at fraction 0, and is overwritten with the result; other is the end, at
// fraction 1.
template <class T>
T Interpolated(T value, T other, float fraction)
{
    MetaLinearInterpolateInfo info{fraction, &other};
    EXPECT_EQ(Meta::PerformOperation(&value, Describe<T>(), nullptr, eMetaOpLinearInterpolate, &info),
              eMetaOpSuccess);
    return value;
}

// Debug texts are written empty and dropped when read; their other
// operations treat them as text.
TEST_F(MetaIntrinsicsTest, DebugStringsAreNeverKept)
{
    EXPECT_EQ(Serialized(DebugString("note")), (Bytes{0, 0, 0, 0}));

    // A stored text "abc", then a u32 that must be next in line.
    const Bytes stored = {3, 0, 0, 0, 'a', 'b', 'c', 7, 0, 0, 0};
    MetaStream in;
    MetaTest::OpenRead(in, stored);
    DebugString text("kept");
    EXPECT_EQ(Meta::PerformOperation(&text, Describe<DebugString>(), nullptr, eMetaOpSerialize, &in),
              eMetaOpSuccess);
    EXPECT_EQ(std::string(text.c_str()), "kept");
    // The stored text takes 4 + 3 = 7 bytes. Had only its count been consumed, next would hold
    // 'a', 'b', 'c', 7 instead of 7, so this shows that the dropped text is still skipped whole.
    uint32_t next = 0;
    in.ReadBytes(&next, 4);
    EXPECT_EQ(next, 7u);

    // Conversion does replace the text, unlike reading from a stream. A String is accepted here,
    // although a String target refuses another String.
    EXPECT_EQ(Convert(text, String("from text")), eMetaOpSuccess);
    EXPECT_EQ(std::string(text.c_str()), "from text");
    EXPECT_EQ(Convert(text, 3), eMetaOpFail);
    EXPECT_EQ(State(DebugString("abc")), State(String("abc")));
}

} // namespace

TEST_F(MetaIntrinsicsTest, ToString)
{
    EXPECT_EQ(ToText(true), "True");
    EXPECT_EQ(ToText(false), "False");
    EXPECT_EQ(ToText(-5), "-5");
    // The 32-bit unsigned types print their bits as a signed number, so 4294967295 becomes -1. The
    // 8-bit, 16-bit and 64-bit unsigned types below print their unsigned value.
    EXPECT_EQ(ToText(4294967295u), "-1");
    EXPECT_EQ(ToText(Long32(-7)), "-7");
    EXPECT_EQ(ToText(ULong32(4294967295u)), "-1");
    EXPECT_EQ(ToText(ULong32(2147483648u)), "-2147483648");
    EXPECT_EQ(ToText<unsigned char>(200), "200");
    EXPECT_EQ(ToText<unsigned short>(65535), "65535");
    EXPECT_EQ(ToText<uint64_t>(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(ToText(1.5f), "1.500000");
    EXPECT_EQ(ToText(String("as is")), "as is");

    // No text form: the default fails and leaves the text alone.
    MetaOpResult result = eMetaOpSuccess;
    EXPECT_EQ(ToText<char>('x', &result), "untouched");
    EXPECT_EQ(result, eMetaOpFail);
    EXPECT_EQ(ToText<short>(3, &result), "untouched");
    EXPECT_EQ(result, eMetaOpFail);
    EXPECT_EQ(ToText(2.5, &result), "untouched");
    EXPECT_EQ(result, eMetaOpFail);
}

TEST_F(MetaIntrinsicsTest, FromString)
{
    // The whole text has to match one accepted spelling; stray spaces or mixed case such as "tRUE"
    // give false, not a failure. Both loops start from the opposite value, so the operation must
    // have written.
    for (const char* yes : {"true", "1", "True", "TRUE", "t", "T"})
        EXPECT_TRUE(FromText<bool>(yes, false)) << yes;
    for (const char* no : {"yes", " true", "TRUE ", "tRUE", "0", "", "F"})
        EXPECT_FALSE(FromText<bool>(no, true)) << no;

    // Leading spaces and a sign are accepted, and parsing stops at the first other character, so "
    // -17xyz" gives -17. No digits gives 0, and numbers out of range stop at the int limits. The
    // lowest int is spelled as a subtraction because 2147483648 does not fit an int before the
    // minus applies.
    struct IntCase {
        const char* text;
        int value;
    } ints[] = {{"42", 42}, {"  -17xyz", -17}, {"+8", 8}, {"abc", 0}, {"", 0},
                {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const IntCase& c : ints)
        EXPECT_EQ(FromText<int>(c.text, 5), c.value) << c.text;
    EXPECT_EQ(FromText<unsigned int>("-1", 5u), 4294967295u);

    // 4294967296 is one above the range and must stop at the maximum; wrapping would give 0. "-1"
    // reaches the same number by wrapping.
    struct ULongCase {
        const char* text;
        uint32_t value;
    } ulongs[] = {{"4294967295", 4294967295u}, {"4294967296", 4294967295u}, {"-1", 4294967295u},
                  {" 12", 12u}, {"x", 0u}};
    for (const ULongCase& c : ulongs)
        EXPECT_EQ(uint32_t(FromText<ULong32>(c.text, ULong32(5))), c.value) << c.text;

    // Hexadecimal text is understood, so "0x10" is 16. A value too small for the type becomes 0,
    // and one too large becomes infinity, both still reported as success.
    struct FloatCase {
        const char* text;
        float value;
    } floats[] = {{"1e3", 1000.0f}, {"  -2.5", -2.5f}, {"+0.25x", 0.25f}, {"0x10", 16.0f}, {"abc", 0.0f},
                  {"1e-500", 0.0f}};
    for (const FloatCase& c : floats)
        EXPECT_EQ(FromText<float>(c.text, 7.0f), c.value) << c.text;
    EXPECT_TRUE(std::isinf(FromText<float>("1e500")));

    // unsigned __int64 keeps its value.
    EXPECT_EQ(FromText<uint64_t>("12", 99u), 99u);
    EXPECT_EQ(std::string(FromText<String>("copied").c_str()), "copied");

    // long has no FromString: the default fails.
    Long32 value{3};
    String text = "12";
    EXPECT_EQ(Meta::PerformOperation(&value, Describe<Long32>(), nullptr, eMetaOpFromString, &text), eMetaOpFail);
    EXPECT_EQ(int32_t(value), 3);
}

TEST_F(MetaIntrinsicsTest, SerializedBytes)
{
    // A bool is stored as the character '1' or '0', that is 0x31 or 0x30, not as the byte 1 or 0.
    EXPECT_EQ(Serialized(true), (Bytes{'1'}));
    EXPECT_EQ(Serialized(false), (Bytes{'0'}));
    EXPECT_EQ(Serialized<char>('A'), (Bytes{0x41}));
    EXPECT_EQ(Serialized<unsigned char>(0xF0), (Bytes{0xF0}));
    // Numbers are stored low byte first: -2 in 16 bits is 0xFFFE, hence FE FF.
    EXPECT_EQ(Serialized<short>(-2), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(Serialized<unsigned short>(0x1234), (Bytes{0x34, 0x12}));
    EXPECT_EQ(Serialized(0x01020304), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(Serialized(0x80000001u), (Bytes{1, 0, 0, 0x80}));
    EXPECT_EQ(Serialized(Long32(-1)), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Serialized(ULong32(0x0A0B0C0D)), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(Serialized(1.0f), (Bytes{0, 0, 0x80, 0x3F}));
    EXPECT_EQ(Serialized(-2.0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0}));
    EXPECT_EQ(Serialized<uint64_t>(0x0102030405060708ull), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    // A text is a u32 count and then its characters, with no closing 0 byte; an empty text is just
    // the count.
    EXPECT_EQ(Serialized(String("ab")), (Bytes{2, 0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(Serialized(String()), (Bytes{0, 0, 0, 0}));

    // Only the character '1' reads back as true.
    EXPECT_TRUE(ReadBack<bool>(Bytes{'1'}));
    // Starts from true, so false proves that an unknown byte overwrites the value.
    EXPECT_FALSE(ReadBack<bool>(Bytes{'T'}, true));
    EXPECT_FALSE(ReadBack<bool>(Bytes{0x01}, true));
    EXPECT_EQ(ReadBack<short>(Bytes{0xFE, 0xFF}), -2);
    EXPECT_EQ(ReadBack<uint64_t>(Bytes{8, 7, 6, 5, 4, 3, 2, 1}), 0x0102030405060708ull);
    EXPECT_EQ(ReadBack<double>(Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0}), -2.0);
    EXPECT_EQ(std::string(ReadBack<String>(Bytes{3, 0, 0, 0, 'x', 'y', 'z'}).c_str()), "xyz");
}

TEST_F(MetaIntrinsicsTest, Equivalence)
{
    EXPECT_TRUE(Equivalent(true, true));
    EXPECT_FALSE(Equivalent(true, false));
    EXPECT_TRUE(Equivalent<short>(-3, -3));
    EXPECT_FALSE(Equivalent(1, 2));
    EXPECT_TRUE(Equivalent(7u, 7u));
    EXPECT_FALSE(Equivalent<uint64_t>(1, uint64_t(1) << 40));
    EXPECT_TRUE(Equivalent(Long32(9), Long32(9)));
    EXPECT_TRUE(Equivalent(2.5, 2.5));
    // Floats compare by bit pattern.
    EXPECT_FALSE(Equivalent(0.0f, -0.0f));
    // NaN never equals itself under ==, but two copies of the same bits are equivalent. Comparison
    // differs: it sets no flag for NaN.
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Equivalent(nan, nan));
    EXPECT_TRUE(Equivalent(String("same"), String("same")));
    EXPECT_FALSE(Equivalent(String("same"), String("sam")));
}

TEST_F(MetaIntrinsicsTest, Comparison)
{
    // char is compared as signed; read as unsigned, -1 would be 255 and come out above 1.
    EXPECT_EQ(Compared<char>(-1, 1), "<");
    EXPECT_EQ(Compared<short>(5, 5), "=");
    EXPECT_EQ(Compared(3, -4), ">");
    EXPECT_EQ(Compared(Long32(-4), Long32(3)), "<");
    // As signed numbers, 200 would be -56 and 65535 would be -1, which would turn both of these
    // answers round.
    EXPECT_EQ(Compared<unsigned char>(200, 100), ">");
    EXPECT_EQ(Compared<unsigned short>(1, 65535), "<");
    // Unsigned: 2^31 is above 1, not below.
    EXPECT_EQ(Compared(ULong32(0x80000000u), ULong32(1)), ">");
    EXPECT_EQ(Compared(1.5f, 2.5f), "<");
    EXPECT_EQ(Compared(2.0, 2.0), "=");
    EXPECT_EQ(Compared(std::numeric_limits<float>::quiet_NaN(), 1.0f), "");
    EXPECT_EQ(Compared(1.0, std::numeric_limits<double>::quiet_NaN()), "");
}

TEST_F(MetaIntrinsicsTest, Conversion)
{
    int i = 0;
    EXPECT_EQ(Convert(i, 0xFFFFFFFEu), eMetaOpSuccess);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(Convert(i, 1.5f), eMetaOpFail);

    ULong32 ul{0};
    EXPECT_EQ(Convert(ul, -1), eMetaOpSuccess);
    EXPECT_EQ(uint32_t(ul), 0xFFFFFFFFu);
    EXPECT_EQ(Convert(ul, 3u), eMetaOpFail);

    // The default rules: int into long and short; nothing into float.
    Long32 l{0};
    EXPECT_EQ(Convert(l, -9), eMetaOpSuccess);
    EXPECT_EQ(int32_t(l), -9);
    short s = 0;
    // Only the low 16 bits are kept, so 0x12345678 becomes 0x5678 and the conversion still
    // succeeds.
    EXPECT_EQ(Convert(s, 0x12345678), eMetaOpSuccess);
    EXPECT_EQ(s, 0x5678);
    float f = 4.0f;
    EXPECT_EQ(Convert(f, 3), eMetaOpFail);
    EXPECT_EQ(f, 4.0f);

    String text = "kept";
    EXPECT_EQ(Convert(text, 3), eMetaOpFail);
    EXPECT_EQ(Convert(text, String("other")), eMetaOpFail);
    EXPECT_EQ(std::string(text.c_str()), "kept");

    // A reflected enumeration into an int gives its value.
    TestEnum e;
    e.mVal = 42;
    EXPECT_EQ(Convert(i, e), eMetaOpSuccess);
    EXPECT_EQ(i, 42);
}

TEST_F(MetaIntrinsicsTest, IntFromFlagsByName)
{
    // Flags belongs to a later layer; a description of that name stands in.
    static MetaClassDescription sFlags{};
    // The description is static and outlives the test, so a repeated run in the same process must
    // not initialize it again.
    if (!sFlags.IsInitialized())
        sFlags.Initialize("class Flags");
    // The top bit is set, so the int comes out negative; the last check compares the bits as
    // unsigned.
    uint32_t word = 0x80000003u;
    int i = 0;
    MetaConvertFromInfo info{&word, &sFlags};
    EXPECT_EQ(Meta::PerformOperation(&i, Describe<int>(), nullptr, eMetaOpConvertFrom, &info), eMetaOpSuccess);
    EXPECT_EQ(uint32_t(i), 0x80000003u);
}

TEST_F(MetaIntrinsicsTest, ObjectStateAddsTheValueBytes)
{
    int i = 0x01020304;
    EXPECT_EQ(State(i), MetaTest::ReferenceCrc32(0, &i, 4));
    // The checksum covers the bool's byte in memory, not the character that serializing writes.
    bool b = true;
    EXPECT_EQ(State(b), MetaTest::ReferenceCrc32(0, &b, 1));
    double d = 3.25;
    EXPECT_EQ(State(d), MetaTest::ReferenceCrc32(0, &d, 8));
    EXPECT_EQ(State(String("abc")), MetaTest::ReferenceCrc32(0, "abc", 3));
    // unsigned int adds nothing.
    EXPECT_EQ(State(12345u), 0u);
}

TEST_F(MetaIntrinsicsTest, LinearInterpolation)
{
    // Halves go to the even neighbour: 10 + 10 * 0.25 = 12.5 gives 12, while 3 - 3 * 0.5 = 1.5
    // gives 2. Truncation would fail the second line, rounding halves up the first.
    EXPECT_EQ(Interpolated(10, 20, 0.25f), 12);
    EXPECT_EQ(Interpolated(3, 0, 0.5f), 2);
    // The distance between the ends is 2^32 - 1, too large for an int, and the end must still be
    // hit exactly.
    EXPECT_EQ(Interpolated(-2147483647 - 1, 2147483647, 1.0f), 2147483647);
    // The end lies below the start, so an unsigned 0 - 100 would wrap.
    EXPECT_EQ(uint32_t(Interpolated(ULong32(100), ULong32(0), 0.5f)), 50u);
    EXPECT_FLOAT_EQ(Interpolated(1.0f, 3.0f, 0.75f), 2.5f);
    // Values that cannot be blended switch from start to end; for bool the switch happens at
    // exactly 0.5.
    EXPECT_FALSE(Interpolated(false, true, 0.49f));
    EXPECT_TRUE(Interpolated(false, true, 0.5f));
    EXPECT_EQ(std::string(Interpolated(String("a"), String("b"), 0.6f).c_str()), "b");
    EXPECT_EQ(std::string(Interpolated(String("a"), String("b"), 0.4f).c_str()), "a");
}

TEST_F(MetaIntrinsicsTest, Reserved14SucceedsOnItsThreeTypes)
{
    int i = 1;
    float f = 1.0f;
    bool b = true;
    EXPECT_EQ(Meta::PerformOperation(&i, Describe<int>(), nullptr, eMetaOpReserved14, nullptr), eMetaOpSuccess);
    EXPECT_EQ(Meta::PerformOperation(&f, Describe<float>(), nullptr, eMetaOpReserved14, nullptr), eMetaOpSuccess);
    EXPECT_EQ(Meta::PerformOperation(&b, Describe<bool>(), nullptr, eMetaOpReserved14, nullptr), eMetaOpSuccess);
    // The description decides the outcome: double does not support this operation and answers
    // NotApplicable, which is distinct from Fail.
    EXPECT_EQ(Meta::PerformOperation(&i, Describe<double>(), nullptr, eMetaOpReserved14, nullptr),
              eMetaOpNotApplicable);
}
