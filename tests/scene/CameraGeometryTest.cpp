// Camera geometry against an independent double-precision computation of the
// same rules, for a table of cameras and points: the projection (fitted to
// the window, or to a forced aspect ratio), the right-handed look-at view,
// the frustum planes in camera and world space, world to screen, screen rays
// and screen to world, and the pixel scale. Then the caches and the
// visibility tests at their edges, and the fixed-matrix cameras.
#include "CameraTestSupport.h"
#include "render/Z4EffectMaterialInterface.h"
#include "scene/ShaderParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

using CameraTest::sDisplay;

struct D3 {
    double x, y, z;
};

D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 Unit(D3 a) { return Mul(a, 1.0 / std::sqrt(Dot(a, a))); }
D3 Of(const Vector3& v) { return {v.x, v.y, v.z}; }

// A unit quaternion applied to a vector, in double.
struct DQuat {
    double x, y, z, w;
    D3 Rotate(D3 v) const
    {
        // The same turn as q v q*, in the shorter form v + w t + q x t with t = 2 (q x v). It
        // needs a unit quaternion, and for the same reason Unrotate can use the conjugate as the
        // inverse.
        const D3 q{x, y, z};
        const D3 t = Mul(Cross(q, v), 2.0);
        return Add(Add(v, Mul(t, w)), Cross(q, t));
    }
    D3 Unrotate(D3 v) const { return DQuat{-x, -y, -z, w}.Rotate(v); }
};

