// Zip files mounted as read-only directories. DirectoryZip lists the zip's
// entries once, when it is opened, and answers lookups from that list; an
// entry opened in it is a FileZip, read sequentially through a zip reader.
//
// The zip reader (minizip) reads the zip file through the engine's own file
// objects: the zip is opened as a disk file by its full path, never looked up
// by its bare name, which another folder may hold too.
#pragma once

#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSys_Directory.h"

#include <cstdint>

class ZipReaderPool;

class DirectoryZip : public FileSys_Directory {
public:
    // Where an entry is in the zip: the zip reader's file-position record
    // (the entry's record in the central directory and its number) and the
    // entry's uncompressed size.
    struct zipFileInfo {
        uint64_t mPosInCentralDirectory = 0;
        uint64_t mFileNumber = 0;
        int64_t mUncompressedSize = 0;
    };

    // Zip readers of one zip that its entries may hold at the same time.
    static constexpr int kReaderPoolSize = 8;

    DirectoryZip() = default;
    ~DirectoryZip() override;

    // The mount function of "*.zip" files (FileSys_Directory::eMountZip):
    // a new zip directory with the given open flags, opened on path. A zip
    // that cannot be read still gives a directory, without entries.
    static FileSys_Directory* Mount(const String& path, uint32_t openFlags);
    // Registers Mount for the folders' MountArchives.
    static void RegisterMountFunction();

    // path is the zip file's path (a relative one is taken from the working
    // folder now); the directory's name becomes the full path + "\\". Lists
    // the entries; false (with a console message) when the zip cannot be
    // read, and then the directory has no entries.
    bool Open(const String& path);

    bool IsValid() override;
    FileSys_Directory* CreateChildDirectory(const String& name) override;
    // This directory when the name is one of its folders: the zip's own
    // folder followed by an entry's folder part ('/' or '\\', any case).
    FileSys_Directory* FindDirectory(const String& name) override;
    Set<String> GetChildNames() override;
    // Lookups go through FindDirectoryOf.
    bool HasFile(const String& name) override;
    // Read mode only.
    FileInterface* OpenFile(const String& name, int mode) override;
    bool GetFileInfo(const String& name, FileTimes* times) override;
    bool PrefetchFile(const String& name, uint32_t flags) override;
    void CopyFile(const String& name, const String& newName) override;
    bool MoveFile(const String& name, const String& newName, FileSys_Directory* destination) override;
    void DeleteFile(const String& name) override;
    String FindFirstDirectory(const String& mask) override;
    String FindNextDirectory(const String& mask) override;
    // Entry keys (lower-cased file names) that match the mask, in key order.
    String FindFirstFile(const String& mask) override;
    String FindNextFile(const String& mask) override;
    uint32_t GetFileAccess(const String& name) override;
    bool SetFileAccess(const String& name, uint32_t bits) override;
    void GetFiles(Map<String, String>* files, const String& mask) override;
    void GetFileNames(Set<String>* names, const String& mask) override;
    // This directory when it holds the name; does not change the current
    // directory.
    FileSys_Directory* FindDirectoryOf(const String& name) override;
    bool ResolveSymbol(SymbolQuery& query) override;
    bool QualifyPathName(String& name) override;

    // The entry a name opens: a bare file name by its lower-cased key; a name
    // with a folder part only when it is the entry's own path in the zip.
    const zipFileInfo* FindEntry(const String& name) const;
    int32_t GetEntryCount() const { return static_cast<int32_t>(mEntries.size()); }
    const Set<String>& GetFolders() const { return mFolders; }

private:
    void ClearEntries();

    // The reader that listed the entries; kept open with the directory.
    void* mpListingReader = nullptr;
    // Lower-cased file name (no folder part) -> entry; a later entry of the
    // same file name replaces an earlier one.
    Map<String, zipFileInfo> mEntries;
    // Lower-cased full entry path with '/' separators -> entry.
    Map<String, zipFileInfo> mEntryPaths;
    Map<String, zipFileInfo>::const_iterator mFindCursor{};
    bool mbFindActive = false;
    // Lower-cased folder paths with '\\' separators.
    Set<String> mFolders;
    ZipReaderPool* mpReaderPool = nullptr;
};

// An entry of a zip file, opened for reading by its DirectoryZip.
class FileZip : public FileInterface {
public:
    FileZip() = default;
    ~FileZip() override;

    // A zip entry is opened by its directory (DirectoryZip::OpenFile).
    bool Open(const String& name, int mode, uint32_t openFlags) override;
    // Gives the reader back to the pool; logs a CRC mismatch of an entry
    // read to its end.
    bool Close() override;
    // Reading is sequential: a seek forward reads and drops the bytes on the
    // way, a seek back starts the entry again. Origin 2 counts back from the
    // size. The position is kept within [0, size]; -1 when the entry cannot
    // be read up to the new position.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t GetSize() override;
    // Bytes read, or the zip reader's negative error code (also when the
    // file got no reader because all of the pool's were in use).
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool ShouldRetry() override;

    bool HasReader() const { return mpReader != nullptr; }

private:
    friend class DirectoryZip;

    // Takes a reader from the pool and opens the entry in it. False when the
    // entry cannot be opened; a full pool leaves the file without a reader
    // and answers true.
    bool OpenEntry(ZipReaderPool* pool, const DirectoryZip::zipFileInfo& entry);
    bool RestartEntry();
    void ReleaseReader();

    int64_t mSize = 0;
    void* mpReader = nullptr;
    int64_t mPosition = 0;
    ZipReaderPool* mpPool = nullptr;
    int mSlot = -1;
    DirectoryZip::zipFileInfo mEntry;
};
