/*
 * Holds the default behaviour that file kinds inherit: the name and flag word, yes/no queries
 * answered from single bits of that word, and two whole-content operations built on the virtual
 * Seek, Tell, Read and Write. Optional features decline by answering null or false, so a kind
 * overrides what it supports. IsContentEqual and CopyTo move the file's real position while they
 * work and put it back afterwards; neither takes the lock.
 */
#include "filesys/FileInterface.h"

#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "filesys/FileSys_Directory.h"

#include <cstring>

FileInterface::FileInterface() = default;

FileInterface::~FileInterface()
{
    mpDirectory = nullptr;
}

FileInterface* FileInterface::Duplicate()
{
    return nullptr;
}

bool FileInterface::ReadAsync(int64_t offset, int64_t size, uint32_t flags)
{
    return false;
}

bool FileInterface::Flush()
{
    return false;
}

String FileInterface::GetName()
{
    return mName;
}

void FileInterface::SetName(const String& name)
{
    mName = name;
}

// Replaces the whole word instead of adding bits: a value without eFlagOpenedForRead makes
// IsOpenedForRead answer false from then on.
void FileInterface::SetFlags(uint32_t flags)
{
    mFlags = flags;
}

bool FileInterface::IsRetryOnDeviceError()
{
    return (mFlags & eFlagRetryOnDeviceError) != 0;
}

bool FileInterface::IsMediaFlag4()
{
    return (mFlags & eFlagMediaClass4) != 0;
}

bool FileInterface::IsMediaFlag64()
{
    return (mFlags & eFlagMediaClass64) != 0;
}

bool FileInterface::IsArchiveEntry()
{
    return (mFlags & eFlagArchiveEntry) != 0;
}

bool FileInterface::IsZipEntry()
{
    return (mFlags & eFlagZipEntry) != 0;
}

bool FileInterface::IsOpenedForRead()
{
    return (mFlags & eFlagOpenedForRead) != 0;
}

bool FileInterface::IsOpenedForWrite()
{
    return (mFlags & eFlagOpenedForWrite) != 0;
}

bool FileInterface::ReadsDebugStrings()
{
    return true;
}

bool FileInterface::ReadsMemberBlocks()
{
    return true;
}

SymbolHuffmanTable* FileInterface::GetSymbolTable()
{
    return nullptr;
}

void FileInterface::Lock()
{
    mLock.Enter();
}

void FileInterface::Unlock()
{
    mLock.Leave();
}

bool FileInterface::IsContentEqual(FileInterface* other)
{
    if (other == nullptr)
        return false;
    const int64_t size = GetSize();
    if (size != other->GetSize())
        return false;

    constexpr int64_t kHalf = 8192;
    constexpr int32_t kScratchSize = 16384;
    // The temporary arena serves when it can; the heap block is a little
    // larger, as the engine has always taken it.
    char* scratch = nullptr;
    bool usingArena = false;
    if (!Z4FastTempAllocator::IsOpenAllocInProgress() && Z4FastTempAllocator::GetBytesFree() >= kScratchSize) {
        scratch = static_cast<char*>(Z4FastTempAllocator::BeginOpenAlloc());
        usingArena = scratch != nullptr;
        if (!usingArena)
            Z4FastTempAllocator::EndOpenAlloc();
    }
    if (!usingArena) {
        scratch = static_cast<char*>(GlobalHeap::Alloc(kScratchSize + 16));
        if (scratch == nullptr)
            return false;
    }
    // One scratch block serves both files, the first 8192 bytes for this one and the rest for the
    // other.
    char* mine = scratch;
    char* theirs = scratch + kHalf;

    const int64_t myPosition = Tell();
    const int64_t theirPosition = other->Tell();
    Seek(0, eSeekBegin);
    other->Seek(0, eSeekBegin);

    bool equal = true;
    int64_t compared = 0;
    while (compared < size) {
        // A size of 20000 is compared in chunks of 8192, 8192 and 3616; two empty files skip the
        // loop and count as equal.
        const int64_t chunk = size - compared < kHalf ? size - compared : kHalf;
        const int64_t a = Read(mine, chunk);
        const int64_t b = other->Read(theirs, chunk);
        // Equal short reads are accepted and the loop goes on from there; a zero or negative
        // result ends it, which also prevents looping forever.
        if (a != b || a <= 0 || std::memcmp(mine, theirs, static_cast<size_t>(a)) != 0) {
            equal = false;
            // Leaves by break, not return, so that the positions are restored and the scratch
            // memory is released below.
            break;
        }
        compared += a;
    }

    Seek(myPosition, eSeekBegin);
    other->Seek(theirPosition, eSeekBegin);
    if (usingArena)
        Z4FastTempAllocator::EndOpenAlloc();
    else
        GlobalHeap::Free(scratch);
    return equal;
}

int64_t FileInterface::CopyTo(FileInterface* destination)
{
    if (destination == nullptr)
        return 0;
    const int64_t size = GetSize();
    // An empty file still calls Write with no bytes, so the answer comes from the destination here
    // too.
    if (size <= 0)
        return destination->Write(nullptr, 0);
    const int64_t position = Tell();
    void* buffer = GlobalHeap::Alloc(static_cast<size_t>(size));
    if (buffer == nullptr)
        return 0;
    Seek(0, eSeekBegin);
    const int64_t got = Read(buffer, size);
    Seek(position, eSeekBegin);
    // Only the bytes really read are passed on; a failed read writes nothing and answers 0.
    const int64_t written = got > 0 ? destination->Write(buffer, got) : 0;
    GlobalHeap::Free(buffer);
    return written;
}

bool FileInterface::IsValid()
{
    return true;
}

bool FileInterface::ShouldRetry()
{
    return false;
}
