/*
 * Mounts packed archives and serves plain bytes out of them. Mount creates the archive, Open finds
 * its file, and ReadHeader parses header and entry table into entries, folders, chunk sizes and
 * chunk offsets, or leaves the archive mounted with no entries when the data is damaged. In
 * chunked mode a read starts at mPosition, as set by SeekData, and ReadChunkedLocked stages the
 * stored chunks, deciphers and inflates them, on job workers when there are any, and keeps partly
 * used chunks in a least recently used cache. The staging buffer belongs to all archives together,
 * so chunked reads hold sChunkLock; where mLock is needed too, it is taken first.
 */
#include "filesys/KXArchive.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/GlobalHeap.h"
#include "core/Inflate.h"
#include "core/JobManager.h"
#include "core/PoolSizes.h"
#include "core/TempArena.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileWin32.h"
#include "filesys/KXArchiveSymbolTable.h"
#include "platform/os/OsDebugOutput.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

DEFINE_POOLED_CLASS(KXArchive::CacheEntry, PoolSizes::kKXArchiveCacheEntry)

LinkedList<KXArchive, 0> KXArchive::sArchives;

namespace {

// Serialises every mode-2 read of every archive: they share the staging buffer.
CriticalSection sChunkLock{4000};
// Allocated by ReadHeader for the first chunked archive and freed by the destructor of the last
// archive in sArchives. Touch it only while holding sChunkLock.
uint8_t* sStagingBuffer = nullptr;
// Set and read without a lock, hence atomic. While it is null no job set is created, and chunks
// are inflated on the reading thread.
std::atomic<JobManager*> sJobManager{nullptr};

// A stored chunk must fit in the staging buffer by itself, because the batch planning in
// ReadChunkedLocked accepts the first chunk of a batch without looking at its size.
constexpr int64_t kMaxStoredChunk = KXArchive::kStagingBufferSize;
constexpr int32_t kMaxChunkSizeKB = KXArchive::kStagingBufferSize / 1024;
// Raw deflate expands by at most about 1032:1.
constexpr int64_t kMaxInflateRatio = 1032;

// Keying the cipher costs hundreds of block operations; every user keys it
// with the same built-in key, so one keyed copy serves all.
const Blowfish& KeyedCipher()
{
    // A local static is initialised once even when several threads arrive together, and it lives
    // until the program ends, so jobs may hold a pointer to it.
    static const Blowfish sCipher = [] {
        Blowfish cipher;
        cipher.InitWithBuiltInKey();
        return cipher;
    }();
    return sCipher;
}

// Assembles the value low byte first whatever the host's byte order: 78 56 34 12 gives 0x12345678.
// The casts come before the shifts so that a top byte of 0x80 or more does not shift into the sign
// bit of an int.
uint32_t LoadU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Header fields read in order; any short read marks the header damaged.
class HeaderReader {
public:
    // Borrows the file and keeps no position of its own. Other code can therefore read from the
    // same file between two fields, as the symbol table does, and this reader carries on behind
    // it.
    explicit HeaderReader(FileInterface* file) : mpFile(file), mFileSize(file->GetSize()) {}
    uint32_t U32()
    {
        // Zeroed so that a short read still returns a defined value. The failure flag is never
        // reset, so a caller can read several fields and test Failed once, but must do so before
        // relying on them.
        uint8_t bytes[4] = {};
        if (mpFile->Read(bytes, 4) != 4)
            mbFailed = true;
        return LoadU32(bytes);
    }
    uint8_t Byte()
    {
        uint8_t value = 0;
        if (mpFile->Read(&value, 1) != 1)
            mbFailed = true;
        return value;
    }
    bool Bytes(void* destination, int64_t count)
    {
        // The result also covers earlier fields: it is false if any read before this one fell
        // short.
        if (mpFile->Read(destination, count) != count)
            mbFailed = true;
        return !mbFailed;
    }
    int64_t Left() const { return mFileSize - mpFile->Tell(); }
    bool Failed() const { return mbFailed; }

private:
    FileInterface* mpFile;
    int64_t mFileSize;
    bool mbFailed = false;
};

// Walks the plain entry table without running past its end.
class TableReader {
public:
    TableReader(const uint8_t* bytes, uint32_t size) : mpBytes(bytes), mSize(size) {}
    bool U32(uint32_t& value)
    {
        // Compared by subtraction because mPos stays at or below mSize, so the difference cannot
        // wrap, whereas mPos + 4 could.
        if (mSize - mPos < 4)
            return false;
        value = LoadU32(mpBytes + mPos);
        mPos += 4;
        return true;
    }
    bool Name(const char*& name, uint32_t& length)
    {
        // The name is not terminated and points into the table, so it is valid only with its
        // length and only while the table buffer lives. With 10 bytes in the table and a first
        // length of 7, six bytes are left after the length word and the name is refused.
        if (!U32(length) || length > mSize - mPos)
            return false;
        name = reinterpret_cast<const char*>(mpBytes + mPos);
        mPos += length;
        return true;
    }
    uint32_t Left() const { return mSize - mPos; }

private:
    const uint8_t* mpBytes;
    uint32_t mSize;
    uint32_t mPos = 0;
};

// The table's buffer: the large temporary arena's free space when the table
// fits there and nobody holds it open, else a heap block.
class TableBuffer {
public:
    // Covers every early return in ReadHeader; an arena allocation left open would keep others
    // from using the arena.
    ~TableBuffer() { Release(); }
    uint8_t* Take(uint32_t size)
    {
        if (Z4FastTempAllocator::IsArenaAllocated() && !Z4FastTempAllocator::IsOpenAllocInProgress() &&
            static_cast<int64_t>(size) < Z4FastTempAllocator::GetBytesFree()) {
            mbArena = true;
            mpBytes = static_cast<uint8_t*>(Z4FastTempAllocator::BeginOpenAlloc());
        } else {
            // An empty table asks for one byte, so the heap is never asked for a block of size
            // zero.
            mpBytes = static_cast<uint8_t*>(GlobalHeap::Alloc(size > 0 ? size : 1));
        }
        return mpBytes;
    }
    // Can be called repeatedly: ReadHeader releases the buffer as soon as the table is parsed, and
    // the destructor then finds nothing to do. mbArena decides which allocator gets the bytes
    // back.
    void Release()
    {
        if (mpBytes == nullptr)
            return;
        if (mbArena)
            Z4FastTempAllocator::EndOpenAlloc();
        else
            GlobalHeap::Free(mpBytes);
        mpBytes = nullptr;
        mbArena = false;
    }

private:
    uint8_t* mpBytes = nullptr;
    bool mbArena = false;
};

// Gives the file back by the first route that exists: the file system, else the directory it came
// from, else a plain close and delete. The pointer is taken by reference so that the owner's
// member does not keep a closed file; the later two routes clear it before closing.
void CloseThroughFileSystem(FileInterface*& file)
{
    if (file == nullptr)
        return;
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        fileSys->CloseFileAndClear(file);
        return;
    }
    FileInterface* taken = file;
    file = nullptr;
    if (FileSys_Directory* directory = taken->GetDirectory()) {
        directory->CloseFile(taken);
        return;
    }
    taken->Close();
    delete taken;
}

