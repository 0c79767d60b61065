// Zip folders: the central directory of a zip file and every entry it lists,
// read to its end (stored and deflated entries).
#include "FuzzSupport.h"

#include "filesys/DirectoryZip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    const std::filesystem::path path = Fuzz::ScratchFolder() / "fuzz.zip";
    Fuzz::WriteFile(path, data, size);

    DirectoryZip zip;
    zip.Open(String(path.c_str()));
    for (String name = zip.FindFirstFile("*"); !name.empty(); name = zip.FindNextFile("*")) {
        FileInterface* file = zip.OpenFile(name, FileInterface::eModeRead);
        if (file == nullptr)
            continue;
        Fuzz::ReadThrough(file);
        zip.CloseFile(file);
    }
    return 0;
}
