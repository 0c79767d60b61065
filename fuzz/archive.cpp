// Archives: the header, the entry table and every entry's bytes of an archive
// file given whole, plain or chunked, enciphered or not.
#include "FuzzSupport.h"

#include "filesys/KXArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    KXArchive archive;
    archive.SetName(String("fuzz.kxarch"));
    archive.ReadHeader(Fuzz::MemoryFile(data, size, "fuzz.kxarch"));

    for (String name = archive.FindFirstFile("*"); !name.empty(); name = archive.FindNextFile("*")) {
        archive.PrefetchFile(name, 0);
        FileInterface* file = archive.OpenFile(name, FileInterface::eModeRead);
        if (file == nullptr)
            continue;
        Fuzz::ReadThrough(file);
        archive.CloseFile(file);
    }
    archive.EndFind();
    return 0;
}
