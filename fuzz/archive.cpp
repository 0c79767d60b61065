// Archives: the header, the entry table and every entry's bytes of an archive
// file given whole, plain or chunked, enciphered or not.
#include "FuzzSupport.h"

#include "filesys/KXArchive.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    KXArchive archive;
    archive.SetName(String("fuzz.kxarch"));
    archive.ReadHeader(Fuzz::MemoryFile(data, size, "fuzz.kxarch"));

    std::vector<uint8_t> buffer(4096);
    for (String name = archive.FindFirstFile("*"); !name.empty(); name = archive.FindNextFile("*")) {
        archive.PrefetchFile(name, 0);
        FileInterface* file = archive.OpenFile(name, FileInterface::eModeRead);
        if (file == nullptr)
            continue;
        // Odd pieces cross chunk boundaries; a seek back reads a chunk again.
        const int64_t size = file->GetSize();
        int64_t total = 0;
        for (int64_t got; total < size && (got = file->Read(buffer.data(), 1000)) > 0;)
            total += got;
        file->Seek(size / 2, FileInterface::eSeekBegin);
        file->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        archive.CloseFile(file);
    }
    archive.EndFind();
    return 0;
}
