// KXArchive: an archive file ("*.kxarch") mounted as a read-only, flat
// directory. The archive holds a versioned header, an entry table of folder
// names and file entries (name, offset, size) and a data area that is either
// plain (mode 1) or cut into fixed-size chunks compressed with raw deflate
// (mode 2). The table and, in mode 2, every chunk may be enciphered.
//
// Mode-2 reads stage stored chunks in one process-wide 2 MB buffer under one
// process-wide chunk lock and inflate them as jobs on the job manager set with
// SetJobManager; without one they inflate on the calling thread.
#pragma once

#include "core/Blowfish.h"
#include "core/DCArray.h"
#include "core/GPool.h"
#include "core/LinkedList.h"
#include "core/List.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/StdAllocator.h"
#include "core/String.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSys_Directory.h"
#include "platform/os/CriticalSection.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class JobManager;
class JobSet;
class SymbolHuffmanTable;

class KXArchive : public FileSys_Directory, public ListNode<KXArchive, 0> {
public:
    // Header versions; every one from 0 to kVersionCurrent is read, a higher
    // one like kVersionCurrent.
    enum Version : int32_t {
        kVersionNoHeader = 0,     // the first word is the table size
        kVersionEncrypted = 1,    // + encrypted word
        kVersionFormatWord = 2,   // + format word
        kVersionChunks = 3,       // + mode, chunk sizes, data size
        kVersionReserved = 4,     // + reserved words 1 and 2
        kVersionStreamFlags = 5,  // + no-debug-strings, no-member-blocks
        kVersionPackedTable = 6,  // mode 2: the table is raw-deflated
        kVersionChunkSize = 7,    // + chunk size in KB
        kVersionSymbolTable = 8,  // + symbol table
        kVersionTableCrc = 9,     // + table CRC
        kVersionCurrent = 9,
    };

    enum Mode : uint32_t {
        kModePlain = 1,
        kModeChunked = 2,
    };

    static constexpr uint32_t kDefaultFormatWord = 2;
    static constexpr int32_t kDefaultChunkSizeKB = 64;
    // The shared staging buffer; no stored chunk may be larger.
    static constexpr int32_t kStagingBufferSize = 2 * 1024 * 1024;
    static constexpr int32_t kMaxCachedChunks = 8;
    static constexpr int32_t kReadAheadMinimum = 0x40000;
    static constexpr uint32_t kReadAheadFlags = 1000;
    static constexpr int kZlibLevel = 9;

    struct FileInfo {
        int32_t mOffset = 0;
        int32_t mSize = 0;
        uint32_t mReserved = 0;
    };

    struct FileInfoCompare {
        bool operator()(const FileInfo& a, const FileInfo& b) const { return a.mOffset < b.mOffset; }
    };

    struct NameLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    // Entry name -> entry; equal names kept in insertion order.
    using EntryMap = std::multimap<const char*, FileInfo, NameLess, StdAllocator<std::pair<const char* const, FileInfo>>>;

    // One decompressed chunk kept for partial reads.
    struct CacheEntry {
        DECLARE_POOLED_CLASS(CacheEntry)
        CacheEntry* mpPrev = nullptr;
        CacheEntry* mpNext = nullptr;
        uint8_t* mpBuffer = nullptr;
        int32_t mChunkIndex = -1;
    };

    // Stored chunk sizes: grows to 8 when empty, then doubles.
    class ChunkSizeArray {
    public:
        ChunkSizeArray() = default;
        ChunkSizeArray(const ChunkSizeArray&) = delete;
        ChunkSizeArray& operator=(const ChunkSizeArray&) = delete;
        ~ChunkSizeArray();
        void Add(int32_t size);
        void Clear();
        int32_t GetSize() const { return mCount; }
        int32_t operator[](int32_t index) const { return mpElements[index]; }

    private:
        int32_t mCount = 0;
        int32_t mCapacity = 0;
        int32_t* mpElements = nullptr;
    };

    // A file waiting to be packed by the builder.
    struct QueuedFile {
        String mName;
        int32_t mFolderIndex = -1;
        FileInterface* mpFile = nullptr;
    };

    using ProgressFunction = void (*)(float);

    KXArchive();
    ~KXArchive() override;

    // Mount function of "*.kxarch" files (FileSys_Directory::eMountKXArchive).
    static FileSys_Directory* Mount(const String& path, uint32_t openFlags);
    static void RegisterMountFunction();

    // The job manager that inflates chunks of every archive; null (the
    // default) inflates on the reading thread. Archives read after the call
    // use it; it must outlive them.
    static void SetJobManager(JobManager* manager);
    static JobManager* GetJobManager();

