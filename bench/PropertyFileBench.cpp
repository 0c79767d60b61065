// Loading a large property file (about 230 KB of text and number keys) from a
// disk folder through a handle, as the game loads one, against reading the
// same bytes from a memory file into a set (the anchor). ratio_vs_memory is
// the anchor's time / the disk load's: 1 means the disk costs nothing extra.
// BM_PropertyFileKeys reads a file of 64,000 keys from memory against
// sixteen of 4,000 (ratio_per_key_4000_vs_64000: 1 means the cost per key
// does not grow with the file).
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

// kManyKeys has to stay a whole multiple of kKeys: BM_PropertyFileKeys repeats the small file
// kManyKeys / kKeys times, here 64000 / 4000 = 16, and a remainder would leave its two sides
// reading different numbers of keys.
constexpr int kKeys = 4000;
constexpr int kManyKeys = 64000;

// Gives the path backslashes and a closing one, so a file name can be appended directly, as
// WriteSet does: "/tmp/x" becomes "\tmp\x\". The path must not be empty, since back() is asked of
// its text.
String EngineFolder(const fs::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.back() != '\\')
        text += '\\';
    return String(text.c_str());
}

// Owns a temporary folder holding big.prop, and the file system and object cache through which
// that file is loaded. The constructor keeps the file's bytes too, so the disk and memory loads
// work on the same content.
class Folder {
public:
    Folder()
    {
        // The random number keeps runs that share the temporary directory out of each other's
        // folders.
        mRoot = fs::temp_directory_path() / ("property-bench-" + std::to_string(std::random_device()()));
        fs::create_directories(mRoot);
        Meta::RegisterIntrinsicGroups();
        mpFileSys = std::make_unique<FileSysBase>();
        mpData = std::make_unique<DirectoryWin32>(EngineFolder(mRoot), true);
        mpFileSys->AddDirectory(mpData.get(), true);
        mpFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mpData.get());
        mpFileSys->SetCurrentDirectory(mpData.get());
        mpCache = std::make_unique<ObjCacheMgr>();
        mBytes = WriteSet(kKeys, "big.prop");
    }
    ~Folder()
    {
        PropertySet::UpdateAll();
        mpCache.reset();
        mpData.reset();
        mpFileSys.reset();
        // With an error code given, remove_all reports a failure there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(mRoot, ignored);
    }

    void LoadFromDisk()
    {
        {
            // The inner scope ends the handle before the cache is unloaded, so this function holds
            // no reference to the set by then.
            Handle<PropertySet> set{String("big.prop")};
            benchmark::DoNotOptimize(set.Get());
        }
        PropertySet::UpdateAll();
        // Empties the cache so that the next run has to read the file again rather than find the
        // set still loaded.
        mpCache->UnloadAll();
    }

    void LoadFromMemory() { LoadFromMemory(mBytes); }
    static void LoadFromMemory(const std::vector<char>& bytes)
    {
        FileMemory* file = new FileMemory();
        file->Write(bytes.data(), int64_t(bytes.size()));
        // Writing leaves the position at the end of the data, so the stream needs it moved back to
        // the start before it reads.
        file->Seek(0, FileInterface::eSeekBegin);
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            PropertySet set;
            Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize, &in);
            in.Close();
        }
        delete file;
        // Also done in LoadFromDisk, so both timings include this step.
        PropertySet::UpdateAll();
    }

    size_t Size() const { return mBytes.size(); }

    // A file of keys keys (half texts, half numbers) written to the folder;
    // answers its bytes.
    std::vector<char> WriteSet(int keys, const char* name)
    {
        PropertySet set;
        for (int i = 0; i < keys; ++i) {
            // Hides the parameter of the same name inside the loop; after it, name is the file's
            // name again.
            const std::string name = "Key number " + std::to_string(i);
            // Even keys get a text and odd ones half their index: key 3 holds 1.5.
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
            if (out.Open(EngineFolder(mRoot) + name, eMetaStream_Write, 0)) {
                Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                                       &out);
                out.Close();
            }
        }
        PropertySet::UpdateAll();
        // Read back from disk rather than taken from the stream. If the file could not be written,
        // nothing is read and the result is empty, which the benchmarks test for before timing.
        std::ifstream in(mRoot / name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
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
    // The disk load is the subject and the memory load the anchor; the bytes processed count the
    // subject's runs alone.
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_memory", [&] { folder.LoadFromDisk(); }, [&] { folder.LoadFromMemory(); });
    state.SetBytesProcessed(state.iterations() * runs * int64_t(folder.Size()));
}

void BM_PropertyFileKeys(benchmark::State& state)
{
    Folder folder;
    const std::vector<char> many = folder.WriteSet(kManyKeys, "many.prop");
    if (folder.Size() == 0 || many.empty()) {
        state.SkipWithError("the property files could not be written");
        return;
    }
    // Both sides read 64,000 keys in all, so their times compare per key without scaling. If a key
    // cost twice as much in the large file, the ratio would be 0.5.
    const int64_t runs = benchratio::Run(
        state, "ratio_per_key_4000_vs_64000", [&] { Folder::LoadFromMemory(many); },
        [&] {
            for (int round = 0; round < kManyKeys / kKeys; ++round)
                folder.LoadFromMemory();
        });
    state.SetItemsProcessed(state.iterations() * runs * kManyKeys);
}

} // namespace

BENCHMARK(BM_PropertyFileLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyFileKeys)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
