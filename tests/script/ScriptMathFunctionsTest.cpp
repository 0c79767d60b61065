// The math module against a single-precision computation of its own: each
// function over a table of cases, the result compared with the same formula
// worked out here in float (within a few units in the last place), plus the
// argument-count forms, the in-place stores and the edge cases of rescaling.
#include "ScriptTestSupport.h"

#include "scene/Scene.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using ScriptTest::ScriptStateFixture;

// The reference arithmetic, written out independently of the engine's types.
struct V {
    float x, y, z;
};
struct Q {
    // w is the scalar part and comes last, so {0, 0, 0, 1} is the identity rotation.
    float x, y, z, w;
};

V Add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V Sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V Mul(V a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Len(V a) { return std::sqrt(Dot(a, a)); }
// Scales by the single factor n / length: {3, 0, 4} has length 5, so rescaling it to 10 multiplies
// by 2 and gives {6, 0, 8}. A vector shorter than 1e-20 comes back as it was, which also keeps the
// zero vector from dividing by zero.
V Rescale(V a, float n)
{
    const float l = Len(a);
    return l < 1e-20f ? a : Mul(a, n / l);
}
V Unit(V a)
{
    const float l = Len(a);
    return l < 1e-20f ? a : V{a.x / l, a.y / l, a.z / l};
}
// The product q·r: a vector turned by the result is turned by r first and by q second, so swapping
// the operands changes the answer.
Q Hamilton(Q q, Q r)
{
    return {q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
            q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w, q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z};
}
// Unlike Rescale, a length near zero does not return the input but the identity, so the result can
// be used as a rotation in either case.
Q NormalizeQ(Q q)
{
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return l < 1e-20f ? Q{0, 0, 0, 1} : Q{q.x / l, q.y / l, q.z / l, q.w / l};
}
// Multiplies v by the rotation matrix written out from q. Nothing here divides by q's length, so q
// must already be a unit quaternion. A quarter turn about y has y = w = 0.7071 and takes {0, 0, 1}
// to {1, 0, 0}, because 2 * w * y is 1.
V Rotate(Q q, V v)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {(1 - 2 * (y * y + z * z)) * v.x + 2 * (x * y - w * z) * v.y + 2 * (x * z + w * y) * v.z,
            2 * (x * y + w * z) * v.x + (1 - 2 * (x * x + z * z)) * v.y + 2 * (y * z - w * x) * v.z,
            2 * (x * z - w * y) * v.x + 2 * (y * z + w * x) * v.y + (1 - 2 * (x * x + y * y)) * v.z};
}
// h is half the turning angle in radians; the caller does the halving. The axis is used at the
// length it has, and normalising the whole quaternion afterwards then shifts the angle unless that
// length was 1.
Q AxisHalfAngle(V axis, float h)
{
    const float s = std::sin(h);
    return NormalizeQ({s * axis.x, s * axis.y, s * axis.z, std::cos(h)});
}
// Rz · Ry · Rx: x applied first.
Q Euler(float ax, float ay, float az)
{
    // Angles are in radians, and each factor holds the sine and cosine of half its angle.
    const Q qx = {std::sin(ax / 2), 0, 0, std::cos(ax / 2)};
    const Q qy = {0, std::sin(ay / 2), 0, std::cos(ay / 2)};
    const Q qz = {0, 0, std::sin(az / 2), std::cos(az / 2)};
    return NormalizeQ(Hamilton(Hamilton(qz, qy), qx));
}

std::string Lua(float value)
{
    // Nine significant digits are enough to read any finite float back to the same value, so the
    // script works on the inputs the reference uses. Infinity and NaN have no number literal in
    // Lua; tests that need them write 1/0 or 0/0 in the script text.
    char text[48];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}