Quaternion AxisAngle(Vector3 axis, float degrees)
{
    // Dividing by the length lets the table give axes such as {1, 1, 0} that are not unit vectors;
    // a zero axis would divide by zero. The work is in float, as the result is handed to the
    // camera.
    const float length = std::sqrt(Vector3::Dot(axis, axis));
    const float half = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(half) / length;
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

void ExpectClose(double actual, double expected, double tolerance, const char* what)
{
    // Above a size of 1 the tolerance is relative, below it absolute: 1e-5 allows 0.002 at an
    // expected 200 but stays 1e-5 at 0.1. A tolerance of 0 asks for equality.
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

void ExpectClose(const Vector3& actual, D3 expected, double tolerance, const char* what)
{
    ExpectClose(actual.x, expected.x, tolerance, what);
    ExpectClose(actual.y, expected.y, tolerance, what);
    ExpectClose(actual.z, expected.z, tolerance, what);
}

struct CameraCase {
    const char* mpName;
    float mFov, mNear, mFar;
    Vector3 mEye;
    Vector3 mAxis;
    float mDegrees;
    Rect mClient;
    bool mbForced;
    float mAspect;
    Rect mViewport;
};

// The forced viewports are the largest boxes of their aspect, centred in the client area. For 1280
// x 1024 at 16 / 9 the height is 720, leaving (1024 - 720) / 2 = 152 above and below. For 1920 x
// 1080 at 4 / 3 the width is 1440, leaving 240 on each side.
const CameraCase kCameras[] = {
    {"default", 60.0f, 0.01f, 200.0f, {0, 0, 0}, {0, 1, 0}, 0.0f, {0, 0, 800, 600}, false, 0.0f, {0, 0, 800, 600}},
    {"turned", 45.0f, 0.5f, 1000.0f, {3, -2, 7}, {0, 1, 0}, 30.0f, {0, 0, 1280, 720}, false, 0.0f, {0, 0, 1280, 720}},
    {"tilted", 75.0f, 1.0f, 50.0f, {-1, 4, 2}, {1, 1, 0}, 50.0f, {0, 0, 1280, 1024}, true, 16.0f / 9.0f,
     {0, 152, 1280, 872}},
    {"down", 30.0f, 0.1f, 10.0f, {0, 10, 0}, {1, 0, 0}, 90.0f, {0, 0, 640, 480}, false, 0.0f, {0, 0, 640, 480}},
    {"wide", 100.0f, 2.0f, 300.0f, {5, 5, -5}, {0.2f, -1, 0.4f}, 140.0f, {0, 0, 1920, 1080}, true, 4.0f / 3.0f,
     {240, 0, 1680, 1080}},
};

class CameraGeometryTest : public CameraTest::Fixture {
protected:
    Camera* Place(const CameraCase& c)
    {
        sDisplay.mClient = c.mClient;
        sDisplay.mViewport = c.mViewport;
        sDisplay.mbForced = c.mbForced;
        sDisplay.mAspect = c.mAspect;
        ++sDisplay.mFrame;
        const Quaternion rotation = AxisAngle(c.mAxis, c.mDegrees);
        Agent* agent = MakeCameraAgent(c.mpName, c.mEye, rotation);
        // Passing false leaves a key waiting for the update; the last SetKey, without it, lets the
        // three settings reach the camera together.
        SetKey(agent, "Field of View", c.mFov, false);
        SetKey(agent, "Clip Plane - Near", c.mNear, false);
        SetKey(agent, "Clip Plane - Far", c.mFar);
        // Taken from the float quaternion given to the agent, so the expected values start from
        // the same rounded rotation as the camera.
        mRotation = DQuat{rotation.x, rotation.y, rotation.z, rotation.w};
        return CameraOf(agent);
    }

    // The field of view in double from the rule's single-precision constants.
    static double Vertical(const CameraCase& c) { return c.mFov / double(1.3333334f) * double(0.017453292f); }
    static double Aspect(const CameraCase& c)
    {
        return c.mbForced ? c.mAspect : double(c.mClient.GetWidth()) / c.mClient.GetHeight();
    }
    static Rect Screen(const CameraCase& c) { return c.mbForced ? c.mViewport : c.mClient; }

    DQuat mRotation{0, 0, 0, 1};
};

TEST_F(CameraGeometryTest, ProjectionAndViewFollowTheirFormulas)
{
    for (const CameraCase& c : kCameras) {
        SCOPED_TRACE(c.mpName);
        Camera* camera = Place(c);
        ASSERT_NE(camera, nullptr);
        // A field of view of 60 gives 60 / 1.3333 = 45 degrees vertically for the default camera,
        // so the setting acts as the horizontal angle of a 4:3 picture.
        const double v = Vertical(c), n = c.mNear, f = c.mFar;
        double expected[16] = {};
        const double cot = 1.0 / std::tan(v / 2);
        if (c.mbForced) {
            expected[0] = cot / c.mAspect;
            expected[5] = cot;
        } else {
            // The unforced branch goes through the size of the near plane but comes to the same
            // values, cot(v / 2) and that over the aspect. For the default camera entry 5 is about
            // 2.4142 and entry 0, divided by 4 / 3, about 1.8107.
            const double height = 2 * n * std::tan(v / 2);
            const double width = height * c.mClient.GetWidth() / c.mClient.GetHeight();
            expected[0] = 2 * n / width;
            expected[5] = 2 * n / height;
        }
        // With row vectors the depth is (z times entry 10 + entry 14) / -z, which is 0 at z =
        // -near and 1 at z = -far. Entry 11 puts -z into w for that division.
        expected[10] = f / (n - f);
        expected[11] = -1;
        expected[14] = n * f / (n - f);
        const Matrix4& projection = camera->GetProjectionMatrix();
        for (int i = 0; i < 16; ++i)
            ExpectClose(projection.mEntries[i], expected[i], 1e-5, "projection");

        const D3 eye = Of(c.mEye);
        // The camera looks along +Z of its own node while view space looks down -Z, so the view's
        // z axis is the reversed forward direction. The other two follow by cross products, in the
        // order that keeps the axes right-handed.
        const D3 z = Mul(mRotation.Rotate({0, 0, 1}), -1.0);
        const D3 x = Unit(Cross(mRotation.Rotate({0, 1, 0}), z));
        const D3 y = Cross(z, x);
        // The axes stand in the columns and the eye's negated projections in the last row, which
        // is the layout for row vectors multiplied from the left.
        const double view[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,
                                 -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
        const Matrix4& actual = camera->GetViewMatrix();
        for (int i = 0; i < 16; ++i)
            ExpectClose(actual.mEntries[i], view[i], 2e-6, "view");
    }
}

TEST_F(CameraGeometryTest, FrustumPlanesInCameraAndWorldSpace)
{
    for (const CameraCase& c : kCameras) {
        SCOPED_TRACE(c.mpName);
        Camera* camera = Place(c);
        // The horizontal angle is the vertical angle times the aspect, not one found through the
        // tangent: 45 degrees at 4:3 gives 60.
        const double v = Vertical(c), h = v * Aspect(c);
        // The normals point into the frustum. For the first, a direction at angle a from the axis
        // toward +X gives sin(h / 2 - a), positive inside and 0 on the plane. The two normals of a
        // pair differ only in the sign of x or y.
        const D3 normals[4] = {{-std::cos(h / 2), 0, std::sin(h / 2)},
                               {std::cos(h / 2), 0, std::sin(h / 2)},
                               {0, -std::cos(v / 2), std::sin(v / 2)},
                               {0, std::cos(v / 2), std::sin(v / 2)}};
        const CameraPlane& nearPlane = camera->GetLocalPlane(Camera::eNearPlane);
        const CameraPlane& farPlane = camera->GetLocalPlane(Camera::eFarPlane);
        ExpectClose(nearPlane.mNormal, {0, 0, 1}, 0, "near");
        // With the normal {0, 0, 1} and this distance the near plane's value is z - near, and the
        // far plane's is far - z. Both are positive between the planes and 0 on them.
        EXPECT_EQ(nearPlane.mD, -c.mNear);
        ExpectClose(farPlane.mNormal, {0, 0, -1}, 0, "far");
        EXPECT_EQ(farPlane.mD, c.mFar);
        for (int i = 0; i < 4; ++i) {
            ExpectClose(camera->GetLocalPlane(Camera::eSidePlane0 + i).mNormal, normals[i], 1e-6, "side");
            EXPECT_EQ(camera->GetLocalPlane(Camera::eSidePlane0 + i).mD, 0.0f);
        }

        // World planes: near, then the four sides.
        camera->IsSphereVisible(Sphere(), Transform(), Vector3(1, 1, 1));
        const D3 eye = Of(c.mEye);
        const D3 local[5] = {{0, 0, 1}, normals[0], normals[1], normals[2], normals[3]};
        const double localD[5] = {-c.mNear, 0, 0, 0, 0};
        for (int i = 0; i < 5; ++i) {
            const D3 n = mRotation.Rotate(local[i]);
            // A plane with unit normal n and distance d holds the point -d n. That point is turned
            // and moved with the camera, and the world distance is minus its dot product with the
            // turned normal. For the side planes the point is the eye itself.
            const D3 p = Add(mRotation.Rotate(Mul(local[i], -localD[i])), eye);
            const CameraPlane& world = camera->GetWorldPlane(i);
            ExpectClose(world.mNormal, n, 1e-6, "world normal");
            ExpectClose(world.mD, -Dot(n, p), 1e-5, "world d");
        }
    }
}

TEST_F(CameraGeometryTest, ScreenConversionsFollowTheirFormulas)
{
    const D3 localPoints[] = {{0.5, -0.3, 5}, {-2, 1, 10}, {0.1, 0.2, 0.7}, {3, -4, 2}};
    for (const CameraCase& c : kCameras) {
        SCOPED_TRACE(c.mpName);
        Camera* camera = Place(c);
        const Rect screen = Screen(c);
        const double w = screen.GetWidth(), ht = screen.GetHeight();
        const double v = Vertical(c), h = v * Aspect(c);
        const double focal = (ht / 2) / std::tan(v / 2);
        const D3 eye = Of(c.mEye);

        for (const D3& local : localPoints) {
            const D3 world = Add(mRotation.Rotate(local), eye);
            const Vector3 point(float(world.x), float(world.y), float(world.z));
            // The world point is rounded to float for the camera, so the local point is worked
            // back from the rounded one. Otherwise the test would compare two slightly different
            // points.
            const D3 l = mRotation.Unrotate(Sub(Of(point), eye));
            // Local +X lies to the left on the screen, hence the minus. For the default camera
            // focal is 300 / tan(22.5 degrees), about 724.3, and {0.5, -0.3, 5} lands at pixel
            // 327.6, 343.5, which is 0.409, 0.572 of the screen, with the depth 5 as z.
            ExpectClose(camera->WorldToScreenPos(point),
                        {(w / 2 - l.x * focal / l.z) / w, (ht / 2 - l.y * focal / l.z) / ht, l.z}, 1e-5,
                        "world to screen");
            ExpectClose(camera->GetPixelScale(point), std::tan(h / 2) * l.z * 0.2, 1e-5, "pixel scale");
        }

        const int32_t pixels[][2] = {{0, 0},
                                     {screen.GetWidth() / 2, screen.GetHeight() / 2},
                                     {screen.GetWidth() - 1, 17},
                                     {123, screen.GetHeight()}};
        for (const auto& pixel : pixels) {
            const D3 direction = Unit(mRotation.Rotate({w / 2 - pixel[0], ht / 2 - pixel[1], focal}));
            ExpectClose(camera->GetScreenRay(pixel[0], pixel[1]), direction, 1e-6, "screen ray");

            const float depthZ = 3.5f;
            // The depth argument is a world z. The point {0, 0, 3.5} is measured along the
            // camera's forward axis, and that depth is used for the pixel. For the camera at
            // height 10 looking straight down it is 10, whatever the z.
            const double depth = mRotation.Unrotate(Sub({0, 0, depthZ}, eye)).z;
            const D3 local{(w / 2 - pixel[0]) * depth / focal, (ht / 2 - pixel[1]) * depth / focal, depth};
            ExpectClose(camera->ScreenToWorldPos(pixel[0], pixel[1], depthZ, false),
                        Add(mRotation.Rotate(local), eye), 1e-4, "screen to world");
        }
    }
}

TEST_F(CameraGeometryTest, ConversionsWithoutAWindowOrWithAnEmptyScreen)
{
    Camera* camera = Place(kCameras[1]);
    // The camera is turned by 30 degrees, so {0, 0, 1} is a fixed answer here and not its own
    // forward direction, which is about {0.5, 0, 0.866}.
    sDisplay.mClient = Rect(0, 0, 0, 0);
    EXPECT_EQ(camera->ScreenToWorldPos(5, 5, 1.0f, true), Vector3(0, 0, 1));
    EXPECT_EQ(camera->GetScreenRay(5, 5), Vector3(0, 0, 1));
    sDisplay.mbWindow = false;
    EXPECT_EQ(camera->WorldToScreenPos(Vector3(1, 2, 3)), Vector3(0, 0, 0));
    EXPECT_EQ(camera->ScreenToWorldPos(5, 5, 1.0f, true), Vector3(0, 0, 0));
    EXPECT_EQ(camera->GetScreenRay(5, 5), Vector3(0, 0, 1));
    EXPECT_EQ(Camera::WindowToViewportPos(Vector2(10, 10)), Vector2(0, 0));
    float h = 0.0f, v = 0.0f;
    camera->GetFieldOfView(h, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(v, 0.0f);

    // A point at depth 0 divides by -1e-6.
    sDisplay.mbWindow = true;
    sDisplay.mClient = Rect(0, 0, 800, 600);
    const Vector3 atEye = MakeCamera("origin")->WorldToScreenPos(Vector3(1, 0, 0));
    EXPECT_EQ(atEye.z, -0.000001f);
    EXPECT_GT(std::fabs(atEye.x), 1e5f);
}

TEST_F(CameraGeometryTest, ViewportPositionsAndClampedPixelScale)
{
    Camera* camera = Place(kCameras[2]);
    EXPECT_EQ(Camera::WindowToViewportPos(Vector2(100, 200)), Vector2(100, 48));
    // The x is half of 1280. The y of 2 is held to 1 and gives the full height of 720, not 1440;
    // on the next line -1 is held to 0.
    EXPECT_EQ(Camera::NormalizedToViewportPixels(Vector2(0.5f, 2.0f)), Vector2(640, 720));
    EXPECT_EQ(Camera::NormalizedToViewportPixels(Vector2(-1.0f, 0.25f)), Vector2(0, 180));
    // The window pixel less the viewport's corner is the screen pixel.
    EXPECT_EQ(camera->GetScreenRayFromWindowPos(300, 400), camera->GetScreenRay(300, 248));
    // Clamped to the viewport: rays while the ratio is forced, and screen to
    // world when asked (after taking the viewport's corner off).
    EXPECT_EQ(camera->GetScreenRay(-50, 2000), camera->GetScreenRay(0, 720));
    // With true the window pixel first loses the viewport's corner, 0 and 152, and is then
    // clamped: 2000 becomes 1848 and then 720. With false the pixel is already relative to the
    // viewport.
    EXPECT_EQ(camera->ScreenToWorldPos(-10, 2000, 2.0f, true), camera->ScreenToWorldPos(0, 720, 2.0f, false));
    EXPECT_EQ(camera->ScreenToWorldPos(300, 400, 2.0f, true), camera->ScreenToWorldPos(300, 248, 2.0f, false));

    // A point 10 straight ahead of the camera, so its depth is 10, and a tenth of its scale is the
    // scale per unit of depth.
    const Vector3 ahead = Transform{AxisAngle(kCameras[2].mAxis, kCameras[2].mDegrees), kCameras[2].mEye}.ToWorld(
        Vector3(0, 0, 10));
    struct Case {
        float mMax, mMin, mDepth;
    };
    // A limit of 0 means no limit. The minimum wins over the maximum: with a maximum of 4 and a
    // minimum of 20, a depth of 10 counts as 20.
    const Case kCases[] = {{0, 0, 10}, {4, 0, 4}, {0, 20, 20}, {4, 20, 20}, {30, 5, 10}};
    const float unit = camera->GetPixelScale(ahead) / 10.0f;
    for (const Case& c : kCases)
        EXPECT_NEAR(camera->GetPixelScaleClamped(ahead, c.mMax, c.mMin), unit * c.mDepth, 1e-5f);

    // A toon outline's size comes from the camera seen as the renderer sees it
    // (the shader parameters' default half size 1, no depth limits).
    Z4EffectMaterialInterface material;
    material.SetSilhouetteSize(ShaderParams(), ahead, camera);
    EXPECT_NEAR(material.mSilhouetteSize, 1.0f - 0.03f * unit * 10.0f, 1e-5f);
}

TEST_F(CameraGeometryTest, TheProjectionIsComputedOncePerFrame)
{
    Camera* camera = Place(kCameras[0]);
    const Matrix4 first = camera->GetProjectionMatrix();
    sDisplay.mClient = Rect(0, 0, 1600, 600);
    EXPECT_EQ(std::memcmp(camera->GetProjectionMatrix().mEntries, first.mEntries, sizeof(first.mEntries)), 0);
    ++sDisplay.mFrame;
    // The window is now twice as wide at the same height, so the aspect doubles and entry 0, which
    // is divided by it, halves.
    EXPECT_NEAR(camera->GetProjectionMatrix()(0, 0), first(0, 0) / 2.0f, 1e-5f);

    // The side planes follow the window only through UpdateAllProjections.
    const CameraPlane before = camera->GetLocalPlane(Camera::eSidePlane0);
    sDisplay.mClient = Rect(0, 0, 400, 600);
    EXPECT_EQ(camera->GetLocalPlane(Camera::eSidePlane0).mNormal, before.mNormal);
    Camera::UpdateAllProjections();
    EXPECT_NE(camera->GetLocalPlane(Camera::eSidePlane0).mNormal, before.mNormal);
}

TEST_F(CameraGeometryTest, VisibilityAtTheEdges)
{
    Agent* agent = MakeCameraAgent("eye");
    Camera* camera = CameraOf(agent);
    SetKey(agent, "Clip Plane - Near", 1.0f);
    SetKey(agent, "Clip Plane - Far", 10.0f);
    const Transform here;
    const Vector3 one(1, 1, 1);
    const BoundingBox behind{Vector3(-1, -1, -5), Vector3(1, 1, -3)};
    const BoundingBox touching{Vector3(-0.1f, -0.1f, 0), Vector3(0.1f, 0.1f, 1)};
    const BoundingBox beyond{Vector3(-1, -1, 50), Vector3(1, 1, 60)};

    EXPECT_FALSE(camera->IsBoxVisible(behind, here, one));
    EXPECT_FALSE(camera->IsBoxVisible(touching, here, one)) << "corners of value 0 are not in front";
    EXPECT_TRUE(camera->IsBoxVisible(beyond, here, one)) << "no far-plane test";
    EXPECT_TRUE(camera->IsSphereVisible(Sphere{Vector3(0, 0, 0.5f), 0.5f}, here, one)) << "-value equals radius";
    EXPECT_FALSE(camera->IsSphereVisible(Sphere{Vector3(0, 0, 0.4f), 0.5f}, here, one));
    // The radius grows by the largest of the three scales: 0.25 times 3 is 0.75, which covers the
    // 0.6 by which the centre lies behind the near plane, while 0.25 times 2 would fall short at
    // 0.5.
    EXPECT_TRUE(camera->IsSphereVisible(Sphere{Vector3(0, 0, 0.4f), 0.25f}, here, Vector3(1, 3, 2)));
    EXPECT_TRUE(camera->IsSphereVisible(Sphere{Vector3(0, 0, 100), 0.1f}, here, one));
    EXPECT_FALSE(camera->IsPointInFrustum(Vector3(0, 0, 11)));
    EXPECT_TRUE(camera->IsPointInFrustum(Vector3(0, 0, 10)));
    EXPECT_FALSE(camera->IsPointInFrustum(Vector3(0, 0, 0.5f)));

    // In the space of an object standing behind the camera and turned round.
    camera->SetCullSpace(Transform{AxisAngle(Vector3(0, 1, 0), 180.0f), Vector3(0, 0, -4)});
    // Turned by 180 degrees and moved to z = -4, a local z lands at -4 - z. So -6 and -5.5 become
    // 2 and 1.5, past the near plane at 1.
    const BoundingBox nearObject{Vector3(-0.2f, -0.2f, -6), Vector3(0.2f, 0.2f, -5.5f)};
    EXPECT_TRUE(camera->IsBoxVisibleInCullSpace(nearObject));
    EXPECT_TRUE(camera->IsBoxInsideCullSpace(nearObject));
    EXPECT_FALSE(camera->IsBoxInsideCullSpace(nearObject, Vector3(100, 100, 1)));
    EXPECT_FALSE(camera->IsBoxVisibleInCullSpace(BoundingBox{Vector3(-1, -1, 0), Vector3(1, 1, 1)}));

    EXPECT_TRUE(camera->IsBoxInsideView(nearObject, Transform{AxisAngle(Vector3(0, 1, 0), 180.0f), Vector3(0, 0, -4)}));
    EXPECT_FALSE(camera->IsBoxInsideView(touching, here)) << "a corner behind the near plane";

    // Without culling the box tests answer true, the sphere test and the
    // inside-the-view test still test.
    SetKey(agent, "Cull Objects", false);
    EXPECT_TRUE(camera->IsBoxVisible(behind, here, one));
    EXPECT_FALSE(camera->IsBoxInsideView(behind, here));
    // The cull space set above still applies and puts this box at z from -1 to 1, on and behind
    // the near plane. Only the switched-off culling makes the answer true.
    EXPECT_TRUE(camera->IsBoxInsideCullSpace(behind));
    EXPECT_FALSE(camera->IsSphereVisible(Sphere{Vector3(0, 0, -4), 1.0f}, here, one));
}

TEST_F(CameraGeometryTest, ABoxIsVisibleWhenForEveryPlaneOneOfItsPlacedCornersIsInFront)
{
    Agent* agent = MakeCameraAgent("eye", Vector3(1.0f, 2.0f, -3.0f), AxisAngle(Vector3(0.3f, 1.0f, 0.2f), 40.0f));
    Camera* camera = CameraOf(agent);
    // Turned, moved, scaled (mirrored too) boxes of a fixed sequence, each
    // against the eight corners placed as the object places them.
    uint32_t seed = 12345;
    // The upper 24 bits of the state are used: a float holds them exactly, and dividing by 2 to
    // the 24th gives at least 0 and less than 1.
    auto next = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * float(seed >> 8) / float(1u << 24);
    };
    int32_t seen = 0, culled = 0;
    for (int32_t k = 0; k < 400; ++k) {
        const Vector3 a(next(-3, 3), next(-3, 3), next(-3, 3));
        const BoundingBox box{a, a + Vector3(next(0, 2), next(0, 2), next(0, 2))};
        const Vector3 scale(next(-2, 2), next(0.1f, 2), next(0.1f, 2));
        const Transform placement{AxisAngle(Vector3(next(-1, 1), next(-1, 1), next(-1, 1)), next(0, 360)),
                                  Vector3(next(-20, 20), next(-20, 20), next(-20, 20))};
        const bool visible = camera->IsBoxVisible(box, placement, scale);
        bool expected = true;
        float closest = 1e30f;
        for (int32_t i = 0; i < Camera::eWorldPlaneCount; ++i) {
            float largest = -1e30f;
            for (uint32_t bits = 0; bits < 8; ++bits) {
                Vector3 corner;
                box.GetCorner(bits, corner);
                corner = placement.ToWorld(Vector3(corner.x * scale.x, corner.y * scale.y, corner.z * scale.z));
                largest = std::max(largest, camera->GetWorldPlane(i).Value(corner));
            }
            expected = expected && largest > 0.0f;
            closest = std::min(closest, std::fabs(largest));
        }
        // Rounding decides a corner on a plane either way.
        if (closest < 1e-3f)
            continue;
        EXPECT_EQ(visible, expected) << "box " << k;
        (visible ? seen : culled) += 1;
    }
    // Both counts must be substantial, or the loop could pass with boxes that were all seen, all
    // culled or all skipped.
    EXPECT_GT(seen, 20);
    EXPECT_GT(culled, 20);
}

TEST_F(CameraGeometryTest, MovingTheAgentMakesTheViewStale)
{
    Agent* agent = MakeCameraAgent("eye");
    Camera* camera = CameraOf(agent);
    EXPECT_EQ(camera->GetViewMatrix()(3, 2), 0.0f);
    agent->mpNode->SetLocalPosition(Vector3(0, 0, 5));
    // The camera looks down -Z in view space: a step forward is +5 there.
    EXPECT_EQ(camera->GetViewMatrix()(3, 2), 5.0f);
}

// A kept culling answer goes by the stamp alone: a stamp names one camera's
// planes, moves with every change of them (back to where they were too) and
// is never another camera's, a copy's included; 0 is every camera that culls
// nothing.
TEST_F(CameraGeometryTest, ACullStampNamesOneCamerasPlanes)
{
    Agent* firstAgent = MakeCameraAgent("first");
    Camera* first = CameraOf(firstAgent);
    // The same place and settings: the same planes.
    Camera* second = MakeCamera("second");
    // Declared outside the steps so that the copy lives to the end of the test: its address stays
    // a valid key in the map below and is not reused by another camera.
    std::unique_ptr<Camera> copy;
    // eNew is a nonzero stamp that no camera gave before in this test, eKept the stamp this camera
    // gave last, and eZero a stamp of 0.
    enum Expect { eNew, eKept, eZero };
    struct Step {
        const char* mpName;
        std::function<Camera*()> mChange;
        Expect mExpect;
    };
    const Step steps[] = {
        {"first", [&] { return first; }, eNew},
        {"first unchanged", [&] { return first; }, eKept},
        {"second, placed as first", [&] { return second; }, eNew},
        {"a copy of first", [&] { copy = std::make_unique<Camera>(*first); return copy.get(); }, eNew},
        {"the copy unchanged", [&] { return copy.get(); }, eKept},
        {"first moved", [&] { firstAgent->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, 5.0f)); return first; }, eNew},
        {"first moved back", [&] { firstAgent->mpNode->SetLocalPosition(Vector3()); return first; }, eNew},
        {"first's field of view", [&] { first->SetHFOV(30.0f); return first; }, eNew},
        {"second culling nothing", [&] { second->SetCullObjects(false); return second; }, eZero},
        {"first culling nothing", [&] { first->SetCullObjects(false); return first; }, eZero},
        {"second culling again", [&] { second->SetCullObjects(true); return second; }, eKept},
        {"first culling again", [&] { first->SetCullObjects(true); return first; }, eKept},
    };
    std::map<const Camera*, uint64_t> last;
    std::set<uint64_t> given;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        Camera* camera = step.mChange();
        const uint64_t stamp = camera->GetCullStamp();
        switch (step.mExpect) {
        case eNew:
            EXPECT_NE(stamp, 0u);
            EXPECT_TRUE(given.insert(stamp).second) << stamp;
            last[camera] = stamp;
            break;
        case eKept:
            // A zero stamp is not recorded, so once culling is on again the comparison is with the
            // stamp from before it was switched off.
            EXPECT_EQ(stamp, last[camera]);
            break;
        case eZero:
            EXPECT_EQ(stamp, 0u);
            break;
        }
    }
}

