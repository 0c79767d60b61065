// The demo's skeleton and animations, as the animation tool wrote them, read
// back by the engine's readers and played on an agent.
#include "support/ResourceBytes.h"

#include "anim/Animation.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "filesys/FileInterface.h"
#include "filesys/FileWin32.h"
#include "meta/MetaStream.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Node.h"
#include "scene/SkeletonDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Loads one object from the demo pack through the same meta serialization the engine uses, and
// returns false if the file or stream does not open or the read fails. The test reads a skeleton
// and two animations this way, plays one through a controller on an agent's skeleton instance, and
// compares the joints with the expected pose.
template <class T>
bool ReadDemoFile(T& object, const char* name)
{
    FileWin32 file;
    if (!file.Open(String((std::string(ENGINE_DEMO_PACK) + "/Animations/" + name).c_str()), FileInterface::eModeRead,
                   0))
        return false;
    MetaStream stream;
    if (!stream.Open(&file, eMetaStream_Read))
        return false;
    // The operation's result and the stream's own failure flag are both needed for success, and
    // both are taken before the stream is closed.
    const bool read = Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize,
                                             &stream) == eMetaOpSuccess &&
                      !stream.IsFailed();
    stream.Close();
    return read;
}

// The frame number that skeleton instances are given through spGetFrameNumber. It is raised before
// Update so that the new controller time falls in a new frame.
int32_t sFrame = 0;

class DemoAnimationsTest : public ResourceBytes::Fixture {
protected:
    void SetUp() override
    {
        ResourceBytes::Fixture::SetUp();
        // The engine describes every animated value type at start-up; the
        // files' values are keyframed transforms.
        MetaClassDescriptionStore<KeyframedValue<Transform>>::Get();
    }
};

TEST_F(DemoAnimationsTest, TheArmSwingsAsItsDescriptionSays)
{
    // On the heap because the object cache receives it below; the animations stay on the stack, as
    // they are never cached.
    auto* skeleton = new Skeleton();
    ASSERT_TRUE(ReadDemoFile(*skeleton, "arm.skl"));
    ASSERT_EQ(skeleton->mEntries.GetSize(), 3);
    EXPECT_EQ(skeleton->mEntries[2].mJointName, Symbol("hand"));
    EXPECT_EQ(skeleton->mEntries[2].mParentIndex, 1);
    EXPECT_NEAR(skeleton->mEntries[2].mRestXform.mTrans.y, 2.8f, 1e-6f) << "rest places in skeleton space";
    Handle<Skeleton> handle(ObjCacheMgr::Get()->AddCachedObject("arm.skl", skeleton));

    Animation swing;
    ASSERT_TRUE(ReadDemoFile(swing, "arm_swing.anm"));
    EXPECT_EQ(swing.mName, Symbol("arm_swing.anm"));
    EXPECT_EQ(swing.mLength, 2.0f);
    ASSERT_EQ(swing.mValues.GetSize(), 2);
    Animation wave;
    ASSERT_TRUE(ReadDemoFile(wave, "arm_wave.anm"));
    ASSERT_EQ(wave.mValues.GetSize(), 1);

    SkeletonInstance::spGetFrameNumber = [] { return sFrame; };
    // Prepares the skeleton's derived data before an instance is made from it.
    skeleton->ComputeHomogeneousInfo();
    Agent agent("Figure");
    agent.mpNode = Node::Create();
    agent.mpNode->SetAgent(&agent);
    SkeletonInstance* instance = skeleton->CreateInstance(&agent, agent.mpNode.Get(), handle);
    {
        // This block bounds the controller's local reference; the animation is declared outside it
        // and outlives the playback.
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(swing.mLength);
        controller->Play();
        AnimationManager::Get(agent)->AddAnimation(controller.Get(), &swing);
        // A quarter of the way the swing is at its widest: 30 and 45 degrees
        // about the forward axis.
        controller->SetTime(0.5f);
        ++sFrame;
        instance->Update();
        const Quaternion shoulder = instance->mNodes[0].mNode->mLocalQuat;
        const Quaternion elbow = instance->mNodes[1].mNode->mLocalQuat;
        // A turn by an angle about z has sin(angle / 2) as its quaternion's z: 30 degrees gives
        // sin 15 = 0.2588, and 45 degrees gives sin 22.5 = 0.3827 for the elbow. Both are local
        // turns, so the shoulder's is not part of the elbow's.
        EXPECT_NEAR(shoulder.z, std::sin(15.0 * M_PI / 180.0), 1e-5);
        EXPECT_NEAR(elbow.z, std::sin(22.5 * M_PI / 180.0), 1e-5);
        EXPECT_NEAR(instance->mNodes[1].mNode->mLocalPos.y, 1.0f, 1e-6f) << "at the joint's rest place";
        agent.mpNode = nullptr;
    }
    // The controller's local reference ended with the block, so this can remove it while the agent
    // and the animation still exist.
    PlaybackController::DeleteUnreferenced();
    SkeletonInstance::spGetFrameNumber = nullptr;
}

} // namespace
