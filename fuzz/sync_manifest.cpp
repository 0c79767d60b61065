// A synchronised file system's manifest, read from a file (in the reader's
// 1024-byte chunks), then every entry looked up by its MD5 and the manifest
// copied.
#include "FuzzSupport.h"

#include "launcher/SyncFsManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    FileMemory* file = Fuzz::MemoryFile(data, size, "fuzz.json");
    SyncFs::Manifest manifest;
    manifest.Read(file);
    delete file;
    for (const SyncFs::FileInfo* entry : manifest.GetFiles())
        (void)manifest.FindByMD5(entry->mMD5);
    SyncFs::Manifest copy(manifest);
    (void)copy.GetNumEntries();
    return 0;
}
