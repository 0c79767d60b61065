// Writing archives: header and entry table, chunks, whole archive files.
#include "filesys/KXArchiveWriter.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "filesys/FileInterface.h"
#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "filesys/KXArchive.h"
#include "filesys/KXArchiveSymbolTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace KXArchiveWriter {

namespace {
// Size in bytes up to which WriteArchive fills user.kxarch with zeros; 0 or less turns the fill
// off.
std::atomic<int32_t> sUserArchiveSize{kDefaultUserArchiveSize};
// zlib's "buffer error": the output did not fit.
constexpr int kBufferError = -5;
// Heap copy blocks when the arena is taken.
constexpr int64_t kHeapCopyBlock = 0x10000;
} // namespace

int32_t GetUserArchiveSize()
{
    return sUserArchiveSize.load();
}

void SetUserArchiveSize(int32_t size)
{
    sUserArchiveSize.store(size);
}

// Prefers the temp arena when no open allocation is running and more than minimum bytes are free,
// and otherwise takes heapSize bytes from the heap. An arena buffer spans all the free space, so
// callers go by GetSize and not by what they asked for. They also test GetData, as both sources
// can fail.
ScratchBuffer::ScratchBuffer(int64_t minimum, int64_t heapSize)
{
    if (!Z4FastTempAllocator::IsOpenAllocInProgress() && Z4FastTempAllocator::GetBytesFree() > minimum) {
        const int64_t free = Z4FastTempAllocator::GetBytesFree();
        mpData = static_cast<uint8_t*>(Z4FastTempAllocator::BeginOpenAlloc());
        if (mpData != nullptr) {
            mbArena = true;
            mSize = free;
            return;
        }
    }
    if (heapSize > 0) {
        mpData = static_cast<uint8_t*>(GlobalHeap::Alloc(static_cast<size_t>(heapSize)));
        mSize = mpData != nullptr ? heapSize : 0;
    }
}

// The arena stays taken until this runs, so a ScratchBuffer made in the meantime falls back to the
// heap.
ScratchBuffer::~ScratchBuffer()
{
    if (mbArena)
        Z4FastTempAllocator::EndOpenAlloc();
    else
        GlobalHeap::Free(mpData);
}

// Copies from the source's current position. Short reads are fine, as the loop writes what it got
// and asks again, but data that ends before count bytes is a failure. Progress is the share done:
// 64 KB of 256 KB reports 0.25.
bool CopyBytes(FileInterface* destination, FileInterface* source, int64_t count, void (*progress)(float))
{
    // Nothing to copy is a success without a buffer; a negative count is a failure.
    if (count <= 0)
        return count == 0;
    ScratchBuffer buffer(0, kHeapCopyBlock);
    if (buffer.GetData() == nullptr)
        return false;
    int64_t remaining = count;
    while (remaining > 0) {
        const int64_t piece = std::min(buffer.GetSize(), remaining);
        const int64_t got = source->Read(buffer.GetData(), piece);
        if (got <= 0 || destination->Write(buffer.GetData(), got) != got)
            return false;
        remaining -= got;
        if (progress != nullptr)
            progress(1.0f - static_cast<float>(remaining) / static_cast<float>(count));
    }
    return true;
}

FileSys_Directory* GetToolDirectory(const char* operation)
{
    FileSysBase* fileSys = FileSysBase::Get();
    FileSys_Directory* tool = fileSys != nullptr ? fileSys->GetNamedDirectory(FileSysBase::eToolDirectory) : nullptr;
    if (tool == nullptr)
        ConsoleLog(1, "FileSystem") << operation << ": no tool directory for the temporary files\n";
    return tool;
}

FileInterface* OpenTemp(FileSys_Directory* tool, const char* name, int mode)
{
    if (tool == nullptr)
        return nullptr;
    FileInterface* file = tool->OpenFile(String(name), mode);
    if (file != nullptr)
        file->SetDirectory(tool);
    return file;
}

// Takes the file away from the caller by clearing the pointer, whatever the result. Without a
// directory the file is closed and deleted here. False means there was no file or the close
// failed.
bool CloseTemp(FileSys_Directory* tool, FileInterface*& file)
{
    FileInterface* taken = file;
    file = nullptr;
    if (taken == nullptr)
        return false;
    if (tool != nullptr)
        return tool->CloseFile(taken);
    const bool closed = taken->Close();
    delete taken;
    return closed;
}

