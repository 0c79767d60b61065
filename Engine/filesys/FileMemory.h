// Files that live in memory: FileMemory (a growable file of 64 KB blocks),
// FileInterface_MemBuffer (a window on a caller's memory block) and DummyFile
// (a sink that only counts the bytes written to it).
#pragma once

#include "filesys/FileInterface.h"

class FileMemory : public FileInterface {
public:
    static constexpr int64_t kBlockSize = 65536;

    // Opened for reading and writing from the start.
    FileMemory();
    ~FileMemory() override;

    bool Open(const String& name, int mode, uint32_t openFlags) override;
    // Frees every block; the file is empty afterwards.
    bool Close() override;
    // Clamped to [0, size]; origin 2 counts back from the end (size - offset).
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t GetSize() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t CopyTo(FileInterface* destination) override;

    // Copies the whole content into destination, which holds at least
    // GetSize() bytes.
    void CopyToBuffer(void* destination);

private:
    // Makes sure the block array has an entry for block index; false when the
    // heap gives no memory.
    bool EnsureBlockEntry(int64_t index);

    int64_t mBlockCount = 0;
    int64_t mBlockCapacity = 0;
    // Entries may be null: a block that was never written to.
    char** mpBlocks = nullptr;
    int64_t mPosition = 0;
    int64_t mSize = 0;
};

class FileInterface_MemBuffer : public FileInterface {
public:
    FileInterface_MemBuffer() = default;

    // Positions are absolute: the byte at position p is data[p - baseOffset],
    // for p in [baseOffset, baseOffset + size]. The position is not changed.
    void SetBuffer(void* data, int64_t size, int64_t baseOffset, bool writable);

    bool Open(const String& name, int mode, uint32_t openFlags) override;
    bool Close() override;
    // Not clamped; origin 2 counts back from GetSize().
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    // 0, as the engine's writer of these files expects; they are only
    // written sequentially.
    int64_t GetSize() override;
    // Cut at the window's end; 0 outside the window.
    int64_t Read(void* buffer, int64_t count) override;
    // 0 when the buffer is not writable.
    int64_t Write(const void* buffer, int64_t count) override;

private:
    char* mpData = nullptr;
    int64_t mBaseOffset = 0;
    int64_t mSize = 0;
    bool mbWritable = false;
    int64_t mPosition = 0;
};

class DummyFile : public FileInterface {
public:
    DummyFile() = default;

    bool Open(const String& name, int mode, uint32_t openFlags) override;
    bool Close() override;
    int64_t Seek(int64_t offset, int origin) override;
    // The number of bytes written so far.
    int64_t Tell() override;
    int64_t GetSize() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;

private:
    int64_t mByteCount = 0;
};
