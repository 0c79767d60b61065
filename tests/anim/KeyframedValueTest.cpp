// Keyframed values: the stored form read from hand-made bytes, the key
// search and the evaluation of every tangent-mode pair, checked against an
// evaluator written here from the formulas, and the worked values.
#include "KeyframedBytes.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KeyframedFixture;

// ---- an evaluator written from the formulas, in double ---------------------

struct RefQuat {
    double x, y, z, w;
};

// Weights outside 0 to 1 are allowed and extrapolate past a or b, which RefCurve depends on. The
// result is not normalised here.
RefQuat RefSlerp(RefQuat a, RefQuat b, double t)
{
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so a negative dot product means the other sign of b is
    // nearer and the blend takes the shorter arc.
    if (c < 0) {
        c = -c;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    double wa = 1 - t, wb = t;
    // For nearly equal rotations sin(theta) goes to 0 and the division would fail, so the plain
    // linear weights 1 - t and t are kept.
    if (1 - c > 1e-6) {
        double theta = std::acos(c);
        wa = std::sin((1 - t) * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
    }
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// Blends three slerps in two further rounds to get a curve through q1 and q2. At t = 0, l01 and
// l12 are both q1 and the last slerp takes them alone; at t = 1, l12 and l23 are both q2. q0 and
// q3 only shape the path between.
RefQuat RefCurve(RefQuat q0, RefQuat q1, RefQuat q2, RefQuat q3, double t)
{
    RefQuat l01 = RefSlerp(q0, q1, t + 1), l12 = RefSlerp(q1, q2, t), l23 = RefSlerp(q2, q3, t - 1);
    RefQuat r = RefSlerp(RefSlerp(l01, l12, (t + 1) / 2), RefSlerp(l12, l23, t / 2), t);
    // The nested slerps can drift from unit length, for instance where the linear weights apply,
    // so the curve's result is normalised. A plain RefSlerp is not, and a test below relies on
    // that difference.
    double length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    return {r.x / length, r.y / length, r.z / length, r.w / length};
}

enum class Kind { kBool, kInt, kReal };

// Rounds toward zero, as a conversion to int does: 2.5 becomes 2 and -2.5 becomes -2.
double Trunc(double v)
{
    return std::trunc(v);
}

// Components [first, first + 4) are a rotation when rotation is set.
struct RefType {
    // Picks the arithmetic for the components. Quaternion and Transform both use a rotation at 0,
    // since a Transform's parts start with its rotation and the translation follows.
    Kind mKind;
    int mRotationAt;  // -1: none
};

// u is not clamped: RefEvaluate passes 2 to mirror one key about the other.
std::vector<double> RefLerp(const RefType& type, const std::vector<double>& a, const std::vector<double>& b, double u)
{
    std::vector<double> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        switch (type.mKind) {
        case Kind::kBool:
            // The switch comes at the midpoint, the tie going to b; u = 2 therefore also gives b.
            out[i] = u >= 0.5 ? b[i] : a[i];
            break;
        case Kind::kInt:
            // The offset is truncated, not the sum. From -7 to 20 at u = 0.1 the offset 2.7
            // becomes 2 and the result is -5, where truncating -4.3 would give -4.
            out[i] = a[i] + Trunc(u * (b[i] - a[i]));
            break;
        case Kind::kReal:
            out[i] = a[i] + (b[i] - a[i]) * u;
            break;
        }
    }
    if (type.mRotationAt >= 0) {
        int r = type.mRotationAt;
        // Replaces the four components blended one by one above with a slerp; parts outside the
        // rotation keep their linear result.
        RefQuat q = RefSlerp({a[r], a[r + 1], a[r + 2], a[r + 3]}, {b[r], b[r + 1], b[r + 2], b[r + 3]}, u);
        out[r] = q.x, out[r + 1] = q.y, out[r + 2] = q.z, out[r + 3] = q.w;
    }
    return out;
}

std::vector<double> RefCatmullRom(const RefType& type, const std::vector<double>& p0, const std::vector<double>& p1,
                                  const std::vector<double>& p2, const std::vector<double>& p3, double u)
{
    // The curve is only defined between p1 and p2, so u is held to that range.
    u = std::clamp(u, 0.0, 1.0);
    std::vector<double> out(p1.size());
    for (size_t i = 0; i < p1.size(); ++i) {
        // Cubic coefficients of a curve through p1 at u = 0 and p2 at u = 1, where a + b + c + d
        // comes to p2. The slopes there are (p2 - p0) / 2 and (p3 - p1) / 2, which is how the
        // outer points shape it.
        double a = -0.5 * p0[i] + 1.5 * p1[i] - 1.5 * p2[i] + 0.5 * p3[i];
        double b = p0[i] - 2.5 * p1[i] + 2 * p2[i] - 0.5 * p3[i];
        double c = -0.5 * p0[i] + 0.5 * p2[i];
        double d = p1[i];
        if (type.mKind == Kind::kBool) {
            // The coefficients themselves become 0 or 1 before the sum. Points 0, 0, 1, 1 give a =
            // -1, b = 1.5, c = 0.5, d = 0, hence 1, 1, 1, 0: false at u = 0 but true as soon as u
            // is above 0.
            a = a != 0, b = b != 0, c = c != 0, d = d != 0;
            out[i] = (((a * u + b) * u + c) * u + d) != 0;
        } else if (type.mKind == Kind::kInt) {
            // Integer coefficients lose their fractions before the polynomial is evaluated, then
            // the result is truncated again. Points 3, -7, 20, 11 give a = -36.5 and c = 8.5, used
            // as -36 and 8.
            a = Trunc(a), b = Trunc(b), c = Trunc(c), d = Trunc(d);
            out[i] = Trunc(((a * u + b) * u + c) * u + d);
        } else {
            out[i] = ((a * u + b) * u + c) * u + d;
        }
    }
    if (type.mRotationAt >= 0) {
        int r = type.mRotationAt;
        auto q = [&](const std::vector<double>& p) { return RefQuat{p[r], p[r + 1], p[r + 2], p[r + 3]}; };
        // The rotation follows the quaternion curve instead of the cubic, overwriting the four
        // components computed above.
        RefQuat v = RefCurve(q(p0), q(p1), q(p2), q(p3), u);
        out[r] = v.x, out[r + 1] = v.y, out[r + 2] = v.z, out[r + 3] = v.w;
    }
    return out;
}

template <class T>
std::vector<double> RefEvaluate(const RefType& type, const std::vector<Key<T>>& keys, float t)
{
    // Unlike the picker for switched values, this needs at least one key, because keys[0] is read
    // at once.
    const int n = int(keys.size());
    auto parts = [&](int i) { return Stored<T>::Parts(keys[i].mValue); };
    if (t < keys[0].mTime || n == 1)
        return parts(0);
    // With t below the last key's time, the segment found next has a key on both sides.
    if (t >= keys[n - 1].mTime)
        return parts(n - 1);
    const auto [lo, segmentU] = RefSegment(keys, t);
    const int hi = lo + 1;
    const double u = segmentU;
    int a = keys[lo].mMode, b = keys[hi].mMode;
    // Two knots are a straight blend, and for a rotation a plain slerp without normalising.
    if (a == eTangentKnot && b == eTangentKnot)
        return RefLerp(type, parts(lo), parts(hi), u);
    // Only a stepped earlier key holds its value; a stepped later key falls into the mirrored case
    // for p3 below.
    if (a == eTangentStepped)
        return parts(lo);
    // The earlier key's mode chooses p0, and with it the slope (p2 - p0) / 2 at the start. Flat
    // sets p0 = p2 for a slope of 0; Smooth takes the previous key, or the key itself if it is the
    // first. The other modes mirror the later key: from 0 to 10 that is p0 = -10, a slope of 10,
    // the same as the straight line.
    std::vector<double> p0 = a == eTangentFlat     ? parts(hi)
                             : a == eTangentSmooth ? (lo >= 1 ? parts(lo - 1) : parts(lo))
                                                   : RefLerp(type, parts(hi), parts(lo), 2);
    // The same choice at the far end by the later key's mode, where p3 = p1 gives the flat slope
    // and a missing next key is replaced by the later key itself.
    std::vector<double> p3 = b == eTangentFlat     ? parts(lo)
                             : b == eTangentSmooth ? (hi + 1 < n ? parts(hi + 1) : parts(hi))
                                                   : RefLerp(type, parts(lo), parts(hi), 2);
    return RefCatmullRom(type, p0, parts(lo), parts(hi), p3, u);
}

// ---- loading ---------------------------------------------------------------

class KeyframedValueTest : public MetaTest::Fixture {};

// Keys come in by value because their modes are overwritten for each of the 25 pairs. Each pair is
// loaded from bytes, evaluated at the listed times and compared part by part with RefEvaluate.
template <class T>
void CheckTypeAgainstReference(const RefType& refType, std::vector<Key<T>> keys, const char* what)
{
    SCOPED_TRACE(what);
    // The times include the key times, points outside the keys, and points in the last segment,
    // whose length of 4 shows whether the fraction is scaled by the gap: t = 3 is u = 0.25 there.
    const float times[] = {-1.0f, 0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 1.0f, 1.3f, 1.5f, 1.999f, 2.0f,
                           2.2f,  2.5f, 2.9f, 3.0f,  4.0f, 5.5f,  6.0f, 7.0f};
    for (int modeA = 0; modeA <= 4; ++modeA) {
        for (int modeB = 0; modeB <= 4; ++modeB) {
            // The pair shapes the middle segment [1, 2]; the outer keys give
            // Smooth its neighbours and are Knot and Smooth.
            keys[0].mMode = eTangentSmooth;
            // These two also serve the outer segments, modeA as the later key of [0, 1] and modeB
            // as the earlier key of [2, 6], so those vary too.
            keys[1].mMode = modeA;
            keys[2].mMode = modeB;
            keys[3].mMode = eTangentKnot;
            KeyframedValue<T> value;
            ASSERT_EQ(Load(value, KeyframedBytes(keys)), eMetaOpSuccess);
            ASSERT_EQ(value.GetNumKeys(), int(keys.size()));
            for (float t : times) {
                ComputedValueData<T> record;
                value.ComputeValue(&record, t, 0.0f);
                std::vector<double> got = Stored<T>::Parts(record.mValue);
                std::vector<double> want = RefEvaluate(refType, keys, t);
                // The tolerance grows with the expected size, about 0.0021 for a value of 20,
                // since the reference works in double and the stored values are floats.
                for (size_t i = 0; i < got.size(); ++i)
                    EXPECT_NEAR(got[i], want[i], 1e-4 * (1.0 + std::fabs(want[i])))
                        << "modes " << modeA << "," << modeB << " t " << t << " part " << i;
            }
        }
    }
}

TEST_F(KeyframedValueTest, EveryTypeLoadsFromItsStoredFormAndEvaluatesEveryTangentPair)
{
    CheckTypeAgainstReference<float>({Kind::kReal, -1}, {{0.0f, 0, 1.0f}, {1.0f, 0, -2.0f}, {2.0f, 0, 5.0f}, {6.0f, 0, 4.5f}},
                                     "float");
    CheckTypeAgainstReference<int>({Kind::kInt, -1},
                                   {{0.0f, 0, 3}, {1.0f, 0, -7}, {2.0f, 0, 20}, {6.0f, 0, 11}}, "int");
    CheckTypeAgainstReference<bool>({Kind::kBool, -1},
                                    {{0.0f, 0, true}, {1.0f, 0, false}, {2.0f, 0, true}, {6.0f, 0, false}}, "bool");
    CheckTypeAgainstReference<Color>(
        {Kind::kReal, -1},
        {{0.0f, 0, {0.1f, 0.2f, 0.3f, 1.0f}}, {1.0f, 0, {0.9f, 0.0f, 0.5f, 0.5f}}, {2.0f, 0, {0.2f, 1.0f, 0.1f, 0.0f}},
         {6.0f, 0, {0.4f, 0.4f, 0.4f, 0.4f}}},
        "Color");
    CheckTypeAgainstReference<Vector3>(
        {Kind::kReal, -1},
        {{0.0f, 0, {1, 2, 3}}, {1.0f, 0, {-4, 0.5f, 2}}, {2.0f, 0, {10, -3, 0}}, {6.0f, 0, {0, 0, 8}}}, "Vector3");
    // The angles are treated as plain numbers, so 0.2 to 3.0 is blended without wrapping.
    CheckTypeAgainstReference<Polar>(
        {Kind::kReal, -1},
        {{0.0f, 0, {1, 6.0f, 0.1f}}, {1.0f, 0, {2, 0.2f, -0.4f}}, {2.0f, 0, {1.5f, 3.0f, 0.3f}}, {6.0f, 0, {3, 1, 1}}},
        "Polar");
    // The sine and cosine of 45 degrees, so {0, h, 0, h} is a unit quaternion for a quarter turn.
    const float h = std::sqrt(0.5f);
    // The third key is written with negative signs, which makes its dot product with the second
    // -0.5, so the middle segment also tests the sign flip in the slerp.
    CheckTypeAgainstReference<Quaternion>({Kind::kReal, 0},
                                          {{0.0f, 0, {0, 0, 0, 1}},
                                           {1.0f, 0, {0, h, 0, h}},
                                           {2.0f, 0, {-h, 0, 0, -h}},
                                           {6.0f, 0, {0, 0, 0.6f, 0.8f}}},
                                          "Quaternion");
    CheckTypeAgainstReference<Transform>({Kind::kReal, 0},
                                         {{0.0f, 0, {{0, 0, 0, 1}, {1, 2, 3}}},
                                          {1.0f, 0, {{0, h, 0, h}, {-1, 0, 4}}},
                                          {2.0f, 0, {{h, 0, 0, h}, {5, 5, -5}}},
                                          {6.0f, 0, {{0, 0, 0.6f, 0.8f}, {0, 1, 0}}}},
                                         "Transform");
}

TEST_F(KeyframedValueTest, TheStoredFieldsArriveAndTheReciprocalsAreDerived)
{
    // The times are chosen for their gaps: 0.5, then 0, then 0.00005, then nearly 2. The
    // interpolate bytes include 0x01, a nonzero byte that is not the character '1'.
    const std::vector<Key<Transform>> keys = {
        {0.0f, eTangentKnot, {{0, 0, 0, 1}, {1, 2, 3}}, '1'},
        {0.5f, eTangentSmooth, {{0, 1, 0, 0}, {4, 5, 6}}, '0'},
        {0.5f, eTangentFlat, {{1, 0, 0, 0}, {7, 8, 9}}, 0x01},
        {0.50005f, eTangentStepped, {{0, 0, 1, 0}, {0, 0, 0}}, '1'},
        {2.5f, eTangentUnknown, {{0, 0, 0, 1}, {-1, -1, -1}}, '1'},
    };
    const Transform lower{{0, 0, 0, 1}, {-9, -9, -9}};
    const Transform upper{{0, 0, 0, 1}, {9, 9, 9}};
    KeyframedValue<Transform> value;
    ASSERT_EQ(Load(value, KeyframedBytes<Transform>(0xA1B2C3D4E5F60718ull, 0x84000001u, lower, upper, keys, 5)),
              eMetaOpSuccess);
    EXPECT_EQ(value.mName.mCrc64, 0xA1B2C3D4E5F60718ull);
    EXPECT_EQ(value.mFlags, 0x84000001u);
    // The top byte of the flags, 0x84, is 132, which reads as 132 - 256 = -124 in a signed byte.
    EXPECT_EQ(value.GetFlagsByte(), -124);
    EXPECT_EQ(value.mMinVal.mTrans, lower.mTrans);
    EXPECT_EQ(value.mMaxVal.mTrans, upper.mTrans);
    ASSERT_EQ(value.GetNumKeys(), 5);
    // One over the gap to the next key: 0.5 s gives 2. The zero gap and the 0.00005 s gap both
    // give 0 in place of a huge or infinite number, and the last key, with no next one, has 1.
    const float recips[] = {2.0f, 0.0f, 0.0f, 1.0f / (2.5f - 0.50005f), 1.0f};
    // Only the character '1' counts as true, so the 0x01 of the third key reads as false.
    const bool interpolate[] = {true, false, false, true, true};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& sample = *static_cast<KeyframedValue<Transform>::Sample*>(value.GetSample(i));
        EXPECT_EQ(sample.mTime, keys[i].mTime);
        EXPECT_EQ(sample.mTangentMode, keys[i].mMode);
        EXPECT_EQ(sample.mbInterpolateToNextKey, interpolate[i]);
        EXPECT_EQ(sample.mValue.mRot, keys[i].mValue.mRot);
        EXPECT_EQ(sample.mValue.mTrans, keys[i].mValue.mTrans);
        EXPECT_FLOAT_EQ(sample.mRecipTimeToNextSample, recips[i]);
    }
    EXPECT_EQ(value.GetMinTime(), 0.0f);
    EXPECT_EQ(value.GetMaxTime(), 2.5f);
    EXPECT_FALSE(value.IsConstant());
    // Equal times: the last of them starts the segment; a gap of 0.00005 s
    // shows the earlier key.
    ComputedValueData<Transform> record;
    value.ComputeValue(&record, 0.5f, 0.0f);
    EXPECT_EQ(record.mValue.mTrans, Vector3(7, 8, 9));
    // Most of the gap has passed by this time, but the reciprocal of 0 keeps the fraction at 0 and
    // so the result on the third key.
    value.ComputeValue(&record, 0.50004f, 0.0f);
    EXPECT_EQ(record.mValue.mTrans, Vector3(7, 8, 9));
    // A transform's record carries separate contributions for translation and rotation, and both
    // must be full.
    EXPECT_EQ(record.mTransContribution, 1.0f);
    EXPECT_EQ(record.mRotContribution, 1.0f);
}

// The writer is the general serializer; its bytes are the layout's.
TEST_F(KeyframedValueTest, WritingGivesTheStoredLayout)
{
    const std::vector<Key<Polar>> keys = {{0.0f, eTangentKnot, {1, 2, 3}}, {1.0f, eTangentFlat, {4, 5, 6}}};
    ExpectWritesBack<Polar>(KeyframedBytes(keys));
}

TEST_F(KeyframedValueTest, AStreamOfAnotherVersionGoesToTheGeneralSerializer)
{
    MetaClassDescription* type = MetaClassDescriptionStore<KeyframedValue<float>>::Get();
    SerializedVersionInfo* info = type->GetSerializedVersionInfo();
    ASSERT_NE(info, nullptr);
    const Bytes bytes = KeyframedBytes<float>({{0.0f, eTangentKnot, 1.0f}, {2.0f, eTangentKnot, 3.0f}});
    {
        // With the current version listed in the stream's header, the load succeeds and prints
        // nothing.
        KeyframedValue<float> value;
        MetaTest::ConsoleCapture console;
        EXPECT_EQ(Load(value, bytes, {{type->mHash, info->mVersionCrc}}), eMetaOpSuccess);
        EXPECT_EQ(value.GetNumKeys(), 2);
        EXPECT_TRUE(console.Lines().empty());
    }
    KeyframedValue<float> value;
    MetaTest::ConsoleCapture console;
    // Flipping the lowest bit gives a checksum that cannot equal the current one. The same bytes
    // must now fail, leave the value without keys and print exactly one line.
    EXPECT_EQ(Load(value, bytes, {{type->mHash, info->mVersionCrc ^ 1u}}), eMetaOpFail);
    EXPECT_EQ(value.GetNumKeys(), 0);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0], "Need to remap test.dat");
}

