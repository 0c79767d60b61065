// Version files: the stream and the record of a type's stored layout (both
// formats).
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/SerializedVersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();

    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.vers");
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            SerializedVersionInfo record;
            record.Serialize(in);
            in.Close();
        }
    }
    delete file;
    return 0;
}
