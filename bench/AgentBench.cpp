// Creating and destroying many agents of one scene as the game makes them
// from scene data: each agent's scene properties hold its own values (its
// mesh, scale, layer, placement) over the renderable module's, and the agent
// gets a mesh render object. The cost per agent should not grow with the
// number of agents. The subject makes and deletes N agents at once (the
// argument: 16,000 or 64,000); the anchor does the same work as N / 1,000
// rounds of 1,000, in the same iteration. ratio_per_agent_1000_vs_N is the
// anchor's time / the subject's: 1 means the per-agent cost is the same at
// both sizes, 0.5 that it doubled at N; ratio_create_... and ratio_delete_...
// are the same for the creation and the deletion alone.
//
// BM_AgentsCreatedFirst times a process's first creation, which pays the
// pools' and the heap's first growth as a game's first scene of many agents
// does: each iteration is a pair of fresh processes (forked children), one
// making its first N agents, the other its first 1,000, in turns which goes
// first, each reporting its times through a pipe. Its ratios are the 1,000's
// cost per agent over the N's. BM_AgentsCreatedAndDeleted times
// the steady case, on pools grown before timing. create_faults_per_agent_...
// count the page faults of the creation: the first runs pay them, the steady
// case none.
#include "BenchRatio.h"
#include "RecordedScene.h"

#include "core/String.h"
#include "core/Vector.h"
#include "meta/PropertySet.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/Agent.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = benchratio::CpuClock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

constexpr int kMostAgents = 64000;

class World {
public:
    World()
        : mScene({"/Effects", "/Meshes", "/Textures"}, [this] {
              mRenderable = mScene.CacheProps(RenderObject_Mesh::kModuleFileName);
              RenderObject_Mesh::CreateModuleProps(*mRenderable.Get());
          })
    {
        mCrate.SetObjectByName("demo_crate.d3dmesh", MetaClassDescriptionStore<D3DMesh>::Get());
        for (int i = 0; i < kMostAgents; ++i)
            mNames.emplace_back(("crate" + std::to_string(i)).c_str());
    }
    ~World()
    {
        mCrate = Handle<D3DMesh>();
        mRenderable.Clear();
    }

    // True when the agents got their render objects and mesh.
    bool MakesRenderObjects()
    {
        Ptr<Agent> agent = Make(0);
        RenderObject_Mesh* mesh = agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol());
        const bool made = mesh != nullptr && mesh->GetLoadedMesh() != nullptr;
        mScene.GetScene().DeleteAgent(agent.Get());
        agent = nullptr;
        mScene.GetScene().ProcessPendingDeletes();
        return made;
    }

    // Adds the seconds the creation and the deletion took; createFaults, when
    // given, gets the page faults the creation took.
    void MakeAndDelete(int count, double& createSeconds, double& deleteSeconds, long* createFaults = nullptr)
    {
        Scene& scene = mScene.GetScene();
        std::vector<Ptr<Agent>> agents;
        agents.reserve(size_t(count));
        const long faultsBefore = createFaults ? MinorFaults() : 0;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            agents.push_back(Make(i));
        const Clock::time_point made = Clock::now();
        if (createFaults)
            *createFaults = MinorFaults() - faultsBefore;
        for (Ptr<Agent>& agent : agents)
            scene.DeleteAgent(agent.Get());
        agents.clear();
        scene.ProcessPendingDeletes();
        // The frame's cache upkeep frees the records the deleted agents let
        // go; without it they pile up, and each run grows the pools anew.
        mScene.GetCache().PerFrame();
        const Clock::time_point end = Clock::now();
        createSeconds += Seconds(made - start);
        deleteSeconds += Seconds(end - made);
    }

private:
    // As a scene file's agent: its entry and values first, then the agent.
    Ptr<Agent> Make(int i)
    {
        Scene& scene = mScene.GetScene();
        const String& name = mNames[size_t(i)];
        PropertySet& values = scene.AddAgent(name, mRenderable)->mAgentSceneProps;
        const Vector3 at(float(i % 100), float(i / 100 % 100), -60.0f);
        const float scale = 1.0f + float(i % 4) * 0.25f;
        const int32_t layer = i % 3;
        const bool castShadow = true;
        values.SetKeyValue(Symbol("D3D Mesh"), &mCrate, true);
        values.SetKeyValue(Symbol("Render Global Scale"), &scale, true);
        values.SetKeyValue(Symbol("Render Layer"), &layer, true);
        values.SetKeyValue(Symbol("Cast Shadow"), &castShadow, true);
        values.SetKeyValue(AgentKeys::kStartPosition, &at, true);
        return scene.CreateAgent(name, mRenderable, at, Quaternion(), false);
    }

    Handle<PropertySet> mRenderable;
    RecordedScene mScene;
    Handle<D3DMesh> mCrate;
    std::vector<String> mNames;
};