TEST_F(KeyframedValueTest, KeyCountsBeyondTheBytesLeftFailWithoutAllocating)
{
    const std::vector<Key<Vector3>> keys = {{0.0f, eTangentKnot, {1, 2, 3}}, {1.0f, eTangentKnot, {4, 5, 6}}};
    const Vector3 zero;
    struct Case {
        // The count written into the stream, which need not agree with the keys that follow.
        uint32_t mCount;
        size_t mDrop;  // bytes cut from the end
        bool mOk;
    };
    // A count one too high, the largest positive int, and a value that is -1 as a signed int must
    // each be refused. {2, 1} has a true count but lacks its last byte, and {0, 0} is a valid
    // empty value.
    const Case cases[] = {
        {2, 0, true}, {3, 0, false}, {0x7FFFFFFF, 0, false}, {0xFFFFFFFF, 0, false}, {2, 1, false}, {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCount);
        // A count of 0 goes with an empty key list, so no unread key bytes trail behind it.
        Bytes bytes = KeyframedBytes<Vector3>(1, 0, zero, zero, c.mCount == 0 ? std::vector<Key<Vector3>>{} : keys,
                                              c.mCount);
        bytes.resize(bytes.size() - c.mDrop);
        MetaTest::ConsoleCapture console;
        KeyframedValue<Vector3> value;
        EXPECT_EQ(Load(value, bytes), c.mOk ? eMetaOpSuccess : eMetaOpFail);
        // A message is required only where the count is wrong; for the cut stream just the failure
        // is checked.
        if (c.mOk) {
            EXPECT_EQ(value.GetNumKeys(), int(c.mCount));
        } else if (c.mDrop == 0) {
            EXPECT_FALSE(console.Lines().empty());
        }
    }
}

