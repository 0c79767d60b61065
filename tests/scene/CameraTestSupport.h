// Camera tests: a display of the test's own (window rectangle, forced aspect
// ratio, viewport, frame counter), the module sets of the camera, the scene
// and the after effect in the cache, and camera agents made in an open scene.
#pragma once

#include "SceneTestSupport.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/AfterEffect.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/MoviePlayer.h"
#include "scene/CameraDisplay.h"
#include "scene/Node.h"

namespace CameraTest {

struct Display {
    bool mbWindow = true;
    Rect mClient{0, 0, 800, 600};
    Rect mViewport{0, 0, 800, 600};
    bool mbForced = false;
    float mAspect = 16.0f / 9.0f;
    uint32_t mFrame = 1;
};
inline Display sDisplay;

class Fixture : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        sDisplay = Display();
        CameraDisplay& display = CameraDisplay::Get();
        display.mpGetWindowClientRect = [](Rect& rect) {
            rect = sDisplay.mClient;
            return sDisplay.mbWindow;
        };
        display.mpGetViewportRect = [](Rect& rect) { rect = sDisplay.mViewport; };
        display.mpIsAspectRatioForced = [] { return sDisplay.mbForced; };
        display.mpGetAspectRatio = [] { return sDisplay.mAspect; };
        display.mpGetFrameNumber = [] { return sDisplay.mFrame; };

        HandleObjectInfo* record = mCache->AddCachedObject<PropertySet>("module_camera.prop", new PropertySet());
        mModule = Handle<PropertySet>(record);
        Camera::CreateModuleProps(*mModule.Get());
        mPlain = CacheProps("plain.prop");
        mSceneModule = CacheProps("module_scene.prop");
        mEffectModule = CacheProps("module_after_effect.prop");
        AfterEffect::CreateModuleProps(*mEffectModule.Get());
        mMovieModule = CacheProps("module_movieplayer.prop");
        MoviePlayer::CreateModuleProps(*mMovieModule.Get());
        AddModuleSets();
        // After the sets are cached, so that the registry's handles find them.
        AgentModuleRegistry::Initialize();
        mScene = MakeScene("set.scene");
        mScene->AddAgent("set.scene", mPlain);
        mScene->Initialize();
    }
    void TearDown() override
    {
        SceneTest::Fixture::TearDown();
        AgentModuleRegistry::ReleaseModuleProperties();
        mModule.Clear();
        mPlain.Clear();
        mSceneModule.Clear();
        mEffectModule.Clear();
        mMovieModule.Clear();
        Camera::DeleteFixedMatrixCameras();
        CameraDisplay::Get() = CameraDisplay();
        EXPECT_TRUE(Camera::GetAllCameras().IsEmpty());
    }

    // More module sets of a derived fixture, cached before the registry binds.
    virtual void AddModuleSets() {}

    // A new agent of the open scene whose set derives from the module.
    Agent* MakeCameraAgent(const char* name, const Vector3& at = Vector3(), const Quaternion& rotation = Quaternion())
    {
        Ptr<Agent> agent = mScene->CreateAgent(name, mModule, at, rotation, false);
        return agent.Get();
    }
    static Camera* CameraOf(Agent* agent)
    {
        return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol()) : nullptr;
    }
    Camera* MakeCamera(const char* name, const Vector3& at = Vector3(), const Quaternion& rotation = Quaternion())
    {
        return CameraOf(MakeCameraAgent(name, at, rotation));
    }
    template <class T>
    static void SetKey(Agent* agent, const char* key, T value, bool update = true)
    {
        agent->GetProps()->SetKeyValue(Symbol(key), &value, true);
        if (update)
            PropertySet::UpdateAll();
    }

    Handle<PropertySet> mModule;
    Handle<PropertySet> mPlain;
    Handle<PropertySet> mSceneModule;
    Handle<PropertySet> mEffectModule;
    Handle<PropertySet> mMovieModule;
    Scene* mScene = nullptr;
};

} // namespace CameraTest
