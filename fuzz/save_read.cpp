// A save file: the record and every property set its names announce, read
// from a meta stream of any kind; then the picture the trailer points at.
#include "FuzzSupport.h"

#include "GameApp/SaveGame.h"
#include "GameApp/SaveGameDescriptions.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = [] {
        MetaClassDescriptionStore<SaveGame>::Get();
        MetaClassDescriptionStore<Z4Texture>::Get();
        return new ObjCacheMgr();
    }();
    (void)sCache;

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.save");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            SaveGame record;
            DCArray<PropertySet*> sets;
            SaveGame::ReadBody(in, record, &sets);
            for (PropertySet* set : sets)
                delete set;
            in.Close();
        }
        Z4Texture picture;
        SaveGame::ReadPicture(*file, picture);
    }
    PropertySet::UpdateAll();
    delete file;
    return 0;
}
