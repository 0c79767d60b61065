// Creating and destroying many agents of one scene that share a module's
// property set: the cost per agent should not grow with the number of agents.
// The subject makes and deletes 16,000 agents at once; the anchor does the
// same work as sixteen rounds of 1,000. ratio_per_agent_1000_vs_16000 is the
// anchor's time / the subject's: 1 means the per-agent cost is the same at
// both sizes, 0.5 that it doubled at 16,000.
#include "BenchRatio.h"

#include "core/String.h"
#include "core/Vector.h"
#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class World {
public:
    World()
    {
        Meta::RegisterIntrinsicGroups();
        mpCache = std::make_unique<ObjCacheMgr>();
        mpScene = std::make_unique<Scene>();
        mpScene->SetName("bench.scene");
        mpScene->Initialize();
        HandleObjectInfo* record = mpCache->AddCachedObject<PropertySet>("module_bench.prop", new PropertySet());
        mModule = Handle<PropertySet>(record);
    }
    ~World()
    {
        Scene::RemoveAll();
        mpScene.reset();
        mModule = Handle<PropertySet>();
        mpCache.reset();
    }

    void MakeAndDelete(int count)
    {
        std::vector<Ptr<Agent>> agents;
        agents.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            agents.push_back(mpScene->CreateAgent(String(("agent" + std::to_string(i)).c_str()), mModule, Vector3(),
                                                  Quaternion(), true));
        for (Ptr<Agent>& agent : agents)
            mpScene->DeleteAgent(agent.Get());
        agents.clear();
        mpScene->ProcessPendingDeletes();
        // The frame's cache upkeep frees the records the deleted agents let
        // go; without it they pile up, and each run grows the pools anew.
        mpCache->PerFrame();
    }

private:
    std::unique_ptr<ObjCacheMgr> mpCache;
    std::unique_ptr<Scene> mpScene;
    Handle<PropertySet> mModule;
};

void BM_AgentsCreatedAndDeleted(benchmark::State& state)
{
    World world;
    // Once before timing: the pools grow to 16,000 agents' worth on first
    // use, a one-time cost (fresh pages) that would fall on the subject only.
    world.MakeAndDelete(16000);
    const int64_t runs = benchratio::Run(
        state, "ratio_per_agent_1000_vs_16000", [&] { world.MakeAndDelete(16000); },
        [&] {
            for (int round = 0; round < 16; ++round)
                world.MakeAndDelete(1000);
        });
    state.SetItemsProcessed(state.iterations() * runs * 16000);
}

} // namespace

BENCHMARK(BM_AgentsCreatedAndDeleted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