    // Reading.
    void Open(const String& path);
    void ReadHeader(FileInterface* file);
    // Positions are data start + plain offset, in 64 bits: a crafted table
    // can put an entry's end past what 32 bits hold.
    int64_t SeekData(int64_t position, int whence);
    // Bytes read: length, or 0 when the read fails (a chunk that does not
    // inflate to a whole chunk is logged with the archive and chunk).
    int ReadChunked(void* destination, int length);
    bool ReadAhead(int64_t position, int64_t size, int flags);
    static int DeflateRaw(const void* source, uint32_t sourceLength, void* destination, uint32_t* destinationCapacity,
                          int level);
    static int InflateRaw(void* destination, uint32_t* destinationCapacity, const void* source, uint32_t sourceLength);
    void Lock();
    void Unlock();
    void SetParent(KXArchive* parent) { mpParent = parent; }
    KXArchive* GetParent() const { return mpParent; }

    // Writing.
    void WriteHeader(FileInterface* out);
    void WriteChunks(FileInterface* destination, FileInterface* source, ProgressFunction progress);
    void WriteArchive(FileInterface* source, ProgressFunction progress);
    static FileInterface* OpenByPath(const String& path, int mode);
    static void CloseUserArchiveFiles();
    void Dump();

    // Global archives.
    static void ShutdownAll();
    static const LinkedList<KXArchive, 0>& GetArchiveList() { return sArchives; }
    bool IsGlobal() const { return mbGlobal; }
    void SetGlobal(bool global) { mbGlobal = global; }

    // Building and rewriting.
    bool QueueFile(const String& name, const String& folder, bool allowDuplicate);
    bool QueueFileObject(FileInterface* file, bool allowDuplicate);
    void AddQueuedFile(FileInterface* out, const QueuedFile& file);
    void WriteQueuedFiles(FileInterface* out, ProgressFunction progress);
    void Build(ProgressFunction progress);
    void DeleteEntry(const String& name);
    void RemoveEntries(const Set<String>& names);
    void UpdateFromFileMap(Map<String, String> files);

    // Access log of entry opens.
    void OpenAccessLog();
    void CloseAccessLog();

    // Directory interface.
    String GetName() override;
    bool IsValid() override;
    void Refresh() override;
    FileSys_Directory* CreateChildDirectory(const String& name) override;
    void AddChild(FileSys_Directory* child, bool atFront) override;
    void AddChildSorted(FileSys_Directory* child) override;
    FileSys_Directory* FindDirectory(const String& name) override;
    Set<String> GetChildNames() override;
    void DeleteContents() override;
    bool HasFile(const String& name) override;
    FileInterface* OpenFile(const String& name, int mode) override;
    FileInterface* OpenFileBySymbol(const Symbol& symbol, int mode) override;
    bool CloseFile(FileInterface* file) override;
    bool GetFileInfo(const String& name, FileTimes* times) override;
    bool PrefetchFile(const String& name, uint32_t flags) override;
    void CopyFile(const String& name, const String& newName) override;
    bool MoveFile(const String& name, const String& newName, FileSys_Directory* destination) override;
    void DeleteFile(const String& name) override;
    String FindFirstDirectory(const String& mask) override;
    String FindNextDirectory(const String& mask) override;
    String FindFirstFile(const String& mask) override;
    String FindNextFile(const String& mask) override;
    uint32_t GetFileAccess(const String& name) override;
    bool SetFileAccess(const String& name, uint32_t bits) override;
    void GetFiles(Map<String, String>* files, const String& mask) override;
    void GetFileNames(Set<String>* names, const String& mask) override;
    FileSys_Directory* FindDirectoryOf(const String& name) override;
    bool ResolveSymbol(SymbolQuery& query) override;
    bool QualifyPathName(String& name) override;
    bool IsAvailable(int32_t size, int32_t extra, bool flag) override;
    void EndFind() override;

    // State, for the writer and for tests.
    bool IsEncrypted() const { return mbEncrypted; }
    void SetEncrypted(bool encrypted) { mbEncrypted = encrypted; }
    uint32_t GetFormatWord() const { return mFormatWord; }
    uint32_t GetMode() const { return mMode; }
    void SetMode(uint32_t mode) { mMode = mode; }
    uint32_t GetReservedWord2() const { return mReservedWord2; }
    bool HasNoMemberBlocks() const { return mbNoMemberBlocks; }
    bool HasNoDebugStrings() const { return mbNoDebugStrings; }
    int32_t GetChunkSizeKB() const { return mChunkSizeKB; }
    void SetChunkSizeKB(int32_t sizeKB) { mChunkSizeKB = sizeKB; }
    int32_t GetDataStart() const { return mDataStart; }
    int32_t GetDataSize() const { return mDataSize; }
    int64_t GetPosition() const { return mPosition; }
    const ChunkSizeArray& GetChunkSizes() const { return mChunkSizes; }
    SymbolHuffmanTable* GetSymbolTable() const { return mpSymbolTable; }
    const Set<String>& GetFolders() const { return mFolders; }
    const EntryMap& GetEntries() const { return mEntries; }
    FileInterface* GetDataFile() const { return mpDataFile; }
    int32_t GetCachedChunkCount() const { return mCacheCount; }
    bool IsChunkCached(int32_t chunk) const;
    // The entry that lookups of name open (lower-cased, nearest copy); this
    // archive only, no parent. Null when none.
    const FileInfo* FindEntry(const String& name);

private:
    friend class KXArchive_File;