// The plain bytes the chunks can give: raw deflate yields at most
// kMaxInflateRatio bytes per stored byte, so a chunk stored too small to fill
// its plain size ends what the archive can produce.
int64_t ProducibleSize(const KXArchive::ChunkSizeArray& sizes, int32_t chunkSizeKB)
{
    // With 64 KB chunks, 100 stored bytes could give 103200, capped to 65536, so counting goes on.
    // 50 stored bytes give at most 51600, which is added before the loop stops. A chunk stored at
    // full size or more is not deflated and counts as one whole chunk.
    const int64_t chunkSize = static_cast<int64_t>(chunkSizeKB) * 1024;
    int64_t total = 0;
    for (int32_t i = 0; i < sizes.GetSize(); ++i) {
        const int64_t stored = sizes[i];
        const int64_t most = stored >= chunkSize ? chunkSize : std::min(chunkSize, stored * kMaxInflateRatio);
        total += most;
        if (most < chunkSize)
            break;
    }
    return total;
}

} // namespace

// ---------------------------------------------------------------------------

KXArchive::ChunkSizeArray::~ChunkSizeArray()
{
    GlobalHeap::Free(mpElements);
}

// Capacity doubles from 8, so the ninth element moves the array to a block of 16. Pointers to
// elements do not survive an Add.
void KXArchive::ChunkSizeArray::Add(int32_t size)
{
    if (mCount == mCapacity) {
        int32_t capacity = mCapacity == 0 ? 8 : mCapacity * 2;
        int32_t* elements = static_cast<int32_t*>(GlobalHeap::Alloc(sizeof(int32_t) * capacity));
        if (mCount > 0)
            std::memcpy(elements, mpElements, sizeof(int32_t) * mCount);
        GlobalHeap::Free(mpElements);
        mpElements = elements;
        mCapacity = capacity;
    }
    mpElements[mCount++] = size;
}

// Keeps the block and its capacity for the next header; only the destructor frees it.
void KXArchive::ChunkSizeArray::Clear()
{
    mCount = 0;
}

// ---------------------------------------------------------------------------

KXArchive::KXArchive()
{
    // Being in this list is what lets another archive's destructor clear a parent pointer to
    // itself, and what tells the last archive to free the staging buffer.
    sArchives.Insert(nullptr, this);
}

KXArchive::~KXArchive()
{
    {
        // Taking the chunk lock waits for a chunked read in progress, on this archive or another,
        // before the cache and perhaps the staging buffer go away.
        CriticalSectionLock chunkLock(sChunkLock);
        FreeCache();
        // This archive is still in the list here, so a count of 1 means no other archive is left
        // to use the buffer. Removing it from the list earlier would break this test.
        if (sArchives.GetCount() == 1 && sStagingBuffer != nullptr) {
            GlobalHeap::Free(sStagingBuffer);
            sStagingBuffer = nullptr;
        }
    }
    delete mpSymbolTable;
    mpSymbolTable = nullptr;
    CloseThroughFileSystem(mpDataFile);
    CloseAccessLog();
    ClearEntries();
    // Other archives may have this one as parent; their pointers are cleared so that they do not
    // outlive it.
    for (KXArchive* archive = sArchives.GetHead(); archive != nullptr; archive = LinkedList<KXArchive, 0>::GetNext(archive)) {
        if (archive->mpParent == this)
            archive->mpParent = nullptr;
    }
    sArchives.Remove(this);
    delete mpJobSet;
    mpJobSet = nullptr;
}

// Open reports no result, so the archive is returned even when its file was not found or is
// damaged; it is then a directory without entries, not null. The caller receives the new object.
FileSys_Directory* KXArchive::Mount(const String& path, uint32_t openFlags)
{
    KXArchive* archive = new KXArchive;
    archive->SetFlags(openFlags);
    archive->Open(path);
    return archive;
}

void KXArchive::RegisterMountFunction()
{
    FileSys_Directory::SetMountFunction(FileSys_Directory::eMountKXArchive, &KXArchive::Mount);
}

void KXArchive::SetJobManager(JobManager* manager)
{
    sJobManager.store(manager);
}

JobManager* KXArchive::GetJobManager()
{
    return sJobManager.load();
}

