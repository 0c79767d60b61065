// A scene resource read from a meta stream of any kind: stored settings,
// referenced scenes and the agent list, then written again.
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/SceneDescriptions.h"

// A scene is read and serialized again within an inner block, so that the streams and the scene
// are destroyed before the file they came from is deleted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = [] {
        // The descriptions are fetched once, on the first input and before any stream is opened.
        // Later inputs skip this step.
        MetaClassDescriptionStore<Scene>::Get();
        MetaClassDescriptionStore<Vector3>::Get();
        MetaClassDescriptionStore<Quaternion>::Get();
        return new ObjCacheMgr();
    }();
    (void)sCache;

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.scene");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            Scene scene;
            // The result is ignored: a scene that was only partly read goes on to the write below,
            // which must cope with it.
            Meta::PerformOperation(&scene, MetaClassDescriptionStore<Scene>::Get(), nullptr, eMetaOpSerialize, &in);
            in.Close();
            MetaStream out;
            out.OpenMemory("fuzz.scene", eMetaStream_Write);
            Meta::PerformOperation(&scene, MetaClassDescriptionStore<Scene>::Get(), nullptr, eMetaOpSerialize, &out);
        }
    }
    PropertySet::UpdateAll();
    delete file;
    return 0;
}
