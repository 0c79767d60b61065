/*
 * Implements files that live in memory. FileMemory keeps its content in separately allocated
 * blocks of kBlockSize bytes, found through a growing pointer table; a position divided by
 * kBlockSize gives the block and the remainder gives the offset in it. FileInterface_MemBuffer
 * reads and writes a window over one block of memory handed to SetBuffer. DummyFile stores nothing
 * and only adds up the bytes written to it.
 */
#include "filesys/FileMemory.h"

#include "core/GlobalHeap.h"

#include <algorithm>
#include <cstring>

// FileMemory

FileMemory::FileMemory()
{
    mFlags = eFlagOpenedForRead | eFlagOpenedForWrite;
}

FileMemory::~FileMemory()
{
    Close();
}

bool FileMemory::Open(const String& name, int mode, uint32_t openFlags)
{
    return true;
}

// Also run by the destructor, so it can run twice; the null table and zero counts leave the second
// run no blocks to free.
bool FileMemory::Close()
{
    for (int64_t i = 0; i < mBlockCount; ++i)
        GlobalHeap::Free(mpBlocks[i]);
    GlobalHeap::Free(mpBlocks);
    mpBlocks = nullptr;
    mBlockCount = 0;
    mBlockCapacity = 0;
    mPosition = 0;
    mSize = 0;
    return true;
}

int64_t FileMemory::Seek(int64_t offset, int origin)
{
    int64_t position = mPosition;
    if (origin == eSeekBegin)
        position = offset;
    else if (origin == eSeekCurrent)
        position = mPosition + offset;
    else if (origin == eSeekEnd)
        position = mSize - offset;
    // The position never passes the end, so a later write cannot start beyond the content. With a
    // size of 100, an offset of 30 from the end gives 70, and an offset of 150 from the beginning
    // gives 100.
    mPosition = std::clamp<int64_t>(position, 0, mSize);
    return mPosition;
}

int64_t FileMemory::Tell()
{
    return mPosition;
}

int64_t FileMemory::GetSize()
{
    return mSize;
}

int64_t FileMemory::Read(void* buffer, int64_t count)
{
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count && mPosition < mSize) {
        const int64_t block = mPosition / kBlockSize;
        if (block >= mBlockCount)
            break;
        const int64_t offset = mPosition % kBlockSize;
        // The part stops at the request, the block's end or the file's end, whichever comes first.
        // A read of 30 bytes starting 10 bytes before a block's end copies 10, then 20 from the
        // next block if the file reaches that far.
        const int64_t part = std::min({count - done, kBlockSize - offset, mSize - mPosition});
        // A block never written to is skipped: counted, not copied.
        if (mpBlocks[block] != nullptr)
            std::memcpy(out + done, mpBlocks[block] + offset, static_cast<size_t>(part));
        done += part;
        mPosition += part;
    }
    return done;
}

// Makes the table long enough to hold index, adding null entries; the blocks themselves are
// allocated by Write. Capacity goes 8, 16, 32, so index 20 in an empty table ends with 21 entries
// and room for 32.
bool FileMemory::EnsureBlockEntry(int64_t index)
{
    while (mBlockCount <= index) {
        if (mBlockCount == mBlockCapacity) {
            const int64_t capacity = mBlockCapacity == 0 ? 8 : mBlockCapacity * 2;
            // The result is kept apart until checked, so a failed growth leaves the old table and
            // its blocks in place for Close to free.
            void* grown = GlobalHeap::Realloc(mpBlocks, static_cast<size_t>(capacity) * sizeof(char*));
            if (grown == nullptr)
                return false;
            mpBlocks = static_cast<char**>(grown);
            mBlockCapacity = capacity;
        }
        mpBlocks[mBlockCount++] = nullptr;
    }
    return true;
}

int64_t FileMemory::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const char* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t block = mPosition / kBlockSize;
        if (!EnsureBlockEntry(block))
            break;
        if (mpBlocks[block] == nullptr) {
            mpBlocks[block] = static_cast<char*>(GlobalHeap::Alloc(kBlockSize));
            if (mpBlocks[block] == nullptr)
                break;
        }
        const int64_t offset = mPosition % kBlockSize;
        const int64_t part = std::min(count - done, kBlockSize - offset);
        std::memcpy(mpBlocks[block] + offset, in + done, static_cast<size_t>(part));
        done += part;
        mPosition += part;
    }
    // Overwriting in the middle must not shrink the file: 30 bytes written at position 20 of a
    // 100-byte file leave the position at 50 and the size at 100.
    mSize = std::max(mSize, mPosition);
    // Only an exhausted heap writes less; the caller then sees it.
    return done;
}