std::string Lua(V v) { return "{x=" + Lua(v.x) + ", y=" + Lua(v.y) + ", z=" + Lua(v.z) + "}"; }
std::string Lua(Q q) { return "{x=" + Lua(q.x) + ", y=" + Lua(q.y) + ", z=" + Lua(q.z) + ", w=" + Lua(q.w) + "}"; }
// Arguments are pasted in as Lua source, so one may be a table literal, a number or the name of a
// global: "VectorScaleInPlace" with {"target", "3"} becomes VectorScaleInPlace(target, 3).
std::string Call(const char* function, const std::vector<std::string>& arguments)
{
    std::string call = std::string(function) + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        call += (i > 0 ? ", " : "") + arguments[i];
    return call + ")";
}

// A few units in the last place, relative to the size of the values.
void ExpectClose(float actual, float expected, const std::string& what)
{
    // NaN differs from everything, itself included, so an expected NaN needs a test of its own. A
    // NaN result where a number is expected still fails below, as its difference is not within any
    // tolerance.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
        return;
    }
    // The floor of 1 makes the tolerance absolute for small values: an expected 0.001 may be off
    // by 4e-6, while an expected 4000 may be off by 0.016. Without it, an expected 0 would demand
    // an exact match.
    const float scale = std::fmax(1.0f, std::fabs(expected));
    EXPECT_NEAR(actual, expected, 4e-6f * scale) << what;
}

// The zero vector exercises the branch that leaves very short vectors alone, and the last entry
// mixes magnitudes from 1e-3 to 4e3 in one sum.
const std::vector<V> kVectors = {{3, 0, 4}, {1, 2, 3}, {-2.5f, 0.125f, 7}, {0, 0, 0}, {1e-3f, -4e3f, 0.5f}};
// No second vector is zero, because the projection divides by its squared length. The pair of
// equal vectors is the one for which VectorCompare answers true.
const std::vector<std::pair<V, V>> kPairs = {
    {{1, 2, 3}, {4, -5, 6}}, {{0, 0, 1}, {1, 0, 0}}, {{0.3f, -0.7f, 2.2f}, {-1.1f, 0.25f, 9}},
    {{5, 5, 5}, {5, 5, 5}},  {{0, 0, 1}, {0, 1, 0}}, {{2, 0, 0}, {-3, 0.5f, 0.001f}},
};

// Expressions are passed as Lua text, run once in the fixture's state, and their results carried
// back through the scratch globals rx, ry, rz, rw and rn. Those are overwritten by the next
// evaluation, so test scripts should not keep values of their own in them.
class ScriptMathFunctions : public ScriptStateFixture {
protected:
    V Vec(const std::string& expression)
    {
        // A local comes into scope after its own statement, so the expression may itself be "v"
        // and still mean the global of that name; a later test relies on this.
        Run("local v = " + expression + "; rx, ry, rz = v.x, v.y, v.z");
        return {Number("rx"), Number("ry"), Number("rz")};
    }
    Q Quat(const std::string& expression)
    {
        Run("local q = " + expression + "; rx, ry, rz, rw = q.x, q.y, q.z, q.w");
        return {Number("rx"), Number("ry"), Number("rz"), Number("rw")};
    }
    float Num(const std::string& expression)
    {
        Run("rn = " + expression);
        return Number("rn");
    }
    float Number(const char* global)
    {
        lua_getglobal(L, global);
        // lua_tonumber answers 0 for nil and for values that do not convert, so an absent field
        // reads as 0 here. The cast brings the result to the single precision of the reference.
        const float value = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return value;
    }
    void ExpectVector(const std::string& expression, V expected)
    {
        const V actual = Vec(expression);
        ExpectClose(actual.x, expected.x, expression + " x");
        ExpectClose(actual.y, expected.y, expression + " y");
        ExpectClose(actual.z, expected.z, expression + " z");
    }
    // Compares component by component, so q and -q count as different although they are the same
    // rotation; the expected value must carry the sign the script function produces.
    void ExpectQuaternion(const std::string& expression, Q expected)
    {
        const Q actual = Quat(expression);
        ExpectClose(actual.x, expected.x, expression + " x");
        ExpectClose(actual.y, expected.y, expression + " y");
        ExpectClose(actual.z, expected.z, expression + " z");
        ExpectClose(actual.w, expected.w, expression + " w");
    }
    // The InPlace form stores the same result into its first argument and
    // answers nothing.
    void ExpectInPlace(const char* function, const std::vector<std::string>& arguments, V expected)
    {
        // The first argument is stored in a global because a table literal inside the call could
        // not be looked at afterwards.
        Run("target = " + arguments[0]);
        std::vector<std::string> withTarget = arguments;
        withTarget[0] = "target";
        // This line makes the call as well as checking it. select('#') counts returned values, so
        // returning nothing gives 0 while returning an explicit nil would give 1.
        EXPECT_EQ(Num("select('#', " + Call(function, withTarget) + ")"), 0.0f) << function;
        ExpectVector("target", expected);
    }
};

