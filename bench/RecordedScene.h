// A scene drawn on the recording device, as the frame benchmarks need it:
// the demo's folders in a file system of its own, the device keeping no
// trace (as the game's), a 1024x768 display, a scene with a camera agent.
// The benchmark's own agent modules are made by the caller before the
// module registry starts.
#pragma once

#include "core/LinearHeap.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderStateBlock.h"
#include "render/Z4HlslEffect_D3D.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneRendering.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class RecordedScene {
public:
    // folders: the demo's folders read ("/Effects", ...); makeModules makes
    // the caller's module property sets (through CacheProps).
    RecordedScene(std::initializer_list<const char*> folders, const std::function<void()>& makeModules)
    {
        Meta::RegisterIntrinsicGroups();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        mpCache = std::make_unique<ObjCacheMgr>();
        mpFileSys = std::make_unique<FileSysBase>();
        for (const char* folder : folders) {
            mFolders.push_back(
                std::make_unique<DirectoryWin32>(String((std::string(ENGINE_DEMO_PACK) + folder).c_str()), true));
            mpFileSys->AddDirectory(mFolders.back().get(), true);
        }
        mpFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mFolders.front().get());
        mpFileSys->SetCurrentDirectory(mFolders.front().get());
        mpControl = std::make_shared<Gfx::RecordingControl>();
        Gfx::SetDriverOverride([control = mpControl]() -> std::unique_ptr<Gfx::Driver> {
            return std::make_unique<Gfx::RecordingDriver>(control);
        });
        RenderEngine::Get().mpGetFrameTime = [] { return 1.0f / 30.0f; };
        // Screen-placed objects (text) are placed in the game window's client area.
        RenderEngine::Get().mpGetGameWindowClientRect = [](int32_t& left, int32_t& top, int32_t& right,
                                                           int32_t& bottom) {
            left = top = 0;
            right = 1024;
            bottom = 768;
            return true;
        };
        RenderDevice::Initialize(nullptr);
        // As the game's own device: no trace kept (nor its text formatted).
        mpControl->mTrace.SetKept(false);

        CameraDisplay& display = CameraDisplay::Get();
        display.mpGetWindowClientRect = [](Rect& rect) {
            rect = Rect{0, 0, 1024, 768};
            return true;
        };
        display.mpGetViewportRect = [](Rect& rect) { rect = Rect{0, 0, 1024, 768}; };
        display.mpIsAspectRatioForced = [] { return false; };
        display.mpGetAspectRatio = [] { return 4.0f / 3.0f; };
        display.mpGetFrameNumber = [] { return 1u; };

        makeModules();
        mCameraModule = CacheProps("module_camera.prop");
        Camera::CreateModuleProps(*mCameraModule.Get());
        mPlain = CacheProps("plain.prop");
        AgentModuleRegistry::Initialize();

        mpScene = std::make_unique<Scene>();
        mpScene->SetName("bench.scene");
        mpScene->AddAgent("bench.scene", mPlain);
        mpScene->Initialize();
        Ptr<Agent> eye = mpScene->CreateAgent("eye", mCameraModule, Vector3(0.0f, 0.0f, -30.0f), Quaternion(), false);
        mpScene->PushCamera(eye->mpNode->GetObjData<Camera>(Symbol()));
    }
    // The caller lets go of its own handles and agents first.
    ~RecordedScene()
    {
        Scene::RemoveAll();
        mpScene.reset();
        AgentModuleRegistry::ReleaseModuleProperties();
        mCameraModule.Clear();
        mPlain.Clear();
        for (Handle<PropertySet>& module : mModules)
            module.Clear();
        RenderDevice::ResetForTests();
        RenderEngine::Get().mpGetGameWindowClientRect = nullptr;
        Gfx::SetDriverOverride(nullptr);
        CameraDisplay::Get() = CameraDisplay();
        mpCache->UnloadAll();
        mpCache.reset();
        mFolders.clear();
        mpFileSys.reset();
    }
    RecordedScene(const RecordedScene&) = delete;
    RecordedScene& operator=(const RecordedScene&) = delete;

    // A property set kept in the object cache under that name, let go with
    // the scene.
    Handle<PropertySet> CacheProps(const char* name)
    {
        mModules.emplace_back(mpCache->AddCachedObject<PropertySet>(name, new PropertySet()));
        return mModules.back();
    }

    Scene& GetScene() { return *mpScene; }
    ObjCacheMgr& GetCache() { return *mpCache; }

    // Draws the scene's frame once.
    static void Draw()
    {
        RenderDevice::BeginScene();
        RenderScenes();
        RenderDevice::EndScene();
        Scene::AfterRenderAll();
        GetRenderFrameArena().Reset();
    }

    // Draw calls of one frame, counted on a trace kept for it alone.
    int CountDraws(const std::function<void()>& frame)
    {
        mpControl->mTrace.SetKept(true);
        mpControl->mTrace.Clear();
        frame();
        int draws = 0;
        for (const std::string& line : mpControl->mTrace.Lines())
            draws += line.rfind("DrawIndexedPrimitive", 0) == 0 ? 1 : 0;
        mpControl->mTrace.Clear();
        mpControl->mTrace.SetKept(false);
        return draws;
    }

private:
    std::unique_ptr<ObjCacheMgr> mpCache;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::vector<std::unique_ptr<DirectoryWin32>> mFolders;
    std::shared_ptr<Gfx::RecordingControl> mpControl;
    std::vector<Handle<PropertySet>> mModules;
    Handle<PropertySet> mCameraModule;
    Handle<PropertySet> mPlain;
    std::unique_ptr<Scene> mpScene;
};
