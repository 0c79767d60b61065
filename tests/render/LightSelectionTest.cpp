// Per-object light selection: which lights of a group light an object and in
// what order, checked against scores computed here from the rule (luminance
// times intensity and dimmer, key-light bonus, reach, linear falloff squared,
// facing the camera, slot bonus while the camera is still), with ties, the
// member order of equal scores and the legacy limits; and the group's
// queries.
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct LightSpec {
    int32_t mType = LightType::ePointLight;
    Vector3 mPosition;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mIntensity = 1.0f;
    float mMin = 1.0f;
    float mMax = 10.0f;
    bool mbKey = false;
    bool mbOn = true;
    bool mbInSlot = false;
};

// The object: a sphere at the origin of radius 0.5; the camera in front of
// it on -z.
const Vector3 kCentre(0.0f, 0.0f, 0.0f);
constexpr float kRadius = 0.5f;
const Vector3 kCamera(0.0f, 0.0f, -5.0f);

// The score of a point light by the rule, computed without the engine's code.
double ReferencePointScore(const LightSpec& s, const Vector3& camera, const Vector3& lastCamera)
{
    const double lum = (0.3 * s.mColor.r + 0.59 * s.mColor.g + 0.11 * s.mColor.b) * s.mIntensity;
    const double dx = s.mPosition.x - kCentre.x, dy = s.mPosition.y - kCentre.y, dz = s.mPosition.z - kCentre.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double range = std::max(double(s.mMax) - s.mMin, 0.001);
    const double falloff = std::max(1.0 - std::max(d - s.mMin, 0.0) / range, 0.0);
    const double vx = camera.x - kCentre.x, vy = camera.y - kCentre.y, vz = camera.z - kCentre.z;
    const double vl = std::sqrt(vx * vx + vy * vy + vz * vz);
    const double facing = std::max((dx * vx + dy * vy + dz * vz) / (d * vl), 0.0);
    const double moved = std::sqrt(std::pow(camera.x - lastCamera.x, 2) + std::pow(camera.y - lastCamera.y, 2) +
                                   std::pow(camera.z - lastCamera.z, 2));
    double bonus = s.mbKey ? 10000.0 : 0.0;
    if (s.mbInSlot)
        bonus += std::max(0.2 - moved, 0.0) / 0.2;
    return falloff * falloff * lum * facing + bonus;
}

bool Reaches(const LightSpec& s)
{
    return s.mMax >= Vector3::Distance(s.mPosition, kCentre) - kRadius;
}

struct Selection {
    std::vector<int> mPoints;
    std::vector<int> mDirectionals;
    std::vector<int> mNoSpecular;
};

class LightSelectionTest : public ::testing::Test {
protected:
    void TearDown() override { RenderDevice::mbLegacyLightLimits = true; }

    Selection Select(const std::vector<LightSpec>& specs, bool legacy, const Vector3& camera = kCamera,
                     const Vector3& lastCamera = kCamera)
    {
        RenderDevice::mbLegacyLightLimits = legacy;
        mLights.clear();
        LightGroup group;
        LightGroupInstance instance;
        instance.mLastCameraPosition = lastCamera;
        int slot = 0;
        for (const LightSpec& s : specs) {
            mLights.push_back(std::make_unique<LightInstance>());
            LightInstance& light = *mLights.back();
            light.mLightType.mLightType = s.mType;
            light.mCachedTransform.mTrans = s.mPosition;
            light.mColor = s.mColor;
            light.mIntensity = s.mIntensity;
            light.mMinDistance = s.mMin;
            light.mMaxDistance = s.mMax;
            light.mbKeyLight = s.mbKey;
            light.mbTurnedOn = s.mbOn;
            if (s.mbInSlot)
                instance.mSlots[slot++].mpLight = &light;
            group.AddLight(&light);
        }
        std::vector<LightInstance*> points, directionals, noSpecular;
        group.SelectLights(instance, kCentre, kRadius, camera, points, directionals, noSpecular);
        Selection out;
        auto indices = [this](const std::vector<LightInstance*>& lights, std::vector<int>& to) {
            for (LightInstance* light : lights)
                for (size_t i = 0; i < mLights.size(); ++i)
                    if (mLights[i].get() == light)
                        to.push_back(int(i));
        };
        indices(points, out.mPoints);
        indices(directionals, out.mDirectionals);
        indices(noSpecular, out.mNoSpecular);
        return out;
    }

    std::vector<std::unique_ptr<LightInstance>> mLights;
};

