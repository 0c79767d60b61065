// The matrices interface: the world matrix for plain and camera-facing
// objects and the transform parameters it hands an effect, checked against
// products, rotations and quaternion products computed here from their
// definitions. A capturing effect records every setter call by id.
#include "RenderDeviceSupport.h"

#include "render/RenderCameraInterface.h"
#include "render/RenderStateBlock.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectMatricesInterface.h"

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace RenderTest;

namespace {

using M = std::array<float, 16>;

// Entries are copied in storage order, which the helpers below read as rows: entry 4 * r + c is
// row r, column c, so a translation sits in entries 12 to 14.
M ToArray(const Matrix4& m)
{
    M out;
    std::copy(std::begin(m.mEntries), std::end(m.mEntries), out.begin());
    return out;
}

// Row-by-column product. With row vectors, multiplying by Mul(a, b) applies a first and then b,
// which is why the tests write scale, rotation and placement from left to right.
M Mul(const M& a, const M& b)
{
    // The braces zero the result; the loops only add to it.
    M out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return out;
}

M Identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

M Scale(float x, float y, float z)
{
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

M Translation(float x, float y, float z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// v' = v + 2w (u × v) + 2 u × (u × v), u the vector part of a unit q.
Vector3 Rotate(const Vector3& v, const Quaternion& q)
{
    // Needs a unit q, since a longer or shorter one would also scale v. A quarter turn about y, q
    // = (0, 0.7071, 0, 0.7071), takes (0, 0, 1) to (1, 0, 0): t is (1.4142, 0, 0), t * w adds (1,
    // 0, 0), and u × t adds (0, 0, -1), which cancels the original vector.
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * q.w + Vector3::Cross(u, t);
}

// Row-vector convention: row i is the image of axis i.
M Rotation(const Quaternion& q)
{
    const Vector3 x = Rotate({1, 0, 0}, q);
    const Vector3 y = Rotate({0, 1, 0}, q);
    const Vector3 z = Rotate({0, 0, 1}, q);
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
}

// Quaternion product with w stored last. Rotating by Hamilton(a, b) turns by b first and then by
// a, the reverse of the reading order of Mul, so swapping the arguments gives a different
// orientation.
Quaternion Hamilton(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The axis may have any length but zero: it is normalised here, because Rotate and Rotation are
// correct only for unit quaternions. The sine and cosine take half the angle, as a quaternion acts
// on a vector from both sides.
Quaternion AxisAngle(Vector3 axis, float angle)
{
    axis = axis / axis.Length();
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

M Transposed(const M& m)
{
    M out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * c + r] = m[4 * r + c];
    return out;
}

void ExpectNear(const std::vector<float>& got, const M& expected, const char* what, float tolerance = 1e-4f)
{
    // A fatal failure returns from this helper only, not from the calling test. It also keeps the
    // loop from indexing an empty vector, which is what a lookup in mValues yields for a parameter
    // that was not sent.
    ASSERT_EQ(got.size(), 16u) << what;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << what << " entry " << i;
}

// Records every setter call by id.
class CapturingEffect : public Z4Effect {
public:
    CapturingEffect() : Z4Effect(0, 0) {}

    bool SetFloat(int32_t id, float value) override
    {
        // Assigning replaces what the id held, so an entry keeps the last value sent. A float is
        // recorded as one entry, a vector as four and a matrix as sixteen, so the size tells which
        // setter was called.
        mValues[id] = {value};
        return true;
    }
    bool SetVector(int32_t id, const Vector4& v) override
    {
        mValues[id] = {v.x, v.y, v.z, v.w};
        return true;
    }
    bool SetMatrix(int32_t id, const Matrix4& m) override
    {
        mValues[id].assign(std::begin(m.mEntries), std::end(m.mEntries));
        return true;
    }
    using Z4Effect::SetVector;
    // One pass and empty drawing hooks are enough here, as the tests look only at what the setters
    // record.
    int32_t GetPassCount() override { return 1; }
    int32_t Begin() override { return 1; }
    void End() override {}
    void BeginPass(int32_t) override {}
    void EndPass() override {}
    bool IsValid() override { return true; }
    void GetUsedParameters(Z4EffectParameterSet&) override {}
    void Draw(const Z4RenderInst&) override {}

    // Must be called before reading mValues with operator[], because such a lookup inserts an
    // empty entry and the id would then count as written.
    std::set<int32_t> Ids() const
    {
        std::set<int32_t> ids;
        for (const auto& [id, value] : mValues)
            ids.insert(id);
        return ids;
    }

    std::map<int32_t, std::vector<float>> mValues;
};

// A camera that returns what the test stored in it. The view matrix and the placement are
// independent fields and nothing derives one from the other; the upright billboard cases, for
// example, fill in the placement's rotation alone.
class FixedCamera : public RenderCameraInterface {
public:
    const Matrix4& GetViewMatrix() override { return mView; }
    const Matrix4& GetProjectionMatrix() override { return mProjection; }
    void GetFieldOfView(float& horizontal, float& vertical) const override
    {
        // The two angles differ, so handing them on in the wrong order would show in the
        // field-of-view check.
        horizontal = 1.2f;
        vertical = 0.7f;
    }
    Transform GetRenderWorldTransform() override { return mPlacement; }
    void Get2DShadowRange(float& zMin, float& zMax) override
    {
        zMin = 3.5f;
        zMax = 40.0f;
    }

    Matrix4 mView;
    Matrix4 mProjection;
    Transform mPlacement;
};

Z4EffectParameterSet Used(std::initializer_list<int32_t> ids)
{
    Z4EffectParameterSet set;
    for (int32_t id : ids)
        set.Set(id);
    return set;
}

class MatricesInterfaceTest : public DeviceFixture {
protected:
    // A failed device start is a fatal failure, and the framework then skips the test body. The
    // window size is set before the device is initialised, and the expected reciprocals 1/64 and
    // 1/32 depend on it.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4RenderStateBlock::InitLayout();
        SetWindowed(64, 32);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // The placement and the view share the eye (1, 2, 10), which the object-space camera check
        // must find again. Their orientations differ: the placement turns 0.3 about y, while the
        // view looks at the origin. The facing test uses the placement's rotation, the plain test
        // the view matrix.
        mCamera.mPlacement.mTrans = Vector3(1, 2, 10);
        mCamera.mPlacement.mRot = AxisAngle({0, 1, 0}, 0.3f);
        mCamera.mView.SetLookAtRH(Vector3(1, 2, 10), Vector3(0, 0, 0), Vector3(0, 1, 0));
        mCamera.mProjection.SetPerspectiveFovRH(0.7f, 2.0f, 0.1f, 100.0f);
    }

    FixedCamera mCamera;
};

TEST_F(MatricesInterfaceTest, APlainObjectGivesEveryTransformFromItsWorldMatrixAndCamera)
{
    Transform xf;
    xf.mRot = AxisAngle({1, 2, 3}, 0.7f);
    xf.mTrans = Vector3(4, -5, 6);
    Z4EffectMatricesInterface matrices;
    // Passing false selects the plain path. The axis scale (1, 2, 3) times the global scale 2
    // gives (2, 4, 6), and a pivot as large as (9, 9, 9) would visibly shift the result if it were
    // applied.
    matrices.SetObjectTransform(xf, &mCamera, Vector3(1, 2, 3), 2.0f, Vector3(9, 9, 9), false, 0);
    Transform prev;
    // The previous position differs from the current one in y, -4 against -5, and the previous
    // projection is orthographic, so a mix-up of the two frames cannot pass.
    prev.mTrans = Vector3(4, -4, 6);
    Matrix4 prevViewProjection;
    prevViewProjection.SetOrthoRH(8, 4, 0, 10);
    matrices.SetPreviousObjectTransform(prev, &mCamera, Vector3(1, 1, 1), 1.0f, Vector3(), false, 0,
                                        prevViewProjection);

    CapturingEffect effect;
    matrices.Apply(effect, Z4EffectParameterInterface::GetKindParameters(eKindMatrices), nullptr);

    // World: the scale (axis scale times the global one) times the rotation,
    // the position in the fourth row; the pivot plays no part.
    M world = Mul(Scale(2, 4, 6), Rotation(xf.mRot));
    // Writing the position straight into the fourth row equals a further product with a
    // translation, because scale times rotation leaves (0, 0, 0, 1) in that row and zeros in the
    // fourth column.
    world[12] = 4;
    world[13] = -5;
    world[14] = 6;
    const M view = ToArray(mCamera.mView);
    const M projection = ToArray(mCamera.mProjection);
    const M worldView = Mul(world, view);
    // The environment lookup depends on direction alone, so the translation is dropped before the
    // bias is applied.
    M rotationOnly = worldView;
    rotationOnly[12] = rotationOnly[13] = rotationOnly[14] = 0;
    // Maps a direction to texture coordinates: x becomes 0.5x + 0.5, y becomes 0.5 - 0.5y and z
    // becomes 0. So (1, 1) lands on (1, 0), the y axis being flipped.
    const M envMapBias = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 1};

    ExpectNear(effect.mValues[eParamWorldMatrix], world, "sWorldMatrix");
    ExpectNear(effect.mValues[eParamWorldViewMatrix], worldView, "sWorldViewMatrix");
    ExpectNear(effect.mValues[eParamTransposeWorldViewMatrix], Transposed(worldView), "sTransposeWorldViewMatrix");
    ExpectNear(effect.mValues[eParamWorldViewProjectionMatrix], Mul(worldView, projection),
               "sWorldViewProjectionMatrix");
    ExpectNear(effect.mValues[eParamEnvMapMatrix], Mul(rotationOnly, envMapBias), "sEnvMapMatrix");
    // The previous object has neither turn nor scale, so its world matrix is a translation. The
    // matrix passed in already combines view and projection, which leaves a single product.
    ExpectNear(effect.mValues[eParamWorldViewProjectionMatrixPrev],
               Mul(Translation(4, -4, 6), ToArray(prevViewProjection)), "sWorldViewProjectionMatrixPrev");
    ExpectNear(effect.mValues[eParamViewMatrix], view, "sViewMatrix");
    ExpectNear(effect.mValues[eParamProjectionMatrix], projection, "sProjectionMatrix");

    // The inverses, by their products.
    M inverseWorld;
    std::copy_n(effect.mValues[eParamInvWorldMatrix].begin(), 16, inverseWorld.begin());
    const M worldCheck = Mul(world, inverseWorld);
    ExpectNear(std::vector<float>(worldCheck.begin(), worldCheck.end()), Identity(), "W × sInvWorldMatrix");
    M inverseView;
    std::copy_n(effect.mValues[eParamInvViewMatrix].begin(), 16, inverseView.begin());
    const M viewCheck = Mul(view, inverseView);
    ExpectNear(std::vector<float>(viewCheck.begin(), viewCheck.end()), Identity(), "V × sInvViewMatrix");

    // The camera in object space: placed by the world matrix, it is the
    // camera's world position again.
    const std::vector<float>& local = effect.mValues[eParamCameraPosition];
    ASSERT_EQ(local.size(), 4u);
    EXPECT_EQ(local[3], 1.0f);
    // Going forward through the world matrix needs no inverse in the test. Rounding from both the
    // inverse and the forward transform ends up here, hence the wider tolerance.
    const Vector3 back = Z4EffectMatricesInterface::TransformPoint(matrices.mWorld, {local[0], local[1], local[2]});
    EXPECT_NEAR(back.x, 1, 1e-3);
    EXPECT_NEAR(back.y, 2, 1e-3);
    EXPECT_NEAR(back.z, 10, 1e-3);

    // The world axes in object space: the first two columns of the rotation.
    const M r = Rotation(xf.mRot);
    // Component i of the world x axis in object space is its dot product with the image of object
    // axis i, which is the first entry of row i of the rotation. The scale (2, 4, 6) does not
    // enter.
    const std::vector<float> envX = effect.mValues[eParamEnvMapX];
    const std::vector<float> envY = effect.mValues[eParamEnvMapY];
    ASSERT_EQ(envX.size(), 4u);
    ASSERT_EQ(envY.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(envX[i], r[4 * i + 0], 1e-5) << i;
        EXPECT_NEAR(envY[i], r[4 * i + 1], 1e-5) << i;
    }
    // A fourth component of 0 marks a direction, where the camera position carries 1.
    EXPECT_EQ(envX[3], 0.0f);
    EXPECT_EQ(envY[3], 0.0f);

    // Field of view with the back buffer's reciprocal size; the full
    // viewport of a 64 × 32 back buffer.
    EXPECT_EQ(effect.mValues[eParamCameraFOV], (std::vector<float>{1.2f, 0.7f, 1.0f / 64, 1.0f / 32}));
    EXPECT_EQ(effect.mValues[eParamViewport], (std::vector<float>{1, 1, 0, 0}));
    // The camera's 2D shadow range reaches the effect as two separate floats.
    EXPECT_EQ(effect.mValues[eParam2DShadowNear], std::vector<float>{3.5f});
    EXPECT_EQ(effect.mValues[eParam2DShadowFar], std::vector<float>{40.0f});
}

TEST_F(MatricesInterfaceTest, OnlyTheUsedGroupsOfParametersAreWritten)
{
    // One used set and the exact set of ids that Apply must write for it; the comparison fails on
    // a missing id as well as on an extra one.
    struct Case {
        const char* mName;
        std::vector<int32_t> mUsed;
        std::set<int32_t> mWritten;
    };
    // Written whatever the used set holds, even when it is empty.
    const std::set<int32_t> always = {eParamWorldMatrix, eParam2DShadowNear, eParam2DShadowFar};
    auto with = [&](std::initializer_list<int32_t> ids) {
        std::set<int32_t> set = always;
        set.insert(ids);
        return set;
    };
    // These five go out together. The previous product is one of them but does not trigger the
    // group: used alone, it brings nothing beyond the three constant ids.
    const std::set<int32_t> worldView = {eParamWorldViewMatrix, eParamEnvMapMatrix, eParamTransposeWorldViewMatrix,
                                         eParamWorldViewProjectionMatrix, eParamWorldViewProjectionMatrixPrev};
    std::set<int32_t> fromWorldView = always;
    fromWorldView.insert(worldView.begin(), worldView.end());
    const Case cases[] = {
        {"nothing", {}, always},
        {"the camera position brings the inverse world", {eParamCameraPosition},
         with({eParamInvWorldMatrix, eParamCameraPosition})},
        {"the previous projection alone is not sent", {eParamWorldViewProjectionMatrixPrev}, always},
        {"any world-view product sends all five", {eParamTransposeWorldViewMatrix}, fromWorldView},
        {"field of view and viewport go together", {eParamViewport}, with({eParamCameraFOV, eParamViewport})},
        {"both environment axes", {eParamEnvMapY}, with({eParamEnvMapX, eParamEnvMapY})},
        {"view, inverse view, projection each alone", {eParamInvViewMatrix}, with({eParamInvViewMatrix})},
    };
    Z4EffectMatricesInterface matrices;
    matrices.SetObjectTransform(Transform(), &mCamera, Vector3(1, 1, 1), 1.0f, Vector3(), false, 0);
    for (const Case& c : cases) {
        // A new effect for each case, so ids recorded by an earlier case cannot leak into this
        // one; the matrices object is shared.
        CapturingEffect effect;
        Z4EffectParameterSet used;
        for (int32_t id : c.mUsed)
            used.Set(id);
        matrices.Apply(effect, used, nullptr);
        EXPECT_EQ(effect.Ids(), c.mWritten) << c.mName;
    }
}

TEST_F(MatricesInterfaceTest, TheIdentityObjectUnderAnOrthographicCameraGivesTheProjection)
{
    FixedCamera ortho;
    ortho.mView.SetIdentity();
    // Covers 1280 × 720 shifted by half a pixel with y pointing down, so the matrix holds offsets
    // as well as scales.
    ortho.mProjection.SetOrthoOffCenter(-0.5f, 1279.5f, 719.5f, -0.5f, 0.0f, 1.0f);
    Z4EffectMatricesInterface matrices;
    // Setting the camera directly bypasses SetObjectTransform, so the world matrix keeps its
    // initial identity. Products with identities do not round, which is why the comparison below
    // can be exact.
    matrices.mpCamera = &ortho;
    CapturingEffect effect;
    matrices.Apply(effect, Used({eParamWorldViewProjectionMatrix}), nullptr);
    EXPECT_EQ(effect.mValues[eParamWorldViewProjectionMatrix], std::vector<float>(std::begin(ortho.mProjection.mEntries),
                                                                                 std::end(ortho.mProjection.mEntries)));
}

TEST_F(MatricesInterfaceTest, CameraFacingObjectsTurnTowardTheCamera)
{
    Transform xf;
    xf.mRot = AxisAngle({0, 0, 1}, 0.4f);
    xf.mTrans = Vector3(3, 1, -2);
    const Vector3 scale(1, 2, 1);
    const Vector3 pivot(0, 0.5f, 0);
    // The pivot is turned by the object's own rotation, not by the one that faces the camera.
    const Vector3 pivotTurned = Rotate(pivot, xf.mRot);
    M placement = Scale(1.5f, 1.5f, 1.5f);
    placement[12] = 3;
    placement[13] = 1;
    placement[14] = -2;
    // The turned pivot is scaled by the global 1.5 and then moved to the position. Here it is
    // about (-0.195, 0.461, 0), so the translation comes to about (2.708, 1.691, -2).
    const M tail = Mul(Translation(pivotTurned.x, pivotTurned.y, pivotTurned.z), placement);

    // Facing: the camera's rotation times a half turn about up.
    const float half = 1.5707963705f;
    Quaternion halfTurn(0, std::sin(half), 0, std::cos(half));
    // Rounding in sine and cosine can leave the length slightly off 1, so it is divided out.
    const float length = std::sqrt(Quaternion::Dot(halfTurn, halfTurn));
    halfTurn = {halfTurn.x / length, halfTurn.y / length, halfTurn.z / length, halfTurn.w / length};
    Z4EffectMatricesInterface facing;
    facing.SetObjectTransform(xf, &mCamera, scale, 1.5f, pivot, true, Z4EffectMatricesInterface::eBillboardFacing);
    // The half turn acts first, in the camera's own space: the object's x and z axes end up
    // opposite to the camera's, while its y axis follows the camera's up.
    const M expectedFacing = Mul(Mul(Scale(1, 2, 1), Rotation(Hamilton(mCamera.mPlacement.mRot, halfTurn))), tail);
    ExpectNear(std::vector<float>(std::begin(facing.mWorld.mEntries), std::end(facing.mWorld.mEntries)),
               expectedFacing, "facing");

    // Upright: about the up axis only. A camera looking straight down the
    // up axis still gives a side axis.
    FixedCamera down;
    // A quarter turn about x takes up to (0, 0, 1) and forward to (0, -1, 0). Their cross product
    // f × u is (-1, 0, 0), and crossing that with the world's up axis gives z = (0, 0, -1).
    down.mPlacement.mRot = AxisAngle({1, 0, 0}, half);
    Z4EffectMatricesInterface upright;
    upright.SetObjectTransform(xf, &down, scale, 1.5f, pivot, true, Z4EffectMatricesInterface::eBillboardUpright);
    const Vector3 u = Rotate({0, 1, 0}, down.mPlacement.mRot);
    const Vector3 f = Rotate({0, 0, 1}, down.mPlacement.mRot);
    Vector3 x = Vector3::Cross(f, u);
    x = x / x.Length();
    Vector3 z = Vector3::Cross(x, {0, 1, 0});
    z = z / z.Length();
    const M basis = {x.x, x.y, x.z, 0, 0, 1, 0, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
    ExpectNear(std::vector<float>(std::begin(upright.mWorld.mEntries), std::end(upright.mWorld.mEntries)),
               Mul(Mul(Scale(1, 2, 1), basis), tail), "upright");

    // A camera whose side axis is the up axis (a third of a turn about
    // (1, 1, 1): forward to x, up to z): the second cross product is exactly
    // zero and is used as it is.
    FixedCamera rolled;
    // Components of 0.5 are exact in binary, so no rounding blurs the case: the side axis is (0,
    // -1, 0), and its cross product with (0, 1, 0) is exactly zero.
    rolled.mPlacement.mRot = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    Z4EffectMatricesInterface degenerate;
    degenerate.SetObjectTransform(xf, &rolled, scale, 1.5f, pivot, true, Z4EffectMatricesInterface::eBillboardUpright);
    // Normalising that zero vector would divide by zero and fill the row with NaN.
    for (float entry : degenerate.mWorld.mEntries)
        EXPECT_TRUE(std::isfinite(entry));
    // The zero axis makes the third row zero, and multiplying by the pivot and placement keeps it
    // so.
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(degenerate.mWorld(2, column), 0.0f) << column;

    // Any other mode leaves a fresh interface's identity.
    Z4EffectMatricesInterface other;
    other.SetObjectTransform(xf, &mCamera, scale, 1.5f, pivot, true, 2);
    EXPECT_TRUE(other.mWorld.IsIdentity(1e-9f));
    EXPECT_EQ(other.m2DShadowFar, 40.0f) << "the rest is set all the same";
}

TEST_F(MatricesInterfaceTest, TheKeyCoversTheWholeStateAndTheCamerasIdentity)
{
    Z4EffectMatricesInterface a;
    Z4EffectMatricesInterface b;
    EXPECT_EQ(a.mStateKey, 0u);
    EXPECT_EQ(a.mVariance, 0u);
    EXPECT_EQ(a.GetStateKey(), b.GetStateKey());
    EXPECT_EQ(a.mVariance, 0u) << "raises no features";

    // A copy with equal contents, so the address is all that can tell the two cameras apart.
    FixedCamera twin = mCamera;
    a.mpCamera = &mCamera;
    b.mpCamera = &twin;
    EXPECT_NE(a.GetStateKey(), b.GetStateKey()) << "equal cameras at two addresses";

    b.mpCamera = &mCamera;
    b.mPrevViewProjection(3, 3) = 2.0f;
    EXPECT_NE(a.GetStateKey(), b.GetStateKey()) << "the last field counts";
    // Each change is undone before the next one, so a difference comes from a single field. The
    // equality at the end shows that the key depends on the present state and not on past changes.
    b.mPrevViewProjection(3, 3) = 1.0f;
    b.m2DShadowFar = 1.0f;
    EXPECT_NE(a.GetStateKey(), b.GetStateKey());
    b.m2DShadowFar = 0.0f;
    EXPECT_EQ(a.GetStateKey(), b.GetStateKey());
}

} // namespace
