// FileInterface: an open file of the engine, a named byte stream with a
// position, opened by the directory that holds it and closed through the file
// system (FileSysBase::CloseFile). Readers and writers use only these virtual
// operations and never know which kind of file they have.
//
// Positions, sizes and counts are 64-bit here where the engine's 32-bit
// build kept 32 bits; stored formats never hold them at this width.
#pragma once

#include "core/Ptr.h"
#include "core/String.h"
#include "platform/os/CriticalSection.h"

#include <cstdint>

class FileSys_Directory;
class SymbolHuffmanTable;

class FileInterface {
public:
    // Open modes of every open operation of the file system.
    enum OpenMode : int {
        eModeWrite = 1,  // create anew or truncate
        eModeRead = 2,
        eModeAppend = 4, // open or create, positioned at the end
    };

    enum SeekOrigin : int {
        eSeekBegin = 0,
        eSeekCurrent = 1,
        eSeekEnd = 2,
    };

    enum Flags : uint32_t {
        // The open flags of the directory (FileSys_Directory::GetFileOpenFlags).
        eFlagNoMediaClass = 0x1,
        eFlagRetryOnDeviceError = 0x2,
        eFlagMediaClass4 = 0x4,
        eFlagMediaClass64 = 0x40,
        eFlagOpenedForRead = 0x10,
        eFlagOpenedForWrite = 0x20,
        eFlagArchiveEntry = 0x100,
        eFlagZipEntry = 0x200,
    };

    static constexpr uint32_t kMediaFlags = eFlagNoMediaClass | eFlagRetryOnDeviceError | eFlagMediaClass4 | eFlagMediaClass64;

    FileInterface();
    FileInterface(const FileInterface&) = delete;
    FileInterface& operator=(const FileInterface&) = delete;

    // Slot order of the virtual operations is part of the interface.
    virtual ~FileInterface();
    virtual bool Open(const String& name, int mode, uint32_t openFlags) = 0;
    virtual bool Close() = 0;
    // Null: the kind cannot be duplicated.
    virtual FileInterface* Duplicate();
    // The new position; -1 when the seek failed.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t GetSize() = 0;
    // A read-ahead hint; false where the kind ignores it.
    virtual bool ReadAsync(int64_t offset, int64_t size, uint32_t flags);
    // Bytes read or written.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual bool Flush();
    virtual String GetName();
    virtual void SetName(const String& name);
    virtual void SetFlags(uint32_t flags);
    virtual bool IsRetryOnDeviceError();
    virtual bool IsMediaFlag4();
    virtual bool IsMediaFlag64();
    virtual bool IsArchiveEntry();
    virtual bool IsZipEntry();
    virtual bool IsOpenedForRead();
    virtual bool IsOpenedForWrite();
    // Archive entries may lack the debug texts and the member size blocks of
    // meta streams, and carry the archive's symbol table.
    virtual bool ReadsDebugStrings();
    virtual bool ReadsMemberBlocks();
    virtual SymbolHuffmanTable* GetSymbolTable();
    // The file's own lock, for callers that share the file between threads;
    // the operations above do not take it.
    virtual void Lock();
    virtual void Unlock();
    // Same size and same bytes; both positions are left where they were.
    virtual bool IsContentEqual(FileInterface* other);
    // Writes the whole content at the destination's position; this file's
    // position is kept. Answers what the destination's Write answered.
    virtual int64_t CopyTo(FileInterface* destination);
    virtual bool IsValid();
    // Whether a failed operation should be repeated (device errors on
    // removable media); false unless the kind says otherwise.
    virtual bool ShouldRetry();

    uint32_t GetFlags() const { return mFlags; }
    void SetDirectory(FileSys_Directory* directory) { mpDirectory = directory; }
    FileSys_Directory* GetDirectory() const { return mpDirectory.Get(); }

protected:
    uint32_t mFlags = 0;
    String mName;
    CriticalSection mLock;
    Ptr<FileSys_Directory> mpDirectory;
};
