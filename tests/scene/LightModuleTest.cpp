// The light agent module: an agent deriving from "module_light.prop" becomes
// a light of its scene whose fields follow the light keys (with the distance
// clamps), whose groups follow "Light Groups", whose placement follows its
// node, which makes its shadow cameras, and which leaves its scene and groups
// when the agent goes.
#include "CameraTestSupport.h"

#include "render/LightGroup.h"
#include "render/LightInstanceDescriptions.h"
#include "render/RenderEnumTypes.h"
#include "scene/LightModule.h"

namespace {

// Each test turns an agent into a light by handing it the module's property set, either directly
// or as a parent of another set. It then changes keys on the agent and reads the resulting fields
// straight from the light instance.
class LightModuleTest : public CameraTest::Fixture {
protected:
    void AddModuleSets() override
    {
        // The set is cached under the module's own file name and then filled in place, so the
        // tests share one handle to it.
        mLightModule = CacheProps(LightInstance::kModuleFileName);
        LightInstance::CreateModuleProps(*mLightModule.Get());
    }
    void TearDown() override
    {
        // The base fixture is torn down while the handle still refers to the module's properties;
        // the handle lets go only afterwards.
        CameraTest::Fixture::TearDown();
        mLightModule.Clear();
    }

    Agent* MakeLightAgent(const char* name, const Handle<PropertySet>& props, const Vector3& at = Vector3(),
                          const Quaternion& rotation = Quaternion())
    {
        return mScene->CreateAgent(name, props, at, rotation, false).Get();
    }
    static LightInstance* LightOf(Agent* agent)
    {
        // Null stands for a null agent, an agent without a node and a node that carries no light
        // alike, so tests must assert the result before using it.
        return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<LightModule>(Symbol()) : nullptr;
    }
    LightGroup* Group(const char* name) { return mScene->GetLightGroup(Symbol(name), false); }
    static size_t Occurrences(LightGroup* group, LightInstance* light)
    {
        // Counts entries instead of testing membership, because a light can be listed twice in one
        // group. A missing group also gives 0, so a zero alone does not show that the group
        // exists.
        return group == nullptr ? 0 : size_t(std::count(group->mLights.begin(), group->mLights.end(), light));
    }

