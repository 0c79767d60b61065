// The per-frame cost of drawing meshes: a scene with 200 agents showing the
// demo's crate mesh, all in view of its camera, drawn on the recording
// device through the demo's effects (items built per triangle set and pass,
// sorted, drawn). The anchor is the same frame with the mesh agents hidden:
// ratio_frame_without_meshes is the anchor's time / the subject's, the share
// of a mesh frame that the rest of the frame costs.
#include "BenchRatio.h"

#include "core/LinearHeap.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/RenderDevice.h"
#include "render/D3DMeshDescriptions.h"
#include "render/RenderEngine.h"
#include "render/RenderStateBlock.h"
#include "render/Z4HlslEffect_D3D.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/SceneRendering.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMeshAgents = 200;

class MeshWorld {
public:
    MeshWorld()
    {
        Meta::RegisterIntrinsicGroups();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        mpCache = std::make_unique<ObjCacheMgr>();
        mpFileSys = std::make_unique<FileSysBase>();
        for (const char* folder : {"/Effects", "/Meshes", "/Textures"}) {
            mFolders.push_back(std::make_unique<DirectoryWin32>(String((std::string(ENGINE_DEMO_PACK) + folder).c_str()), true));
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
        for (int i = 0; i < kMeshAgents; ++i) {
            const Vector3 at(float(i % 20) * 1.5f - 14.0f, float(i / 20) * 1.5f - 7.0f, 0.0f);
            Ptr<Agent> agent =
                mpScene->CreateAgent(String(("crate" + std::to_string(i)).c_str()), mRenderable, at, Quaternion(), false);
            agent->GetProps()->SetKeyValue(Symbol("D3D Mesh"), &crate, true);
            mAgents.push_back(agent.Get());
        }
        PropertySet::UpdateAll();
    }
    ~MeshWorld()
    {
        mAgents.clear();
        Scene::RemoveAll();
        mpScene.reset();
        AgentModuleRegistry::ReleaseModuleProperties();
        mRenderable.Clear();
        mCameraModule.Clear();
        mPlain.Clear();
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
        CameraDisplay::Get() = CameraDisplay();
        mpCache.reset();
        mFolders.clear();
        mpFileSys.reset();
    }

    // Draw calls of one frame with the meshes shown: a depth pre-pass and an
    // opaque draw per crate when all are in view.
    int CountDraws()
    {
        mpControl->mTrace.SetKept(true);
        mpControl->mTrace.Clear();
        for (Agent* agent : mAgents)
            agent->mbHidden = false;
        RenderDevice::BeginScene();
        RenderScenes();
        RenderDevice::EndScene();
        int draws = 0;
        for (const std::string& line : mpControl->mTrace.Lines())
            draws += line.rfind("DrawIndexedPrimitive", 0) == 0 ? 1 : 0;
        Scene::AfterRenderAll();
        GetRenderFrameArena().Reset();
        mpControl->mTrace.Clear();
        mpControl->mTrace.SetKept(false);
        return draws;
    }

    void Frame(bool meshesShown)
    {
        for (Agent* agent : mAgents)
            agent->mbHidden = !meshesShown;
        RenderDevice::BeginScene();
        RenderScenes();
        RenderDevice::EndScene();
        Scene::AfterRenderAll();
        GetRenderFrameArena().Reset();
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