// The expected point list: reaching, lit lights by descending score, equal
// scores in member order.
std::vector<int> ExpectedPoints(const std::vector<LightSpec>& specs, size_t limit, const Vector3& camera = kCamera,
                                const Vector3& lastCamera = kCamera)
{
    std::vector<std::pair<double, int>> scored;
    for (size_t i = 0; i < specs.size(); ++i) {
        const LightSpec& s = specs[i];
        if (s.mType == LightType::ePointLight && s.mbOn && s.mIntensity > 0.0f && Reaches(s))
            scored.push_back({ReferencePointScore(s, camera, lastCamera), int(i)});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> out;
    for (size_t i = 0; i < scored.size() && i < limit; ++i)
        out.push_back(scored[i].second);
    return out;
}

LightSpec Point(const Vector3& p, float intensity = 1.0f)
{
    LightSpec s;
    s.mPosition = p;
    s.mIntensity = intensity;
    return s;
}

TEST_F(LightSelectionTest, MoreCandidatesThanSlotsFollowTheScoreTable)
{
    // Lights at different distances, sides and brightness; some in a slot,
    // one key light behind the object, one switched off, one out of reach,
    // and ties of equal lights at mirrored places.
    std::vector<LightSpec> specs = {
        Point({0, 0, -2}, 1.0f),        // in front, near
        Point({0, 0, 2}, 1.0f),         // behind: facing 0
        Point({2, 0, -2}, 0.8f),        // front right
        Point({-2, 0, -2}, 0.8f),       // front left: ties with the one before
        Point({0, 3, -3}, 2.0f),        // above, brighter
        Point({0, 0, -12}, 5.0f),       // out of reach (max 10)
        Point({1, 1, -1}, 0.3f),        // close but dim
        Point({0, 0, -6}, 1.0f),        // far, still reaching
    };
    specs[1].mbKey = true;
    specs[6].mbInSlot = true;
    specs[7].mbOn = false;
    specs[2].mColor = Color(0.2f, 0.9f, 0.1f, 1.0f);
    specs[3].mColor = Color(0.2f, 0.9f, 0.1f, 1.0f);

    const std::vector<int> all = ExpectedPoints(specs, 99);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front(), 1) << "the key light comes first although it is behind the object";
    EXPECT_EQ(Select(specs, false).mPoints, all);
    EXPECT_EQ(Select(specs, true).mPoints, ExpectedPoints(specs, 3));

    // The two mirrored lights tie: the one added first comes first, both ways
    // round.
    const auto pos2 = std::find(all.begin(), all.end(), 2), pos3 = std::find(all.begin(), all.end(), 3);
    EXPECT_EQ(pos3 - pos2, 1);
    std::swap(specs[2], specs[3]);
    EXPECT_EQ(Select(specs, false).mPoints, ExpectedPoints(specs, 99));
}

TEST_F(LightSelectionTest, UpToThirtyTwoEqualScoresKeepTheMemberOrder)
{
    for (size_t count : {size_t(5), size_t(32), size_t(40)}) {
        SCOPED_TRACE(count);
        std::vector<LightSpec> specs(count, Point({0, 0, -2}));
        // One brighter light last goes first; the others tie.
        specs.back().mIntensity = 3.0f;
        const Selection got = Select(specs, false);
        ASSERT_EQ(got.mPoints.size(), count);
        EXPECT_EQ(got.mPoints.front(), int(count - 1));
        std::vector<int> rest(got.mPoints.begin() + 1, got.mPoints.end());
        if (count <= LightGroup::kStableOrderLimit) {
            for (size_t i = 0; i < rest.size(); ++i)
                EXPECT_EQ(rest[i], int(i));
        } else {
            // Any order of the equal ones, each once.
            std::sort(rest.begin(), rest.end());
            for (size_t i = 0; i < rest.size(); ++i)
                EXPECT_EQ(rest[i], int(i));
        }
    }
}

TEST_F(LightSelectionTest, LegacyLimitsCutEachList)
{
    std::vector<LightSpec> specs;
    for (int i = 0; i < 5; ++i)
        specs.push_back(Point({float(i) - 2.0f, 0, -2}, 1.0f + 0.1f * float(i)));
    for (int i = 0; i < 2; ++i) {
        LightSpec d;
        d.mType = LightType::eDirectional;
        d.mIntensity = 1.0f + float(i);
        specs.push_back(d);
    }
    LightSpec noSpec = Point({0, 1, -1});
    noSpec.mType = LightType::ePointLightNoSpecular;
    specs.push_back(noSpec);
    // Kinds the selection never takes.
    for (int32_t type : {LightType::eLocalAmbientLight, LightType::eDirectionalCastingShadows,
                         LightType::ePointCastingShadows, LightType::eSpotLight, LightType::eSpotLightMultiply}) {
        LightSpec other = Point({0, 0, -1});
        other.mType = type;
        specs.push_back(other);
    }

    const Selection legacy = Select(specs, true);
    EXPECT_EQ(legacy.mPoints, ExpectedPoints(specs, 3));
    EXPECT_EQ(legacy.mDirectionals, (std::vector<int>{6}));
    EXPECT_TRUE(legacy.mNoSpecular.empty());

    const Selection modern = Select(specs, false);
    EXPECT_EQ(modern.mPoints, ExpectedPoints(specs, 99));
    EXPECT_EQ(modern.mPoints.size(), 5u);
    EXPECT_EQ(modern.mDirectionals, (std::vector<int>{6, 5}));
    EXPECT_EQ(modern.mNoSpecular, (std::vector<int>{7}));
}