// ---- evaluation ------------------------------------------------------------

template <class T>
KeyframedValue<T> Made(const std::vector<Key<T>>& keys)
{
    // EXPECT rather than ASSERT, as a fatal gtest assertion needs a function returning void. After
    // a failed load the test goes on with whatever value was left.
    KeyframedValue<T> value;
    EXPECT_EQ(Load(value, KeyframedBytes(keys)), eMetaOpSuccess);
    return value;
}

// The fresh record holds nothing from an earlier evaluation, so the returned value is this call's
// result.
template <class T>
T At(KeyframedValue<T>& value, float t)
{
    ComputedValueData<T> record;
    value.ComputeValue(&record, t, 0.0f);
    return record.mValue;
}

TEST_F(KeyframedValueTest, TheWorkedValuesComeOut)
{
    struct FloatCase {
        int mA, mB;
        float mT, mWant;
    };
    // With keys 0 and 10, Smooth uses points 0, 0, 10, 10, so a = -10, b = 15, c = 5 and u = 0.25
    // gives 2.03125. Flat uses 10, 0, 10, 0, so a = -20, b = 30, c = 0 and gives 1.5625. Unknown
    // mirrors to -10 and 20, which cancels a and b and leaves the straight line's 2.5.
    const FloatCase floats[] = {
        {eTangentKnot, eTangentKnot, 0.25f, 2.5f},       {eTangentUnknown, eTangentUnknown, 0.25f, 2.5f},
        {eTangentSmooth, eTangentSmooth, 0.25f, 2.03125f}, {eTangentFlat, eTangentFlat, 0.25f, 1.5625f},
        {eTangentStepped, eTangentSmooth, 0.99f, 0.0f},   {eTangentStepped, eTangentKnot, 1.0f, 10.0f},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(std::to_string(c.mA) + "," + std::to_string(c.mB));
        auto value = Made<float>({{0.0f, c.mA, 0.0f}, {1.0f, c.mB, 10.0f}});
        EXPECT_FLOAT_EQ(At(value, c.mT), c.mWant);
    }

    auto ints = Made<int>({{0.0f, eTangentKnot, 0}, {1.0f, eTangentKnot, 10}});
    // 2.5 and 9.9 are cut to 2 and 9, not rounded, so 10 is not reached before the last key's
    // time.
    EXPECT_EQ(At(ints, 0.25f), 2);
    EXPECT_EQ(At(ints, 0.99f), 9);

    auto knots = Made<bool>({{0.0f, eTangentKnot, false}, {1.0f, eTangentKnot, true}});
    EXPECT_FALSE(At(knots, 0.49f));
    EXPECT_TRUE(At(knots, 0.5f));
    // The same two keys as above but on the curve, where the coefficients 1, 1, 1, 0 make the
    // result true right after the first key instead of at the midpoint.
    auto smooth = Made<bool>({{0.0f, eTangentSmooth, false}, {1.0f, eTangentSmooth, true}});
    EXPECT_FALSE(At(smooth, 0.0f));
    EXPECT_TRUE(At(smooth, 0.01f));

    // Opposite hemispheres: the blend takes the short arc, towards -b.
    const float h = std::sqrt(0.5f);
    // The second key has a negative dot product with the first, so it is used as {0, 0, h, h}, a
    // quarter turn about z. Half of that is 45 degrees, whose quaternion holds the sine and cosine
    // of pi / 8.
    auto arc = Made<Quaternion>({{0.0f, eTangentKnot, {0, 0, 0, 1}}, {1.0f, eTangentKnot, {0, 0, -h, -h}}});
    Quaternion half = At(arc, 0.5f);
    EXPECT_NEAR(half.z, std::sin(3.14159265f / 8), 1e-5f);
    EXPECT_NEAR(half.w, std::cos(3.14159265f / 8), 1e-5f);
    // Identical keys would mean dividing by a sine of 0; the exact comparison shows that the
    // rotation comes back unchanged.
    auto same = Made<Quaternion>({{0.0f, eTangentKnot, {0, h, 0, h}}, {1.0f, eTangentKnot, {0, h, 0, h}}});
    EXPECT_EQ(At(same, 0.3f), Quaternion(0, h, 0, h));

    auto polar = Made<Polar>({{0.0f, eTangentKnot, {1, 6.0f, 0}}, {1.0f, eTangentKnot, {1, 0.2f, 0}}});
    // The midpoint of 6.0 and 0.2 as plain numbers is 3.1; the angle does not take the short way
    // across a full turn.
    EXPECT_FLOAT_EQ(At(polar, 0.5f).mTheta, 3.1f);
}

