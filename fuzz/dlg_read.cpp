// A dialog graph read from a meta stream of any kind: its nodes found by id
// and name, every folder chain walked and its nodes' chains followed back to
// their heads, then written again.
#include "FuzzSupport.h"

#include "dialog/graph/DlgGraphDescriptions.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = [] {
        MetaClassDescriptionStore<Dlg>::Get();
        DlgClassRegistration();
        return new ObjCacheMgr();
    }();
    (void)sCache;

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.dlog");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            Dlg dlg;
            Meta::PerformOperation(&dlg, MetaClassDescriptionStore<Dlg>::Get(), nullptr, eMetaOpSerialize, &in);
            in.Close();
            DCArray<DlgNode*> nodes;
            dlg.CollectNodesOfType(nodes, 0);
            for (int i = 0; i < dlg.GetNumNodes(); ++i) {
                DlgNode* node = dlg.GetNode(i);
                dlg.FindNodeByName(node->mName);
                dlg.FindChainFirstNode(node->mDlgObjID);
                dlg.GetChainHead(node->mDlgObjID);
                dlg.FindNodeInChain(node->mDlgObjID, DlgObjID(), DlgObjID());
                DCArray<DlgObjID> ids;
                dlg.CollectIDs(node->mDlgObjID, ids, 2);
            }
            DCArray<DlgObjID> all;
            dlg.CollectIDs(dlg.mDlgObjID, all, 2);
            MetaStream out;
            out.OpenMemory("fuzz.dlog", eMetaStream_Write);
            Meta::PerformOperation(&dlg, MetaClassDescriptionStore<Dlg>::Get(), nullptr, eMetaOpSerialize, &out);
        }
    }
    PropertySet::UpdateAll();
    delete file;
    return 0;
}
