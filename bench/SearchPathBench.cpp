// A resource's existence checked over the game's search path: folders on
// disk as deep as an installed game's, each holding some files, registered
// with the file system in order, and a name looked for in each until found
// (a dialog line's start checks its chore, voice and language resources so).
// /0 looks for a name no folder has, /1 for one the last folder has. The
// anchor asks the disk for the name in each folder with one stat() a folder,
// spelled as on disk (what a lookup that minds case and keeps no listing
// would cost): ratio_vs_stat is its time over the search's.
#include "BenchRatio.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 40;

class SearchPath {
public:
    SearchPath()
    {
        std::random_device random;
        mRoot = fs::temp_directory_path() / ("search_path_bench_" + std::to_string(random()));
        const fs::path pack = mRoot / "Game" / "Pack" / "default";
        for (int i = 0; i < kFolders; ++i) {
            const fs::path folder = pack / ("Folder" + std::to_string(i));
            fs::create_directories(folder);
            for (int j = 0; j < kFilesPerFolder; ++j)
                std::ofstream(folder / ("file" + std::to_string(i) + "_" + std::to_string(j) + ".prop")) << "x";
            mDiskFolders.push_back(folder.string() + "/");
        }
        mpFileSys = std::make_unique<FileSysBase>();
        for (const std::string& folder : mDiskFolders) {
            mFolders.push_back(std::make_unique<DirectoryWin32>(String(folder.c_str()), true));
            // Searched in the order added.
            mpFileSys->AddDirectory(mFolders.back().get(), false);
        }
    }
    ~SearchPath()
    {
        mpFileSys.reset();
        mFolders.clear();
        std::error_code error;
        fs::remove_all(mRoot, error);
    }

    bool Exists(const String& name) { return mpFileSys->FileExists(name); }

    bool StatEach(const std::string& name) const
    {
        struct stat info;
        for (const std::string& folder : mDiskFolders)
            if (stat((folder + name).c_str(), &info) == 0)
                return true;
        return false;
    }

private:
    fs::path mRoot;
    std::vector<std::string> mDiskFolders;
    std::vector<std::unique_ptr<DirectoryWin32>> mFolders;
    std::unique_ptr<FileSysBase> mpFileSys;
};

void BM_ResourceExistsOverSearchPath(benchmark::State& state)
{
    SearchPath path;
    const bool present = state.range(0) != 0;
    const std::string name =
        present ? "file" + std::to_string(kFolders - 1) + "_7.prop" : std::string("line_17_missing.prop");
    const String engineName(name.c_str());
    if (path.Exists(engineName) != present || path.StatEach(name) != present) {
        state.SkipWithError("the search path does not answer as laid out");
        return;
    }
    bool answers = true;
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_stat", [&] { answers &= path.Exists(engineName) == present; },
        [&] { benchmark::DoNotOptimize(path.StatEach(name)); });
    if (!answers)
        state.SkipWithError("a search answered otherwise");
    state.SetItemsProcessed(state.iterations() * runs);
}

} // namespace

BENCHMARK(BM_ResourceExistsOverSearchPath)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
