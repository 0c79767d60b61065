// A busy frame: a scene of many agents showing the demo's crate mesh, most
// of them out of the camera's view, and as many script threads that each
// yield every frame. One frame runs the game loop's per-frame updates (the
// object cache, controllers, the script host, property sets, chores,
// animation, movers, triggers, periodic objects, walk animators) and draws
// the scene on the recording device. The anchor is a bare loop of
// lua_resume over as many plain coroutines that yield in the same way, in
// the same state: ratio_vs_bare_resume is its time / the frame's, the share
// of the frame that the threads' own resumes would cost. The goal is a frame
// under 2 ms at 10,000 agents and threads.
#include "BenchRatio.h"

#include "anim/PlaybackController.h"
#include "core/LinearHeap.h"
#include "core/Periodic.h"
#include "core/TempArena.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/D3DMeshDescriptions.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderStateBlock.h"
#include "render/Z4HlslEffect_D3D.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/AnimationManager.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/ChoreInst.h"
#include "scene/Mover.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/SceneRendering.h"
#include "scene/Trigger.h"
#include "scene/WalkAnimator.h"
#include "script/ScriptManager.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Agents in the camera's view; the rest stand behind it.
constexpr int kAgentsInView = 20;

void RunScript(lua_State* L, const std::string& text)
{
    if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        lua_settop(L, 0);
}

class BusyWorld {
public:
    explicit BusyWorld(int count)
    {
        // Threads suspend only once the temporary arena exists, as in the
        // game; without it every Yield returns at once.
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        Meta::RegisterIntrinsicGroups();
        Meta::RegisterMetaTypes();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        mpCache = std::make_unique<ObjCacheMgr>();
        mpFileSys = std::make_unique<FileSysBase>();
        for (const char* folder : {"/Effects", "/Meshes", "/Textures"}) {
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
        RenderDevice::Initialize(nullptr);
        // As the game's own device: no trace kept.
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

        mRenderable = CacheProps(RenderObject_Mesh::kModuleFileName);
        RenderObject_Mesh::CreateModuleProps(*mRenderable.Get());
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
        Handle<D3DMesh> crate;
        crate.SetObjectByName("demo_crate.d3dmesh", MetaClassDescriptionStore<D3DMesh>::Get());
        for (int i = 0; i < count; ++i) {
            const bool inView = i < kAgentsInView;
            const Vector3 at = inView ? Vector3(float(i % 10) * 2.0f - 9.0f, float(i / 10) * 2.0f - 1.0f, 0.0f)
                                      : Vector3(float(i % 100), float(i / 100 % 100), -60.0f - float(i / 10000));
            Ptr<Agent> agent =
                mpScene->CreateAgent(String(("crate" + std::to_string(i)).c_str()), mRenderable, at, Quaternion(), false);
            agent->GetProps()->SetKeyValue(Symbol("D3D Mesh"), &crate, true);
        }
        PropertySet::UpdateAll();

        ScriptManager::Initialize();
        lua_State* L = ScriptManager::GetState();
        RunScript(L, "for i = 1, " + std::to_string(count) +
                         " do ThreadStart(function() while true do Yield() end end) end");
        // The anchor's coroutines, kept alive by a table in the registry.
        lua_newtable(L);
        for (int i = 1; i <= count; ++i) {
            lua_State* co = lua_newthread(L);
            luaL_loadstring(co, "while true do coroutine.yield() end");
            lua_resume(co, 0);
            mCoroutines.push_back(co);
            lua_rawseti(L, -2, i);
        }
        mAnchorRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~BusyWorld()
    {
        luaL_unref(ScriptManager::GetState(), LUA_REGISTRYINDEX, mAnchorRef);
        ScriptManager::Shutdown();
        Scene::RemoveAll();
        mpScene.reset();
        AgentModuleRegistry::ReleaseModuleProperties();
        mRenderable.Clear();
        mCameraModule.Clear();
        mPlain.Clear();
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
        CameraDisplay::Get() = CameraDisplay();
        mpCache->UnloadAll();
        mpCache.reset();
        mFolders.clear();
        mpFileSys.reset();
    }

    // Draw calls of one frame, counted on a kept trace: the crates in view,
    // each with its depth pre-pass and its opaque draw.
    int CountDraws()
    {
        mpControl->mTrace.SetKept(true);
        mpControl->mTrace.Clear();
        Frame();
        int draws = 0;
        for (const std::string& line : mpControl->mTrace.Lines())
            draws += line.rfind("DrawIndexedPrimitive", 0) == 0 ? 1 : 0;
        mpControl->mTrace.Clear();
        mpControl->mTrace.SetKept(false);
        return draws;
    }

    void Frame()
    {
        const float dt = 1.0f / 30.0f;
        ObjCacheMgr::IncrementUpdateFrame();
        mpCache->PerFrame();
        PlaybackController::UpdateAll(dt, dt);
        ScriptManager::Update(dt);
        PropertySet::UpdateAll();
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(-2);
        PropertySet::UpdateAll();
        Mover::UpdateAll();
        Trigger::UpdateAll();
        Periodic::UpdateAll();
        WalkAnimator::UpdateAll();
        PropertySet::UpdateAll();

        Scene::PrepareAllToRender();
        ObjCacheMgr::IncrementRenderFrame();
        RenderDevice::BeginScene();
        RenderScenes();
        RenderDevice::EndScene();
        Scene::AfterRenderAll();
        GetRenderFrameArena().Reset();
    }

    void BareResumes()
    {
        for (lua_State* co : mCoroutines)
            lua_resume(co, 0);
    }

private:
    Handle<PropertySet> CacheProps(const char* name)
    {
        return Handle<PropertySet>(mpCache->AddCachedObject<PropertySet>(name, new PropertySet()));
    }

    std::unique_ptr<ObjCacheMgr> mpCache;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::vector<std::unique_ptr<DirectoryWin32>> mFolders;
    std::shared_ptr<Gfx::RecordingControl> mpControl;
    Handle<PropertySet> mRenderable;
    Handle<PropertySet> mCameraModule;
    Handle<PropertySet> mPlain;
    std::unique_ptr<Scene> mpScene;
    std::vector<lua_State*> mCoroutines;
    int mAnchorRef = LUA_NOREF;
};

void BM_BusyFrame(benchmark::State& state)
{
    const int count = int(state.range(0));
    BusyWorld world(count);
    const int draws = world.CountDraws();
    if (draws != 2 * kAgentsInView) {
        state.SkipWithError(("the crates in view are not all drawn: " + std::to_string(draws) + " draws").c_str());
        return;
    }
    // The frame's processor time beside its wall time: on a loaded machine
    // the wall time also counts the time the process waits for the core.
    std::clock_t frameClock = 0;
    int64_t frames = 0;
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_bare_resume",
        [&] {
            const std::clock_t start = std::clock();
            world.Frame();
            frameClock += std::clock() - start;
            ++frames;
        },
        [&] { world.BareResumes(); });
    state.SetItemsProcessed(state.iterations() * runs * count);
    state.counters["frame_cpu_ms"] = 1000.0 * double(frameClock) / CLOCKS_PER_SEC / double(frames);
}

} // namespace

BENCHMARK(BM_BusyFrame)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