    Handle<PropertySet> mLightModule;
};

TEST_F(LightModuleTest, TheModuleAloneMakesAWhitePointLightInTheDefaultGroup)
{
    // The control case: an agent whose properties do not come from the module gets no light.
    EXPECT_EQ(LightOf(MakeLightAgent("plain", mPlain)), nullptr);
    Agent* agent = MakeLightAgent("lamp", mLightModule);
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->mLightType.mLightType, LightType::ePointLight);
    EXPECT_EQ(light->mColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(light->mIntensity, 1.0f);
    EXPECT_EQ(light->mDimmer, 1.0f);
    EXPECT_FLOAT_EQ(light->mMinDistance, 0.01f);
    EXPECT_EQ(light->mMaxDistance, 2.0f);
    EXPECT_TRUE(light->mbTurnedOn);
    EXPECT_TRUE(light->mbBumpLight);
    EXPECT_EQ(light->mSpotTextureScale, Vector2(1.0f, 1.0f));
    EXPECT_TRUE(light->IsContributing());
    EXPECT_EQ(mScene->GetLights().GetHead(), light);
    EXPECT_EQ(Occurrences(Group("default"), light), 1u);

    // Keys reach the fields at once; the distances clamp each other.
    SetKey(agent, "Light Intensity", 0.25f);
    SetKey(agent, "Light Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(light->mIntensity, 0.25f);
    EXPECT_FALSE(light->IsContributing()) << "opaque black gives no light";
    // The colour is still black here, so a non-zero correction is enough by itself to make the
    // light contribute.
    SetKey(agent, "Light Color Correction", 0.3f);
    EXPECT_TRUE(light->IsContributing());
    // The maximum is still 2, so a minimum of 5 is stored as 2. That clamped 2, not the requested
    // 5, is what the next step meets: a maximum of 1 is raised to 2.
    SetKey(agent, "Light Min Distance", 5.0f);
    EXPECT_EQ(light->mMinDistance, 2.0f);
    SetKey(agent, "Light Max Distance", 1.0f);
    EXPECT_EQ(light->mMaxDistance, 2.0f);
    LightType directional;
    directional.mLightType = LightType::eDirectional;
    SetKey(agent, "Light Type", directional);
    EXPECT_EQ(light->mLightType.mLightType, LightType::eDirectional);
}

// The reflection description names the light's members in its order, and
// each member's offset reads the live light's field.
TEST_F(LightModuleTest, TheDescriptionListsTheLightsMembersAtTheirFields)
{
    MetaClassDescription* type = MetaClassDescriptionStore<LightInstance>::Get();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mpTypeInfoName, "class LightInstance");
    Agent* agent = MakeLightAgent("lamp", mLightModule);
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    SetKey(agent, "Light Intensity", 0.75f);
    SetKey(agent, "Light Dimmer", 0.5f);
    // Member offsets are in bytes, so the base has to be a char pointer for the additions below.
    const auto* base = reinterpret_cast<const char*>(light);
    const struct {
        const char* mpName;
        const void* mpField;
    } expected[] = {
        {"mpAgent", &light->mpAgent},           {"mColor", &light->mColor},
        {"mIntensity", &light->mIntensity},     {"mMaxDistance", &light->mMaxDistance},
        {"mDimmer", &light->mDimmer},           {"mColorCorrection", &light->mColorCorrection},
        {"mLightType", &light->mLightType},     {"mGroups", &light->mGroups},
        {"mbDynamicOnLightMap", &light->mbDynamicOnLightMap},
    };
    // Walks the linked member list in step with the table, so a missing, extra or reordered member
    // fails. The null assertion inside the loop guards the dereferences after it.
    MetaMemberDescription* member = type->mpFirstMember;
    for (const auto& field : expected) {
        ASSERT_NE(member, nullptr) << field.mpName;
        EXPECT_STREQ(member->mpName, field.mpName);
        EXPECT_EQ(base + member->mOffset, field.mpField) << field.mpName;
        member = member->mpNextMember;
    }
    EXPECT_EQ(member, nullptr) << "no further members";
    // The third member is mIntensity, so reading a float at its offset must give the 0.75 set
    // through the key.
    EXPECT_EQ(*reinterpret_cast<const float*>(base + type->mpFirstMember->mpNextMember->mpNextMember->mOffset), 0.75f);
}

TEST_F(LightModuleTest, TheFirstRunClampsAgainstTheStartingDistances)
{
    Handle<PropertySet> lamp = CacheProps("lamp.prop");
    // With the module as parent, the lamp counts as a light and inherits the keys it does not set
    // itself.
    ASSERT_TRUE(lamp.Get()->AddParent(mLightModule, false));
    const float max = 0.5f, min = 0.01f, inner = 0.95f;
    lamp.Get()->SetKeyValue<float>(Symbol("Light Max Distance"), &max, true);
    lamp.Get()->SetKeyValue<float>(Symbol("Light Min Distance"), &min, true);
    lamp.Get()->SetKeyValue<float>(Symbol("Light Spot Inner Radius"), &inner, true);
    Agent* agent = MakeLightAgent("lamp", lamp);
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    // The maximum of 0.5 comes out as 1 although the final minimum is 0.01, so it was clamped
    // before the lamp's own minimum took effect. The inner radius is limited too, from 0.95 to
    // 0.9.
    EXPECT_EQ(light->mMaxDistance, 1.0f);
    EXPECT_FLOAT_EQ(light->mMinDistance, 0.01f);
    EXPECT_EQ(light->mSpotInnerRadius, 0.9f);
    // The minimum is now 0.01, so a maximum of 0.3 lies above it and is taken unchanged.
    SetKey(agent, "Light Max Distance", 0.3f);
    EXPECT_FLOAT_EQ(light->mMaxDistance, 0.3f);
    // Drops the link to the module's properties before the fixture releases its own handle to
    // them.
    lamp.Get()->ClearParents();
}

TEST_F(LightModuleTest, GroupsFollowTheKeyAndTheLightLeavesWithItsAgent)
{
    Agent* agent = MakeLightAgent("lamp", mLightModule);
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    Set<String> a;
    a.insert(String("A"));
    SetKey(agent, "Light Groups", a);
    // Setting the key replaces the membership rather than adding to it, so the light also leaves
    // the default group.
    EXPECT_EQ(Occurrences(Group("default"), light), 0u);
    EXPECT_EQ(Occurrences(Group("A"), light), 1u);
    Set<String> b;
    b.insert(String("B"));
    SetKey(agent, "Light Groups", b);
    ASSERT_NE(Group("A"), nullptr) << "the group left stays in the scene";
    EXPECT_EQ(Occurrences(Group("A"), light), 0u);
    EXPECT_EQ(Occurrences(Group("B"), light), 1u);
    // Names differing in case name one group: the light is in it twice.
    Set<String> both;
    // The string set tells the two spellings apart and keeps both, while the symbols that name
    // groups ignore case.
    both.insert(String("C"));
    both.insert(String("c"));
    SetKey(agent, "Light Groups", both);
    EXPECT_EQ(Occurrences(Group("C"), light), 2u);

    Agent* other = MakeLightAgent("other", mLightModule);
    LightInstance* second = LightOf(other);
    EXPECT_EQ(mScene->GetLights().GetHead(), second) << "a new light goes to the front";
    mScene->DeleteAgent(agent);
    // Deletion is deferred: DeleteAgent only queues the agent, and this call carries it out. Both
    // entries in group C must then be gone, and only the second light remains in the scene.
    mScene->ProcessPendingDeletes();
    EXPECT_EQ(Occurrences(Group("C"), light), 0u);
    EXPECT_EQ(mScene->GetLights().GetCount(), 1);
}

TEST_F(LightModuleTest, PlacementFollowsTheNode)
{
    // Turned half about y: its (0, 0, 1) points to -z.
    const Quaternion half(0.0f, 1.0f, 0.0f, 0.0f);
    Agent* agent = MakeLightAgent("sun", mLightModule, Vector3(0.0f, 5.0f, 0.0f), half);
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetShadingPosition(), Vector3(0.0f, 5.0f, 0.0f));
    LightType directional;
    directional.mLightType = LightType::eDirectional;
    SetKey(agent, "Light Type", directional);
    // A directional light shades from a point 1000 units back against its direction. The half turn
    // makes that direction (0, 0, -1), so (0, 5, 0) becomes (0, 5, 1000), whereas the point light
    // above used the node's position itself.
    const Vector3 p = light->GetShadingPosition();
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
    EXPECT_NEAR(p.y, 5.0f, 1e-3f);
    EXPECT_NEAR(p.z, 1000.0f, 1e-2f);
    agent->mpNode->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    // Moving the node only marks the transform as stale; GetWorldTransform recomputes it and
    // clears the mark. The flag must therefore be checked before that call.
    EXPECT_TRUE(light->mbTransformDirty);
    EXPECT_EQ(light->GetWorldTransform().mTrans, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(light->mbTransformDirty);
}

TEST_F(LightModuleTest, ShadowCamerasAreAtMostEightAgentsNamedAfterTheLight)
{
    Agent* agent = MakeLightAgent("Lamp", mLightModule, Vector3(1.0f, 2.0f, 3.0f));
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    // Twelve cameras are requested but eight are made, with indices 0 to 7.
    EXPECT_TRUE(light->UpdateLightCameras(12));
    EXPECT_EQ(light->GetLightCameraCount(), 8);
    for (uint32_t i = 0; i < 8; ++i) {
        auto* camera = static_cast<Camera*>(light->GetLightCamera(i));
        ASSERT_NE(camera, nullptr);
        // The index follows the light agent's name and the fixed middle part, giving
        // "LampLIGHT_CAM_0" for the first.
        EXPECT_EQ(camera->GetAgent()->GetName(), String("LampLIGHT_CAM_") + String(std::to_string(i).c_str()));
        EXPECT_EQ(camera->GetAgent()->mpNode->GetGlobalTransform().mTrans, Vector3(1.0f, 2.0f, 3.0f));
    }
    // Index 8 is one past the last camera: the lookup gives null, and setting its visibility is
    // accepted but it still reads as not visible.
    EXPECT_EQ(light->GetLightCamera(8), nullptr);
    light->SetLightCameraVisible(8, false);
    EXPECT_FALSE(light->IsLightCameraVisible(8));
    // A request for no cameras also succeeds and still leaves mpCamera set.
    EXPECT_TRUE(light->UpdateLightCameras(0));
    ASSERT_NE(light->mpCamera, nullptr);
}

} // namespace
