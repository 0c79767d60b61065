// A busy frame: a scene of many agents showing the demo's crate mesh, most
// of them out of the camera's view, and as many script threads that each
// yield every frame. One frame runs the game loop's per-frame updates (the
// object cache, controllers, the script host, property sets, chores,
// animation, movers, triggers, periodic objects, walk animators) and draws
// the scene on the recording device. The anchor is a bare loop of
// lua_resume over as many plain coroutines that yield in the same way:
// ratio_vs_bare_resume is its time / the frame's, the share of the frame
// that the threads' own resumes would cost. The anchor's coroutines live in
// a Lua state of their own with the host's allocator: in the host's state
// they would double what each of its collections walks, which a game with
// that many threads does not pay. The goal is a frame under 2 ms at 10,000
// agents and threads.
//
// The second argument says how frames are run. 1, the game's way (the
// goal's row): every frame of a run of frames in a row is timed, each after
// what a game does between two frames (the present, the drawing's fills of a
// 1280x720 picture's colour and depth, which a software rasterizer writes
// after the frame's draw calls, and the wait the engine's headless display
// makes a present wait); the anchor's
// rounds run after them, paced the same way, so no frame follows a sweep
// over other coroutines' stacks. At 10,000 the game's threads alone keep
// the script host's memory low (script_pool_used, script_main_heap_mb,
// measured before the anchor is made), so the host runs a collection burst
// at most every 1/3 s: timing every frame at 60 a second counts the bursts
// at the rate the game meets them (bursts: those that fell in the timed
// frames), neither dodging them by phase nor leaving them out.
// frame_cpu_ms is the frames' mean processor time, with the median and the
// 99th percentile beside it. 0: eight frames in a row and as many rounds of
// the anchor, nothing between them, the warmest case a frame can meet, to
// show how much the order moves the figure.
#include "BenchRatio.h"
#include "RecordedScene.h"

#include "anim/PlaybackController.h"
#include "core/Periodic.h"
#include "core/TempArena.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/gfx/gl/GlContext.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/Mover.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/SceneDescriptions.h"
#include "scene/Trigger.h"
#include "scene/WalkAnimator.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemory.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Agents in the camera's view; the rest stand behind it.
constexpr int kAgentsInView = 20;
// Frames run in a row, and rounds of bare resumes, per run of each, when
// nothing runs between them.
constexpr int kFramesInARow = 8;
// Game-paced: frames timed in a row (six seconds at 60 a second; at 10,000
// some seventeen collection bursts), then rounds of the anchor.
constexpr int kPacedFrames = 360;
constexpr int kPacedAnchorRounds = 60;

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
        const double before = ScriptBytes();
        RunScript(ScriptManager::GetState(), "for i = 1, " + std::to_string(count) +
                                                 " do ThreadStart(function() while true do Yield() end end) end");
        // What the game's threads alone hold of the host's memory.
        mPoolUsed = ScriptMemory::GetLuaHeap().GetPercentUsed();
        mInMainHeap = ScriptMemory::GetLuaInMainHeap();
        mBytesPerThread = (ScriptBytes() - before) / count;

        // The anchor's coroutines, kept alive by a table in the registry.
        mAnchorState = lua_newstate(&ScriptManager::LuaAlloc, nullptr);
        luaL_openlibs(mAnchorState);
        lua_newtable(mAnchorState);
        for (int i = 1; i <= count; ++i) {
            lua_State* co = lua_newthread(mAnchorState);
            luaL_loadstring(co, "while true do coroutine.yield() end");
            lua_resume(co, 0);
            mCoroutines.push_back(co);
            lua_rawseti(mAnchorState, -2, i);
        }
        lua_setfield(mAnchorState, LUA_REGISTRYINDEX, "anchor");
    }
    ~BusyWorld()
    {
        lua_close(mAnchorState);
        ScriptManager::Shutdown();
        mRenderable.Clear();
    }

    float GetPoolUsed() const { return mPoolUsed; }
    int32_t GetInMainHeap() const { return mInMainHeap; }
    double GetBytesPerThread() const { return mBytesPerThread; }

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
    // The host's script memory: its pool's bytes in use and its blocks in
    // the global heap.
    static double ScriptBytes()
    {
        return double(ScriptMemory::GetLuaHeap().GetBytesUsed()) + double(ScriptMemory::GetLuaInMainHeap());
    }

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
    lua_State* mAnchorState = nullptr;
    std::vector<lua_State*> mCoroutines;
    float mPoolUsed = 0;
    int32_t mInMainHeap = 0;
    double mBytesPerThread = 0;
};