TEST_F(ScriptMathFunctions, VectorBuildsFromItsArgumentCount)
{
    ExpectVector("Vector()", {0, 0, 0});
    ExpectVector("Vector({x=1, y=2, z=3})", {1, 2, 3});
    ExpectVector("Vector(1.5, 2)", {1.5f, 2, 0});
    ExpectVector("Vector(1, 2, 3)", {1, 2, 3});
    // Four arguments come back unchanged.
    Run("a, b, c, d = Vector(1, 2, 3, 'four')");
    EXPECT_EQ(Eval("table.concat({a, b, c, d}, ' ')"), "1 2 3 four");
    // A copy: changing it leaves the source as it was.
    Run("src = {x=1, y=2, z=3}; copy = Vector(src); copy.x = 9");
    EXPECT_EQ(Eval("src.x"), "1");
}

TEST_F(ScriptMathFunctions, BinaryVectorFunctionsMatchTheReference)
{
    for (const auto& [a, b] : kPairs) {
        const std::vector<std::string> args = {Lua(a), Lua(b)};
        ExpectVector(Call("VectorAdd", args), Add(a, b));
        ExpectVector(Call("VectorSubtract", args), Sub(a, b));
        ExpectVector(Call("VectorCross", args), Cross(a, b));
        ExpectClose(Num(Call("VectorDot", args)), Dot(a, b), Call("VectorDot", args));
        ExpectClose(Num(Call("VectorDistance", args)), Len(Sub(a, b)), Call("VectorDistance", args));
        ExpectClose(Num(Call("VectorDistanceSq", args)), Dot(Sub(a, b), Sub(a, b)), Call("VectorDistanceSq", args));
        ExpectVector(Call("VectorProject", args), Mul(b, Dot(a, b) / Dot(b, b)));
        // The limit applies to the squared distance.
        EXPECT_EQ(Eval(Call("VectorCompare", args)), Dot(Sub(a, b), Sub(a, b)) < 1e-8f ? "true" : "false");
        ExpectInPlace("VectorAddInPlace", args, Add(a, b));
        ExpectInPlace("VectorSubtractInPlace", args, Sub(a, b));
        ExpectInPlace("VectorCrossInPlace", args, Cross(a, b));
    }
    // Closer than the square root of 1e-8 counts as equal.
    EXPECT_EQ(Eval("VectorCompare({x=1, y=0, z=0}, {x=1.00005, y=0, z=0})"), "true");
    // A gap of 2e-4 squares to 4e-8, above the limit of 1e-8; the 5e-5 gap before it squares to
    // 2.5e-9, below it.
    EXPECT_EQ(Eval("VectorCompare({x=1, y=0, z=0}, {x=1.0002, y=0, z=0})"), "false");
    // Onto the zero vector the projection is NaN, as the arithmetic gives.
    EXPECT_EQ(Eval("VectorIsFinite(VectorProject({x=1, y=2, z=3}, {x=0, y=0, z=0}))"), "false");
}

