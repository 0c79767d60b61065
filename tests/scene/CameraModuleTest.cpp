// The camera module: the stored body of "module_camera.prop" against bytes
// made by hand from the module's key table, a new camera's values from the
// defaults, the setters' clamps as the update pass delivers key changes
// (the inner and outer radial-blur radii checking each other), and the
// keys that change nothing or change only once.
#include "CameraTestSupport.h"
#include "ModuleSetBytes.h"
#include "meta/MetaTestSupport.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

namespace {

using CameraTest::sDisplay;
using MetaTest::Bytes;
using MetaTest::PutU32;

using Default = std::variant<float, bool, Color>;

// Pairs a key name with its default. The name points at a string literal, so nothing here owns or
// frees it.
struct ModuleKey {
    const char* mpName;
    // The alternative held decides both the stored bytes (PutValue) and the type CRC (TypeCrc), so
    // the literal's type in the table matters: 1.0f is a four-byte float entry, true a one-byte
    // bool entry.
    Default mValue;
};

// The module's keys with their types and defaults, as the module defines them.
const ModuleKey kModuleKeys[] = {
    {"Field of View", 60.0f},
    {"Clip Plane - Near", 0.01f},
    {"Clip Plane - Far", 200.0f},
    {"Camera Push", false},
    {"Cull Objects", true},
    {"Depth Of Field Enabled", false},
    {"Depth Of Field - Near", 2.0f},
    {"Depth Of Field - Far", 4.0f},
    {"Depth Of Field Fall Off - Near", 1.0f},
    {"Depth Of Field Fall Off - Far", 4.0f},
    {"Exclude from Auto Director", false},
    {"FX Color Enabled", false},
    {"FX Color Tint", Color(1, 0, 0, 1)},
    {"FX Color Opacity", 0.5f},
    {"FX Levels Enabled", false},
    {"FX Levels Black Point", 0.0f},
    {"FX Levels White Point", 1.0f},
    {"FX Levels Intensity", 1.0f},
    {"FX Levels Saturation R", 1.0f},
    {"FX Levels Saturation G", 1.0f},
    {"FX Levels Saturation B", 1.0f},
    {"FX Levels Saturation RGB", 1.0f},
    {"FX Radial Blur Enabled", false},
    {"FX Radial Blur Intensity", 1.0f},
    {"FX Radial Blur In Radius", 0.0f},
    {"FX Radial Blur Out Radius", 1.0f},
    {"FX Radial Blur Tint", Color(1, 0, 0, 1)},
    {"FX Radial Blur Tint Intensity", 0.0f},
    {"FX Radial Blur Scale", 1.0f},
    {"FX Motion Blur Enabled", false},
    {"FX Motion Blur Intensity", 1.0f},
    {"FX Motion Blur Movement Threshold Enabled", true},
    {"FX Motion Blur Movement Threshold", 8.0f},
    {"FX Motion Blur Rotation Threshold Enabled", true},
    {"FX Motion Blur Rotation Threshold", 12.0f},
    {"FX Delay Motion Blur", false},
};

// Copying the bits with memcpy keeps the float's exact pattern and avoids reading it through a
// pointer of another type. For 1.0f the value handed to PutU32 is 0x3F800000.
void PutFloat(Bytes& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// A value as stored: a float's 4 bytes, a bool as the character '1' or '0',
// a colour's four floats.
void PutValue(Bytes& out, const Default& value)
{
    // get_if returns null when the variant holds another type, so exactly one of the three
    // branches writes.
    if (const float* f = std::get_if<float>(&value)) {
        PutFloat(out, *f);
    } else if (const bool* b = std::get_if<bool>(&value)) {
        // The character is stored, not the number: true becomes the byte 0x31 and false 0x30.
        out.push_back(*b ? '1' : '0');
    } else {
        // Whatever is neither float nor bool lands here. A fourth alternative in Default would
        // make std::get throw until it has a branch of its own. A colour takes 16 bytes, in the
        // order r, g, b, a.
        const Color& c = std::get<Color>(value);
        for (float channel : {c.r, c.g, c.b, c.a})
            PutFloat(out, channel);
    }
}

// Takes the CRC from the registered description of the variant's type, so the expected body names
// its types by the same symbols as the meta system. As in PutValue, the last arm stands for every
// type that is not float or bool, and a new alternative would need its own arm here too.
uint64_t TypeCrc(const Default& value)
{
    MetaClassDescription* type = std::holds_alternative<float>(value)  ? MetaClassDescriptionStore<float>::Get()
                                 : std::holds_alternative<bool>(value) ? MetaClassDescriptionStore<bool>::Get()
                                                                       : MetaClassDescriptionStore<Color>::Get();
    return type->GetDescriptionSymbol().mCrc64;
}

Bytes ExpectedBody()
{
    std::vector<ModuleSetBytes::Key> keys;
    for (const ModuleKey& key : kModuleKeys) {
        // A fresh buffer for each key; sharing one across the loop would put the earlier keys'
        // bytes in front of each later value.
        Bytes value;
        PutValue(value, key.mValue);
        keys.push_back({key.mpName, TypeCrc(key.mValue), value});
    }
    return ModuleSetBytes::Body(keys);
}

using CameraModuleTest = CameraTest::Fixture;

TEST_F(CameraModuleTest, TheModuleSetHoldsTheKeysWithTheirDefaults)
{
    // Compares whole byte strings, so a changed default, type, key name or extra key in the module
    // fails here until kModuleKeys agrees with it.
    EXPECT_EQ(ModuleSetBytes::Written(&Camera::CreateModuleProps, "module_camera.prop"), ExpectedBody());
}

TEST_F(CameraModuleTest, ANewCameraTakesTheDefaults)
{
    Camera* camera = MakeCamera("cam");
    // ASSERT ends the test here on null, before the lines below dereference the pointer.
    ASSERT_NE(camera, nullptr);
    // Exact float comparison works because the value is expected to arrive unchanged from the same
    // literal, with no arithmetic in between.
    EXPECT_EQ(camera->GetHFOV(), 60.0f);
    EXPECT_EQ(camera->GetNearClip(), 0.01f);
    EXPECT_EQ(camera->GetFarClip(), 200.0f);
    EXPECT_TRUE(camera->GetCullObjects());
    EXPECT_FALSE(camera->IsPushed());
    EXPECT_FALSE(camera->IsDepthOfFieldEnabled() || camera->IsFXColorEnabled() || camera->IsFXLevelsEnabled() ||
                 camera->IsFXRadialBlurEnabled() || camera->IsFXMotionBlurEnabled() || camera->IsFXDelayMotionBlur());
    EXPECT_EQ(camera->mFXColor, Color(1, 0, 0, 1));
    EXPECT_EQ(camera->mFXColorOpacity, 0.5f);
    EXPECT_EQ(camera->mFXRadialBlurTint, Color(1, 0, 0, 1));
    EXPECT_EQ(camera->mFXRadialBlurScale, 1.0f);
    EXPECT_EQ(camera->mFXLevelsSaturationRGB, 1.0f);
    EXPECT_TRUE(camera->IsFXMotionBlurMovementThresholdEnabled());
    EXPECT_EQ(camera->GetFXMotionBlurMovementThreshold(), 8.0f);
    EXPECT_TRUE(camera->IsFXMotionBlurRotationThresholdEnabled());
    EXPECT_EQ(camera->GetFXMotionBlurRotationThreshold(), 12.0f);
    float farDistance, nearDistance, farRamp, nearRamp;
    // The out parameters run far before near, distances before ramps, so the expected list reads
    // 4, 2, 4, 1 although the key table lists near first.
    camera->GetDepthOfField(farDistance, nearDistance, farRamp, nearRamp);
    EXPECT_EQ(std::vector<float>({farDistance, nearDistance, farRamp, nearRamp}),
              std::vector<float>({4.0f, 2.0f, 4.0f, 1.0f}));

    // An agent whose set does not derive from the module gets no camera.
    Ptr<Agent> plain = mScene->CreateAgent("plain", mPlain, Vector3(), Quaternion(), false);
    EXPECT_EQ(CameraOf(plain.Get()), nullptr);
}

TEST_F(CameraModuleTest, ClampedKeysActAfterTheUpdatePass)
{
    Agent* agent = MakeCameraAgent("cam");
    Camera* camera = CameraOf(agent);
    struct Case {
        const char* mpKey;
        float mValue;
        // A pointer to member lets one loop check a different camera field in each row.
        float Camera::*mpField;
        float mExpected;
    };
    // In order: each starts from what the rows before it left.
    const Case kCases[] = {
        {"FX Radial Blur Intensity", 5.0f, &Camera::mFXRadialBlurIntensity, 2.0f},
        {"FX Radial Blur Intensity", -1.0f, &Camera::mFXRadialBlurIntensity, 0.0f},
        {"FX Radial Blur Intensity", 1.25f, &Camera::mFXRadialBlurIntensity, 1.25f},
        {"FX Radial Blur Tint Intensity", 2.5f, &Camera::mFXRadialBlurTintIntensity, 2.0f},
        {"FX Radial Blur Scale", -1.0f, &Camera::mFXRadialBlurScale, 0.0f},
        {"FX Radial Blur Scale", 7.0f, &Camera::mFXRadialBlurScale, 7.0f},
        // 1 is not below the outer radius 1: the inner radius stays.
        {"FX Radial Blur In Radius", 1.5f, &Camera::mFXRadialBlurInnerRadius, 0.0f},
        {"FX Radial Blur In Radius", 0.5f, &Camera::mFXRadialBlurInnerRadius, 0.5f},
        {"FX Radial Blur Out Radius", 0.2f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
        {"FX Radial Blur Out Radius", 0.5f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
        {"FX Radial Blur Out Radius", 0.75f, &Camera::mFXRadialBlurOuterRadius, 0.75f},
        {"FX Radial Blur In Radius", 0.9f, &Camera::mFXRadialBlurInnerRadius, 0.5f},
        {"FX Radial Blur In Radius", -3.0f, &Camera::mFXRadialBlurInnerRadius, 0.0f},
        {"FX Radial Blur Out Radius", 4.0f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
        {"FX Levels Black Point", -3.0f, &Camera::mFXLevelsBlack, -3.0f},
        {"Depth Of Field - Far", 40.0f, &Camera::mDOFFar, 40.0f},
    };
    // The radius rows depend on their order. With the inner radius at 0.5, an outer radius of 0.2
    // or 0.5 is refused and 1 stays; 0.75 is accepted. An inner radius of 0.9 is then refused
    // against 0.75, while -3 clamps to 0. Last, an outer radius of 4 clamps to 1. Moving or
    // inserting a row changes what the later ones should expect.
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.mpKey) + " " + std::to_string(c.mValue));
        const float before = camera->*c.mpField;
        // The false argument leaves the change waiting for UpdateAll; the check on the next line
        // relies on that. The tests that omit it expect the camera to have reacted by the time
        // SetKey returns.
        SetKey(agent, c.mpKey, c.mValue, false);
        EXPECT_EQ(camera->*c.mpField, before) << "not before the update pass";
        PropertySet::UpdateAll();
        EXPECT_EQ(camera->*c.mpField, c.mExpected);
    }
}

TEST_F(CameraModuleTest, UnchangedFieldOfViewRebuildsNothing)
{
    Agent* agent = MakeCameraAgent("cam");
    Camera* camera = CameraOf(agent);
    const CameraPlane before = camera->GetLocalPlane(Camera::eSidePlane0);
    // Changes the display's shape without telling the camera. Any rebuild from now on would give a
    // different side plane, which makes a needless one visible.
    sDisplay.mClient = Rect(0, 0, 1600, 600);
    // 60 is already the camera's value, so the plane must still be the one built for the old
    // display size.
    SetKey(agent, "Field of View", 60.0f);
    EXPECT_EQ(camera->GetLocalPlane(Camera::eSidePlane0).mNormal, before.mNormal);
    // The counterpart: a value that really differs must rebuild the plane, which shows that the
    // unchanged normal above was not just a plane that never moves.
    SetKey(agent, "Field of View", 61.0f);
    EXPECT_NE(camera->GetLocalPlane(Camera::eSidePlane0).mNormal, before.mNormal);
    EXPECT_EQ(camera->GetHFOV(), 61.0f);
}

TEST_F(CameraModuleTest, DelayedMotionBlurIsClearedThroughItsKey)
{
    Agent* agent = MakeCameraAgent("cam");
    Camera* camera = CameraOf(agent);
    SetKey(agent, "FX Delay Motion Blur", true);
    ASSERT_TRUE(camera->IsFXDelayMotionBlur());
    // Writes false to the agent's key rather than to the camera's own flag. The set therefore
    // reads false at once, while the camera still reports true until UpdateAll runs the key's
    // callback.
    camera->ClearDelayMotionBlur();
    EXPECT_TRUE(camera->IsFXDelayMotionBlur()) << "the key's callback clears it in the update pass";
    // Starts as true so that the false checked below can only have come from the property set.
    bool stored = true;
    EXPECT_TRUE(agent->GetProps()->GetKeyValue(Symbol("FX Delay Motion Blur"), &stored, false));
    EXPECT_FALSE(stored);
    PropertySet::UpdateAll();
    EXPECT_FALSE(camera->IsFXDelayMotionBlur());

    // Stored only: the director's key changes nothing.
    SetKey(agent, "Exclude from Auto Director", true);
    EXPECT_EQ(camera->GetHFOV(), 60.0f);
}

TEST_F(CameraModuleTest, DeletingTheAgentRemovesTheCamerasCallbacks)
{
    Ptr<Agent> agent(MakeCameraAgent("cam"));
    PropertySet* props = agent->GetProps();
    Camera* camera = CameraOf(agent.Get());
    int owned = 0;
    const LinkedList<PropertySet::KeyCallbacks, 0>& records = props->GetKeyCallbackRecords();
    // Walks each key's record and, inside it, each callback, counting those bound to this camera
    // by pointer identity. Callbacks that other objects placed on the same keys are left out of
    // the count.
    for (PropertySet::KeyCallbacks* record = records.GetHead(); record != nullptr; record = records.GetNext(record)) {
        for (FunctionBase* callback = record->mCallbacks.GetHead(); callback != nullptr;
             callback = record->mCallbacks.GetNext(callback))
            owned += callback->GetObject() == camera ? 1 : 0;
    }
    // kModuleKeys has 36 entries, and leaving out "Exclude from Auto Director" gives 35. A new
    // module key with a camera callback raises this number.
    EXPECT_EQ(owned, 35) << "every key but the director's";
    mScene->DeleteAgent(agent.Get());
    // Deletion takes two steps: DeleteAgent is followed by the pass over pending deletes, and only
    // then is the camera list checked. The list can be empty only if no other camera is alive, so
    // this test makes just one.
    mScene->ProcessPendingDeletes();
    EXPECT_TRUE(Camera::GetAllCameras().IsEmpty());
}

} // namespace