// What a game does between two frames, as the frame loop and the device do
// it: the present, the drawing's fills of a 1280x720 picture's colour and
// depth, and the present's wait, paced by the engine's headless display.
class BetweenFrames {
public:
    BetweenFrames() : mSurfaces(size_t(1280) * 720 * 2) {}

    void operator()()
    {
        RenderDevice::Present();
        std::fill(mSurfaces.begin(), mSurfaces.end(), ++mFill);
        mDisplay.PresentAndWait();
    }

private:
    std::vector<uint32_t> mSurfaces;
    uint32_t mFill = 0;
    Gfx::GL::HeadlessDisplay mDisplay;
};

void BM_BusyFrame(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool gamePaced = state.range(1) != 0;
    BusyWorld world(count);
    // The second frame culls as the first did, its walk passing over the
    // crates behind the camera: both draw the same.
    for (int frame = 0; frame < 2; ++frame) {
        const int draws = world.CountDraws();
        if (draws != 2 * kAgentsInView) {
            state.SkipWithError(("the crates in view are not all drawn: " + std::to_string(draws) + " draws").c_str());
            return;
        }
    }
    // The frame's processor time beside its wall time: on a loaded machine
    // the wall time also counts the time the process waits for the core.
    std::clock_t frameClock = 0;
    int64_t frames = 0;
    if (gamePaced) {
        using Clock = benchratio::Clock;
        BetweenFrames between;
        world.Frame();
        std::vector<double> frameCpuMs;
        frameCpuMs.reserve(size_t(state.max_iterations));
        double frameSeconds = 0;
        int64_t bursts = 0;
        for (auto _ : state) {
            between();
            const int64_t burstsBefore = ScriptMemory::GetBurstCount();
            const std::clock_t clockStart = std::clock();
            const Clock::time_point start = Clock::now();
            world.Frame();
            const Clock::time_point end = Clock::now();
            const std::clock_t clockEnd = std::clock();
            bursts += ScriptMemory::GetBurstCount() - burstsBefore;
            frameClock += clockEnd - clockStart;
            frameCpuMs.push_back(1000.0 * double(clockEnd - clockStart) / CLOCKS_PER_SEC);
            const double framePart = std::chrono::duration<double>(end - start).count();
            frameSeconds += framePart;
            state.SetIterationTime(framePart);
            ++frames;
        }
        // The anchor's rounds, apart from the frames and paced as they are.
        double anchorSeconds = 0;
        for (int i = 0; i < kPacedAnchorRounds; ++i) {
            between();
            const Clock::time_point start = Clock::now();
            world.BareResumes();
            anchorSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (frameSeconds > 0)
            state.counters["ratio_vs_bare_resume"] =
                (anchorSeconds / kPacedAnchorRounds) / (frameSeconds / double(frames));
        if (!frameCpuMs.empty()) {
            std::sort(frameCpuMs.begin(), frameCpuMs.end());
            const size_t n = frameCpuMs.size();
            state.counters["frame_cpu_ms_median"] =
                n % 2 != 0 ? frameCpuMs[n / 2] : (frameCpuMs[n / 2 - 1] + frameCpuMs[n / 2]) / 2;
            state.counters["frame_cpu_ms_p99"] = frameCpuMs[std::min(n - 1, (n * 99 + 99) / 100 - 1)];
        }
        state.counters["bursts"] = double(bursts);
        state.counters["script_pool_used"] = world.GetPoolUsed();
        state.counters["script_main_heap_mb"] = world.GetInMainHeap() / 1048576.0;
        state.counters["script_bytes_per_thread"] = world.GetBytesPerThread();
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

// A game-paced iteration is one frame, 1/60 s.
BENCHMARK(BM_BusyFrame)
    ->ArgNames({"agents", "game_paced"})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Iterations(kPacedFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BusyFrame)
    ->ArgNames({"agents", "game_paced"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