TEST_F(KeyframedValueTest, TransformRotationIsNormalisedOnlyOnTheCurve)
{
    const std::vector<Key<Transform>> keys = {{0.0f, eTangentKnot, {{0, 0, 0, 1}, {0, 0, 0}}},
                                              {1.0f, eTangentKnot, {{0, 0, 1, 0}, {10, 0, 0}}}};
    auto knot = Made<Transform>(keys);
    Transform mid = At(knot, 0.25f);
    EXPECT_FLOAT_EQ(mid.mTrans.x, 2.5f);
    Quaternion slerp;
    // The knot pair must match a direct Slerp call exactly, which also shows that no normalising
    // step follows it.
    Slerp(keys[0].mValue.mRot, keys[1].mValue.mRot, 0.25f, slerp);
    EXPECT_EQ(mid.mRot, slerp);

    // Same two keys, now Smooth: the translation gives 2.03125 as in the float case, and the
    // rotation must have unit length.
    auto curved = Made<Transform>({{0.0f, eTangentSmooth, keys[0].mValue}, {1.0f, eTangentSmooth, keys[1].mValue}});
    Transform c = At(curved, 0.25f);
    EXPECT_FLOAT_EQ(c.mTrans.x, 2.03125f);
    EXPECT_NEAR(Quaternion::Dot(c.mRot, c.mRot), 1.0f, 1e-6f);
}

