// The camera as a record of the reflection system: its description, what the
// table's New makes, and what a copy holds (every setting, the agent, a place
// of its own in the list of all cameras).
#include "CameraTestSupport.h"
#include "meta/DescriptionTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using DescriptionTable::TypeOf;

// Checks the camera as the reflection table sees it: the rows of its description, a camera made by
// New, and a copy made by CopyConstruct. The first test compares the description with a
// written-out table, the second reads a new camera's defaults, and the third sets up a camera
// through its agent's properties and directly, then compares a copy with it. Membership in the
// list of all cameras is shared state, so a test that makes a camera must also take it down again;
// the base fixture expects that list to be empty at the end.
class CameraRecordTest : public CameraTest::Fixture {
protected:
    // Compares addresses and never reads through the argument, so it may be asked about a camera
    // that has already been destroyed.
    static bool IsListed(Camera* camera)
    {
        LinkedList<Camera, 0>& all = Camera::GetAllCameras();
        for (Camera* c = all.GetHead(); c != nullptr; c = all.GetNext(c))
            if (c == camera)
                return true;
        return false;
    }
};

TEST_F(CameraRecordTest, DescriptionWalksTheSettingsInItsOwnOrder)
{
    using DescriptionTable::Member;
    auto f = &TypeOf<float>;
    auto b = &TypeOf<bool>;
    auto c = &TypeOf<Color>;
    // The size comes from sizeof and follows the class by itself, while the names, types and their
    // order are spelled out here and need an edit when a described member changes.
    DescriptionTable::Check({&TypeOf<Camera>,
                             "Camera",
                             0,
                             nullptr,
                             uint32_t(sizeof(Camera)),
                             {{"mpAgent", &TypeOf<Ptr<PtrBase>>, 0},
                              {"mHFOV", f, 0},
                              {"mNearClip", f, 0},
                              {"mFarClip", f, 0},
                              {"mDOFNear", f, 0},
                              {"mDOFFar", f, 0},
                              {"mDOFNearRamp", f, 0},
                              {"mDOFFarRamp", f, 0},
                              {"mbDOFEnabled", b, 0},
                              {"mFXColorActive", b, 0},
                              {"mFXColor", c, 0},
                              {"mFXColorOpacity", f, 0},
                              {"mFXLevelsActive", b, 0},
                              {"mFXLevelsBlack", f, 0},
                              {"mFXLevelsWhite", f, 0},
                              {"mFXLevelsIntensity", f, 0},
                              {"mFXRadialBlurActive", b, 0},
                              {"mFXRadialBlurInnerRadius", f, 0},
                              {"mFXRadialBlurOuterRadius", f, 0},
                              {"mFXRadialBlurIntensity", f, 0},
                              {"mFXRadialBlurTint", c, 0},
                              {"mFXRadialBlurTintIntensity", f, 0},
                              {"mFXRadialBlurScale", f, 0}},
                             {}});
}

TEST_F(CameraRecordTest, NewGivesTheConstructorDefaults)
{
    MetaClassDescription* type = TypeOf<Camera>();
    auto* camera = static_cast<Camera*>(type->New());
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(IsListed(camera));
    EXPECT_EQ(camera->GetHFOV(), -1.0f);
    EXPECT_EQ(camera->GetNearClip(), -1.0f);
    EXPECT_EQ(camera->GetFarClip(), -1.0f);
    EXPECT_FALSE(camera->IsDepthOfFieldEnabled());
    // The zeros match none of the expected 4, 2, 4 and 1, so an output that the getter left
    // untouched would show up. The far values come before the near ones in the argument list.
    float farDistance = 0, nearDistance = 0, farRamp = 0, nearRamp = 0;
    camera->GetDepthOfField(farDistance, nearDistance, farRamp, nearRamp);
    EXPECT_EQ(nearDistance, 2.0f);
    EXPECT_EQ(farDistance, 4.0f);
    EXPECT_EQ(nearRamp, 1.0f);
    EXPECT_EQ(farRamp, 4.0f);
    EXPECT_EQ(camera->GetAgent(), nullptr);
    // New gave this camera to the test, and without the matching Delete it would still be listed
    // when the fixture checks for an empty list.
    type->Delete(camera);
}

