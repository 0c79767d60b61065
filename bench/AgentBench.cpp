// Creating and destroying many agents of one scene as the game makes them
// from scene data: each agent's scene properties hold its own values (its
// mesh, scale, layer, placement) over the renderable module's, and the agent
// gets a mesh render object. The cost per agent should not grow with the
// number of agents. The subject makes and deletes 16,000 agents at once; the
// anchor does the same work as sixteen rounds of 1,000, in the same
// iteration. ratio_per_agent_1000_vs_16000 is the anchor's time / the
// subject's: 1 means the per-agent cost is the same at both sizes, 0.5 that
// it doubled at 16,000; ratio_create_... and ratio_delete_... are the same
// for the creation and the deletion alone.
//
// BM_AgentsCreatedFirst times a fresh process's first creation, which pays
// the pools' first growth as a game's first scene of many agents does: the
// subject is the process's first 16,000 agents made and deleted, the anchor
// sixteen rounds of 1,000 right after it. It is registered first and runs
// once a process (it measures nothing fresh when repeated in one): run the
// process again for more runs. BM_AgentsCreatedAndDeleted times the steady
// case, on pools grown before timing.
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

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = benchratio::Clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class World {
public:
    World()
        : mScene({"/Effects", "/Meshes", "/Textures"}, [this] {
              mRenderable = mScene.CacheProps(RenderObject_Mesh::kModuleFileName);
              RenderObject_Mesh::CreateModuleProps(*mRenderable.Get());
          })
    {
        mCrate.SetObjectByName("demo_crate.d3dmesh", MetaClassDescriptionStore<D3DMesh>::Get());
        for (int i = 0; i < 16000; ++i)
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

    // Adds the seconds the creation and the deletion took.
    void MakeAndDelete(int count, double& createSeconds, double& deleteSeconds)
    {
        Scene& scene = mScene.GetScene();
        std::vector<Ptr<Agent>> agents;
        agents.reserve(size_t(count));
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            agents.push_back(Make(i));
        const Clock::time_point made = Clock::now();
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

// The counters of both benchmarks: [0] the subject, [1] the anchor.
void ReportRatios(benchmark::State& state, const double (&create)[2], const double (&destroy)[2])
{
    using benchmark::Counter;
    state.counters["ratio_per_agent_1000_vs_16000"] = Counter((create[1] + destroy[1]) / (create[0] + destroy[0]));
    state.counters["ratio_create_1000_vs_16000"] = Counter(create[1] / create[0]);
    state.counters["ratio_delete_1000_vs_16000"] = Counter(destroy[1] / destroy[0]);
    state.counters["create_us_per_agent_16000"] = Counter(1e6 * create[0] / double(state.iterations() * 16000));
    state.counters["delete_us_per_agent_16000"] = Counter(1e6 * destroy[0] / double(state.iterations() * 16000));
    state.SetItemsProcessed(state.iterations() * 16000);
}

void BM_AgentsCreatedFirst(benchmark::State& state)
{
    World world;
    if (!world.MakesRenderObjects()) {
        state.SkipWithError("the agents get no mesh render object");
        return;
    }
    double create[2] = {}, destroy[2] = {};
    for (auto _ : state) {
        world.MakeAndDelete(16000, create[0], destroy[0]);
        state.SetIterationTime(create[0] + destroy[0]);
        for (int round = 0; round < 16; ++round)
            world.MakeAndDelete(1000, create[1], destroy[1]);
    }
    ReportRatios(state, create, destroy);
}

void BM_AgentsCreatedAndDeleted(benchmark::State& state)
{
    World world;
    if (!world.MakesRenderObjects()) {
        state.SkipWithError("the agents get no mesh render object");
        return;
    }
    // Once before timing: the pools grow to 16,000 agents' worth on first
    // use, a one-time cost (fresh pages) that would fall on the subject only.
    double create[2] = {}, destroy[2] = {};
    world.MakeAndDelete(16000, create[0], destroy[0]);
    create[0] = destroy[0] = 0;
    // As benchratio::Run, with the two parts timed apart: [0] the subject,
    // [1] the anchor.
    for (auto _ : state) {
        const double before = create[0] + destroy[0];
        world.MakeAndDelete(16000, create[0], destroy[0]);
        state.SetIterationTime(create[0] + destroy[0] - before);
        for (int round = 0; round < 16; ++round)
            world.MakeAndDelete(1000, create[1], destroy[1]);
    }
    ReportRatios(state, create, destroy);
}

} // namespace

// The first creation is registered first, so that it runs first.
BENCHMARK(BM_AgentsCreatedFirst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_AgentsCreatedAndDeleted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
