// Dialog graphs at scale. A run counts every node it executes in the
// instance property set: the subject records 16,000 nodes of one run, the
// anchor sixteen runs of 1,000 (ratio_per_node_1000_vs_16000: 1 means the
// cost per node does not grow with the run); BM_DlgRunExecutionCountsLarge
// the same with runs of 256,000 and 16,000 nodes
// (ratio_per_node_16000_vs_256000). A graph's load refreshes the
// settings groups of every node; in a game without a dialog-settings
// resource the subject loads a graph of 10,000 nodes in a frame with a
// folder file system registered, the anchor the same with no file system at
// all (ratio_vs_no_file_system: 1 means the missing resource costs nothing).
#include "BenchRatio.h"

#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/graph/DlgContext.h"
#include "dialog/graph/DlgNode.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaFileSystem.h"
#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class DlgWorld {
public:
    DlgWorld()
    {
        Meta::RegisterIntrinsicGroups();
        mpCache = std::make_unique<ObjCacheMgr>();
        auto* props = new PropertySet();
        props->mPropertyFlags.Set(PropertySet::eRuntimeSet);
        mProps = Handle<PropertySet>(mpCache->AddCachedObject<PropertySet>("bench_dlg_state.prop", props));
    }
    ~DlgWorld()
    {
        mProps = Handle<PropertySet>();
        mpCache.reset();
    }

    // One run of a chain of count nodes: each is counted once.
    void Run(int count)
    {
        mProps.Get()->Clear();
        Ptr<DlgContext> context(new DlgContext(Handle<Dlg>(), DlgContext::eLiveRun, nullptr, mProps));
        for (int i = 0; i < count; ++i)
            context->RecordExecution(DlgObjID(uint64_t(1000 + i)));
        benchmark::DoNotOptimize(context->GetExecutionCount(DlgObjID(1000)));
    }

private:
    std::unique_ptr<ObjCacheMgr> mpCache;
    Handle<PropertySet> mProps;
};

// A run of sixteen times small nodes against sixteen runs of small.
void RunsAtTwoSizes(benchmark::State& state, const std::string& counter, int small)
{
    DlgWorld world;
    world.Run(16 * small);
    const int64_t runs = benchratio::Run(
        state, counter, [&] { world.Run(16 * small); },
        [&] {
            for (int round = 0; round < 16; ++round)
                world.Run(small);
        });
    state.SetItemsProcessed(state.iterations() * runs * 16 * small);
}

void BM_DlgRunExecutionCounts(benchmark::State& state)
{
    RunsAtTwoSizes(state, "ratio_per_node_1000_vs_16000", 1000);
}

void BM_DlgRunExecutionCountsLarge(benchmark::State& state)
{
    RunsAtTwoSizes(state, "ratio_per_node_16000_vs_256000", 16000);
}

// A folder with a few files, none of them the dialog settings.
class SettingsWorld {
public:
    SettingsWorld() : mRoot(MakeFolder()), mDirectory(FolderPath(mRoot), true)
    {
        Meta::RegisterIntrinsicGroups();
        mpCache = std::make_unique<ObjCacheMgr>();
        mpFileSys = std::make_unique<FileSysBase>();
        mpFileSys->AddDirectory(&mDirectory, true);
        mpMetaFileSystem = MetaFileSystem::Get();
        for (int i = 0; i < 10000; ++i) {
            auto node = std::make_unique<DlgNodeMarker>();
            node->mDlgObjID = DlgObjID(uint64_t(5000 + i));
            mNodes.push_back(std::move(node));
        }
    }
    ~SettingsWorld()
    {
        mNodes.clear();
        mpFileSys.reset();
        mpCache.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    // A frame's load of the nodes, with the file system or without.
    void Load(bool withFileSystem)
    {
        MetaFileSystem::Set(withFileSystem ? mpMetaFileSystem : nullptr);
        ObjCacheMgr::IncrementUpdateFrame();
        for (auto& node : mNodes)
            node->RefreshAllParents();
        MetaFileSystem::Set(mpMetaFileSystem);
    }

private:
    static std::filesystem::path MakeFolder()
    {
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() /
            ("dlg_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(root);
        for (int i = 0; i < 20; ++i)
            std::ofstream(root / ("scene" + std::to_string(i) + ".prop")) << "x";
        return root;
    }
    static String FolderPath(const std::filesystem::path& root)
    {
        std::string path = root.string() + "/";
        std::replace(path.begin(), path.end(), '/', '\\');
        return String(path.c_str());
    }

    std::filesystem::path mRoot;
    DirectoryWin32 mDirectory;
    std::unique_ptr<ObjCacheMgr> mpCache;
    std::unique_ptr<FileSysBase> mpFileSys;
    MetaFileSystem* mpMetaFileSystem = nullptr;
    std::vector<std::unique_ptr<DlgNodeMarker>> mNodes;
};

void BM_DlgLoadWithoutSettings(benchmark::State& state)
{
    SettingsWorld world;
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_no_file_system", [&] { world.Load(true); }, [&] { world.Load(false); });
    state.SetItemsProcessed(state.iterations() * runs * 10000);
}

} // namespace

BENCHMARK(BM_DlgRunExecutionCounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DlgRunExecutionCountsLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DlgLoadWithoutSettings)->UseManualTime()->Unit(benchmark::kMicrosecond);