void AbandonFile(FileInterface*& file)
{
    // Deleting without Close: a disk file being written never replaces the
    // file it was opened on.
    delete file;
    file = nullptr;
}

} // namespace KXArchiveWriter

using namespace KXArchiveWriter;

namespace {

// Holds the archive's lock for a scope, so that early returns also release it.
struct ArchiveLock {
    explicit ArchiveLock(KXArchive* archive) : mpArchive(archive) { mpArchive->Lock(); }
    ~ArchiveLock() { mpArchive->Unlock(); }
    KXArchive* mpArchive;
};

// Lowest byte first whatever the machine: 0x00020001 is written as 01 00 02 00.
bool Put32(FileInterface* out, uint32_t value)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return out->Write(bytes, 4) == 4;
}

bool PutBytes(FileInterface* out, const void* data, int64_t size)
{
    return size == 0 || out->Write(data, size) == size;
}

// Through the file system when there is one; false when the content of a
// written file did not reach the disk.
bool CloseFileOf(FileInterface*& file)
{
    if (FileSysBase* fileSys = FileSysBase::Get())
        return fileSys->CloseFileAndClear(file);
    return CloseTemp(nullptr, file);
}

// The archive's path without the trailing separator of directory names.
String ArchivePath(KXArchive* archive)
{
    String path = archive->GetPathName();
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace

// Builds the entry table in memory first, because its CRC and size stand before it in the file.
// For a chunked archive WriteChunks must have filled mChunkSizes by now, as the sizes go into the
// header.
void KXArchive::WriteHeader(FileInterface* out)
{
    ArchiveLock lock(this);
    // A failed write leaves the data start at 0, which WriteArchive takes as
    // the sign of a header that was not written.
    mDataStart = 0;

    // Folders are written relative to the game-data directory, as the reader
    // puts that path in front of them again.
    String gameData;
    if (FileSysBase* fileSys = FileSysBase::Get())
        gameData = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory);
    gameData.ToLower();
    Set<String> folders;
    for (const String& folder : mFolders) {
        String name = folder;
        name.ToLower();
        if (!gameData.empty() && name.StartsWith(gameData))
            name.erase(0, gameData.size());
        folders.insert(name);
    }

    // Runs twice, first to measure and then to fill a buffer of exactly that size, so both passes
    // must write the same bytes. The write stands left of "&& ok" so that it still happens after
    // an earlier failure.
    auto writeTable = [&](FileInterface* table) {
        bool ok = Put32(table, static_cast<uint32_t>(folders.size()));
        for (const String& folder : folders) {
            ok = Put32(table, static_cast<uint32_t>(folder.size())) && ok;
            ok = PutBytes(table, folder.data(), static_cast<int64_t>(folder.size())) && ok;
        }
        ok = Put32(table, static_cast<uint32_t>(mEntries.size())) && ok;
        // Unless chunked, the data size is the furthest end of an entry: offset 100 with size 50
        // gives at least 150. A chunked archive keeps the value WriteArchive set from the source.
        if (mMode != kModeChunked)
            mDataSize = 0;
        for (const auto& [entryName, info] : mEntries) {
            String name(entryName != nullptr ? entryName : "");
            name.ToLower();
            ok = Put32(table, static_cast<uint32_t>(name.size())) && ok;
            ok = PutBytes(table, name.data(), static_cast<int64_t>(name.size())) && ok;
            ok = Put32(table, 0) && ok;
            ok = Put32(table, static_cast<uint32_t>(info.mOffset)) && ok;
            ok = Put32(table, static_cast<uint32_t>(info.mSize)) && ok;
            if (mMode != kModeChunked)
                mDataSize = std::max(mDataSize, info.mOffset + info.mSize);
        }
        return ok;
    };

    DummyFile counter;
    writeTable(&counter);
    const int64_t tableSize = counter.Tell();
    ScratchBuffer tableBuffer(tableSize, tableSize);
    if (tableBuffer.GetData() == nullptr) {
        ConsoleLog(1, "FileSystem") << "KXArchive::WriteHeader: no memory for the entry table\n";
        return;
    }
    uint8_t* table = tableBuffer.GetData();
    FileInterface_MemBuffer tableFile;
    tableFile.SetBuffer(table, tableSize, 0, true);
    if (!writeTable(&tableFile))
        return;

    // Encrypt changes the table in place, so the CRC is taken before it and covers the plain
    // bytes.
    const uint32_t crc = UpdateCRC32(0, table, static_cast<size_t>(tableSize));
    if (mbEncrypted) {
        mCipher.InitWithBuiltInKey();
        // Only whole groups of 8 bytes are enciphered: of 100 bytes, 96 are and the last 4 stay
        // plain.
        mCipher.Encrypt(table, static_cast<uint32_t>(tableSize - tableSize % 8));
    }

    // The order of these fields is the file format. Each write depends on the ones before, so
    // nothing more is written after a failure.
    bool ok = Put32(out, kVersionCurrent);
    ok = ok && Put32(out, mbEncrypted ? 1 : 0);
    ok = ok && Put32(out, mFormatWord);
    ok = ok && Put32(out, mMode);
    ok = ok && Put32(out, static_cast<uint32_t>(mChunkSizes.GetSize()));
    for (int32_t i = 0; ok && i < mChunkSizes.GetSize(); ++i)
        ok = Put32(out, static_cast<uint32_t>(mChunkSizes[i]));
    ok = ok && Put32(out, static_cast<uint32_t>(mDataSize));
    ok = ok && Put32(out, 0);
    ok = ok && Put32(out, mReservedWord2);
    ok = ok && Put32(out, mbNoDebugStrings ? 1 : 0);
    ok = ok && Put32(out, mbNoMemberBlocks ? 1 : 0);
    ok = ok && Put32(out, static_cast<uint32_t>(mChunkSizeKB));
    const uint8_t hasSymbols = mpSymbolTable != nullptr ? 1 : 0;
    ok = ok && PutBytes(out, &hasSymbols, 1);
    if (ok && mpSymbolTable != nullptr)
        ok = mpSymbolTable->Write(out);
    ok = ok && Put32(out, crc);
    ok = ok && Put32(out, static_cast<uint32_t>(tableSize));

    if (ok && mMode == kModeChunked) {
        // An enciphered table does not compress: the packed form may be
        // larger than the plain one, so the block grows until it fits.
        uint32_t capacity = static_cast<uint32_t>(tableSize) + 64;
        for (;;) {
            uint8_t* packed = static_cast<uint8_t*>(GlobalHeap::Alloc(capacity));
            if (packed == nullptr) {
                ok = false;
                break;
            }
            // Set again on each try, as DeflateRaw receives it as the room available and gives
            // back the packed length.
            uint32_t length = capacity;
            const int result = DeflateRaw(table, static_cast<uint32_t>(tableSize), packed, &length, kZlibLevel);
            if (result == 0) {
                ok = Put32(out, length) && PutBytes(out, packed, length);
                GlobalHeap::Free(packed);
                break;
            }
            GlobalHeap::Free(packed);
            if (result != kBufferError) {
                ok = false;
                break;
            }
            capacity *= 2;
        }
    } else if (ok) {
        ok = PutBytes(out, table, tableSize);
    }

    if (!ok) {
        ConsoleLog(1, "FileSystem") << "KXArchive::WriteHeader: the header of \"" << ShownPath(mName)
                                    << "\" was not written\n";
        return;
    }
    // Set last, as the position right behind the header; the data has to be written from here on.
    mDataStart = static_cast<int32_t>(out->Tell());
}