TEST_F(ScriptMathFunctions, UnaryVectorFunctionsMatchTheReference)
{
    for (const V& a : kVectors) {
        const std::string v = Lua(a);
        ExpectClose(Num("VectorLength(" + v + ")"), Len(a), "VectorLength" + v);
        ExpectClose(Num("VectorLengthSq(" + v + ")"), Dot(a, a), "VectorLengthSq" + v);
        ExpectVector("VectorNegate(" + v + ")", Mul(a, -1));
        ExpectVector("VectorScale(" + v + ", -2.5)", Mul(a, -2.5f));
        ExpectVector("VectorNormalize(" + v + ")", Rescale(a, 1));
        // The optional second argument is the wanted length; the call without it uses 1.
        ExpectVector("VectorNormalize(" + v + ", 10)", Rescale(a, 10));
        ExpectVector("VectorSetLength(" + v + ", 0.5)", Rescale(a, 0.5f));
        ExpectInPlace("VectorNegateInPlace", {v}, Mul(a, -1));
        ExpectInPlace("VectorScaleInPlace", {v, "3"}, Mul(a, 3));
        ExpectInPlace("VectorNormalizeInPlace", {v}, Rescale(a, 1));
    }
}

TEST_F(ScriptMathFunctions, RescalingAndClampingFollowTheirLengthRules)
{
    struct Case {
        const char* mCall;
        V mExpected;
    } cases[] = {
        {"VectorNormalize({x=1e-21, y=0, z=0})", {1e-21f, 0, 0}},
        {"VectorNormalize({x=3, y=0, z=4})", {0.6f, 0, 0.8f}},
        {"VectorNormalize({x=3, y=0, z=4}, 10)", {6, 0, 8}},
        {"VectorClamp({x=3, y=0, z=4}, 2)", {1.2f, 0, 1.6f}},
        {"VectorClamp({x=3, y=0, z=4}, 10, 6)", {3.6f, 0, 4.8f}},
        {"VectorClamp({x=3, y=0, z=4}, 10)", {3, 0, 4}},
        // The minimum is read only with exactly three arguments.
        {"VectorClamp({x=3, y=0, z=4}, 10, 6, 1)", {3, 0, 4}},
        // Minimum above maximum: a short vector grows to the minimum.
        {"VectorClamp({x=3, y=0, z=4}, 1, 7)", {4.2f, 0, 5.6f}},
        {"VectorClamp({x=0, y=0, z=0}, 1, 7)", {0, 0, 0}},
    };
    // The ordinary inputs have length 5, so each changed result is {3, 0, 4} times the new length
    // over 5: a maximum of 2 gives the factor 0.4, a minimum of 6 gives 1.2. The 1e-21 case would
    // show 1 in x if the vector were normalised after all.
    for (const Case& c : cases)
        ExpectVector(c.mCall, c.mExpected);
    ExpectInPlace("VectorClampInPlace", {"{x=3, y=0, z=4}", "2"}, {1.2f, 0, 1.6f});
    ExpectInPlace("VectorClampInPlace", {"{x=3, y=0, z=4}", "10", "6"}, {3.6f, 0, 4.8f});

    // The one InPlace form with an answer gives back the table it changed.
    Run("t = {x=3, y=0, z=4}; same = VectorSetLengthInPlace(t, 10)");
    // rawequal compares identity without metamethods, so a fresh table with equal fields would not
    // pass.
    EXPECT_EQ(Eval("rawequal(t, same)"), "true");
    ExpectVector("t", {6, 0, 8});
}

TEST_F(ScriptMathFunctions, InPlaceStoresNeverRaiseAnError)
{
    // Neither a non-table first argument nor a table with a failing
    // __newindex makes the call raise a script error.
    Run("VectorSet(5, 1, 2, 3); VectorAddInPlace('x', {x=1, y=1, z=1}, {x=1, y=1, z=1})");
    // The table is empty, so an ordinary assignment would reach __newindex and fail. The check
    // that follows finds the values present, which shows that the store bypasses the metamethod.
    Run("guarded = setmetatable({}, {__newindex = function() error('no') end}); VectorSet(guarded, 1, 2, 3)");
    ExpectVector("guarded", {1, 2, 3});
    Run("v = {x=0, y=0, z=0, w=7}; VectorSet(v, 4, 5, 6)");
    ExpectVector("v", {4, 5, 6});
    EXPECT_EQ(Eval("v.w"), "7");
}