TEST_F(CameraGeometryTest, FixedMatrixCameras)
{
    Matrix4 m;
    m.SetOrthoOffCenterRH(-2, 2, -1, 1, 0.5f, 20);
    Camera* a = Camera::GetCameraForMatrix(m);
    EXPECT_EQ(Camera::GetCameraForMatrix(m), a);
    Matrix4 other = m;
    uint32_t bits;
    std::memcpy(&bits, &other.mEntries[5], 4);
    // Flips the lowest bit of one entry, the smallest change that entry can have, and it is still
    // enough for a camera of its own. The bits go through memcpy because reading a float through
    // an integer pointer is undefined.
    bits ^= 1;
    std::memcpy(&other.mEntries[5], &bits, 4);
    Camera* b = Camera::GetCameraForMatrix(other);
    EXPECT_NE(b, a);
    EXPECT_EQ(Camera::GetFixedMatrixCameras().GetCount(), 2);
    EXPECT_EQ(std::memcmp(a->GetProjectionMatrix().mEntries, m.mEntries, sizeof(m.mEntries)), 0);
    Matrix4 identity;
    identity.SetIdentity();
    EXPECT_EQ(std::memcmp(a->GetViewMatrix().mEntries, identity.mEntries, sizeof(identity.mEntries)), 0);
    // Locked: the box and the flag are ignored.
    a->SetFrustumBox(-9, 9, 9, -9, 1, 2);
    a->SetFixedMatrix(false);
    EXPECT_TRUE(a->IsFixedMatrix());
    EXPECT_EQ(std::memcmp(a->GetProjectionMatrix().mEntries, m.mEntries, sizeof(m.mEntries)), 0);
    EXPECT_FALSE(a->FitToSphere(Sphere{Vector3(), 1.0f}, Vector3(0, 0, 1)));

    // A light camera on an agent: the off-centre box, right-handed.
    Agent* light = MakeCameraAgent("light");
    Camera* camera = CameraOf(light);
    EXPECT_FALSE(camera->FitToSphere(Sphere{Vector3(), 1.0f}, Vector3(0, 0, 1))) << "not fixed";
    camera->SetFixedMatrix(true);
    // A radius of 0 does not give an empty box: the half size becomes 0.005. The camera steps back
    // from the centre against the direction by 1.1 times that, to z = 3 - 0.0055.
    ASSERT_TRUE(camera->FitToSphere(Sphere{Vector3(1, 2, 3), 0.0f}, Vector3(0, 0, 1)));
    Matrix4 expected;
    expected.SetOrthoOffCenterRH(-0.005f, 0.005f, -0.005f, 0.005f, 0.1f, 50.0f);
    EXPECT_EQ(std::memcmp(camera->GetProjectionMatrix().mEntries, expected.mEntries, sizeof(expected.mEntries)), 0);
    EXPECT_EQ(camera->GetNearClip(), 0.1f);
    EXPECT_EQ(camera->GetFarClip(), 50.0f);
    EXPECT_EQ(light->mpNode->GetGlobalTransform().mTrans, Vector3(1, 2, 3.0f - 1.1f * 0.005f));
    EXPECT_EQ(camera->GetLocalPlane(Camera::eSidePlane0).mD, 0.005f);

    Camera::DeleteFixedMatrixCameras();
    EXPECT_TRUE(Camera::GetFixedMatrixCameras().IsEmpty());
}

