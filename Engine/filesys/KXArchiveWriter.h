// Helpers of the archive writer and builder (KXArchiveWriter.cpp,
// KXArchiveBuild.cpp): the user-archive pad size, scratch buffers and the
// temporary files of the tool directory.
#pragma once

#include "core/String.h"

#include <cstdint>

class FileInterface;
class FileSys_Directory;

namespace KXArchiveWriter {

// The size the user archive "user.kxarch" is padded to when it is written;
// the platform sets it (3 MB on the PC). 0 or less: no padding.
constexpr int32_t kDefaultUserArchiveSize = 0x300000;
int32_t GetUserArchiveSize();
void SetUserArchiveSize(int32_t size);

// Scratch memory: the large temporary arena's free space when no open
// allocation is in progress and it holds at least minimum bytes; otherwise a
// heap block of heapSize bytes.
class ScratchBuffer {
public:
    ScratchBuffer(int64_t minimum, int64_t heapSize);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    uint8_t* GetData() const { return mpData; }
    int64_t GetSize() const { return mSize; }

private:
    uint8_t* mpData = nullptr;
    int64_t mSize = 0;
    bool mbArena = false;
};

// Copies count bytes from source's position to destination's; false when a
// read or a write comes up short. progress (optional) gets the fraction done.
bool CopyBytes(FileInterface* destination, FileInterface* source, int64_t count, void (*progress)(float));

// The file system's tool directory, where the temporary files live; null
// (with a message naming the operation) when there is none.
FileSys_Directory* GetToolDirectory(const char* operation);
FileInterface* OpenTemp(FileSys_Directory* tool, const char* name, int mode);
// Closes a temporary; false when its content did not reach the disk.
bool CloseTemp(FileSys_Directory* tool, FileInterface*& file);
// Throws away a temporary being written (nothing replaces the file).
void AbandonFile(FileInterface*& file);

} // namespace KXArchiveWriter