TEST_F(KeyframedValueTest, EmptyAndSingleKeyAndAdditiveValues)
{
    KeyframedValue<Quaternion> none;
    // Without keys the minimum time lies above the maximum, so the two don't form a usable range.
    EXPECT_EQ(none.GetMinTime(), 1000000.0f);
    EXPECT_EQ(none.GetMaxTime(), 0.0f);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(none.IsConstant());
    ComputedValueData<Quaternion> q;
    // Nonzero data goes in first, so the zeros expected afterwards must have been written by
    // ComputeValue.
    q.mValue = Quaternion(1, 1, 1, 1);
    q.mContribution = 0.5f;
    none.ComputeValue(&q, 0.0f, 1.0f);
    // Without keys a normal rotation is cleared to all zeros, not to the identity; the additive
    // part, checked next, becomes the identity instead.
    EXPECT_EQ(q.mValue, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(q.mContribution, 0.0f);
    none.mFlags = eAnimValueAdditive;
    q.mAdditiveValue = Quaternion(1, 1, 1, 1);
    none.ComputeValue(&q, 0.0f, 1.0f);
    EXPECT_EQ(q.mAdditiveValue, Quaternion(0, 0, 0, 1));

    KeyframedValue<Color> color;
    // The default bound has alpha 1, while the evaluated colour of an empty value has alpha 0, so
    // the result is not taken from a default-constructed Color. Polar shows the same with mR, 1
    // against 0.
    EXPECT_EQ(color.mMinVal, Color(0, 0, 0, 1));
    ComputedValueData<Color> c;
    color.ComputeValue(&c, 0.0f, 1.0f);
    EXPECT_EQ(c.mValue, Color(0, 0, 0, 0));
    KeyframedValue<Polar> polar;
    EXPECT_EQ(polar.mMaxVal.mR, 1.0f);
    ComputedValueData<Polar> p;
    polar.ComputeValue(&p, 0.0f, 1.0f);
    EXPECT_EQ(p.mValue.mR, 0.0f);
    KeyframedValue<Transform> transform;
    ComputedValueData<Transform> t;
    transform.ComputeValue(&t, 0.0f, 1.0f);
    EXPECT_EQ(t.mValue.mRot, Quaternion(0, 0, 0, 0));
    transform.mFlags = eAnimValueAdditive;
    // A rotation other than the identity, so the identity expected below shows that the additive
    // part was reset.
    t.mAdditiveValue.mRot = Quaternion(1, 0, 0, 0);
    transform.ComputeValue(&t, 0.0f, 1.0f);
    EXPECT_EQ(t.mAdditiveValue.mRot, Quaternion(0, 0, 0, 1));

    auto one = Made<float>({{3.0f, eTangentSmooth, 7.0f}});
    for (float time : {-5.0f, 3.0f, 100.0f}) {
        ComputedValueData<float> record;
        one.ComputeValue(&record, time, 0.0f);
        EXPECT_EQ(record.mValue, 7.0f);
        EXPECT_EQ(record.mContribution, 1.0f);
    }
    EXPECT_TRUE(one.IsConstant());
    // The flag moves the same key's 7 from the normal value to the additive one. The normal value
    // and the mix set beforehand must survive, and the contribution is 0.
    one.SetFlags(eAnimValueAdditive);
    ComputedValueData<float> additive;
    additive.mValue = 42.0f;
    additive.mAdditiveMix = 0.25f;
    one.ComputeValue(&additive, 3.0f, 0.0f);
    EXPECT_EQ(additive.mValue, 42.0f);
    EXPECT_EQ(additive.mAdditiveValue, 7.0f);
    EXPECT_EQ(additive.mContribution, 0.0f);
    EXPECT_EQ(additive.mAdditiveMix, 0.25f);
}

TEST_F(KeyframedValueTest, CopiesKeepKeysAndReciprocals)
{
    auto value = Made<Vector3>({{0.0f, eTangentKnot, {1, 1, 1}}, {0.5f, eTangentKnot, {3, 3, 3}}});
    value.mName = Symbol("head");
    MetaClassDescription* type = value.GetMetaClassDescription();
    auto* copy = static_cast<KeyframedValue<Vector3>*>(type->New());
    ASSERT_NE(copy, nullptr);
    // The object from New is already constructed, so it is destroyed in place before the copy is
    // built in the same storage.
    type->Destroy(copy);
    type->CopyConstruct(copy, &value);
    EXPECT_EQ(copy->mName, Symbol("head"));
    ASSERT_EQ(copy->GetNumKeys(), 2);
    // The gap of 0.5 gives 2, which the copy must carry over: evaluation at 0.25 uses it for u =
    // 0.25 * 2 = 0.5, halfway from 1 to 3.
    EXPECT_EQ(copy->mSamples.GetData()[0].mRecipTimeToNextSample, 2.0f);
    EXPECT_EQ(At(*copy, 0.25f), Vector3(2, 2, 2));
    // The copy came from New, so it is released through the same class description.
    type->Delete(copy);
}

} // namespace
