// A classic dialog resource read from a meta stream of any kind; when it
// loads, its elements are looked up and walked, and it is written again.
#include "FuzzSupport.h"

#include "dialog/GameLogic.h"
#include "dialog/classic/DialogDescriptions.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

// Each call wraps the input bytes in a memory file, opens that as a meta stream and serializes a
// DialogResource from it. Only a resource whose read reported success is walked and then
// serialized again into a second stream in memory. The object cache and the runtime game logic set
// are made on the first call and kept for later ones, so every call ends by clearing the runtime
// properties and updating the property sets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    // The lambda runs once per process; the cache is built before the game logic set is asked for
    // by handle.
    static ObjCacheMgr* sCache = [] {
        MetaClassDescriptionStore<DialogResource>::Get();
        ObjCacheMgr* cache = new ObjCacheMgr();
        GameLogic::SetGameLogicSet(PropertySet::GetOrCreateHandle(String(GameLogic::kRuntimeSetName)));
        return cache;
    }();
    (void)sCache;

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.dlg");
    {
        // This inner scope destroys the streams and the resource before the file beneath them is
        // deleted.
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            DialogResource resource;
            const bool loaded = Meta::PerformOperation(&resource, MetaClassDescriptionStore<DialogResource>::Get(),
                                                       nullptr, eMetaOpSerialize, &in) == eMetaOpSuccess;
            in.Close();
            if (loaded) {
                for (int i = 0; i < resource.mDialogs.GetSize(); ++i)
                    if (DialogDialog* dialog = resource.GetDialogAt(i)) {
                        dialog->GetStartBranch();
                        dialog->HasUID();
                    }
                for (int i = 0; i < resource.mSoloItems.GetSize(); ++i)
                    if (DialogItem* item = resource.GetSoloItemAt(i))
                        item->GetName(false);
                for (auto& [id, exchange] : resource.mResExchanges)
                    exchange->GetName(false);
                MetaStream out;
                out.OpenMemory("fuzz.dlg", eMetaStream_Write);
                Meta::PerformOperation(&resource, MetaClassDescriptionStore<DialogResource>::Get(), nullptr,
                                       eMetaOpSerialize, &out);
            }
        }
    }
    GameLogic::ClearRuntimeGameLogicProps();
    PropertySet::UpdateAll();
    delete file;
    return 0;
}
