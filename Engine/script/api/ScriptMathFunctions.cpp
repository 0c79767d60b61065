// The math module: vector, quaternion, ray and plane arithmetic on the
// engine's single-precision types. Vectors are tables {x, y, z}, quaternions
// {x, y, z, w}; the InPlace forms write their result into the table given
// first. Angle units differ by function: MathRotateAroundAxis takes degrees,
// MathGetEulars answers degrees, everything else works in radians.
#include "core/BoundingBox.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "scene/Selectable.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <cmath>

namespace {

// The factor is pi / 180: 90 degrees become about 1.5708 radians. The constant below is its
// inverse.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
// A squared distance, which saves the square root: 1e-8 corresponds to 0.0001 units.
constexpr float kCompareDistanceSq = 1e-8f;
// The engine's forward is +Z and its up is +Y. These three axes also serve as the turning axes for
// the roll, pitch and yaw deltas.
constexpr Vector3 kForward(0.0f, 0.0f, 1.0f);
constexpr Vector3 kAxisX(1.0f, 0.0f, 0.0f);
constexpr Vector3 kAxisUp(0.0f, 1.0f, 0.0f);

// Reads one vector argument by value. The caller has to do this before it clears the stack, as all
// readers here require.
Vector3 GetVector(lua_State* L, int index)
{
    Vector3 value;
    ScriptArguments::GetParamVector3(L, index, value);
    return value;
}

// A missing quaternion is the identity.
Quaternion GetQuaternion(lua_State* L, int index, int count)
{
    Quaternion value;
    // Whether the quaternion is missing is decided by the argument count that the caller got from
    // Begin, not by the value found at the index.
    if (index <= count)
        ScriptArguments::GetParamQuaternion(L, index, value);
    return value;
}

// lua_tonumber gives 0 for a missing or non-numeric argument, so a number left out counts as 0 and
// raises no error. The double is narrowed to the engine's float.
float GetNumber(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

// Pushes a fresh result after clearing the arguments, so the table passed in is not touched. The
// InPlace forms go through ReturnInPlace instead.
int ReturnVector(lua_State* L, const Vector3& value)
{
    lua_settop(L, 0);
    ScriptValues::PushVector3(L, value);
    return 1;
}

int ReturnQuaternion(lua_State* L, const Quaternion& value)
{
    lua_settop(L, 0);
    ScriptValues::PushQuaternion(L, value);
    return 1;
}

int ReturnNumber(lua_State* L, float value)
{
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int ReturnBool(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Raw stores, and only into a table: a script's metamethods or another kind
// of value must not turn a math call into a script error.
void StoreInto(lua_State* L, int index, const Vector3& value)
{
    if (!lua_istable(L, index))
        return;
    // Room for one key and one value. lua_rawset pops both, so the height is the same at the start
    // of each pass. The index must be positive: one counted from the top would shift with the
    // pushes.
    lua_checkstack(L, 2);
    const char* const names[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        lua_pushstring(L, names[axis]);
        lua_pushnumber(L, value[axis]);
        lua_rawset(L, index);
    }
}

// The value is complete before the first store, so writing x cannot disturb the y and z still to
// be written. This matters because the target table is also an operand. The script gets no result.
int ReturnInPlace(lua_State* L, const Vector3& value)
{
    StoreInto(L, 1, value);
    lua_settop(L, 0);
    return 0;
}

// Vectors shorter than the zero length are left as they are.
Vector3 Rescaled(const Vector3& v, float length)
{
    const float current = v.Length();
    // The threshold keeps the division away from zero. {3, 4, 0} has length 5, so asking for 10
    // scales it by 2 to {6, 8, 0}. A negative length turns the vector round.
    return current < kMathZeroLength ? v : v * (length / current);
}

// The minimum is tested first: with min above max a short vector grows to min.
Vector3 Clamped(const Vector3& v, float maximum, float minimum)
{
    const float length = v.Length();
    // With maximum 2 and minimum 5, a vector of length 1 grows to 5, while one of length 6 passes
    // this test and is cut to 2 by the next.
    if (length < minimum)
        return Rescaled(v, minimum);
    if (length > maximum)
        return Rescaled(v, maximum);
    return v;
}

// The full vectors are used, not their projections onto the axis's plane.
float AngleDelta(lua_State* L, const Vector3& axis)
{
    // Gives the signed angle from the first argument to the second, in radians between -pi and pi.
    // The cross product along the axis supplies the sine part and so the sign; the dot product
    // supplies the cosine part. About the up axis, {0, 0, 1} to {1, 0, 0} gives atan2(1, 0), about
    // 1.571; swapping the two gives -1.571.
    Vector3 a = GetVector(L, 1);
    Vector3 b = GetVector(L, 2);
    a.Normalize();
    b.Normalize();
    return std::atan2(Vector3::Dot(axis, Vector3::Cross(a, b)), Vector3::Dot(a, b));
}

// Expects the angle already halved, as the quaternion form needs it. The result is a unit
// quaternion, but it turns by the full angle asked for only if the axis has length 1.
Quaternion AxisRotation(const Vector3& axis, float halfAngle)
{
    const float s = std::sin(halfAngle);
    Quaternion q(s * axis.x, s * axis.y, s * axis.z, std::cos(halfAngle));
    q.Normalize();
    return q;
}

// ---- Vectors ---------------------------------------------------------------

int luaVector(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Vector3 value;
    switch (count) {
    case 0: break;
    case 1: value = GetVector(L, 1); break;
    // Two numbers make a vector in the XY plane.
    case 2: value = Vector3(GetNumber(L, 1), GetNumber(L, 2), 0.0f); break;
    case 3: value = Vector3(GetNumber(L, 1), GetNumber(L, 2), GetNumber(L, 3)); break;
    // Four or more arguments are not a vector form: they are handed back to the script unchanged.
    default: return count;
    }
    return ReturnVector(L, value);
}

int luaVectorSet(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The components come from arguments 2 to 4, as argument 1 is the table to fill. Those left
    // out become 0: VectorSet(t, 1) stores {1, 0, 0}.
    return ReturnInPlace(L, Vector3(GetNumber(L, 2), GetNumber(L, 3), GetNumber(L, 4)));
}

int luaVectorIsFinite(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Vector3 v = GetVector(L, 1);
    // Infinite components count as finite.
    return ReturnBool(L, !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z));
}

// These helpers hold the arithmetic once for both the returning and the InPlace forms. They read
// their operands from the stack, so they must be evaluated before it is cleared; passing them as
// arguments to the Return helpers ensures that.
Vector3 Sum(lua_State* L) { return GetVector(L, 1) + GetVector(L, 2); }
Vector3 Difference(lua_State* L) { return GetVector(L, 1) - GetVector(L, 2); }
Vector3 Scaled(lua_State* L) { return GetVector(L, 1) * GetNumber(L, 2); }
Vector3 Negated(lua_State* L) { return GetVector(L, 1) * -1.0f; }
Vector3 Crossed(lua_State* L) { return Vector3::Cross(GetVector(L, 1), GetVector(L, 2)); }
Vector3 Normalized(lua_State* L) { return Rescaled(GetVector(L, 1), 1.0f); }
Vector3 ClampedArguments(lua_State* L, int count)
{
    const Vector3 v = GetVector(L, 1);
    const float maximum = GetNumber(L, 2);
    // The minimum is taken when exactly three arguments are given; otherwise it is 0 and does not
    // act. A maximum left out reads as 0, which shrinks the vector to zero length.
    const float minimum = count == 3 ? GetNumber(L, 3) : 0.0f;
    return Clamped(v, maximum, minimum);
}

// Begin runs as its own statement ahead of the arithmetic in all of these one-line functions,
// before an argument is read.
int luaVectorAdd(lua_State* L) { ScriptArguments::Begin(L); return ReturnVector(L, Sum(L)); }
int luaVectorAddInPlace(lua_State* L) { ScriptArguments::Begin(L); return ReturnInPlace(L, Sum(L)); }
int luaVectorSubtract(lua_State* L) { ScriptArguments::Begin(L); return ReturnVector(L, Difference(L)); }
int luaVectorSubtractInPlace(lua_State* L) { ScriptArguments::Begin(L); return ReturnInPlace(L, Difference(L)); }
int luaVectorScale(lua_State* L) { ScriptArguments::Begin(L); return ReturnVector(L, Scaled(L)); }
int luaVectorScaleInPlace(lua_State* L) { ScriptArguments::Begin(L); return ReturnInPlace(L, Scaled(L)); }
int luaVectorNegate(lua_State* L) { ScriptArguments::Begin(L); return ReturnVector(L, Negated(L)); }
int luaVectorNegateInPlace(lua_State* L) { ScriptArguments::Begin(L); return ReturnInPlace(L, Negated(L)); }
int luaVectorCross(lua_State* L) { ScriptArguments::Begin(L); return ReturnVector(L, Crossed(L)); }
int luaVectorCrossInPlace(lua_State* L) { ScriptArguments::Begin(L); return ReturnInPlace(L, Crossed(L)); }
// The length is fixed at 1 here, whereas luaVectorNormalize accepts another length as its second
// argument.
int luaVectorNormalizeInPlace(lua_State* L) { ScriptArguments::Begin(L); return ReturnInPlace(L, Normalized(L)); }

int luaVectorClamp(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    return ReturnVector(L, ClampedArguments(L, count));
}

int luaVectorClampInPlace(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    return ReturnInPlace(L, ClampedArguments(L, count));
}

int luaVectorDot(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnNumber(L, Vector3::Dot(GetVector(L, 1), GetVector(L, 2)));
}

int luaVectorLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnNumber(L, GetVector(L, 1).Length());
}

int luaVectorLengthSq(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnNumber(L, GetVector(L, 1).LengthSquared());
}

int luaVectorDistance(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Reuses the subtraction helper; the direction of the difference does not matter to its
    // length.
    return ReturnNumber(L, Difference(L).Length());
}

int luaVectorDistanceSq(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnNumber(L, Difference(L).LengthSquared());
}

int luaVectorCompare(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Equality within a tolerance, by strict comparison. Points 0.00005 apart give 2.5e-9 and
    // count as equal; points 0.001 apart give 1e-6 and do not.
    return ReturnBool(L, Difference(L).LengthSquared() < kCompareDistanceSq);
}

// Onto the zero vector the answer is NaN, as the arithmetic gives.
int luaVectorProject(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Vector3 a = GetVector(L, 1);
    const Vector3 b = GetVector(L, 2);
    // Dividing by the squared length of b means b need not be normalised. For {2, 3, 0} onto {4,
    // 0, 0} the factor is 8 / 16, and the result is {2, 0, 0}.
    return ReturnVector(L, b * (Vector3::Dot(a, b) / Vector3::Dot(b, b)));
}

int luaVectorNormalize(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const Vector3 v = GetVector(L, 1);
    // The optional second argument sets the length: {0, 3, 4} with 10 gives {0, 6, 8}. Without it
    // the result has length 1.
    const float length = count >= 2 ? GetNumber(L, 2) : 1.0f;
    return ReturnVector(L, Rescaled(v, length));
}

int luaVectorSetLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Here the length is not optional: left out, it reads as 0, and the result is a zero-length
    // vector.
    return ReturnVector(L, Rescaled(GetVector(L, 1), GetNumber(L, 2)));
}

// The one InPlace form that answers: the table it changed.
int luaVectorSetLengthInPlace(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Vector3 value = Rescaled(GetVector(L, 1), GetNumber(L, 2));
    StoreInto(L, 1, value);
    // Cutting the stack to one keeps argument 1 itself, so the script gets the same table back and
    // not a copy. Something other than a table comes back unchanged.
    lua_settop(L, 1);
    return 1;
}

// The three delta functions differ only in the axis they hand to AngleDelta, which reads both
// vectors itself.
int luaVectorGetPitchDelta(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnNumber(L, AngleDelta(L, kAxisX));
}

int luaVectorGetYawDelta(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnNumber(L, AngleDelta(L, kAxisUp));
}

int luaVectorGetRollDelta(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnNumber(L, AngleDelta(L, kForward));
}

// ---- Directions, rays and planes -------------------------------------------

int luaMathGetEulars(lua_State* L)
{
    ScriptArguments::Begin(L);
    Polar polar;
    polar.SetFromVector(GetVector(L, 1));
    // A direction fixes two angles and says nothing about roll, so the third component is 0.
    return ReturnVector(L, Vector3(polar.mPhi * kRadiansToDegrees, polar.mTheta * kRadiansToDegrees, 0.0f));
}

// The axis is not normalised first: the quaternion's normalisation then
// changes the angle turned, and scripts rely on the result as it is.
int luaMathRotateAroundAxis(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Vector3 v = GetVector(L, 1);
    const Vector3 axis = GetVector(L, 2);
    const float degrees = GetNumber(L, 3);
    // Converted to radians and then halved: 90 degrees arrive as about 0.785. With an axis of
    // length 2 the vector part doubles before normalisation, and the same 90 degrees turn by about
    // 126.9.
    const Quaternion q = AxisRotation(axis, degrees * kDegreesToRadians * 0.5f);
    return ReturnVector(L, Quaternion::RotateVector(v, q));
}

int luaMathPointLineDistance(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Vector3 p = GetVector(L, 1);
    const Vector3 l1 = GetVector(L, 2);
    const Vector3 l2 = GetVector(L, 3);
    const Vector3 u = l2 - l1;
    // The area of the parallelogram divided by its base, both squared until the single root. For p
    // {0, 3, 0} and a line from the origin to {2, 0, 0} this is sqrt(36 / 4) = 3. The line runs on
    // beyond both points; if they coincide the answer is NaN.
    return ReturnNumber(L, std::sqrt(Vector3::Cross(l1 - p, u).LengthSquared() / u.LengthSquared()));
}

// The whole line counts, also behind the origin.
int luaMathRayPlaneIntersect(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Vector3 o = GetVector(L, 1);
    const Vector3 d = GetVector(L, 2);
    const Vector3 p = GetVector(L, 3);
    const Vector3 n = GetVector(L, 4);
    const float k = Vector3::Dot(n, d);
    // The direction runs parallel to the plane, and dividing by k is impossible. The default
    // vector could also be a real intersection, so scripts ask MathDoRayAndPlaneIntersect to tell
    // the cases apart.
    if (k == 0.0f)
        return ReturnVector(L, Vector3());
    // t carries the opposite sign to the usual ray parameter, which the subtraction below undoes.
    // From {0, 5, 0} along {0, -1, 0} to a plane through the origin with normal {0, 1, 0}, t is -5
    // and the point is the origin. The normal's length cancels out.
    const float t = (Vector3::Dot(n, o) - Vector3::Dot(n, p)) / k;
    return ReturnVector(L, o - d * t);
}

int luaMathDoRayAndPlaneIntersect(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Takes the same argument order as luaMathRayPlaneIntersect, so both can be called with one
    // list, but the two points play no part in the answer.
    const Vector3 d = GetVector(L, 2);
    const Vector3 n = GetVector(L, 4);
    return ReturnBool(L, Vector3::Dot(n, d) != 0.0f);
}

// The segment s → s + d against the agent's selection box as stored, in the
// box's own space.
int luaMathRayAgentIntersect(lua_State* L)
{
    ScriptArguments::Begin(L);
    Selectable* selectable = Selectable::Find(ScriptSceneSupport::GetParamAgent(L, 3));
    float t = 0.0f;
    // An agent without a selectable counts as a miss, and the short circuit keeps its box from
    // being read. Both vectors are read here, before the stack is cleared.
    const bool hit = selectable != nullptr && selectable->mBoundingBox.GetSegmentEntry(GetVector(L, 1), GetVector(L, 2), t);
    lua_settop(L, 0);
    // A miss is nil and not a number, since 0 counts as true in Lua and could be a real hit.
    if (!hit) {
        lua_pushnil(L);
        return 1;
    }
    return ReturnNumber(L, t);
}

// ---- Quaternions -----------------------------------------------------------

int luaQuaternion(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Quaternion q;
    switch (count) {
    case 0: break;
    case 1: {
        // A degenerate direction leaves the identity.
        Vector3 direction = GetVector(L, 1);
        direction.Normalize();
        q.SetDirection(direction);
        break;
    }
    case 2: {
        Vector3 axis = GetVector(L, 1);
        // The axis is normalised here, unlike in luaMathRotateAroundAxis, so its length does not
        // change the angle. The angle is in radians: pi about {0, 1, 0} gives nearly {0, 1, 0, 0}.
        axis.Normalize();
        q = AxisRotation(axis, GetNumber(L, 2) * 0.5f);
        break;
    }
    // Three or more arguments are returned to the script as they came, in the manner of luaVector.
    default: return count;
    }
    return ReturnQuaternion(L, q);
}

int luaQuaternionGetEuler(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Vector3 angles;
    GetQuaternion(L, 1, count).GetEuler(angles.x, angles.y, angles.z);
    return ReturnVector(L, angles);
}

int luaQuaternionGetForward(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    // Turns the engine's forward axis by the quaternion; a call without arguments therefore gives
    // {0, 0, 1}.
    return ReturnVector(L, Quaternion::RotateVector(kForward, GetQuaternion(L, 1, count)));
}

int luaQuaternionSlerp(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const Quaternion q = GetQuaternion(L, 1, count);
    const Quaternion r = GetQuaternion(L, 2, count);
    Quaternion out;
    // The blend factor is argument 3, and 0 if left out. A quaternion missing by count enters as
    // the identity.
    q.Slerp(r, GetNumber(L, 3), out);
    return ReturnQuaternion(L, out);
}

// q ⊗ r, not normalised: a vector turned by the result turns by r first.
int luaQuaternionComposite(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const Quaternion q = GetQuaternion(L, 1, count);
    const Quaternion r = GetQuaternion(L, 2, count);
    // The product is written out by component. For q {1, 0, 0, 0} and r {0, 1, 0, 0} just q.x *
    // r.y survives, giving {0, 0, 1, 0}; swapping them gives {0, 0, -1, 0}, so the order matters.
    // As nothing is normalised, rounding errors build up over long chains.
    return ReturnQuaternion(L, Quaternion(q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y,
                                          q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
                                          q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w,
                                          q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z));
}

// Registers lua##name under the bare name on the math module's list. The node for Quaternion is
// called sQuaternion, so the engine type of that name is not hidden.
#define MATH_FUNCTION(name) ScriptFunctionNode s##name(gMathScriptFunctions, &lua##name, #name)
MATH_FUNCTION(MathRayAgentIntersect);
MATH_FUNCTION(MathPointLineDistance);
MATH_FUNCTION(MathRayPlaneIntersect);
MATH_FUNCTION(MathDoRayAndPlaneIntersect);
MATH_FUNCTION(MathRotateAroundAxis);
MATH_FUNCTION(MathGetEulars);
MATH_FUNCTION(Quaternion);
MATH_FUNCTION(QuaternionGetEuler);
MATH_FUNCTION(QuaternionGetForward);
MATH_FUNCTION(QuaternionSlerp);
MATH_FUNCTION(QuaternionComposite);
MATH_FUNCTION(Vector);
MATH_FUNCTION(VectorSet);
MATH_FUNCTION(VectorIsFinite);
MATH_FUNCTION(VectorGetPitchDelta);
MATH_FUNCTION(VectorGetYawDelta);
MATH_FUNCTION(VectorGetRollDelta);
MATH_FUNCTION(VectorCompare);
MATH_FUNCTION(VectorProject);
MATH_FUNCTION(VectorSubtract);
MATH_FUNCTION(VectorSubtractInPlace);
MATH_FUNCTION(VectorCross);
MATH_FUNCTION(VectorCrossInPlace);
MATH_FUNCTION(VectorDot);
MATH_FUNCTION(VectorDistance);
MATH_FUNCTION(VectorDistanceSq);
MATH_FUNCTION(VectorLength);
MATH_FUNCTION(VectorLengthSq);
MATH_FUNCTION(VectorAdd);
MATH_FUNCTION(VectorAddInPlace);
MATH_FUNCTION(VectorClamp);
MATH_FUNCTION(VectorClampInPlace);
MATH_FUNCTION(VectorScale);
MATH_FUNCTION(VectorScaleInPlace);
MATH_FUNCTION(VectorNegate);
MATH_FUNCTION(VectorNegateInPlace);
MATH_FUNCTION(VectorNormalize);
MATH_FUNCTION(VectorNormalizeInPlace);
MATH_FUNCTION(VectorSetLength);
MATH_FUNCTION(VectorSetLengthInPlace);
#undef MATH_FUNCTION

} // namespace
