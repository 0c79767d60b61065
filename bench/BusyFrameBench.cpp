// A busy frame: a scene of many agents showing the demo's crate mesh, most
// of them out of the camera's view, and as many script threads that each
// yield every frame. One frame runs the game loop's per-frame updates (the
// object cache, controllers, the script host, property sets, chores,
// animation, movers, triggers, periodic objects, walk animators) and draws
// the scene on the recording device. The anchor is a bare loop of
// lua_resume over as many plain coroutines that yield in the same way, in
// the same state: ratio_vs_bare_resume is its time / the frame's, the share
// of the frame that the threads' own resumes would cost. The goal is a frame
// under 2 ms at 10,000 agents and threads. Frames run some in a row, as the
// game runs them, and the anchor's rounds as many: a frame run right after
// the anchor's sweep over as many other coroutines' stacks would find its
// own objects gone from the caches, which no frame of the game does.
#include "BenchRatio.h"
#include "RecordedScene.h"

#include "anim/PlaybackController.h"
#include "core/Periodic.h"
#include "core/TempArena.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/Mover.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/SceneDescriptions.h"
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
// Frames run in a row, and rounds of bare resumes, per run of each.
constexpr int kFramesInARow = 8;

void RunScript(lua_State* L, const std::string& text)
{
    if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        lua_settop(L, 0);
}

class BusyWorld {
public:
    explicit BusyWorld(int count)
        : mPrepared(PrepareProcess()), mScene({"/Effects", "/Meshes", "/Textures"}, [this] {
              mRenderable = mScene.CacheProps(RenderObject_Mesh::kModuleFileName);
              RenderObject_Mesh::CreateModuleProps(*mRenderable.Get());
          })
    {
        Handle<D3DMesh> crate;
        crate.SetObjectByName("demo_crate.d3dmesh", MetaClassDescriptionStore<D3DMesh>::Get());
        for (int i = 0; i < count; ++i) {
            const bool inView = i < kAgentsInView;
            const Vector3 at = inView ? Vector3(float(i % 10) * 2.0f - 9.0f, float(i / 10) * 2.0f - 1.0f, 0.0f)
                                      : Vector3(float(i % 100), float(i / 100 % 100), -60.0f - float(i / 10000));
            mScene.GetScene().CreateAgent(String(("crate" + std::to_string(i)).c_str()), mRenderable, at, Quaternion(),
                                          false)
                ->GetProps()
                ->SetKeyValue(Symbol("D3D Mesh"), &crate, true);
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
        mRenderable.Clear();
    }

    // Draw calls of one frame, counted on a kept trace: the crates in view,
    // each with its depth pre-pass and its opaque draw.
    int CountDraws() { return mScene.CountDraws([this] { Frame(); }); }

    void Frame()
    {
        const float dt = 1.0f / 30.0f;
        ObjCacheMgr::IncrementUpdateFrame();
        mScene.GetCache().PerFrame();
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
        RecordedScene::Draw();
    }

    void BareResumes()
    {
        for (lua_State* co : mCoroutines)
            lua_resume(co, 0);
    }

private:
    // Threads suspend only once the temporary arena exists, as in the game;
    // without it every Yield returns at once.
    static bool PrepareProcess()
    {
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        Meta::RegisterIntrinsicGroups();
        Meta::RegisterMetaTypes();
        return true;
    }

    [[maybe_unused]] bool mPrepared;
    Handle<PropertySet> mRenderable;
    RecordedScene mScene;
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
            for (int i = 0; i < kFramesInARow; ++i)
                world.Frame();
            frameClock += std::clock() - start;
            frames += kFramesInARow;
        },
        [&] {
            for (int i = 0; i < kFramesInARow; ++i)
                world.BareResumes();
        });
    state.SetItemsProcessed(state.iterations() * runs * kFramesInARow * count);
    state.counters["frame_cpu_ms"] = 1000.0 * double(frameClock) / CLOCKS_PER_SEC / double(frames);
}

} // namespace

BENCHMARK(BM_BusyFrame)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
