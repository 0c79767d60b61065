// The per-frame cost of drawing meshes: a scene with 200 agents showing the
// demo's crate mesh, all in view of its camera, drawn on the recording
// device through the demo's effects (items built per triangle set and pass,
// sorted, drawn). The anchor is the same frame with the mesh agents hidden:
// ratio_frame_without_meshes is the anchor's time / the subject's, the share
// of a mesh frame that the rest of the frame costs.
#include "BenchRatio.h"
#include "RecordedScene.h"

#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/SceneDescriptions.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMeshAgents = 200;

class MeshWorld {
public:
    MeshWorld()
        : mScene({"/Effects", "/Meshes", "/Textures"}, [this] {
              mRenderable = mScene.CacheProps(RenderObject_Mesh::kModuleFileName);
              RenderObject_Mesh::CreateModuleProps(*mRenderable.Get());
          })
    {
        Handle<D3DMesh> crate;
        crate.SetObjectByName("demo_crate.d3dmesh", MetaClassDescriptionStore<D3DMesh>::Get());
        for (int i = 0; i < kMeshAgents; ++i) {
            const Vector3 at(float(i % 20) * 1.5f - 14.0f, float(i / 20) * 1.5f - 7.0f, 0.0f);
            Ptr<Agent> agent = mScene.GetScene().CreateAgent(String(("crate" + std::to_string(i)).c_str()),
                                                             mRenderable, at, Quaternion(), false);
            agent->GetProps()->SetKeyValue(Symbol("D3D Mesh"), &crate, true);
            mAgents.push_back(agent.Get());
        }
        PropertySet::UpdateAll();
    }
    ~MeshWorld()
    {
        mAgents.clear();
        mRenderable.Clear();
    }

    // Draw calls of one frame with the meshes shown: a depth pre-pass and an
    // opaque draw per crate when all are in view.
    int CountDraws() { return mScene.CountDraws([this] { Frame(true); }); }

    void Frame(bool meshesShown)
    {
        for (Agent* agent : mAgents)
            agent->mbHidden = !meshesShown;
        RecordedScene::Draw();
    }

private:
    Handle<PropertySet> mRenderable;
    RecordedScene mScene;
    std::vector<Agent*> mAgents;
};

void BM_FrameWith200Meshes(benchmark::State& state)
{
    MeshWorld world;
    if (world.CountDraws() != 2 * kMeshAgents) {
        state.SkipWithError("the meshes are not all drawn");
        return;
    }
    const int64_t runs = benchratio::Run(
        state, "ratio_frame_without_meshes", [&] { world.Frame(true); }, [&] { world.Frame(false); });
    state.SetItemsProcessed(state.iterations() * runs * kMeshAgents);
}

} // namespace

BENCHMARK(BM_FrameWith200Meshes)->UseManualTime()->Unit(benchmark::kMicrosecond);