TEST_F(CameraGeometryTest, CamerasFacingAnAgentAreTheSceneCamerasThatSeeItsFront)
{
    // A half turn exactly, so the agent faces -Z without rounding.
    Ptr<Agent> hero = mScene->CreateAgent("hero", mPlain, Vector3(0, 0, 5), Quaternion(0, 1, 0, 0), false);
    Camera* front = MakeCamera("front");
    // Turned by -80 degrees this camera looks along about {-0.985, 0, 0.174}, toward the hero 3
    // units away, while the front camera stands 5 away.
    Camera* side = MakeCamera("side", Vector3(3, 0, 5), AxisAngle(Vector3(0, 1, 0), -80.0f));
    MakeCamera("follower", Vector3(0, 0, 10), AxisAngle(Vector3(0, 1, 0), 180.0f));
    MakeCamera("away", Vector3(0, 0, -3), AxisAngle(Vector3(0, 1, 0), 180.0f));

    Set<Camera*> cameras;
    mScene->CollectCameras(cameras);
    EXPECT_EQ(cameras.size(), 4u);
    std::vector<Camera::FacingView> views;
    // The candidates point into this vector. Reserving room for all the cameras keeps it from
    // moving its elements, which would leave the earlier pointers dangling.
    views.reserve(cameras.size());
    std::vector<CameraFacingView*> candidates;
    for (Camera* camera : cameras) {
        views.emplace_back(*camera);
        candidates.push_back(&views.back());
    }
    std::vector<CameraFacingView*> facing;
    const BoundingBox body{Vector3(-0.3f, -1, -0.3f), Vector3(0.3f, 1, 0.3f)};
    CamerasFacingAgent::Select(*hero->mpNode, body, nullptr, candidates, facing);
    // The follower sees the agent's back, the away camera does not see it;
    // the side camera is nearer than the front one.
    ASSERT_EQ(facing.size(), 2u);
    EXPECT_EQ(facing[0]->GetAgentNode(), side->GetAgent()->mpNode.Get());
    EXPECT_EQ(facing[1]->GetAgentNode(), front->GetAgent()->mpNode.Get());
}

} // namespace