    // First entry of the lower-cased name in this archive only; end() on a miss.
    EntryMap::iterator FindFirst(const String& lowerName);
    // Of the entries named like it, the one nearest the data file's position.
    EntryMap::iterator ChooseEntry(EntryMap::iterator first);
    void ClearEntries();
    void FindParent();
    // Under the chunk lock.
    int ReadChunkedLocked(void* destination, int length);
    // Reuses the least recently used entry other than keep when all are taken.
    // Null, with a console message, when the heap gives no buffer.
    CacheEntry* TakeCacheEntry(int32_t chunk, CacheEntry* keep);
    void TouchCacheEntry(CacheEntry* entry);
    void DropCacheEntry(CacheEntry* entry);
    void FreeCache();
    // True when the stored bytes inflate to exactly capacity bytes.
    bool Inflate(const void* stored, uint32_t storedSize, void* destination, uint32_t capacity);
    void LogChunkFailure(int32_t chunk);

    bool mbEncrypted = false;
    bool mbGlobal = false;
    KXArchive* mpParent = nullptr;
    char* mpNamesBlock = nullptr;
    Set<const char*> mAllocatedNames;
    int32_t mDataStart = 0;
    int32_t mDataSize = 0;
    uint32_t mFormatWord = kDefaultFormatWord;
    uint32_t mMode = kModePlain;
    uint32_t mReservedWord1 = 0;
    uint32_t mReservedWord2 = 0;
    bool mbNoMemberBlocks = false;
    bool mbNoDebugStrings = false;
    int32_t mChunkSizeKB = kDefaultChunkSizeKB;
    ChunkSizeArray mChunkSizes;
    int64_t mPosition = 0;
    SymbolHuffmanTable* mpSymbolTable = nullptr;
    Set<String> mFolders;
    EntryMap mEntries;
    KXArchive* mpFindArchive = nullptr;
    EntryMap::iterator mFindCurrent{};
    EntryMap::iterator mFindEnd{};
    FileInterface* mpDataFile = nullptr;
    Blowfish mCipher;
    CriticalSection mLock{4000};
    Set<String> mQueuedNames;
    DCArray<String> mQueuedFolders;
    List<QueuedFile> mQueue;
    int32_t mAccessLogCounter = 0;
    FileInterface* mpAccessLog = nullptr;
    String mAccessLogName;
    JobSet* mpJobSet = nullptr;
    int32_t mCacheCount = 0;
    CacheEntry* mpCacheOldest = nullptr;
    CacheEntry* mpCacheNewest = nullptr;
    CacheEntry** mpChunkCache = nullptr;
    int32_t mChunkCacheSize = 0;
    // File offset of each chunk, data start excluded (one more than chunks).
    std::vector<int64_t, StdAllocator<int64_t>> mChunkOffsets;

    static LinkedList<KXArchive, 0> sArchives;
};

// An entry of a KXArchive, read through the archive's data path. Deletes
// itself in Close.
class KXArchive_File : public FileInterface {
public:
    KXArchive_File() = default;
    ~KXArchive_File() override;

    bool Open(const String& name, int mode, uint32_t openFlags) override;
    bool Close() override;
    FileInterface* Duplicate() override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t GetSize() override;
    bool ReadAsync(int64_t offset, int64_t size, uint32_t flags) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool ReadsDebugStrings() override;
    bool ReadsMemberBlocks() override;
    SymbolHuffmanTable* GetSymbolTable() override;
    bool ShouldRetry() override;

    void Attach(KXArchive* archive, int64_t start, int64_t size);
    KXArchive* GetArchive() const { return mpArchive; }
    int64_t GetStart() const { return mStart; }

    // Open entry objects of all archives.
    static int32_t GetOpenCount();

private:
    int64_t mStart = 0;
    int64_t mSize = 0;
    int64_t mPosition = 0;
    KXArchive* mpArchive = nullptr;
};

// Opens the global archives ("global*.kxarch") of path + "global\\". When
// there are any, answers the folder directory made for them, which stays at
// the front of the search list and is the caller's to delete; else null.
FileSys_Directory* InitGlobalArchives(const String& path);