TEST_F(ScriptMathFunctions, VectorIsFiniteRejectsOnlyNaN)
{
    // Despite the function's name, infinities pass. In Lua 1/0 gives infinity and 0/0 gives NaN
    // without raising an error.
    struct Case {
        const char* mVector;
        const char* mValue;
    } cases[] = {{"{x=1, y=2, z=3}", "true"}, {"{x=1/0, y=2, z=3}", "true"}, {"{x=1, y=-1/0, z=3}", "true"},
                 {"{x=1, y=2, z=0/0}", "false"}, {"{x=0/0, y=0, z=0}", "false"}};
    for (const Case& c : cases)
        EXPECT_EQ(Eval(std::string("VectorIsFinite(") + c.mVector + ")"), c.mValue) << c.mVector;
}

TEST_F(ScriptMathFunctions, AngleDeltasMatchTheReference)
{
    struct Delta {
        const char* mFunction;
        V mAxis;
    } deltas[] = {{"VectorGetPitchDelta", {1, 0, 0}}, {"VectorGetYawDelta", {0, 1, 0}}, {"VectorGetRollDelta", {0, 0, 1}}};
    for (const Delta& delta : deltas) {
        for (const auto& [a, b] : kPairs) {
            const V ua = Unit(a), ub = Unit(b);
            const std::string call = Call(delta.mFunction, {Lua(a), Lua(b)});
            // The signed angle from a to b: the sine part is the cross product's component along
            // the function's axis, the cosine part is the full dot product. Swapping a and b flips
            // the sign of the sine part.
            ExpectClose(Num(call), std::atan2(Dot(delta.mAxis, Cross(ua, ub)), Dot(ua, ub)), call);
        }
    }
    const float halfPi = 1.5707964f;
    // z × x is +y, giving atan2(1, 0), a positive quarter turn; in the next check z × y is -x, so
    // the pitch comes out negative.
    ExpectClose(Num("VectorGetYawDelta({x=0, y=0, z=1}, {x=1, y=0, z=0})"), halfPi, "yaw");
    ExpectClose(Num("VectorGetPitchDelta({x=0, y=0, z=1}, {x=0, y=1, z=0})"), -halfPi, "pitch");
}

TEST_F(ScriptMathFunctions, DirectionsAndRotationsMatchTheReference)
{
    for (const V& d : std::vector<V>{{1, 0, 0}, {0, 1, 0}, {0.3f, -0.4f, 2}, {-5, 1, -1}}) {
        const V u = Unit(d);
        // The answer is in degrees, hence the factor 180/π. Pitch is minus the arcsine of the
        // height, so looking straight up is -90; yaw is measured from +z towards +x, and roll
        // stays 0.
        ExpectVector("MathGetEulars(" + Lua(d) + ")",
                     {-std::asin(u.y) * 57.29578f, std::atan2(u.x, u.z) * 57.29578f, 0});
    }
    ExpectVector("MathGetEulars({x=1, y=0, z=0})", {0, 90, 0});
    ExpectVector("MathGetEulars({x=0, y=1, z=0})", {-90, 0, 0});

    struct Rotation {
        V mVector;
        V mAxis;
        float mDegrees;
    } rotations[] = {{{0, 0, 1}, {0, 1, 0}, 90}, {{1, 2, 3}, {1, 0, 0}, 30}, {{1, 2, 3}, {0, 2, 0}, -45},
                     {{0.5f, -1, 4}, {0.3f, 0.4f, 0.5f}, 200}};
    for (const Rotation& r : rotations) {
        // The axis is not normalised before the quaternion is.
        const Q q = AxisHalfAngle(r.mAxis, r.mDegrees * 0.017453292f * 0.5f);
        ExpectVector(Call("MathRotateAroundAxis", {Lua(r.mVector), Lua(r.mAxis), Lua(r.mDegrees)}),
                     Rotate(q, r.mVector));
    }
    ExpectVector("MathRotateAroundAxis({x=0, y=0, z=1}, {x=0, y=1, z=0}, 90)", {1, 0, 0});
}