// Packs the source into chunks that each unpack to mChunkSizeKB and records their stored sizes in
// order. This comes before WriteArchive, which takes the chunked bytes as its source and checks
// them against the list.
void KXArchive::WriteChunks(FileInterface* destination, FileInterface* source, ProgressFunction progress)
{
    mChunkSizes.Clear();
    // Readers stage every stored chunk in their 2 MB buffer.
    if (mChunkSizeKB <= 0 || mChunkSizeKB > kStagingBufferSize / 1024) {
        ConsoleLog(1, "FileSystem") << "KXArchive::WriteChunks: a chunk size of " << mChunkSizeKB
                                    << " KB is outside 1 to 2048 KB\n";
        return;
    }
    const int64_t total = source->GetSize();
    int64_t remaining = total;
    const uint32_t chunk = static_cast<uint32_t>(mChunkSizeKB) * 1024;
    uint8_t* plain = static_cast<uint8_t*>(GlobalHeap::Alloc(chunk));
    uint8_t* stored = static_cast<uint8_t*>(GlobalHeap::Alloc(chunk));
    bool ok = plain != nullptr && stored != nullptr;
    if (ok)
        source->Seek(0, FileInterface::eSeekBegin);
    while (ok && remaining > 0) {
        if (progress != nullptr)
            progress(static_cast<float>(total - remaining) / static_cast<float>(total));
        int64_t got = 0;
        // A read may return less than asked, so the chunk is filled in a loop. If the source ends
        // early, the partial chunk is still stored, and the next round gets nothing and fails.
        while (got < chunk && got < remaining) {
            const int64_t piece = source->Read(plain + got, std::min<int64_t>(chunk - got, remaining - got));
            if (piece <= 0)
                break;
            got += piece;
        }
        if (got == 0) {
            ok = false;
            break;
        }
        // Chunks are packed at full size: with 64 KB chunks, a last piece of 10 KB is followed by
        // 54 KB of zeros.
        std::memset(plain + got, 0, chunk - static_cast<uint32_t>(got));
        uint32_t storedSize = chunk;
        // A chunk that does not shrink is stored plain. Packed ones are always smaller than the
        // chunk size, so a stored size equal to it marks a plain chunk.
        if (DeflateRaw(plain, chunk, stored, &storedSize, kZlibLevel) != 0 || storedSize >= chunk) {
            std::memcpy(stored, plain, chunk);
            storedSize = chunk;
        }
        // Enciphering follows packing, since enciphered bytes hardly compress. The key is set up
        // again for each chunk, and a tail of fewer than 8 bytes stays plain.
        if (mbEncrypted) {
            mCipher.InitWithBuiltInKey();
            mCipher.Encrypt(stored, storedSize - storedSize % 8);
        }
        if (destination->Write(stored, storedSize) != storedSize) {
            ok = false;
            break;
        }
        mChunkSizes.Add(static_cast<int32_t>(storedSize));
        remaining -= got;
    }
    GlobalHeap::Free(plain);
    GlobalHeap::Free(stored);
    if (!ok) {
        // An empty list with data left over is refused by WriteArchive.
        mChunkSizes.Clear();
        ConsoleLog(1, "FileSystem") << "KXArchive::WriteChunks: the data of \"" << ShownPath(mName)
                                    << "\" was not chunked\n";
    }
}

