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
//
// The second argument says how frames are run. 1, the game's way (the
// goal's row): each frame follows what a game does between two frames (the
// present, the wait for the display's next refresh 1/60 s after the last,
// as a headless device waits, and the drawing's fills of a 1280x720 picture's
// colour and depth, which a software rasterizer writes after the frame's
// draw calls); one frame is timed, then one round of the anchor after the
// same pause. A frame run right after the anchor's sweep over as many other
// coroutines' stacks would find its own objects gone from the caches, which
// no frame of the game does: a frame that follows the anchor's round is run
// but not timed. 0: eight frames in a row and as many rounds of the anchor,
// the warmest case a frame can meet (nothing between them), to show how much
// the order moves the figure.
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

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Agents in the camera's view; the rest stand behind it.
constexpr int kAgentsInView = 20;
// Frames run in a row, and rounds of bare resumes, per run of each, when
// nothing runs between them.
constexpr int kFramesInARow = 8;
// A display's refresh period, which a present waits for.
constexpr std::chrono::microseconds kRefreshPeriod{16667};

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

// What a game does between two frames, as the frame loop and the device do
// it: the present, the wait for the display's next refresh, and the
// drawing's fills of a 1280x720 picture's colour and depth.
class BetweenFrames {
public:
    BetweenFrames() : mSurfaces(size_t(1280) * 720 * 2) {}

    void operator()()
    {
        RenderDevice::Present();
        std::fill(mSurfaces.begin(), mSurfaces.end(), ++mFill);
        const auto now = std::chrono::steady_clock::now();
        if (mNextRefresh > now)
            std::this_thread::sleep_until(mNextRefresh);
        mNextRefresh = std::max(now, mNextRefresh) + kRefreshPeriod;
    }

private:
    std::vector<uint32_t> mSurfaces;
    uint32_t mFill = 0;
    std::chrono::steady_clock::time_point mNextRefresh{};
};

void BM_BusyFrame(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool gamePaced = state.range(1) != 0;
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
    if (gamePaced) {
        using Clock = benchratio::Clock;
        BetweenFrames between;
        world.Frame();
        double frameSeconds = 0, anchorSeconds = 0;
        for (auto _ : state) {
            between();
            const std::clock_t clockStart = std::clock();
            const Clock::time_point start = Clock::now();
            world.Frame();
            const Clock::time_point end = Clock::now();
            frameClock += std::clock() - clockStart;
            between();
            const Clock::time_point anchorStart = Clock::now();
            world.BareResumes();
            const Clock::time_point anchorEnd = Clock::now();
            // The frame after the anchor's sweep, not timed.
            between();
            world.Frame();
            const double framePart = std::chrono::duration<double>(end - start).count();
            frameSeconds += framePart;
            anchorSeconds += std::chrono::duration<double>(anchorEnd - anchorStart).count();
            state.SetIterationTime(framePart);
            ++frames;
        }
        if (frameSeconds > 0)
            state.counters["ratio_vs_bare_resume"] = anchorSeconds / frameSeconds;
        state.SetItemsProcessed(frames * count);
    } else {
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
    }
    if (frames > 0)
        state.counters["frame_cpu_ms"] = 1000.0 * double(frameClock) / CLOCKS_PER_SEC / double(frames);
}

} // namespace

// Each game-paced iteration lasts three refresh periods.
BENCHMARK(BM_BusyFrame)
    ->ArgNames({"agents", "game_paced"})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