void KXArchive::Lock()
{
    mLock.Enter();
}

void KXArchive::Unlock()
{
    mLock.Leave();
}

void KXArchive::ClearEntries()
{
    // The map goes first because ReadHeader keys its entries with strings laid out in
    // mpNamesBlock, which is freed below. The find iterators pointed into the old map, so they are
    // reset to its end as well.
    mEntries.clear();
    mpFindArchive = nullptr;
    mFindCurrent = mEntries.end();
    mFindEnd = mEntries.end();
    GlobalHeap::Free(mpNamesBlock);
    mpNamesBlock = nullptr;
    for (const char* name : mAllocatedNames)
        GlobalHeap::Free(const_cast<char*>(name));
    mAllocatedNames.clear();
}

// ---------------------------------------------------------------------------
// Opening

void KXArchive::Open(const String& path)
{
    // ReadHeader enters mLock again on this thread, so the lock has to allow nested entry.
    CriticalSectionLock lock(mLock);
    mName = path;
    ClearEntries();
    // The sizes differ exactly when the path has a folder part: "packs/main.kx" has 13 characters
    // and its file name 7, so it is opened straight from disk. A bare name goes through the file
    // system's search.
    const String fileName = path.FileName();
    for (;;) {
        FileInterface* file = nullptr;
        if (fileName.size() != path.size()) {
            // Our own file by its full path: by its bare name the search
            // could find another folder's archive of that name.
            FileWin32* disk = new FileWin32;
            if (disk->Open(path, FileInterface::eModeRead, GetFileOpenFlags()))
                file = disk;
            else
                delete disk;
        } else if (FileSysBase* fileSys = FileSysBase::Get()) {
            file = fileSys->OpenFile(fileName, FileInterface::eModeRead, static_cast<int>(GetFileOpenFlags()));
        }
        if (file != nullptr) {
            // Ownership passes to mpDataFile here. A damaged header does not lead to another try;
            // only a failed open does.
            ReadHeader(file);
            return;
        }
        if (!ShouldRetry())
            break;
    }
    ConsoleLog(0) << "Failed to open archive: \"" << ShownPath(path) << "\".\n";
}