TEST_F(CameraRecordTest, ACopyHoldsEverySettingAndTheAgent)
{
    Agent* agent = MakeCameraAgent("cam");
    Camera* source = CameraOf(agent);
    ASSERT_NE(source, nullptr);
    SetKey(agent, "Field of View", 40.0f);
    SetKey(agent, "Clip Plane - Far", 300.0f);
    SetKey(agent, "FX Levels Saturation G", 0.25f);
    SetKey(agent, "FX Motion Blur Enabled", true);
    SetKey(agent, "FX Motion Blur Rotation Threshold", 12.0f);
    SetKey(agent, "Cull Objects", false);
    // These three have no property key in this test; they are set on the camera itself, after the
    // keys above have been applied.
    source->mShadowValue = 0.5f;
    source->SetFixedMatrix(true);
    source->SetFrustumBox(-2.0f, 2.0f, 1.0f, -1.0f, 0.5f, 20.0f);

    MetaClassDescription* type = TypeOf<Camera>();
    // The extra alignof(Camera) bytes leave room to move the start forward to an aligned address,
    // which takes at most alignof(Camera) - 1 bytes.
    std::vector<unsigned char> storage(sizeof(Camera) + alignof(Camera));
    // With an alignment of 16 and a remainder of 4 the start moves by 12; with a remainder of 0
    // the outer modulo turns 16 into 0.
    void* place = storage.data() + (alignof(Camera) - reinterpret_cast<uintptr_t>(storage.data()) % alignof(Camera)) %
                                       alignof(Camera);
    type->CopyConstruct(place, source);
    Camera& copy = *static_cast<Camera*>(place);

    // The reflected settings, through the description.
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        const MetaClassDescription* memberType = m->GetMemberTypeDescription();
        EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&copy) + m->mOffset,
                              reinterpret_cast<char*>(source) + m->mOffset, memberType->mClassSize),
                  0)
            << m->mpName;
    }
    EXPECT_EQ(copy.GetAgent(), agent);
    EXPECT_EQ(copy.GetHFOV(), 40.0f);
    EXPECT_EQ(copy.GetFarClip(), 300.0f);
    // This setting, like the motion blur, culling, shadow value and fixed matrix below, has no row
    // in the description table, so the loop above cannot reach it.
    EXPECT_EQ(copy.mFXLevelsSaturationG, 0.25f);
    EXPECT_TRUE(copy.IsFXMotionBlurEnabled());
    EXPECT_EQ(copy.GetFXMotionBlurRotationThreshold(), 12.0f);
    EXPECT_FALSE(copy.GetCullObjects());
    EXPECT_EQ(copy.mShadowValue, 0.5f);
    EXPECT_TRUE(copy.IsFixedMatrix());
    EXPECT_EQ(std::memcmp(copy.GetProjectionMatrix().mEntries, source->GetProjectionMatrix().mEntries,
                          sizeof(Matrix4::mEntries)),
              0);
    for (int i = 0; i < Camera::eLocalPlaneCount; ++i) {
        EXPECT_EQ(copy.GetLocalPlane(i).mNormal, source->GetLocalPlane(i).mNormal);
        EXPECT_EQ(copy.GetLocalPlane(i).mD, source->GetLocalPlane(i).mD);
    }

    // A camera of its own: listed once, listening to no node, not the
    // scene's.
    EXPECT_TRUE(IsListed(&copy));
    EXPECT_TRUE(IsListed(source));
    EXPECT_EQ(copy.mpNode, nullptr);
    EXPECT_EQ(copy.mpWeakPointerSlot, nullptr);
    // The bytes belong to the vector, so the copy is destroyed in place and not deleted. This has
    // to happen before the vector goes away, or the camera list would point into freed memory.
    type->Destroy(&copy);
    EXPECT_FALSE(IsListed(&copy));
    EXPECT_TRUE(IsListed(source));
    EXPECT_EQ(CameraOf(agent), source);
}

} // namespace