// Hands the blocks over one by one, without gathering them in one buffer first, and leaves this
// file's position alone.
int64_t FileMemory::CopyTo(FileInterface* destination)
{
    if (destination == nullptr)
        return 0;
    for (int64_t block = 0; block < mBlockCount; ++block) {
        const bool last = block == mBlockCount - 1;
        // Every block but the last counts as full; the last holds the remainder, so a size of
        // kBlockSize + 10 gives a full block and then 10 bytes.
        const int64_t part = last ? mSize - kBlockSize * block : kBlockSize;
        if (mpBlocks[block] != nullptr) {
            if (part > 0)
                destination->Write(mpBlocks[block], part);
        } else if (!last)
            destination->Seek(kBlockSize, eSeekCurrent);
    }
    return mSize;
}

// The destination needs room for GetSize() bytes. Where a block has no memory, the destination's
// bytes stay as they were.
void FileMemory::CopyToBuffer(void* destination)
{
    char* out = static_cast<char*>(destination);
    for (int64_t block = 0; block < mBlockCount; ++block) {
        const bool last = block == mBlockCount - 1;
        const int64_t part = last ? mSize - kBlockSize * block : kBlockSize;
        if (mpBlocks[block] != nullptr && part > 0)
            std::memcpy(out + kBlockSize * block, mpBlocks[block], static_cast<size_t>(part));
    }
}

// FileInterface_MemBuffer

void FileInterface_MemBuffer::SetBuffer(void* data, int64_t size, int64_t baseOffset, bool writable)
{
    mpData = static_cast<char*>(data);
    mSize = size;
    mBaseOffset = baseOffset;
    mbWritable = writable;
}

bool FileInterface_MemBuffer::Open(const String& name, int mode, uint32_t openFlags)
{
    return false;
}

bool FileInterface_MemBuffer::Close()
{
    return false;
}

// The position is not clamped and may lie outside the window; Read and Write check it before
// touching memory.
int64_t FileInterface_MemBuffer::Seek(int64_t offset, int origin)
{
    if (origin == eSeekBegin)
        mPosition = offset;
    else if (origin == eSeekCurrent)
        mPosition += offset;
    else if (origin == eSeekEnd)
        mPosition = GetSize() - offset;
    return mPosition;
}

int64_t FileInterface_MemBuffer::Tell()
{
    return mPosition;
}

int64_t FileInterface_MemBuffer::GetSize()
{
    return 0;
}

int64_t FileInterface_MemBuffer::Read(void* buffer, int64_t count)
{
    const int64_t end = mBaseOffset + mSize;
    // Positions before the window are outside the contract; they read nothing
    // rather than memory in front of the block.
    if (mpData == nullptr || count <= 0 || mPosition < mBaseOffset || mPosition >= end)
        return 0;
    // With a base offset of 100 and a size of 50, a read of 40 bytes at position 120 copies the 30
    // bytes from mpData + 20 and ends at position 150.
    const int64_t part = std::min(count, end - mPosition);
    std::memcpy(buffer, mpData + (mPosition - mBaseOffset), static_cast<size_t>(part));
    mPosition += part;
    return part;
}

int64_t FileInterface_MemBuffer::Write(const void* buffer, int64_t count)
{
    const int64_t end = mBaseOffset + mSize;
    // Unlike FileMemory, the window cannot grow: a write is cut at its end, and one starting there
    // answers 0.
    if (!mbWritable || mpData == nullptr || count <= 0 || mPosition < mBaseOffset || mPosition >= end)
        return 0;
    const int64_t part = std::min(count, end - mPosition);
    std::memcpy(mpData + (mPosition - mBaseOffset), buffer, static_cast<size_t>(part));
    mPosition += part;
    return part;
}

// DummyFile

bool DummyFile::Open(const String& name, int mode, uint32_t openFlags)
{
    return true;
}

bool DummyFile::Close()
{
    return true;
}

// Leaves the byte count alone, so bytes written again after a seek are counted again.
int64_t DummyFile::Seek(int64_t offset, int origin)
{
    return 0;
}

// The total written so far, which lets a caller measure output by writing it here first.
int64_t DummyFile::Tell()
{
    return mByteCount;
}

int64_t DummyFile::GetSize()
{
    return 0;
}

int64_t DummyFile::Read(void* buffer, int64_t count)
{
    return 0;
}

int64_t DummyFile::Write(const void* buffer, int64_t count)
{
    if (count > 0)
        mByteCount += count;
    return count;
}