// The counters of both benchmarks: [0] the subject (count agents), [1] the
// anchor (its time for count agents made as rounds of 1,000); faults: the
// subject's page faults during its creation.
void ReportRatios(benchmark::State& state, int count, const double (&create)[2], const double (&destroy)[2],
                  long faults)
{
    using benchmark::Counter;
    const double agents = double(state.iterations() * count);
    const std::string n = std::to_string(count);
    state.counters["ratio_per_agent_1000_vs_" + n] = Counter((create[1] + destroy[1]) / (create[0] + destroy[0]));
    state.counters["ratio_create_1000_vs_" + n] = Counter(create[1] / create[0]);
    state.counters["ratio_delete_1000_vs_" + n] = Counter(destroy[1] / destroy[0]);
    state.counters["create_us_per_agent_" + n] = Counter(1e6 * create[0] / agents);
    state.counters["create_us_per_agent_1000"] = Counter(1e6 * create[1] / agents);
    state.counters["delete_us_per_agent_" + n] = Counter(1e6 * destroy[0] / agents);
    state.counters["create_faults_per_agent_" + n] = Counter(double(faults) / agents);
    state.SetItemsProcessed(state.iterations() * count);
}

// A process's first run of count agents, made in a child forked before the
// engine is set up: the child sets up the world, checks an agent, then times
// its first count agents made and deleted, whose pool and heap growth are
// its own as in a game's first scene. The world is set up in the child, not
// forked set up: the child's writes to the parent's pages would copy them,
// faults a game's process does not take.
struct FirstRun {
    enum Outcome : int { eFailed, eMade, eNoRenderObjects };
    Outcome outcome = eFailed;
    double createSeconds = 0, deleteSeconds = 0;
    long createFaults = 0;
};

FirstRun RunFirst(int count)
{
    FirstRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        FirstRun result;
        World world;
        if (world.MakesRenderObjects()) {
            world.MakeAndDelete(count, result.createSeconds, result.deleteSeconds, &result.createFaults);
            result.outcome = FirstRun::eMade;
        } else {
            result.outcome = FirstRun::eNoRenderObjects;
        }
        const bool written = write(fds[1], &result, sizeof result) == ssize_t(sizeof result);
        // No teardown: the parent reads nothing more.
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        FirstRun result;
        const bool readWhole = read(fds[0], &result, sizeof result) == ssize_t(sizeof result);
        int status = 0;
        waitpid(child, &status, 0);
        if (readWhole && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            run = result;
    }
    close(fds[0]);
    return run;
}

void BM_AgentsCreatedFirst(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int rounds = count / 1000;
    double create[2] = {}, destroy[2] = {};
    long faults[2] = {};
    int64_t pair = 0;
    for (auto _ : state) {
        // [0] count agents, [1] 1,000; the order alternates from pair to
        // pair, so neither size always follows the other.
        FirstRun runs[2];
        for (int k = 0; k < 2; ++k) {
            const int which = (k + int(pair % 2)) % 2;
            runs[which] = RunFirst(which == 0 ? count : 1000);
        }
        ++pair;
        for (const FirstRun& run : runs) {
            if (run.outcome != FirstRun::eMade) {
                state.SkipWithError(run.outcome == FirstRun::eNoRenderObjects ? "the agents get no mesh render object"
                                                                              : "a first run's process failed");
                return;
            }
        }
        create[0] += runs[0].createSeconds;
        destroy[0] += runs[0].deleteSeconds;
        create[1] += rounds * runs[1].createSeconds;
        destroy[1] += rounds * runs[1].deleteSeconds;
        faults[0] += runs[0].createFaults;
        faults[1] += runs[1].createFaults;
        state.SetIterationTime(runs[0].createSeconds + runs[0].deleteSeconds);
    }
    ReportRatios(state, count, create, destroy, faults[0]);
    // Both sizes grow the pools: about as many faults an agent at each.
    state.counters["create_faults_per_agent_1000"] =
        benchmark::Counter(double(faults[1]) / double(state.iterations() * 1000));
}

void BM_AgentsCreatedAndDeleted(benchmark::State& state)
{
    const int count = int(state.range(0));
    World world;
    if (!world.MakesRenderObjects()) {
        state.SkipWithError("the agents get no mesh render object");
        return;
    }
    // Once before timing: the pools grow to count agents' worth on first
    // use, a one-time cost (fresh pages) that would fall on the subject only.
    double create[2] = {}, destroy[2] = {};
    world.MakeAndDelete(count, create[0], destroy[0]);
    create[0] = destroy[0] = 0;
    // As benchratio::Run, with the two parts timed apart: [0] the subject,
    // [1] the anchor.
    long faults = 0;
    for (auto _ : state) {
        const double before = create[0] + destroy[0];
        long subjectFaults = 0;
        world.MakeAndDelete(count, create[0], destroy[0], &subjectFaults);
        faults += subjectFaults;
        state.SetIterationTime(create[0] + destroy[0] - before);
        for (int round = 0; round < count / 1000; ++round)
            world.MakeAndDelete(1000, create[1], destroy[1]);
    }
    ReportRatios(state, count, create, destroy, faults);
}

} // namespace

// The first runs are registered first: their children are forked from a
// process that has not yet grown its heap for another benchmark's agents.
BENCHMARK(BM_AgentsCreatedFirst)->Arg(16000)->Arg(kMostAgents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_AgentsCreatedAndDeleted)->Arg(16000)->Arg(kMostAgents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
