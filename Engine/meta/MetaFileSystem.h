// What the reflection layer needs of files and of the file system. The file
// layer (Engine/filesys) is built on top of this one, so it cannot be called
// from here: it implements these interfaces and registers its file system
// when the file system is created (filesys/MetaStreamFile.h). Until then no
// meta stream opens by name.
#pragma once

#include "core/String.h"

#include <cstdint>

class FileInterface;

// Where a stream's bytes go to or come from: memory of the stream's own, or a
// file of the file system behind an adapter.
class MetaStreamData {
public:
    virtual ~MetaStreamData() = default;
    // Both answer the number of bytes moved.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    // origin 0 from the start, 1 from the position, 2 the end (as the file
    // kind counts from it); answers the new position, -1 when it failed.
    virtual int Seek(int offset, int origin) = 0;
    virtual int Tell() = 0;
    virtual int GetSize() = 0;
    // False only for data stored without the debug texts that follow symbols.
    virtual bool ReadsDebugStrings() const { return true; }
    // False only for data stored without member blocks.
    virtual bool ReadsMemberBlocks() const { return true; }
    // The engine file behind the data, or null.
    virtual FileInterface* GetFile() const { return nullptr; }
    // Done with the data: a file the stream opened goes back to the file
    // system. False when a written file could not be completed.
    virtual bool Close() { return true; }
    // Done with the data after a failed write: a file the stream created is
    // left out, so that no partial file replaces an old one.
    virtual void Discard() {}
};

class MetaFileSystem {
public:
    // The values of FileSysBase::DirectoryKind.
    enum NamedDirectory : int32_t {
        eGameDataDirectory = 2,
        eToolDirectory = 4,
    };

    // The registered file system, or null.
    static MetaFileSystem* Get() { return spInstance; }
    static void Set(MetaFileSystem* fileSystem) { spInstance = fileSystem; }

    virtual ~MetaFileSystem() = default;

    // A file found by the file system's search, open for reading; its
    // directory becomes the calling thread's current directory. Null when
    // none holds the name.
    virtual MetaStreamData* OpenFile(const String& name) = 0;
    virtual bool FileExists(const String& name) = 0;
    // Asks the file system to fetch the file ahead of use; false when no
    // directory holds it.
    virtual bool PrefetchFile(const String& name) = 0;
    // True when the name can be made a path the file system can write to;
    // the name is changed into that path.
    virtual bool QualifyPathName(String& name) = 0;
    // Access bits: 1 writable, 2 readable.
    virtual bool SetFileWritable(const String& name, uint32_t access) = 0;

    // The calling thread's current directory.
    virtual String GetCurrentDirectoryName() = 0;
    // False when no directory of the file system has that path.
    virtual bool SetCurrentDirectory(const String& path) = 0;
    virtual bool SetCurrentDirectory(NamedDirectory kind) = 0;
    virtual String GetNamedDirectoryPath(NamedDirectory kind) = 0;

    // An empty memory file, for the body of a stream being written.
    virtual MetaStreamData* CreateMemoryFile() = 0;
    // The directory of that path made current and asked to create fileName
    // for writing. directoryFound is false (and the answer null) when no
    // enabled directory has the path.
    virtual MetaStreamData* CreateFile(const String& directory, const String& fileName, bool& directoryFound) = 0;

private:
    static inline MetaFileSystem* spInstance = nullptr;
};