// Checks the entries against the data, writes header, data and fill to a new file, swaps it in and
// reads the result back. source is copied from its current position and, for a chunked archive,
// already holds the stored chunks.
void KXArchive::WriteArchive(FileInterface* source, ProgressFunction progress)
{
    ArchiveLock lock(this);
    const String path = ArchivePath(this);
    FileInterface* out = nullptr;
    const char* failure = nullptr;

    // Everything is written to a new file that replaces the old one only
    // when it is closed complete; any failure keeps the old archive.
    [&] {
        if (source == nullptr) {
            failure = "no data";
            return;
        }
        const int64_t sourceSize = source->GetSize();
        const int64_t dataBytes = sourceSize - source->Tell();
        // Offsets and sizes are kept in 32 bits, which limits the whole source and not just the
        // part being copied.
        if (sourceSize > INT32_MAX || dataBytes < 0) {
            failure = "the data is too large";
            return;
        }
        int64_t entriesEnd = 0;
        for (const auto& entry : mEntries) {
            if (entry.second.mOffset < 0 || entry.second.mSize < 0) {
                failure = "an entry lies outside the data";
                return;
            }
            // Summed in 64 bits: an offset of 2,000,000,000 and a size of 500,000,000 would
            // overflow an int and pass the check below.
            entriesEnd = std::max<int64_t>(entriesEnd, static_cast<int64_t>(entry.second.mOffset) + entry.second.mSize);
        }
        if (mMode == kModeChunked) {
            if (mChunkSizeKB <= 0 || mChunkSizeKB > kStagingBufferSize / 1024) {
                failure = "the chunk size is outside 1 to 2048 KB";
                return;
            }
            int64_t stored = 0;
            for (int32_t i = 0; i < mChunkSizes.GetSize(); ++i)
                stored += mChunkSizes[i];
            if (stored != dataBytes) {
                failure = "the chunks do not match the data";
                return;
            }
            // Entry offsets refer to unpacked data, so the limit is the unpacked size: three
            // chunks of 64 KB allow an end of up to 196608.
            if (entriesEnd > static_cast<int64_t>(mChunkSizes.GetSize()) * mChunkSizeKB * 1024) {
                failure = "an entry lies outside the data";
                return;
            }
        } else if (entriesEnd > dataBytes) {
            failure = "an entry lies outside the data";
            return;
        }

        out = OpenByPath(path, FileInterface::eModeWrite);
        if (out == nullptr) {
            failure = "the file cannot be opened for writing";
            return;
        }
        // Has to precede WriteHeader, which stores this value for a chunked archive and works out
        // its own otherwise.
        mDataSize = static_cast<int32_t>(sourceSize);
        WriteHeader(out);
        if (mDataStart <= 0) {
            failure = "the header was not written";
            return;
        }
        if (!CopyBytes(out, source, dataBytes, progress)) {
            failure = "the data was not copied";
            return;
        }

        const int32_t padSize = GetUserArchiveSize();
        // Only a file of exactly this name is filled up: with a pad size of 1,000,000 and 400,000
        // bytes written, 600,000 zeros follow. A larger archive is just logged and kept whole.
        if (path.FileName() == "user.kxarch" && padSize > 0) {
            out->Seek(0, FileInterface::eSeekEnd);
            const int64_t missing = padSize - out->GetSize();
            if (missing < 0) {
                ConsoleLog(0) << "******** Archive is bigger than pad size!\n";
            } else if (missing > 0) {
                ScratchBuffer zeros(0, kHeapCopyBlock);
                if (zeros.GetData() == nullptr) {
                    failure = "no memory for the fill";
                    return;
                }
                // Clears no more than will be written, as an arena buffer can be far larger than
                // the fill.
                std::memset(zeros.GetData(), 0, static_cast<size_t>(std::min(zeros.GetSize(), missing)));
                for (int64_t left = missing; left > 0;) {
                    const int64_t piece = std::min(zeros.GetSize(), left);
                    if (out->Write(zeros.GetData(), piece) != piece) {
                        failure = "the fill was not written";
                        return;
                    }
                    left -= piece;
                }
            }
        }

        // The old file is let go before the new one takes its place.
        if (mpDataFile != nullptr)
            CloseFileOf(mpDataFile);
        FileInterface* written = out;
        // From here the file belongs to the close below, so the clean-up after the lambda must not
        // delete it.
        out = nullptr;
        if (!CloseFileOf(written))
            failure = "the new file could not replace the old one";
    }();

    // Still set only when a step failed between opening and closing the new file.
    if (out != nullptr)
        AbandonFile(out);
    if (failure != nullptr) {
        ConsoleLog(1, "FileSystem") << "KXArchive::WriteArchive: " << failure << "; \"" << path
                                    << "\" is left as it was\n";
    }

    // Reading the file back leaves the archive exactly as a reader finds it:
    // after a failure, the old entries and chunks in place of the ones the
    // caller prepared; after success, a chunk cache without the old data.
    if (mpDataFile != nullptr)
        CloseFileOf(mpDataFile);
    if (FileInterface* reopened = OpenByPath(path, FileInterface::eModeRead)) {
        ReadHeader(reopened);
    } else {
        // With no file to read back, the archive is emptied, so that lookups find no entries
        // pointing at data that is not there.
        ClearEntries();
        FreeCache();
        mFolders.clear();
        mChunkSizes.Clear();
        mChunkOffsets.clear();
        mDataStart = 0;
        mDataSize = 0;
    }
}

