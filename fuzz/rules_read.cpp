// A rule set read from a meta stream of any kind, its rules run against a
// game-logic set, then written again.
#include "FuzzSupport.h"

#include "dialog/GameLogic.h"
#include "dialog/RuleDescriptions.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

// Each input is handled on its own: the rules are read, run and written inside an inner block,
// then the state shared between inputs is cleaned up, whether or not the stream opened.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = [] {
        MetaClassDescriptionStore<Rules>::Get();
        ObjCacheMgr* cache = new ObjCacheMgr();
        // Set once, on the first input, so a runtime set is in place before any rules execute.
        // Later inputs reuse it.
        GameLogic::SetGameLogicSet(PropertySet::GetOrCreateHandle(String(GameLogic::kRuntimeSetName)));
        return cache;
    }();
    (void)sCache;

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.rules");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            Rules rules;
            // The result is not checked, so rules left half filled by a broken stream are still
            // executed and written.
            Meta::PerformOperation(&rules, MetaClassDescriptionStore<Rules>::Get(), nullptr, eMetaOpSerialize, &in);
            in.Close();
            rules.Execute();
            MetaStream out;
            out.OpenMemory("fuzz.rules", eMetaStream_Write);
            Meta::PerformOperation(&rules, MetaClassDescriptionStore<Rules>::Get(), nullptr, eMetaOpSerialize, &out);
        }
    }
    GameLogic::ClearRuntimeGameLogicProps();
    PropertySet::UpdateAll();
    delete file;
    return 0;
}