TEST_F(ScriptMathFunctions, LinesAndPlanesMatchTheReference)
{
    struct Line {
        V mPoint, mA, mB;
    } lines[] = {{{0, 5, 0}, {-1, 0, 0}, {1, 0, 0}}, {{1, 2, 3}, {0, 0, 0}, {1, 1, 1}}, {{-4, 0.5f, 2}, {3, 3, 0}, {3, 3, 9}}};
    for (const Line& l : lines) {
        const V u = Sub(l.mB, l.mA);
        // The cross product's length over u's length is the distance to the infinite line, not to
        // the segment. For the first case c is {0, 0, 10} and u is {2, 0, 0}, so the square root
        // of 100 / 4 gives 5.
        const V c = Cross(Sub(l.mA, l.mPoint), u);
        const std::string call = Call("MathPointLineDistance", {Lua(l.mPoint), Lua(l.mA), Lua(l.mB)});
        ExpectClose(Num(call), std::sqrt(Dot(c, c) / Dot(u, u)), call);
    }

    struct Ray {
        V mOrigin, mDirection, mPlanePoint, mNormal;
    } rays[] = {
        {{0, 5, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}},   // the point behind the origin
        {{0, 5, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}},   // parallel
        {{1, 2, 3}, {0.2f, -1, 0.3f}, {0, -1, 0}, {0, 1, 0}},
        {{4, -2, 7}, {-1, 0.5f, -2}, {1, 1, 1}, {0.3f, 0.9f, -0.3f}},
    };
    for (const Ray& r : rays) {
        const float k = Dot(r.mNormal, r.mDirection);
        V expected{0, 0, 0};
        // A parallel ray keeps the zero vector as its expected answer. Otherwise the origin moves
        // along the direction until it meets the plane: in the third case k is -1 and the quotient
        // (2 + 1) / -1 is -3, giving {1.6, -1, 3.9}. The normal's length cancels out, so it need
        // not be 1.
        if (k != 0.0f)
            expected = Sub(r.mOrigin, Mul(r.mDirection, (Dot(r.mNormal, r.mOrigin) - Dot(r.mNormal, r.mPlanePoint)) / k));
        const std::vector<std::string> args = {Lua(r.mOrigin), Lua(r.mDirection), Lua(r.mPlanePoint), Lua(r.mNormal)};
        ExpectVector(Call("MathRayPlaneIntersect", args), expected);
        EXPECT_EQ(Eval(Call("MathDoRayAndPlaneIntersect", args)), k != 0.0f ? "true" : "false");
    }
    // A ray pointing away from the plane still meets the line's plane.
    EXPECT_EQ(Eval("MathDoRayAndPlaneIntersect({x=0, y=5, z=0}, {x=0, y=1, z=0}, {x=0, y=0, z=0}, {x=0, y=1, z=0})"),
              "true");
}

