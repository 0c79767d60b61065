// Chore files: the chore body, read with the running program's class table;
// when it loads, its roles and tracks are queried, a track and a role are
// removed, its length is computed and it is written again.
#include "FuzzSupport.h"

#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"

#include <vector>

namespace {

const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries =
        Fuzz::EntriesOf<Chore, ChoreResource, ChoreResource::Block, ChoreAgent, ChoreAgent::Attachment,
                        ActorAgentBinding, Flags, Animation, PropertySet, Symbol, Vector3, Quaternion,
                        KeyframedValue<float>, KeyframedValue<Transform>, Transform>();
    return sEntries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    {
        Chore chore;
        MetaStream in;
        in.OpenMemory("fuzz.chore", data, static_cast<int>(size), Entries().data(),
                      static_cast<int>(Entries().size()));
        if (chore.Serialize(in)) {
            DCArray<String> names;
            chore.GetAgentNames(&names);
            for (int32_t i = 0; i < chore.GetNumAgents(); ++i)
                chore.GetAgent(i)->GetAgentResource();
            chore.IsSilent();
            chore.SetLength(0.0f);
            if (chore.GetNumResources() > 0)
                chore.RemoveResource(0);
            if (chore.GetNumAgents() > 0)
                chore.RemoveAgent(0);
            MetaStream out;
            out.OpenMemory("fuzz.chore", eMetaStream_Write);
            chore.Serialize(out);
        }
    }
    return 0;
}
