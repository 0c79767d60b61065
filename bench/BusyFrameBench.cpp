// A busy frame: a scene of many agents showing the demo's crate mesh, most
// of them out of the camera's view, and many script threads that each yield
// every frame. One frame runs the game loop's per-frame updates (the object
// cache, controllers, the script host, property sets, chores, animation,
// movers, triggers, periodic objects, walk animators) and draws the scene on
// the recording device.
//
// BM_BusyFrame/agents:A/threads:T (A 0 or 10,000; T 1,000 or 10,000): what
// the threads add to the frame, the frame with them less the same frame
// without the script host's update (its agents alone: the empty frame),
// against the least a host can pay for them: T lua_resume calls of plain
// yielding coroutines in a fresh lua_State of the same Lua build with Lua's
// own allocator, the coroutines made one after another, all running one
// shared function as the game's threads do, its instructions theirs (a
// global's read and a call of a C function that yields). Frames and the
// anchor's rounds run hot, each eight in a row, in turns in every iteration:
// the empty frames, the anchor, the frames, the anchor, so that both kinds
// of frame follow the anchor's rounds and all three meet the same speed of
// a shared machine. All by the thread's processor time (see BenchRatio.h).
// ratio_vs_bare_resume is the anchor's mean round after the frames / the
// threads' mean share of a frame; the goal is at least 0.77 (the share
// within 1.3 times). The means count the script host's collection bursts
// where they fall (bursts). frame_us, empty_frame_us and bare_resume_us are
// the three means.
//
// BM_BusyFramePaced/agents:N (N agents and N threads): the frame the game's
// way. Every frame of 360 in a row is timed, each after what a game does
// between two frames (the present, the drawing's fills of a 1280x720
// picture's colour and depth, which a software rasterizer writes after the
// frame's draw calls, and the wait the engine's headless display makes a
// present wait): frame_cpu_ms is their mean processor time, with the median,
// the 99th percentile and the worst frame, and bursts the collection bursts
// among them. At 10,000 the game's threads alone keep the host's memory low
// (script_pool_used, script_main_heap_mb), so a burst runs every so often,
// its work spread over frames: timing every frame counts the bursts at the
// rate the game meets them. ratio_p99_vs_median and ratio_worst_vs_median:
// the median frame over the 99th percentile's and over the worst.
// ratio_vs_bare_resume: the anchor above, its rounds after the frames, run
// hot, against the whole frame.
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
// The game's threads run "while true do Yield() end"; the anchor's function
// runs the same instructions against the standard library's yield.
constexpr const char* kAnchorFunction =
    "yield = coroutine.yield return function() while true do yield() end end";

void RunScript(lua_State* L, const std::string& text)
{
    if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        lua_settop(L, 0);
}