TEST_F(ScriptMathFunctions, QuaternionsMatchTheReference)
{
    ExpectQuaternion("Quaternion()", {0, 0, 0, 1});
    for (const V& d : std::vector<V>{{1, 0, 0}, {0, 0, 1}, {0.3f, -0.4f, 2}, {-5, 1, -1}}) {
        const V u = Unit(d);
        // A single vector is taken as a direction: pitch and yaw as in MathGetEulars, but in
        // radians, with no roll.
        ExpectQuaternion("Quaternion(" + Lua(d) + ")", Euler(-std::asin(u.y), std::atan2(u.x, u.z), 0));
    }
    ExpectQuaternion("Quaternion({x=0, y=0, z=0})", {0, 0, 0, 1});
    // The direction form turns forward onto the direction.
    ExpectVector("QuaternionGetForward(Quaternion({x=1, y=0, z=0}))", {1, 0, 0});

    struct AxisAngle {
        V mAxis;
        // Radians even for the entry of 90, which is many full turns and not a right angle.
        float mRadians;
    } axisAngles[] = {{{0, 1, 0}, 3.14159f}, {{0, 2, 0}, 3.14159f}, {{0, 1, 0}, 90}, {{1, 1, 0}, -0.7f}};
    for (const AxisAngle& a : axisAngles) {
        // Here the axis is normalised first, unlike in MathRotateAroundAxis, so {0, 2, 0} and {0,
        // 1, 0} give the same rotation.
        const Q expected = AxisHalfAngle(Unit(a.mAxis), a.mRadians * 0.5f);
        ExpectQuaternion(Call("Quaternion", {Lua(a.mAxis), Lua(a.mRadians)}), expected);
    }
    // Three arguments come back unchanged.
    EXPECT_EQ(Eval("select('#', Quaternion(1, 2, 3))"), "3");

    const std::vector<Q> quaternions = {
        {0, 0, 0, 1}, Euler(0.3f, -1.2f, 0.5f), Euler(2.5f, 0.1f, -0.4f), NormalizeQ({0.5f, 0.5f, 0.5f, 0.5f}),
        NormalizeQ({0.2f, 0.6f, 0.1f, 0.4f})};
    for (const Q& q : quaternions) {
        // The decomposition as the engine defines it (not SetEuler's inverse).
        const float s = q.x * q.y + q.z * q.w;
        V euler;
        if (s > 0.499f)
            euler = {0, 2 * std::atan2(q.x, q.w), 1.5707964f};
        else if (s < -0.499f)
            euler = {0, -2 * std::atan2(q.x, q.w), -1.5707964f};
        else
            euler = {std::atan2(2 * (q.x * q.w - q.y * q.z), 1 - 2 * q.x * q.x - 2 * q.z * q.z),
                     std::atan2(2 * (q.y * q.w - q.x * q.z), 1 - 2 * q.y * q.y - 2 * q.z * q.z), std::asin(2 * s)};
        ExpectVector("QuaternionGetEuler(" + Lua(q) + ")", euler);
        ExpectVector("QuaternionGetForward(" + Lua(q) + ")", Rotate(q, {0, 0, 1}));
        for (const Q& r : quaternions) {
            ExpectQuaternion(Call("QuaternionComposite", {Lua(q), Lua(r)}), Hamilton(q, r));
            // The factor 1.5 goes past the second quaternion: t is not clamped to 1.
            for (float t : {0.0f, 0.25f, 1.0f, 1.5f}) {
                float c = q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w;
                Q to = r;
                // A negative dot product means the long way round. Negating r keeps its rotation
                // and makes the path take the shorter arc.
                if (c < 0) {
                    c = -c;
                    to = {-r.x, -r.y, -r.z, -r.w};
                }
                float s0 = 1 - t, s1 = t;
                // For nearly equal quaternions sin(theta) approaches 0, so the linear weights
                // stay. This test also keeps a c rounded slightly above 1 away from acos, which
                // would return NaN.
                if (1 - c > 1e-6f) {
                    const float theta = std::acos(c);
                    s0 = std::sin((1 - t) * theta) / std::sin(theta);
                    s1 = std::sin(t * theta) / std::sin(theta);
                }
                ExpectQuaternion(Call("QuaternionSlerp", {Lua(q), Lua(r), Lua(t)}),
                                 {s0 * q.x + s1 * to.x, s0 * q.y + s1 * to.y, s0 * q.z + s1 * to.z, s0 * q.w + s1 * to.w});
            }
        }
    }
    // Missing quaternions are the identity.
    ExpectVector("QuaternionGetEuler()", {0, 0, 0});
    // With the second operand left out, the product is q times the identity, which is q.
    ExpectQuaternion("QuaternionComposite(" + Lua(quaternions[1]) + ")", quaternions[1]);
}

} // namespace