void KXArchive::ReadHeader(FileInterface* file)
{
    // Lock order is mLock, then sChunkLock. Code that needs both must keep to it, or two threads
    // can block each other.
    CriticalSectionLock lock(mLock);
    CriticalSectionLock chunkLock(sChunkLock);

    // Reading the header again from the file already held must not close that file first.
    if (mpDataFile != nullptr && mpDataFile != file)
        CloseThroughFileSystem(mpDataFile);
    mpDataFile = file;
    if (mName.empty())
        mName = file->GetName();
    ClearEntries();
    // Cache entries are found by chunk number alone, so entries from a previous file would be
    // served as chunks of the new one.
    FreeCache();
    mFolders.clear();
    mChunkSizes.Clear();
    mChunkOffsets.clear();
    delete mpSymbolTable;
    mpSymbolTable = nullptr;
    // From here on come the defaults for fields the header may lack: each version adds words, and
    // an older file leaves these values standing.
    mbEncrypted = false;
    mFormatWord = kDefaultFormatWord;
    mMode = kModePlain;
    mReservedWord1 = 0;
    mReservedWord2 = 0;
    mbNoDebugStrings = false;
    mbNoMemberBlocks = false;
    mChunkSizeKB = kDefaultChunkSizeKB;
    mDataStart = 0;
    mDataSize = 0;
    mPosition = 0;
    mpParent = nullptr;

    TableBuffer tableBuffer;
    const char* damage = nullptr;
    uint32_t tableSize = 0;
    uint32_t tableCrc = 0;
    uint8_t* table = nullptr;
    int32_t version = 0;

    file->Seek(0, FileInterface::eSeekBegin);
    HeaderReader in(file);
    // A lambda, so that a return can leave the nested parsing at any point with damage set, while
    // the shared clean-up after it still runs.
    [&] {
        version = static_cast<int32_t>(in.U32());
        // A first word below 1 is no version but the table size itself, with no further header
        // fields; the archive is then plain and not enciphered. A word of 0 means an empty table.
        if (version < 1) {
            tableSize = static_cast<uint32_t>(version);
        } else {
            mbEncrypted = in.U32() != 0;
            if (version >= kVersionFormatWord)
                mFormatWord = in.U32();
            if (version >= kVersionChunks) {
                mMode = in.U32();
                uint32_t count = in.U32();
                // Compared in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
                // and pass. The test also bounds the loop below by the bytes really present.
                if (in.Failed() || static_cast<int64_t>(count) * 4 > in.Left()) {
                    damage = "chunk count";
                    return;
                }
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t stored = in.U32();
                    if (stored == 0 || stored > kMaxStoredChunk) {
                        damage = "stored chunk size";
                        return;
                    }
                    mChunkSizes.Add(static_cast<int32_t>(stored));
                }
                mDataSize = static_cast<int32_t>(in.U32());
            }
            if (version >= kVersionReserved) {
                mReservedWord1 = in.U32();
                mReservedWord2 = in.U32();
            }
            if (version >= kVersionStreamFlags) {
                mbNoDebugStrings = in.U32() != 0;
                mbNoMemberBlocks = in.U32() != 0;
            }
            if (version >= kVersionChunkSize) {
                // Zero must not get through, since the data path divides positions by the chunk
                // size.
                uint32_t sizeKB = in.U32();
                if (sizeKB == 0 || sizeKB > static_cast<uint32_t>(kMaxChunkSizeKB)) {
                    damage = "chunk size";
                    return;
                }
                mChunkSizeKB = static_cast<int32_t>(sizeKB);
            }
            if (version >= kVersionSymbolTable && in.Byte() != 0 && !in.Failed()) {
                mpSymbolTable = new SymbolHuffmanTable;
                // Reads from the shared file position and must leave it right behind the symbol
                // table, where the next header word is.
                if (!mpSymbolTable->Read(file)) {
                    damage = "symbol table";
                    return;
                }
            }
            if (version >= kVersionTableCrc)
                tableCrc = in.U32();
            tableSize = in.U32();
        }
        if (in.Failed()) {
            damage = "header";
            return;
        }
        // Entry offsets are kept as signed 32-bit values, so the plain data must stay within that
        // range. With 64 KB chunks, 32767 chunks pass and 32768 make exactly 2147483648, one too
        // many. It is tested only here because the chunk size comes later in the header than the
        // chunk count.
        if (mMode == kModeChunked &&
            static_cast<int64_t>(mChunkSizes.GetSize()) * mChunkSizeKB * 1024 > INT32_MAX) {
            damage = "chunk count";
            return;
        }
        if (version >= kVersionPackedTable && mMode == kModeChunked) {
            // The claimed plain size is held against what the packed bytes could inflate to before
            // any buffer is taken: 10 packed bytes allow at most 10 * 1032 + 64 = 10384.
            uint32_t packedSize = in.U32();
            if (in.Failed() || packedSize > in.Left() ||
                static_cast<int64_t>(tableSize) > static_cast<int64_t>(packedSize) * kMaxInflateRatio + 64) {
                damage = "table size";
                return;
            }
            uint8_t* packed = static_cast<uint8_t*>(GlobalHeap::Alloc(packedSize > 0 ? packedSize : 1));
            bool read = in.Bytes(packed, packedSize);
            table = tableBuffer.Take(tableSize);
            uint32_t length = tableSize;
            // A failed read is turned into a data error so that both failures pass the one place
            // that frees the packed bytes. A table that inflates to fewer bytes than announced is
            // damage too.
            int result = read ? InflateRaw(table, &length, packed, packedSize) : Z_DATA_ERROR;
            GlobalHeap::Free(packed);
            if (result != Z_OK || length != tableSize) {
                damage = "table does not inflate";
                return;
            }
        } else {
            if (tableSize > in.Left()) {
                damage = "table size";
                return;
            }
            table = tableBuffer.Take(tableSize);
            if (!in.Bytes(table, tableSize)) {
                damage = "table";
                return;
            }
        }
    }();

    if (damage == nullptr) {
        // Deciphering follows inflating, so a packed table was enciphered before it was packed.
        // Only whole 8-byte blocks are enciphered: of 21 bytes the first 16 are deciphered and the
        // last 5 are taken as they are.
        if (mbEncrypted)
            KeyedCipher().Decrypt(table, tableSize - tableSize % 8);
        // The checksum is over the deciphered table, so a wrong key shows up here. Entries,
        // folders and chunk offsets are still empty at this point, and without a chunk cache
        // chunked reads answer 0; only the chunk sizes need clearing.
        if (version >= kVersionTableCrc && UpdateCRC32(0, table, tableSize) != tableCrc) {
            tableBuffer.Release();
            ConsoleLog(0) << "KXArchive '" << ShownPath(mName) << "' failed CRC test, check your encryption key!\n";
            mChunkSizes.Clear();
            return;
        }
        // The stored chunks must lie inside the file.
        int64_t stored = 0;
        for (int32_t i = 0; i < mChunkSizes.GetSize(); ++i)
            stored += mChunkSizes[i];
        // The file now stands right behind the table, and that is where the data begins.
        const int64_t dataStart = file->Tell();
        const int64_t dataBytes = file->GetSize() - dataStart;
        if (mMode == kModeChunked && stored > dataBytes)
            damage = "chunks run past the end of the file";
        else if (dataStart > INT32_MAX)
            damage = "table size";
        // In plain mode the rest of the file is the data itself; in chunked mode the limit is what
        // the chunks can inflate to.
        const int64_t plainSize = mMode == kModeChunked ? ProducibleSize(mChunkSizes, mChunkSizeKB) : dataBytes;

        // Two passes: check every count and length, then keep the names.
        TableReader check(table, tableSize);
        uint32_t folderCount = 0;
        uint32_t fileCount = 0;
        int64_t namesSize = 0;
        // A table of no bytes at all is an empty archive.
        const bool emptyTable = tableSize == 0;
        // Each folder needs at least its 4-byte length word, so a count above a quarter of the
        // remaining bytes cannot be true.
        if (damage == nullptr && !emptyTable && (!check.U32(folderCount) || folderCount > check.Left() / 4))
            damage = "folder count";
        for (uint32_t i = 0; damage == nullptr && i < folderCount; ++i) {
            const char* name = nullptr;
            uint32_t length = 0;
            if (!check.Name(name, length))
                damage = "folder name length";
        }
        // A file entry takes at least four words: name length, a reserved word, offset and size.
        // With 40 bytes left, at most two files are possible.
        if (damage == nullptr && !emptyTable && (!check.U32(fileCount) || fileCount > check.Left() / 16))
            damage = "file count";
        for (uint32_t i = 0; damage == nullptr && i < fileCount; ++i) {
            const char* name = nullptr;
            uint32_t length = 0;
            uint32_t reserved = 0;
            uint32_t offset = 0;
            uint32_t size = 0;
            if (!check.Name(name, length) || !check.U32(reserved) || !check.U32(offset) || !check.U32(size)) {
                damage = "file name length";
                break;
            }
            // In 64 bits: data start + offset + size must stay inside what
            // the file can give.
            if (static_cast<int64_t>(offset) + size > plainSize || offset > INT32_MAX || size > INT32_MAX) {
                damage = "entry outside the data";
                break;
            }
            // One extra byte per name for the terminator added in the second pass.
            namesSize += static_cast<int64_t>(length) + 1;
        }

        if (damage == nullptr) {
            String gameData;
            if (FileSysBase* fileSys = FileSysBase::Get())
                gameData = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory);
            // Results are ignored in this pass because the first one made the same reads over the
            // same bytes successfully. For an empty table the counts stay 0 and neither loop runs.
            TableReader keep(table, tableSize);
            uint32_t count = 0;
            keep.U32(count);
            for (uint32_t i = 0; i < folderCount; ++i) {
                const char* name = nullptr;
                uint32_t length = 0;
                keep.Name(name, length);
                // The key is the game data path plus the stored name, lower-cased as a whole,
                // prefix included.
                String folder = gameData;
                folder.append(name, length);
                folder.ToLower();
                mFolders.insert(folder);
            }
            keep.U32(count);
            mpNamesBlock = static_cast<char*>(GlobalHeap::Alloc(static_cast<size_t>(namesSize > 0 ? namesSize : 1)));
            char* next = mpNamesBlock;
            for (uint32_t i = 0; i < fileCount; ++i) {
                const char* name = nullptr;
                uint32_t length = 0;
                uint32_t reserved = 0;
                FileInfo info;
                uint32_t offset = 0;
                uint32_t size = 0;
                keep.Name(name, length);
                keep.U32(reserved);
                keep.U32(offset);
                keep.U32(size);
                // Names lie back to back in the one block, each with its terminator: "ab" takes
                // three bytes. The block was sized by the first pass, so both passes must count
                // alike.
                std::memcpy(next, name, length);
                next[length] = '\0';
                info.mOffset = static_cast<int32_t>(offset);
                info.mSize = static_cast<int32_t>(size);
                mEntries.emplace(next, info);
                next += length + 1;
            }
            mDataStart = static_cast<int32_t>(dataStart);
            // Running sums of the stored sizes, with one extra element for the end: sizes 100, 200
            // and 50 give 0, 100, 300 and 350. Thus the stored span of chunks a to b is element b
            // + 1 minus element a, even for the last chunk.
            mChunkOffsets.assign(static_cast<size_t>(mChunkSizes.GetSize()) + 1, 0);
            int64_t at = 0;
            for (int32_t i = 0; i < mChunkSizes.GetSize(); ++i) {
                mChunkOffsets[i] = at;
                at += mChunkSizes[i];
            }
            mChunkOffsets[mChunkSizes.GetSize()] = at;
        }
    }
    tableBuffer.Release();

    // Nothing half-read may remain: without chunk offsets ReadAhead refuses, and the return below
    // skips creating the chunk cache, without which ReadChunkedLocked answers 0.
    if (damage != nullptr) {
        ClearEntries();
        mFolders.clear();
        mChunkSizes.Clear();
        mChunkOffsets.clear();
        mDataStart = 0;
        ConsoleLog(0) << "KXArchive '" << ShownPath(mName) << "' is damaged (" << damage
                      << "); it is mounted without entries.\n";
        return;
    }

    FindParent();

    if (mMode == kModeChunked) {
        if (mpJobSet == nullptr && GetJobManager() != nullptr)
            mpJobSet = GetJobManager()->CreateJobSet();
        if (sStagingBuffer == nullptr)
            sStagingBuffer = static_cast<uint8_t*>(GlobalHeap::Alloc(kStagingBufferSize));
        mChunkCacheSize = mChunkSizes.GetSize();
        // One slot per chunk, null while the chunk is not cached. The extra slot keeps the block
        // from being empty when the archive has no chunks.
        mpChunkCache = static_cast<CacheEntry**>(GlobalHeap::Alloc(sizeof(CacheEntry*) * (mChunkCacheSize + 1)));
        std::fill(mpChunkCache, mpChunkCache + mChunkCacheSize + 1, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Data path

int64_t KXArchive::SeekData(int64_t position, int whence)
{
    if (mMode != kModeChunked)
        return mpDataFile != nullptr ? mpDataFile->Seek(position, whence) : -1;
    // Only a seek from the beginning moves the position; any other origin just reports it. The
    // position counts from the start of the file as if the data were stored plain, so data byte 0
    // is at mDataStart. No range is checked here; the read does that.
    if (whence == FileInterface::eSeekBegin)
        mPosition = position;
    return mPosition;
}

// Translates a plain position into the place of its chunk in the file. With 64 KB chunks, data
// byte 70000 lies in chunk 1, so reading ahead starts at mDataStart + mChunkOffsets[1]. The size
// is passed on unchanged and therefore counts stored bytes from there.
bool KXArchive::ReadAhead(int64_t position, int64_t size, int flags)
{
    if (mpDataFile == nullptr || position < 0 || size < 0)
        return false;
    int64_t offset = position;
    if (mMode == kModeChunked) {
        CriticalSectionLock chunkLock(sChunkLock);
        const int64_t chunkSize = static_cast<int64_t>(mChunkSizeKB) * 1024;
        const int64_t plain = position - mDataStart;
        if (plain < 0 || mChunkOffsets.empty() || plain / chunkSize >= mChunkSizes.GetSize())
            return false;
        offset = mDataStart + mChunkOffsets[static_cast<int32_t>(plain / chunkSize)];
    } else if (position + size > mpDataFile->GetSize()) {
        return false;
    }
    return mpDataFile->ReadAsync(offset, size, static_cast<uint32_t>(flags));
}

// Returns the bytes read, 0 on failure. Plain mode reads at the file's own position under mLock,
// chunked mode at mPosition under sChunkLock. Seeking and reading are separate calls, so threads
// sharing an archive must keep each other's seeks out from between the two.
int KXArchive::ReadChunked(void* destination, int length)
{
    if (mMode != kModeChunked) {
        CriticalSectionLock lock(mLock);
        if (mpDataFile == nullptr || length <= 0)
            return 0;
        return static_cast<int>(mpDataFile->Read(destination, length));
    }
    CriticalSectionLock chunkLock(sChunkLock);
    return ReadChunkedLocked(destination, length);
}

bool KXArchive::Inflate(const void* stored, uint32_t storedSize, void* destination, uint32_t capacity)
{
    // Every chunk holds a whole chunk of plain bytes; anything else is damage.
    uint32_t length = capacity;
    // InflateRaw receives the room in length and hands back the bytes produced, so a chunk that
    // ends early is caught by the second comparison.
    return InflateRaw(destination, &length, stored, storedSize) == Z_OK && length == capacity;
}

void KXArchive::LogChunkFailure(int32_t chunk)
{
    ConsoleLog(0) << "KXArchive '" << ShownPath(mName) << "': chunk " << chunk
                  << " does not inflate; the read fails.\n";
}

bool KXArchive::IsChunkCached(int32_t chunk) const
{
    return mpChunkCache != nullptr && chunk >= 0 && chunk < mChunkCacheSize && mpChunkCache[chunk] != nullptr;
}

// Moves a linked entry to the newest end: A, B, C becomes B, C, A when A is touched. The entry
// must already be in the list.
void KXArchive::TouchCacheEntry(CacheEntry* entry)
{
    if (entry == mpCacheNewest)
        return;
    // Unlink, then link at the most recently used end.
    if (entry->mpPrev != nullptr)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpCacheOldest = entry->mpNext;
    // No else branch is needed for mpCacheNewest: the newest entry returned at the top.
    if (entry->mpNext != nullptr)
        entry->mpNext->mpPrev = entry->mpPrev;
    entry->mpPrev = mpCacheNewest;
    entry->mpNext = nullptr;
    if (mpCacheNewest != nullptr)
        mpCacheNewest->mpNext = entry;
    mpCacheNewest = entry;
    if (mpCacheOldest == nullptr)
        mpCacheOldest = entry;
}

// Returns an entry already registered for the chunk although its buffer does not hold the chunk
// yet. The caller has to fill it or drop it before releasing sChunkLock. Null means there was no
// memory and nothing was changed.
KXArchive::CacheEntry* KXArchive::TakeCacheEntry(int32_t chunk, CacheEntry* keep)
{
    const size_t chunkSize = static_cast<size_t>(mChunkSizeKB) * 1024;
    CacheEntry* entry = nullptr;
    if (mCacheCount >= kMaxCachedChunks && mpCacheOldest != nullptr) {
        // Cached chunks touched by this read may have made its own first
        // entry the oldest; that one still awaits its copy.
        entry = mpCacheOldest != keep || mpCacheOldest->mpNext == nullptr ? mpCacheOldest : mpCacheOldest->mpNext;
        // The recycled entry leaves the slot of its former chunk, or that chunk would be served
        // with the new chunk's bytes. The buffer is reused as it is, since every chunk of an
        // archive has the same plain size.
        mpChunkCache[entry->mChunkIndex] = nullptr;
        TouchCacheEntry(entry);
    } else {
        uint8_t* buffer = static_cast<uint8_t*>(GlobalHeap::Alloc(chunkSize));
        if (buffer == nullptr) {
            ConsoleLog(0) << "KXArchive '" << ShownPath(mName) << "': no memory to cache chunk " << chunk
                          << "; the read fails.\n";
            return nullptr;
        }
        std::memset(buffer, 0, chunkSize);
        entry = new CacheEntry;
        entry->mpBuffer = buffer;
        entry->mpPrev = mpCacheNewest;
        if (mpCacheNewest != nullptr)
            mpCacheNewest->mpNext = entry;
        mpCacheNewest = entry;
        if (mpCacheOldest == nullptr)
            mpCacheOldest = entry;
        ++mCacheCount;
    }
    entry->mChunkIndex = chunk;
    mpChunkCache[chunk] = entry;
    return entry;
}

void KXArchive::DropCacheEntry(CacheEntry* entry)
{
    if (entry->mpPrev != nullptr)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpCacheOldest = entry->mpNext;
    if (entry->mpNext != nullptr)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        mpCacheNewest = entry->mpPrev;
    // The slot is cleared only if it still names this entry; another entry may have taken it over.
    if (mpChunkCache != nullptr && entry->mChunkIndex >= 0 && entry->mChunkIndex < mChunkCacheSize &&
        mpChunkCache[entry->mChunkIndex] == entry)
        mpChunkCache[entry->mChunkIndex] = nullptr;
    GlobalHeap::Free(entry->mpBuffer);
    delete entry;
    --mCacheCount;
}

void KXArchive::FreeCache()
{
    // Each drop advances mpCacheOldest, which ends the loop. The slot table is freed afterwards
    // because DropCacheEntry still writes to it.
    while (mpCacheOldest != nullptr)
        DropCacheEntry(mpCacheOldest);
    GlobalHeap::Free(mpChunkCache);
    mpChunkCache = nullptr;
    mChunkCacheSize = 0;
}

// Needs sChunkLock held. All or nothing: it returns length and advances mPosition, or returns 0
// and leaves it. A chunk is copied from the cache, copied from staging when stored at full size,
// inflated straight into the caller's buffer when wanted whole, or else inflated into a cache
// entry from which the wanted part is copied at the end.
int KXArchive::ReadChunkedLocked(void* destination, int length)
{
    if (length <= 0 || mpChunkCache == nullptr || mpDataFile == nullptr || sStagingBuffer == nullptr)
        return 0;
    const int64_t chunkSize = static_cast<int64_t>(mChunkSizeKB) * 1024;
    const int64_t plain = mPosition - mDataStart;
    const int32_t chunkCount = mChunkSizes.GetSize();
    // A read reaching past the last chunk is refused, not shortened.
    if (plain < 0 || plain + length > chunkSize * chunkCount)
        return 0;

    // The job manager may have been set after the header was read, so the job set is created here
    // if it is still absent.
    if (mpJobSet == nullptr && GetJobManager() != nullptr)
        mpJobSet = GetJobManager()->CreateJobSet();
    JobSet* jobs = mpJobSet;

    const int32_t firstChunk = static_cast<int32_t>(plain / chunkSize);
    int32_t chunk = firstChunk;
    int64_t offset = plain - chunk * chunkSize;
    // With 64 KB chunks, 100000 bytes from data byte 100000 start in chunk 1 at offset 34464 and
    // end in chunk 3, in pieces of 31072, 65536 and 3392. The minus one keeps a read that ends on
    // a chunk boundary from touching the next chunk.
    const int32_t lastChunk = static_cast<int32_t>((plain + length - 1) / chunkSize);

    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t remaining = length;
    int32_t fileChunk = -1; // the chunk the data file is positioned at
    bool readAheadSent = false;
    int64_t used = 0;
    CacheEntry* leading = nullptr;
    int64_t leadingOffset = 0;
    CacheEntry* trailing = nullptr;
    int64_t trailingSize = 0;
    uint8_t* trailingDestination = nullptr;
    // Two are enough, because only the first and the last chunk of a read can be wanted in part.
    CacheEntry* filled[2] = {};
    int filledCount = 0;
    bool failed = false;
    // The chunk that did not inflate, when known; -1 for other failures.
    int32_t badChunk = -1;
    // The chunk of a job's destination: in the caller's buffer, or a cache entry.
    auto chunkOfDestination = [&](const void* where) -> int32_t {
        const uint8_t* at = static_cast<const uint8_t*>(where);
        const uint8_t* begin = static_cast<const uint8_t*>(destination);
        // Adding the offset inside the first chunk lines the buffer up with chunk boundaries. In a
        // read starting at offset 34464 of chunk 1, the job writing at byte 31072 gives 65536 /
        // 65536 = 1, hence chunk 2.
        if (at >= begin && at < begin + length)
            return firstChunk + static_cast<int32_t>((at - begin + (plain - firstChunk * chunkSize)) / chunkSize);
        for (int i = 0; i < filledCount; ++i) {
            if (filled[i]->mpBuffer == at)
                return filled[i]->mChunkIndex;
        }
        return -1;
    };
    auto waitForJobs = [&]() {
        if (jobs == nullptr || jobs->Wait())
            return true;
        badChunk = chunkOfDestination(jobs->GetFailedDestination());
        return false;
    };

    // The read runs in batches of the chunks whose stored bytes fit in the
    // staging buffer together: each batch is begun with its exact job count,
    // so that its wait blocks on the job set's done event instead of polling
    // a batch that is still being filled.
    int32_t batchLeft = 0;
    bool batchOpen = false;
    while (remaining > 0) {
        if (batchLeft == 0) {
            if (batchOpen) {
                if (!waitForJobs()) {
                    failed = true;
                    break;
                }
                // Jobs read their input from the staging buffer, so it may be filled from the
                // start again only after the wait.
                used = 0;
            }
            int64_t planned = 0;
            for (int32_t k = chunk; k <= lastChunk; ++k) {
                // Cached chunks need no staging room. If 100 bytes fitted, stored sizes of 60, 30
                // and 20 would make a batch of the first two, and the third would open the next.
                const int64_t bytes = mpChunkCache[k] != nullptr ? 0 : mChunkSizes[k];
                if (batchLeft > 0 && planned + bytes > kStagingBufferSize)
                    break;
                planned += bytes;
                ++batchLeft;
            }
            // From here each chunk of the batch must account for exactly one job, by SubmitJob or
            // by SkipJob, or the count given here is not met.
            if (jobs != nullptr)
                jobs->Begin(static_cast<uint32_t>(batchLeft));
            batchOpen = true;
        }
        --batchLeft;
        const int64_t piece = std::min(remaining, chunkSize - offset);
        const int32_t stored = mChunkSizes[chunk];
        if (CacheEntry* cached = mpChunkCache[chunk]) {
            // A hit is complete: the read that created the entry waited for its jobs, or dropped
            // the entry on failure, before giving up sChunkLock.
            std::memcpy(out, cached->mpBuffer + offset, static_cast<size_t>(piece));
            TouchCacheEntry(cached);
            if (jobs != nullptr)
                jobs->SkipJob();
        } else {
            const int64_t fileOffset = mDataStart + mChunkOffsets[chunk];
            // Stored chunks adjoin, so after reading one the file already stands at the next. A
            // cached chunk in between breaks the run and makes a seek necessary.
            if (fileChunk != chunk) {
                if (mpDataFile->Seek(fileOffset, FileInterface::eSeekBegin) != fileOffset) {
                    failed = true;
                    break;
                }
                fileChunk = chunk;
                if (!readAheadSent) {
                    readAheadSent = true;
                    const int64_t ahead = mChunkOffsets[lastChunk + 1] - mChunkOffsets[chunk];
                    // Sent once per read, at the first chunk that has to come from the file, and
                    // spanning the stored bytes up to the end of the last chunk.
                    mpDataFile->ReadAsync(fileOffset, std::max<int64_t>(ahead, kReadAheadMinimum), kReadAheadFlags);
                }
            }
            // Planning counted cached chunks as 0 bytes, but TakeCacheEntry may since have
            // recycled one of them for this read's first chunk. Its stored bytes then come on top
            // of the planned ones and may not fit.
            if (used + stored > kStagingBufferSize) {
                // Every job so far is done with the staging buffer.
                if (!waitForJobs()) {
                    failed = true;
                    break;
                }
                used = 0;
            }
            uint8_t* staged = sStagingBuffer + used;
            const int64_t got = mpDataFile->Read(staged, stored);
            if (got != stored) {
                OS::DebugPrintf("Failed to read from archive data file. Expecting %d bytes, got %d bytes", stored,
                            static_cast<int>(got));
                failed = true;
                break;
            }
            used += stored;
            fileChunk = chunk + 1;
            // The staged bytes were just read, so they are still enciphered:
            // exactly one of this thread or the chunk's job deciphers them.
            // Chunks served here decipher here; submitted ones on the worker.
            const bool servedHere = jobs == nullptr || stored >= chunkSize;
            if (mbEncrypted && servedHere) {
                mCipher = KeyedCipher();
                // As with the table, a tail shorter than 8 bytes is not enciphered: of 100 stored
                // bytes, 96 are deciphered.
                mCipher.Decrypt(staged, static_cast<uint32_t>(stored - stored % 8));
            }
            const Blowfish* jobCipher = mbEncrypted ? &KeyedCipher() : nullptr;
            // A chunk stored at its plain size or more was not deflated. It is copied at once and
            // not cached, so reading another part of it goes to the file again.
            if (stored >= chunkSize) {
                std::memcpy(out, staged + offset, static_cast<size_t>(piece));
                if (jobs != nullptr)
                    jobs->SkipJob();
            } else if (offset > 0 || remaining < chunkSize) {
                // The caller wants only part of this chunk, but inflating yields all of it, which
                // might not fit in the caller's buffer. The copy has to wait until the job has
                // filled the entry.
                CacheEntry* entry = TakeCacheEntry(chunk, leading);
                if (entry == nullptr) {
                    if (jobs != nullptr)
                        jobs->SkipJob();
                    failed = true;
                    break;
                }
                filled[filledCount++] = entry;
                if (jobs != nullptr) {
                    jobs->SubmitJob(staged, static_cast<uint32_t>(stored), entry->mpBuffer, static_cast<uint32_t>(chunkSize),
                                    jobCipher);
                } else if (!Inflate(staged, static_cast<uint32_t>(stored), entry->mpBuffer, static_cast<uint32_t>(chunkSize))) {
                    badChunk = chunk;
                    failed = true;
                    break;
                }
                // A read lying inside one chunk counts as leading when it starts past the chunk's
                // beginning, otherwise as trailing.
                if (offset > 0) {
                    leading = entry;
                    leadingOffset = offset;
                } else {
                    trailing = entry;
                    trailingSize = piece;
                    trailingDestination = out;
                }
            } else if (jobs != nullptr) {
                // The whole chunk is wanted, so it is inflated in place with no further copy. Jobs
                // write to separate parts of the caller's buffer.
                jobs->SubmitJob(staged, static_cast<uint32_t>(stored), out, static_cast<uint32_t>(chunkSize), jobCipher);
            } else if (!Inflate(staged, static_cast<uint32_t>(stored), out, static_cast<uint32_t>(chunkSize))) {
                badChunk = chunk;
                failed = true;
                break;
            }
        }
        out += piece;
        remaining -= piece;
        ++chunk;
        offset = 0;
    }

    // Always wait: no worker may write into a buffer after we return.
    const bool waited = waitForJobs();
    if (failed || !waited) {
        if (badChunk >= 0)
            LogChunkFailure(badChunk);
        // These entries were registered before they were filled; left in place, they would pass
        // for valid chunks in the next read.
        for (int i = 0; i < filledCount; ++i)
            DropCacheEntry(filled[i]);
        return 0;
    }
    // The minimum covers a read that ends inside its first chunk: from offset 34464 of a 64 KB
    // chunk, a length of 1000 copies 1000 bytes, not the 31072 up to the chunk's end.
    if (leading != nullptr)
        std::memcpy(destination, leading->mpBuffer + leadingOffset,
                    static_cast<size_t>(std::min<int64_t>(length, chunkSize - leadingOffset)));
    if (trailing != nullptr)
        std::memcpy(trailingDestination, trailing->mpBuffer, static_cast<size_t>(trailingSize));
    mPosition += length;
    return length;
}

// destinationCapacity holds the room on entry and the bytes written on success; on failure it is
// left as it was. Returns a zlib code.
int KXArchive::DeflateRaw(const void* source, uint32_t sourceLength, void* destination, uint32_t* destinationCapacity,
                          int level)
{
    z_stream stream{};
    // Negative window bits select raw deflate, with neither zlib header nor checksum.
    int result = deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK)
        return result;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = sourceLength;
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = *destinationCapacity;
    result = deflate(&stream, Z_FINISH);
    // With Z_FINISH, Z_OK means the output room ran out before the end. It is reported as
    // Z_BUF_ERROR so that a caller testing for Z_OK does not take a truncated stream for a
    // finished one.
    if (result != Z_STREAM_END) {
        deflateEnd(&stream);
        return result == Z_OK ? Z_BUF_ERROR : result;
    }
    *destinationCapacity = static_cast<uint32_t>(stream.total_out);
    return deflateEnd(&stream);
}

int KXArchive::InflateRaw(void* destination, uint32_t* destinationCapacity, const void* source, uint32_t sourceLength)
{
    // The leading :: picks the global function; without it the method would call itself.
    return ::InflateRaw(destination, destinationCapacity, source, sourceLength);
}