class BusyWorld {
public:
    BusyWorld(int agents, int threads)
        : mPrepared(PrepareProcess()), mScene({"/Effects", "/Meshes", "/Textures"}, [this] {
              mRenderable = mScene.CacheProps(RenderObject_Mesh::kModuleFileName);
              RenderObject_Mesh::CreateModuleProps(*mRenderable.Get());
          })
    {
        Handle<D3DMesh> crate;
        crate.SetObjectByName("demo_crate.d3dmesh", MetaClassDescriptionStore<D3DMesh>::Get());
        for (int i = 0; i < agents; ++i) {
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

        // The anchor's coroutines, kept alive by a table in the registry,
        // all running one function, as the game's threads share theirs. It
        // yields as theirs does: one global read, then a C function that
        // yields.
        mAnchorState = luaL_newstate();
        luaL_openlibs(mAnchorState);
        luaL_loadstring(mAnchorState, kAnchorFunction);
        lua_call(mAnchorState, 0, 1);
        lua_newtable(mAnchorState);
        for (int i = 1; i <= threads; ++i) {
            lua_State* co = lua_newthread(mAnchorState);
            lua_pushvalue(mAnchorState, -3);
            lua_xmove(mAnchorState, co, 1);
            lua_resume(co, 0);
            mCoroutines.push_back(co);
            lua_rawseti(mAnchorState, -2, i);
        }
        lua_setfield(mAnchorState, LUA_REGISTRYINDEX, "anchor");
        lua_pop(mAnchorState, 1);
    }
    // The game's threads, each yielding every frame.
    void StartThreads(int count)
    {
        const double before = ScriptBytes();
        RunScript(ScriptManager::GetState(), "for i = 1, " + std::to_string(count) +
                                                 " do ThreadStart(function() while true do Yield() end end) end");
        // What the game's threads alone hold of the host's memory.
        mPoolUsed = ScriptMemory::GetLuaHeap().GetPercentUsed();
        mInMainHeap = ScriptMemory::GetLuaInMainHeap();
        mBytesPerThread = (ScriptBytes() - before) / count;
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

    // withScripts false: the empty frame, without the script host's update.
    void Frame(bool withScripts = true)
    {
        const float dt = 1.0f / 30.0f;
        ObjCacheMgr::IncrementUpdateFrame();
        mScene.GetCache().PerFrame();
        PlaybackController::UpdateAll(dt, dt);
        if (withScripts)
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

// The second frame culls as the first did, its walk passing over the
// crates behind the camera: both draw the same.
bool DrawsTheCratesInView(benchmark::State& state, BusyWorld& world, int agents)
{
    for (int frame = 0; frame < 2; ++frame) {
        const int draws = world.CountDraws();
        if (draws != 2 * std::min(agents, kAgentsInView)) {
            state.SkipWithError(("the crates in view are not all drawn: " + std::to_string(draws) + " draws").c_str());
            return false;
        }
    }
    return true;
}

// Eight frames in a row and then eight rounds of the anchor; adds the
// seconds of each.
void FramesThenAnchor(BusyWorld& world, bool withScripts, double& frameSeconds, double& anchorSeconds)
{
    using Clock = benchratio::CpuClock;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFramesInARow; ++i)
        world.Frame(withScripts);
    const Clock::time_point middle = Clock::now();
    for (int i = 0; i < kFramesInARow; ++i)
        world.BareResumes();
    const Clock::time_point end = Clock::now();
    frameSeconds += std::chrono::duration<double>(middle - start).count();
    anchorSeconds += std::chrono::duration<double>(end - middle).count();
}

void BM_BusyFrame(benchmark::State& state)
{
    const int agents = int(state.range(0));
    const int threads = int(state.range(1));
    BusyWorld world(agents, threads);
    if (!DrawsTheCratesInView(state, world, agents))
        return;
    world.StartThreads(threads);
    world.Frame();
    world.Frame();
    // The rounds after the empty frames only keep the frames' turns alike.
    double emptySeconds = 0, frameSeconds = 0, anchorSeconds = 0, roundsAfterEmpty = 0;
    const int64_t burstsBefore = ScriptMemory::GetBurstCount();
    for (auto _ : state) {
        FramesThenAnchor(world, false, emptySeconds, roundsAfterEmpty);
        const double before = frameSeconds;
        FramesThenAnchor(world, true, frameSeconds, anchorSeconds);
        state.SetIterationTime(frameSeconds - before);
    }
    const double rounds = double(state.iterations() * kFramesInARow);
    const double frame = frameSeconds / rounds, empty = emptySeconds / rounds, anchor = anchorSeconds / rounds;
    if (frame > empty)
        state.counters["ratio_vs_bare_resume"] = anchor / (frame - empty);
    state.counters["frame_us"] = 1e6 * frame;
    state.counters["empty_frame_us"] = 1e6 * empty;
    state.counters["bare_resume_us"] = 1e6 * anchor;
    state.counters["bursts"] = double(ScriptMemory::GetBurstCount() - burstsBefore);
    state.SetItemsProcessed(state.iterations() * kFramesInARow * threads);
}

void BM_BusyFramePaced(benchmark::State& state)
{
    const int count = int(state.range(0));
    BusyWorld world(count, count);
    world.StartThreads(count);
    if (!DrawsTheCratesInView(state, world, count))
        return;
    // The frame's processor time beside its wall time: on a loaded machine
    // the wall time also counts the time the process waits for the core.
    std::clock_t frameClock = 0;
    int64_t frames = 0;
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
    // The anchor's rounds after the frames, hot.
    world.BareResumes();
    const Clock::time_point anchorStart = Clock::now();
    for (int i = 0; i < kPacedAnchorRounds; ++i)
        world.BareResumes();
    const double anchorSeconds = std::chrono::duration<double>(Clock::now() - anchorStart).count();
    if (frameSeconds > 0)
        state.counters["ratio_vs_bare_resume"] =
            (anchorSeconds / kPacedAnchorRounds) / (frameSeconds / double(frames));
    if (!frameCpuMs.empty()) {
        std::sort(frameCpuMs.begin(), frameCpuMs.end());
        const size_t n = frameCpuMs.size();
        const double median = n % 2 != 0 ? frameCpuMs[n / 2] : (frameCpuMs[n / 2 - 1] + frameCpuMs[n / 2]) / 2;
        const double p99 = frameCpuMs[std::min(n - 1, (n * 99 + 99) / 100 - 1)];
        state.counters["frame_cpu_ms_median"] = median;
        state.counters["frame_cpu_ms_p99"] = p99;
        state.counters["frame_cpu_ms_worst"] = frameCpuMs.back();
        if (p99 > 0)
            state.counters["ratio_p99_vs_median"] = median / p99;
        if (frameCpuMs.back() > 0)
            state.counters["ratio_worst_vs_median"] = median / frameCpuMs.back();
    }
    state.counters["bursts"] = double(bursts);
    state.counters["script_pool_used"] = world.GetPoolUsed();
    state.counters["script_main_heap_mb"] = world.GetInMainHeap() / 1048576.0;
    state.counters["script_bytes_per_thread"] = world.GetBytesPerThread();
    state.SetItemsProcessed(frames * count);
    if (frames > 0)
        state.counters["frame_cpu_ms"] = 1000.0 * double(frameClock) / CLOCKS_PER_SEC / double(frames);
}

} // namespace

BENCHMARK(BM_BusyFrame)
    ->ArgNames({"agents", "threads"})
    ->ArgsProduct({{0, 10000}, {1000, 10000}})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// An iteration is one frame, 1/60 s.
BENCHMARK(BM_BusyFramePaced)
    ->ArgNames({"agents"})
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(kPacedFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
