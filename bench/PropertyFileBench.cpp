// Loading a large property file (about 230 KB of text and number keys) from a
// disk folder through a handle, as the game loads one, against reading the
// same bytes from a memory file into a set (the anchor). ratio_vs_memory is
// the anchor's time / the disk load's: 1 means the disk costs nothing extra.
#include "BenchRatio.h"

#include "core/String.h"
#include "core/Symbol.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "meta/Handle.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 4000;

String EngineFolder(const fs::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.back() != '\\')
        text += '\\';
    return String(text.c_str());
}

class Folder {
public:
    Folder()
    {
        mRoot = fs::temp_directory_path() / ("property-bench-" + std::to_string(std::random_device()()));
        fs::create_directories(mRoot);
        Meta::RegisterIntrinsicGroups();
        mpFileSys = std::make_unique<FileSysBase>();
        mpData = std::make_unique<DirectoryWin32>(EngineFolder(mRoot), true);
        mpFileSys->AddDirectory(mpData.get(), true);
        mpFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mpData.get());
        mpFileSys->SetCurrentDirectory(mpData.get());
        mpCache = std::make_unique<ObjCacheMgr>();
        WriteSet();
    }
    ~Folder()
    {
        PropertySet::UpdateAll();
        mpCache.reset();
        mpData.reset();
        mpFileSys.reset();
        std::error_code ignored;
        fs::remove_all(mRoot, ignored);
    }

    void LoadFromDisk()
    {
        {
            Handle<PropertySet> set{String("big.prop")};
            benchmark::DoNotOptimize(set.Get());
        }
        PropertySet::UpdateAll();
        mpCache->UnloadAll();
    }

    void LoadFromMemory()
    {
        FileMemory* file = new FileMemory();
        file->Write(mBytes.data(), int64_t(mBytes.size()));
        file->Seek(0, FileInterface::eSeekBegin);
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            PropertySet set;
            Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize, &in);
            in.Close();
        }
        delete file;
        PropertySet::UpdateAll();
    }

    size_t Size() const { return mBytes.size(); }

private:
    void WriteSet()
    {
        PropertySet set;
        for (int i = 0; i < kKeys; ++i) {
            const std::string name = "Key number " + std::to_string(i);
            if (i % 2 == 0) {
                String value(("a text value of some length for key " + std::to_string(i)).c_str());
                set.AddKey(Symbol(name.c_str()), MetaClassDescriptionStore<String>::Get());
                set.SetKeyValue<String>(Symbol(name.c_str()), &value, true);
            } else {
                float value = float(i) * 0.5f;
                set.AddKey(Symbol(name.c_str()), MetaClassDescriptionStore<float>::Get());
                set.SetKeyValue<float>(Symbol(name.c_str()), &value, true);
            }
        }
        {
            MetaStream out;
            if (out.Open(EngineFolder(mRoot) + "big.prop", eMetaStream_Write, 0)) {
                Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                                       &out);
                out.Close();
            }
        }
        PropertySet::UpdateAll();
        std::ifstream in(mRoot / "big.prop", std::ios::binary);
        mBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path mRoot;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::unique_ptr<DirectoryWin32> mpData;
    std::unique_ptr<ObjCacheMgr> mpCache;
    std::vector<char> mBytes;
};

void BM_PropertyFileLoad(benchmark::State& state)
{
    Folder folder;
    if (folder.Size() == 0) {
        state.SkipWithError("the property file could not be written");
        return;
    }
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_memory", [&] { folder.LoadFromDisk(); }, [&] { folder.LoadFromMemory(); });
    state.SetBytesProcessed(state.iterations() * runs * int64_t(folder.Size()));
}

} // namespace

BENCHMARK(BM_PropertyFileLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
