// Meta streams of every kind (plain, scrambled, the tree kinds) opened on the
// input, and a property set read from the stream's body.
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/PropertySet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.prop");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            PropertySet set;
            Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize, &in);
            in.Close();
        }
    }
    PropertySet::UpdateAll();
    delete file;
    return 0;
}