// Splits the path and opens the file through the directory the file system finds for it. Null when
// there is no file system, no such directory or the open fails.
FileInterface* KXArchive::OpenByPath(const String& path, int mode)
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return nullptr;
    FileSys_Directory* directory = fileSys->FindDirectory(path.Path());
    if (directory == nullptr)
        return nullptr;
    FileInterface* file = directory->OpenFile(path.FileName(), mode);
    if (file != nullptr)
        file->SetDirectory(directory);
    return file;
}

void KXArchive::CloseUserArchiveFiles()
{
    for (KXArchive* archive = sArchives.GetHead(); archive != nullptr;
         archive = LinkedList<KXArchive, 0>::GetNext(archive)) {
        // The name is looked for anywhere in the archive's path and in any case, unlike the exact
        // file name WriteArchive tests for its fill.
        if (archive->mName.ContainsNoCase(String("user.kxarch")) && archive->mpDataFile != nullptr)
            archive->mpDataFile->Close();
    }
}

void KXArchive::Dump()
{
    ArchiveLock lock(this);
    // The set sorts the entries by FileInfoCompare and not by name; entries it takes as equal are
    // printed once.
    Set<FileInfo, FileInfoCompare> ordered;
    for (const auto& entry : mEntries)
        ordered.insert(entry.second);
    ConsoleLog(0) << "ARCHIVE DUMP\n";
    for (const FileInfo& info : ordered) {
        ConsoleLog(0) << "offset: " << info.mOffset << "\n";
        ConsoleLog(0) << "size: " << info.mSize << "\n";
    }
    ConsoleLog(0) << "Total DataSize = " << mDataSize << "\n";
}