TEST_F(LightSelectionTest, ReachFalloffFacingAndSlotBonus)
{
    // At exactly its reach from the sphere's edge: selected, scoring 0;
    // 0.6 further: dropped.
    LightSpec edge = Point({0, 0, -10.5f});
    LightSpec beyond = Point({0, 0, -11.1f});
    EXPECT_EQ(Select({edge, beyond}, false).mPoints, (std::vector<int>{0}));

    // Minimum equal to maximum: full inside, nothing 0.001 beyond.
    LightSpec hard = Point({0, 0, -2});
    hard.mMin = hard.mMax = 3.0f;
    LightSpec dimmer = Point({0, 0, -2}, 0.5f);
    EXPECT_EQ(Select({dimmer, hard}, false).mPoints, (std::vector<int>{1, 0}));

    // A slot light beats an equal newcomer by the slot bonus: 0.5 after the
    // camera moved 0.1, nothing after 0.2.
    LightSpec newcomer = Point({0, 0, -2});
    LightSpec held = Point({0, 0, -2});
    held.mbInSlot = true;
    const Vector3 moved01(0.1f, 0.0f, -5.0f);
    EXPECT_EQ(Select({newcomer, held}, false, kCamera, moved01).mPoints, (std::vector<int>{1, 0}));
    EXPECT_NEAR(ReferencePointScore(held, kCamera, moved01) - ReferencePointScore(newcomer, kCamera, moved01), 0.5,
                1e-5);
    const Vector3 moved02(0.25f, 0.0f, -5.0f);
    EXPECT_EQ(Select({newcomer, held}, false, kCamera, moved02).mPoints, (std::vector<int>{0, 1}));

    // A switched-off key light is never selected; an opaque black light
    // contributes nothing unless it corrects colour.
    LightSpec offKey = Point({0, 0, -2});
    offKey.mbKey = true;
    offKey.mbOn = false;
    LightSpec black = Point({0, 0, -2});
    black.mColor = Color(0, 0, 0, 1);
    EXPECT_TRUE(Select({offKey, black}, false).mPoints.empty());
}

TEST(LightGroupTest, QueriesAndMembership)
{
    LightInstance shadowOff, point, ambientFar, ambientNear, ambientTie, spot;
    shadowOff.mLightType.mLightType = LightType::ePointCastingShadows;
    shadowOff.mbTurnedOn = false;
    ambientFar.mLightType.mLightType = ambientNear.mLightType.mLightType = ambientTie.mLightType.mLightType =
        LightType::eLocalAmbientLight;
    for (LightInstance* l : {&ambientFar, &ambientNear, &ambientTie})
        l->mColor = Color(1, 1, 1, 1);
    ambientFar.mCachedTransform.mTrans = Vector3(5, 0, 0);
    ambientNear.mCachedTransform.mTrans = Vector3(1, 0, 0);
    ambientTie.mCachedTransform.mTrans = Vector3(-1, 0, 0);
    spot.mLightType.mLightType = LightType::eSpotLight;

    LightGroup group;
    for (LightInstance* l : {&shadowOff, &point, &ambientFar, &ambientNear, &ambientTie, &spot})
        group.AddLight(l);
    EXPECT_TRUE(group.HasShadowLight());
    LightInstance* found = nullptr;
    group.FindShadowLight(found);
    EXPECT_EQ(found, nullptr) << "a switched-off shadow light is not found";
    shadowOff.mbTurnedOn = true;
    group.FindShadowLight(found);
    EXPECT_EQ(found, &shadowOff);
    EXPECT_TRUE(group.HasSpotLight());

    LightInstance* ambient = &point;
    group.FindNearestLocalAmbient(Vector3(), ambient);
    EXPECT_EQ(ambient, &ambientNear) << "of two at equal distance, the one added first";
    ambientNear.mIntensity = 0.0f;
    group.FindNearestLocalAmbient(Vector3(), ambient);
    EXPECT_EQ(ambient, &ambientTie);

    group.AddLight(&point);
    EXPECT_EQ(std::count(group.mLights.begin(), group.mLights.end(), &point), 2);
    group.RemoveLight(&point);
    EXPECT_EQ(std::count(group.mLights.begin(), group.mLights.end(), &point), 0);
    group.RemoveLight(&point);
    EXPECT_EQ(group.mLights.size(), 5u);
}

} // namespace
