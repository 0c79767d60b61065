// A synchronised file system's manifest, read from a file whose reads give
// pieces of the size the first byte picks (0: as much as asked), under the
// size bound the second byte picks (0: the default; else 64 bytes a step):
// long tokens lie across the pieces' edges. Read in pieces or held whole, the
// same bytes give the same manifest. Then every entry is looked up by its
// MD5 and the manifest copied.
#include "FuzzSupport.h"

#include "launcher/SyncFsManifest.h"

#include <algorithm>
#include <cstdlib>

namespace {

class PieceFile final : public FileMemory {
public:
    int64_t Read(void* buffer, int64_t count) override
    {
        return FileMemory::Read(buffer, mPiece > 0 ? std::min(count, mPiece) : count);
    }
    int64_t mPiece = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    if (size < 2)
        return 0;
    const int64_t limit = data[1] == 0 ? SyncFs::Manifest::kDefaultSizeLimit : int64_t{data[1]} * 64;
    const uint8_t* text = data + 2;
    const size_t length = size - 2;

    PieceFile file;
    file.mPiece = data[0];
    if (length > 0)
        file.Write(text, static_cast<int64_t>(length));
    file.Seek(0, FileInterface::eSeekBegin);
    file.SetName(String("fuzz.json"));
    SyncFs::Manifest manifest;
    const bool valid = manifest.Read(&file, limit);

    SyncFs::Manifest whole;
    const bool wholeValid = whole.ReadText(reinterpret_cast<const char*>(text), length);
    if (static_cast<int64_t>(length) > limit) {
        if (valid || manifest.GetNumEntries() != 0)
            std::abort();
    } else if (valid != wholeValid || manifest.GetNumEntries() != whole.GetNumEntries()) {
        std::abort();
    }

    for (const SyncFs::FileInfo* entry : manifest.GetFiles())
        (void)manifest.FindByMD5(entry->mMD5);
    SyncFs::Manifest copy(manifest);
    (void)copy.GetNumEntries();
    return 0;
}
