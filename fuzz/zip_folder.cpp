// Zip folders: the central directory of a zip file and every entry it lists,
// read to its end (stored and deflated entries).
#include "FuzzSupport.h"

#include "filesys/DirectoryZip.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    const std::filesystem::path path = Fuzz::ScratchFolder() / "fuzz.zip";
    Fuzz::WriteFile(path, data, size);

    DirectoryZip zip;
    zip.Open(String(path.c_str()));
    std::vector<uint8_t> buffer(4096);
    for (String name = zip.FindFirstFile("*"); !name.empty(); name = zip.FindNextFile("*")) {
        FileInterface* file = zip.OpenFile(name, FileInterface::eModeRead);
        if (file == nullptr)
            continue;
        const int64_t size = file->GetSize();
        int64_t total = 0;
        for (int64_t got; total < size && (got = file->Read(buffer.data(), 1000)) > 0;)
            total += got;
        // A seek back starts the entry again.
        file->Seek(1, FileInterface::eSeekBegin);
        file->Read(buffer.data(), 10);
        zip.CloseFile(file);
    }
    return 0;
}
