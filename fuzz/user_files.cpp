// A player's file on disk, as the rule for its two copies reads it: the same
// bytes as a save (the record, its sets, the padding, then the end or the
// picture and the trailer) and as "prefs.prop" (a property set that ends
// where the file does). A file that reads whole must also load as the game
// loads it, and with one byte added at its end or its last byte cut it must
// not read whole.
#include "FuzzSupport.h"

#include "GameApp/GameEngine.h"
#include "GameApp/SaveGame.h"
#include "GameApp/SaveGameDescriptions.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "platform/Platform.h"
#include "platform/UserFiles.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"

#include <cstring>

namespace {

bool SaveLoads(const uint8_t* data, size_t size)
{
    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.save");
    bool loads = false;
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            SaveGame record;
            DCArray<PropertySet*> sets;
            loads = SaveGame::ReadBody(in, record, &sets);
            for (PropertySet* set : sets)
                delete set;
            in.Close();
        }
        // A file that ends in the trailer's tag has a picture to show.
        uint32_t tag = 0;
        if (loads && size >= 8)
            std::memcpy(&tag, data + size - 4, 4);
        Z4Texture picture;
        if (tag == SaveGame::kPictureTag)
            loads = SaveGame::ReadPicture(*file, picture);
    }
    delete file;
    return loads;
}

bool PreferencesLoad(const uint8_t* data, size_t size)
{
    FileMemory* file = Fuzz::MemoryFile(data, size, "prefs.prop");
    bool loads = false;
    {
        PropertySet set;
        MetaStream in;
        loads = in.Open(file, eMetaStream_Read) &&
                Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                                       &in) != eMetaOpFail &&
                !in.IsFailed();
        in.Close();
        set.ClearParents();
    }
    delete file;
    return loads;
}

bool ReadsWhole(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    Fuzz::WriteFile(path, data, size);
    return UserFiles::ReadsWhole(String(path.c_str())) == UserFiles::Reading::eWhole;
}

// The bytes under the name; traps when the file reads whole but does not load
// or still reads whole one byte longer or shorter.
void Check(const char* name, const uint8_t* data, size_t size, bool (*loads)(const uint8_t*, size_t))
{
    const std::filesystem::path path = Fuzz::ScratchFolder() / name;
    if (!ReadsWhole(path, data, size))
        return;
    if (!loads(data, size))
        __builtin_trap();
    std::vector<uint8_t> longer(data, data + size);
    longer.push_back(0);
    if (ReadsWhole(path, longer.data(), longer.size()))
        __builtin_trap();
    if (size > 0 && ReadsWhole(path, data, size - 1))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = [] {
        MetaClassDescriptionStore<SaveGame>::Get();
        MetaClassDescriptionStore<Z4Texture>::Get();
        // The engine's reader, as start-up registers it.
        Platform::GetHooks().mpReadsWhole = &GameEngine::IsUserFileWhole;
        return new ObjCacheMgr();
    }();
    (void)sCache;

    Check("fuzz.save", data, size, &SaveLoads);
    Check("prefs.prop", data, size, &PreferencesLoad);
    PropertySet::UpdateAll();
    return 0;
}
