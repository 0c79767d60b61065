/*
 * Presents the entries of a zip file as a read-only directory and unpacks them as they are read.
 * Opening the zip walks its central directory once and fills two maps, by bare file name and by
 * path, and a set of the folders that entries lie in. An opened entry borrows a minizip reader
 * from a counted pool and gives it back when closed, and the pool lives until the directory and
 * the last such entry have let go. minizip in turn reads the zip through callbacks onto the
 * engine's file objects.
 */
#include "filesys/DirectoryZip.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileReadBuffer.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileWin32.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/OsDirectory.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

namespace {

// The buffer for entry names while listing; longer names are refused rather
// than cut, since a cut name could stand for another entry.
constexpr unsigned kEntryNameBufferSize = 1024;
// Deflate gives at most 1032 bytes per stored byte (a 258-byte match in two
// bits); a larger declared size is a lie that readers would allocate for.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool SizeIsPossible(const unz_file_info& info)
{
    // Stored entries are not compressed, so the two sizes have to be equal.
    if (info.compression_method == 0)
        return info.uncompressed_size == info.compressed_size;
    // 100 stored bytes may declare at most 103200. The product is taken in 64 bits because uLong
    // has 32 on Windows: 5000000 stored bytes already give 5160000000, which would wrap.
    return info.uncompressed_size <= static_cast<uint64_t>(info.compressed_size) * kMaxDeflateRatio;
}

String Lowered(const String& text)
{
    String lowered(text);
    lowered.ToLower();
    return lowered;
}

String WithSlashes(const String& text)
{
    String slashed(text);
    slashed.ToForwardSlashes();
    return slashed;
}

// ---- The zip reader's input functions on the engine's file objects ----------
//
// The stream is a FileInterface*. The opaque value carries the open flags of
// the zip directory, which the disk file gets as any file opened there would.

voidpf ZCALLBACK ZipOpenFile(voidpf opaque, const char* filename, int mode)
{
    // Zip directories only read: minizip's unzip side never asks for more.
    if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    FileWin32* file = new FileWin32;
    // The flags travel inside the pointer value itself, so nothing has to be kept alive for it.
    const uint32_t openFlags = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(opaque));
    if (!file->Open(String(filename), FileInterface::eModeRead, openFlags)) {
        delete file;
        return nullptr;
    }
    // The reader takes its headers a few bytes at a time.
    return new FileReadBuffer(file);
}

// uLong cannot carry a negative error, so a failed read is given as 0 bytes, which minizip sees as
// a short read.
uLong ZCALLBACK ZipReadFile(voidpf opaque, voidpf stream, void* buffer, uLong size)
{
    const int64_t read = static_cast<FileInterface*>(stream)->Read(buffer, static_cast<int64_t>(size));
    return read > 0 ? static_cast<uLong>(read) : 0;
}

uLong ZCALLBACK ZipWriteFile(voidpf opaque, voidpf stream, const void* buffer, uLong size)
{
    const int64_t written = static_cast<FileInterface*>(stream)->Write(buffer, static_cast<int64_t>(size));
    return written > 0 ? static_cast<uLong>(written) : 0;
}

long ZCALLBACK ZipTellFile(voidpf opaque, voidpf stream)
{
    return static_cast<long>(static_cast<FileInterface*>(stream)->Tell());
}

long ZCALLBACK ZipSeekFile(voidpf opaque, voidpf stream, uLong offset, int origin)
{
    FileInterface* file = static_cast<FileInterface*>(stream);
    // The offset arrives unsigned; from the current position it may go back.
    const int64_t signedOffset = origin == ZLIB_FILEFUNC_SEEK_SET ? static_cast<int64_t>(offset)
                                                                  : static_cast<int64_t>(static_cast<long>(offset));
    // Already at the place, so no seek is passed on to the file.
    if (origin == ZLIB_FILEFUNC_SEEK_SET && signedOffset == file->Tell())
        return 0;
    // minizip wants 0 for success, while Seek answers a position. The origin is passed on
    // unchanged, so the engine's seek origins must have the same numbers as zlib's.
    return file->Seek(signedOffset, origin) < 0 ? -1 : 0;
}

int ZCALLBACK ZipCloseFile(voidpf opaque, voidpf stream)
{
    FileInterface* file = static_cast<FileInterface*>(stream);
    // Readers may be closed when no file system exists any more; the file is then closed and
    // deleted here.
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        fileSys->CloseFile(file);
    } else {
        file->Close();
        delete file;
    }
    return 0;
}

int ZCALLBACK ZipTestError(voidpf opaque, voidpf stream)
{
    // There is no error state to report: a failed read shows as a short count from ZipReadFile.
    return 0;
}

unzFile OpenZipReader(const String& path, uint32_t openFlags)
{
    // minizip copies this table when it opens the zip, so it may be a local; every entry has to be
    // filled, as nothing sets defaults.
    zlib_filefunc_def functions;
    functions.zopen_file = &ZipOpenFile;
    functions.zread_file = &ZipReadFile;
    functions.zwrite_file = &ZipWriteFile;
    functions.ztell_file = &ZipTellFile;
    functions.zseek_file = &ZipSeekFile;
    functions.zclose_file = &ZipCloseFile;
    functions.zerror_file = &ZipTestError;
    functions.opaque = reinterpret_cast<voidpf>(static_cast<uintptr_t>(openFlags));
    return unzOpen2(path.c_str(), &functions);
}

} // namespace

// ---- Reading pool -------------------------------------------------------------

// The readers that the entries of one zip read through, opened on first need
// and kept open. Counted: the zip directory holds it, and so does each open
// entry, so that an entry closed after its directory still finds its reader.
class ZipReaderPool {
public:
    // FileZip::OpenEntry treats the two failures differently: eCannotOpen fails the open, while
    // eAllInUse leaves an open file that cannot be read.
    enum AcquireResult {
        eAcquired,
        eAllInUse,
        eCannotOpen,
    };

    ZipReaderPool(const String& path, uint32_t openFlags) : mPath(path), mOpenFlags(openFlags) {}
    ZipReaderPool(const ZipReaderPool&) = delete;
    ZipReaderPool& operator=(const ZipReaderPool&) = delete;

    // Relaxed is enough, as the caller already holds or borrows a live reference and nothing is
    // read on the strength of the new count.
    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        // Acquire and release order makes the work of other holders visible to the thread that
        // lets go last and runs the destructor.
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Takes the lowest free slot and opens its reader if it has none yet. reader and slot are
    // written only for eAcquired.
    AcquireResult Acquire(unzFile& reader, int& slot)
    {
        // Held across the opening as well, so that two threads cannot open a reader for the same
        // slot; others wait meanwhile.
        CriticalSectionLock lock(mLock);
        for (int i = 0; i < DirectoryZip::kReaderPoolSize; ++i) {
            if (mbInUse[i])
                continue;
            if (mReaders[i] == nullptr) {
                mReaders[i] = OpenZipReader(mPath, mOpenFlags);
                // The slot stays null and free, so a later call tries again. The remaining slots
                // are not tried, although one of them may have an open reader.
                if (mReaders[i] == nullptr)
                    return eCannotOpen;
            }
            mbInUse[i] = true;
            reader = mReaders[i];
            slot = i;
            return eAcquired;
        }
        return eAllInUse;
    }

    // The reader stays open for the next entry. The caller has to be done with it first, since
    // another thread may take the slot as soon as the lock is released.
    void GiveBack(int slot)
    {
        CriticalSectionLock lock(mLock);
        if (slot >= 0 && slot < DirectoryZip::kReaderPoolSize)
            mbInUse[slot] = false;
    }

    const String& GetPath() const { return mPath; }

private:
    // Private, so that only Release can end the pool. By then no entry holds a reference and the
    // readers can be closed without taking the lock.
    ~ZipReaderPool()
    {
        for (unzFile reader : mReaders) {
            if (reader != nullptr)
                unzClose(reader);
        }
    }

    // The first reference belongs to whoever creates the pool, here DirectoryZip::Open.
    std::atomic<int> mRefCount{1};
    CriticalSection mLock;
    String mPath;
    uint32_t mOpenFlags;
    unzFile mReaders[DirectoryZip::kReaderPoolSize] = {};
    bool mbInUse[DirectoryZip::kReaderPoolSize] = {};
};

// ---- DirectoryZip --------------------------------------------------------------

DirectoryZip::~DirectoryZip()
{
    ClearEntries();
    // Released rather than deleted: entries that are still open hold references of their own and
    // go on reading.
    if (mpReaderPool != nullptr) {
        mpReaderPool->Release();
        mpReaderPool = nullptr;
    }
}

FileSys_Directory* DirectoryZip::Mount(const String& path, uint32_t openFlags)
{
    DirectoryZip* zip = new DirectoryZip;
    // Has to come before Open, which hands these flags to its readers.
    zip->SetFlags(openFlags);
    // The result is not looked at: a zip that cannot be read is still mounted, without entries,
    // and Open has logged why.
    zip->Open(path);
    return zip;
}

void DirectoryZip::RegisterMountFunction()
{
    FileSys_Directory::SetMountFunction(FileSys_Directory::eMountZip, &DirectoryZip::Mount);
}

// Leaves the reader pool alone; Open and the destructor let go of it themselves. Entries already
// open keep their own copy of their zipFileInfo and are not affected.
void DirectoryZip::ClearEntries()
{
    if (mpListingReader != nullptr) {
        unzClose(static_cast<unzFile>(mpListingReader));
        mpListingReader = nullptr;
    }
    mEntries.clear();
    mEntryPaths.clear();
    mFolders.clear();
    // mFindCursor points into the map just cleared, so the listing has to end before FindNextFile
    // could use it.
    mbFindActive = false;
}

bool DirectoryZip::Open(const String& givenPath)
{
    ClearEntries();
    if (mpReaderPool != nullptr) {
        mpReaderPool->Release();
        mpReaderPool = nullptr;
    }
    // The readers of the entries open the zip again later, when the working
    // folder may be another one.
    String path(givenPath);
    path.ToBackslashes();
    if (!path.empty() && !OS::IsFullyQualifiedPath(path.c_str()))
        path = String(OS::GetWorkingDirectory().c_str()) + path;
    // For "C:\data\pack.zip" the prefix is "C:\data\" and the directory's name
    // "C:\data\pack.zip\". Entry folders are built from the prefix, as if the zip had been
    // unpacked beside itself.
    const String prefix = path.Path();
    SetName(path + "\\");

    unzFile zip = OpenZipReader(path, GetFileOpenFlags());
    if (zip == nullptr) {
        ConsoleLog(1, "FileSystem") << "DirectoryZip::Open: Cannot read the zip file \"" << ShownPath(path)
                                    << "\"; it is mounted without entries\n";
        return false;
    }
    // Stays open until ClearEntries. It serves only the listing; entries are read through the
    // pool's readers.
    mpListingReader = zip;
    mpReaderPool = new ZipReaderPool(path, GetFileOpenFlags());

    unz_global_info globalInfo;
    if (unzGetGlobalInfo(zip, &globalInfo) != UNZ_OK) {
        ConsoleLog(1, "FileSystem") << "DirectoryZip::Open: Cannot read the zip file \"" << ShownPath(path)
                                    << "\"; it is mounted without entries\n";
        ClearEntries();
        return false;
    }
    // An empty zip has no central directory to step into.
    if (globalInfo.number_entry == 0)
        return true;

    // result carries the first error out of the loop. A complete walk ends with
    // UNZ_END_OF_LIST_OF_FILE, so any other value afterwards means the listing broke off.
    int result = unzGoToFirstFile(zip);
    while (result == UNZ_OK) {
        unz_file_pos position;
        unz_file_info info;
        char nameBuffer[kEntryNameBufferSize];
        result = unzGetFilePos(zip, &position);
        if (result == UNZ_OK)
            result = unzGetCurrentFileInfo(zip, &info, nameBuffer, sizeof(nameBuffer), nullptr, 0, nullptr, 0);
        if (result != UNZ_OK)
            break;

        // size_filename is the full length even when the buffer took less. With 1024 bytes a name
        // of 1023 characters still fits with its ending zero, and one of 1024 is skipped.
        if (info.size_filename >= sizeof(nameBuffer)) {
            ConsoleLog(1, "FileSystem") << "DirectoryZip::Open: Skipped an entry of \"" << ShownPath(path)
                                        << "\" whose name is longer than "
                                        << static_cast<int>(sizeof(nameBuffer) - 1) << " characters\n";
        } else {
            const String entryName(nameBuffer, info.size_filename);
            // Entries are only looked up, never written out, but a name that
            // points outside the zip has no place in its folder list either.
            if (FileSys_Directory::IsNameInside(entryName, "DirectoryZip::Open")) {
                const String entryPath = Lowered(WithSlashes(entryName));
                // With the prefix "C:\data\", the entry "Maps/A.txt" gives the path "maps/a.txt"
                // and the folder "c:\data\maps\", the spelling FindDirectory looks for.
                String folder = Lowered(prefix + entryPath.Path());
                folder.ToBackslashes();
                // Done before the tests below, so the folder of an entry that gets skipped is
                // known all the same.
                mFolders.insert(folder);

                const String fileName = entryPath.FileName();
                if (fileName.empty()) {
                    // A folder entry: its folder is all it adds.
                } else if ((info.flag & 1) != 0) {
                    ConsoleLog(1, "FileSystem") << "DirectoryZip::Open: Skipped the encrypted entry \""
                                                << ShownPath(entryName) << "\" of \"" << ShownPath(path) << "\"\n";
                } else if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
                    ConsoleLog(1, "FileSystem") << "DirectoryZip::Open: Skipped the entry \"" << ShownPath(entryName)
                                                << "\" of \"" << ShownPath(path) << "\": compression method "
                                                << static_cast<int>(info.compression_method)
                                                << " is not supported\n";
                } else if (!SizeIsPossible(info)) {
                    ConsoleLog(1, "FileSystem") << "DirectoryZip::Open: Skipped the entry \"" << ShownPath(entryName)
                                                << "\" of \"" << ShownPath(path) << "\": its size "
                                                << static_cast<uint64_t>(info.uncompressed_size)
                                                << " cannot come from " << static_cast<uint64_t>(info.compressed_size)
                                                << " stored bytes\n";
                } else {
                    zipFileInfo entry;
                    // These two numbers let RestartEntry jump straight to the entry without
                    // searching for its name.
                    entry.mPosInCentralDirectory = position.pos_in_zip_directory;
                    entry.mFileNumber = position.num_of_file;
                    entry.mUncompressedSize = static_cast<int64_t>(info.uncompressed_size);
                    // Entries with the same file name in different folders share this key and the
                    // last one listed keeps it: after "a/x.txt" and "b/x.txt", "x.txt" means the
                    // second. By path both stay reachable.
                    mEntries[fileName] = entry;
                    mEntryPaths[entryPath] = entry;
                }
            }
        }
        result = unzGoToNextFile(zip);
    }

    if (result != UNZ_END_OF_LIST_OF_FILE) {
        // A damaged central directory: nothing of it is trusted.
        ConsoleLog(1, "FileSystem") << "DirectoryZip::Open: The zip file \"" << ShownPath(path)
                                    << "\" is damaged (error " << result << "); it is mounted without entries\n";
        ClearEntries();
        return false;
    }
    return true;
}

// A bare name is looked up among the file names, one with a separator as a path from the root of
// the zip, so "Maps\A.txt" finds "maps/a.txt". The pointer leads into the maps and holds until
// ClearEntries; OpenEntry copies what it needs.
const DirectoryZip::zipFileInfo* DirectoryZip::FindEntry(const String& name) const
{
    if (name.empty())
        return nullptr;
    const String key = Lowered(name);
    if (!key.HasPathSeparator()) {
        auto found = mEntries.find(key);
        return found != mEntries.end() ? &found->second : nullptr;
    }
    auto found = mEntryPaths.find(WithSlashes(key));
    return found != mEntryPaths.end() ? &found->second : nullptr;
}

bool DirectoryZip::IsValid()
{
    // Unlike a disk folder, a zip does not become the working folder or the thread's current
    // directory.
    return true;
}

FileSys_Directory* DirectoryZip::CreateChildDirectory(const String& name)
{
    return nullptr;
}

FileSys_Directory* DirectoryZip::FindDirectory(const String& name)
{
    String key = Lowered(name);
    key.ToBackslashes();
    // The zip answers for each folder its entries lie in, as they have no directory objects of
    // their own. Keys are full names, so the name needs the prefix and the trailing separator.
    return mFolders.find(key) != mFolders.end() ? this : nullptr;
}

Set<String> DirectoryZip::GetChildNames()
{
    return Set<String>();
}

bool DirectoryZip::HasFile(const String& name)
{
    return false;
}

FileInterface* DirectoryZip::OpenFile(const String& name, int mode)
{
    if (mode != FileInterface::eModeRead || IsDisabled())
        return nullptr;
    // Both kinds of separator and any case will do, as FindEntry evens them out.
    const zipFileInfo* entry = FindEntry(name);
    if (entry == nullptr || mpReaderPool == nullptr)
        return nullptr;

    FileZip* file = new FileZip;
    // The name is set before OpenEntry, whose messages show it.
    file->SetName(name);
    file->SetDirectory(this);
    // Succeeds too when all readers are in use: the caller then gets a file that knows its size
    // but fails to read.
    if (!file->OpenEntry(mpReaderPool, *entry)) {
        ConsoleLog(1, "FileSystem") << "DirectoryZip::OpenFile: Cannot read \"" << ShownPath(name) << "\" in \""
                                    << ShownPath(mpReaderPool->GetPath()) << "\"\n";
        delete file;
        return nullptr;
    }
    return file;
}

bool DirectoryZip::GetFileInfo(const String& name, FileTimes* times)
{
    return false;
}

bool DirectoryZip::PrefetchFile(const String& name, uint32_t flags)
{
    return false;
}

void DirectoryZip::CopyFile(const String& name, const String& newName)
{
}

bool DirectoryZip::MoveFile(const String& name, const String& newName, FileSys_Directory* destination)
{
    return false;
}

void DirectoryZip::DeleteFile(const String& name)
{
}

String DirectoryZip::FindFirstDirectory(const String& mask)
{
    return String::EmptyString;
}

String DirectoryZip::FindNextDirectory(const String& mask)
{
    return String::EmptyString;
}

String DirectoryZip::FindFirstFile(const String& mask)
{
    // The listing runs over the bare file names, so it covers entries of all folders at once and
    // answers lower-cased names without a path.
    mFindCursor = mEntries.begin();
    mbFindActive = true;
    return FindNextFile(mask);
}

String DirectoryZip::FindNextFile(const String& mask)
{
    if (!mbFindActive || IsDisabled())
        return String::EmptyString;
    // The mask of each call counts, so it has to be given again; a disk folder goes on with the
    // mask of its first call.
    const String pattern = Lowered(mask);
    while (mFindCursor != mEntries.end()) {
        const String& key = mFindCursor->first;
        // Moved on before the test, so that the next call starts after the name answered here.
        ++mFindCursor;
        if (pattern.MatchWildcard(key))
            return key;
    }
    // The listing is over; further calls answer an empty name until FindFirstFile starts again.
    mbFindActive = false;
    return String::EmptyString;
}

uint32_t DirectoryZip::GetFileAccess(const String& name)
{
    // The same value for every name, whether or not the zip holds it.
    return 2;
}

bool DirectoryZip::SetFileAccess(const String& name, uint32_t bits)
{
    return false;
}

void DirectoryZip::GetFiles(Map<String, String>* files, const String& mask)
{
}

void DirectoryZip::GetFileNames(Set<String>* names, const String& mask)
{
    if (names == nullptr || IsDisabled())
        return;
    const String pattern = Lowered(mask);
    for (const auto& entry : mEntries) {
        // Adds lower-cased bare names to what the set already holds.
        if (pattern.MatchWildcard(entry.first))
            names->insert(entry.first);
    }
}

FileSys_Directory* DirectoryZip::FindDirectoryOf(const String& name)
{
    if (IsDisabled())
        return nullptr;
    // The zip's own entries go before those of its children.
    if (FindEntry(name) != nullptr)
        return this;
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        if (FileSys_Directory* found = child->FindDirectoryOf(name))
            return found;
    }
    return nullptr;
}

bool DirectoryZip::ResolveSymbol(SymbolQuery& query)
{
    // Entries cannot be found by Symbol; a parent folder's search simply goes on to its next
    // child.
    return false;
}

bool DirectoryZip::QualifyPathName(String& name)
{
    return false;
}

// ---- FileZip ---------------------------------------------------------------------

FileZip::~FileZip()
{
    ReleaseReader();
}

bool FileZip::Open(const String& name, int mode, uint32_t openFlags)
{
    // An entry needs a pool and its place in the zip, so it is opened through OpenEntry instead.
    return false;
}

// Takes a reader from the pool and starts the entry on it. False means that no reader could be
// opened or the entry could not be started; true with mpReader null means that all readers were in
// use.
bool FileZip::OpenEntry(ZipReaderPool* pool, const DirectoryZip::zipFileInfo& entry)
{
    // Lets go of an earlier entry first, so that its slot and pool reference are not lost.
    ReleaseReader();
    mEntry = entry;
    mSize = entry.mUncompressedSize;
    mPosition = 0;
    mFlags |= eFlagOpenedForRead | eFlagZipEntry;

    unzFile reader = nullptr;
    const ZipReaderPool::AcquireResult acquired = pool->Acquire(reader, mSlot);
    // No reference has been taken yet, so there is nothing to undo.
    if (acquired == ZipReaderPool::eCannotOpen)
        return false;
    // Keeps the pool alive even after the directory is gone; ReleaseReader gives the reference
    // back.
    pool->AddRef();
    mpPool = pool;
    if (acquired == ZipReaderPool::eAllInUse) {
        ConsoleLog(1, "FileSystem") << "DirectoryZip::OpenFile: All " << DirectoryZip::kReaderPoolSize
                                    << " readers of \"" << ShownPath(pool->GetPath()) << "\" are in use; \""
                                    << ShownPath(mName) << "\" cannot be read\n";
        // Size and position work without a reader, but Read answers UNZ_PARAMERROR and a Seek to
        // another position -1.
        return true;
    }
    mpReader = reader;
    // minizip reads the entry's local header and starts the data after that
    // header's own name and extra field, which may differ from the central
    // directory's.
    if (!RestartEntry()) {
        // Gives back both the slot and the pool reference taken above.
        ReleaseReader();
        return false;
    }
    return true;
}

// Unpacking only runs forward, so this is both the first start and the way back: the entry is
// closed, found again by its stored place and opened at byte 0. After a failure the position is 0
// but the entry cannot be read.
bool FileZip::RestartEntry()
{
    unzFile reader = static_cast<unzFile>(mpReader);
    unzCloseCurrentFile(reader);
    mPosition = 0;
    unz_file_pos position;
    position.pos_in_zip_directory = static_cast<uLong>(mEntry.mPosInCentralDirectory);
    position.num_of_file = static_cast<uLong>(mEntry.mFileNumber);
    return unzGoToFilePos(reader, &position) == UNZ_OK && unzOpenCurrentFile(reader) == UNZ_OK;
}

// Used by Close, the destructor and a failed open, and harmless when nothing is held. The order
// matters: the entry is closed before another file can take the slot, and the pool is released
// last because that may delete it.
void FileZip::ReleaseReader()
{
    if (mpReader != nullptr) {
        // minizip checks the CRC only for an entry read to its end, so one closed halfway gives no
        // message.
        if (unzCloseCurrentFile(static_cast<unzFile>(mpReader)) == UNZ_CRCERROR) {
            ConsoleLog(1, "FileSystem") << "FileZip::Close: The content of \"" << ShownPath(mName)
                                        << "\" does not match its CRC\n";
        }
        mpPool->GiveBack(mSlot);
        mpReader = nullptr;
    }
    mSlot = -1;
    if (mpPool != nullptr) {
        mpPool->Release();
        mpPool = nullptr;
    }
}

bool FileZip::Close()
{
    ReleaseReader();
    return true;
}

int64_t FileZip::Seek(int64_t offset, int origin)
{
    int64_t target = mPosition;
    if (origin == eSeekBegin)
        target = offset;
    else if (origin == eSeekCurrent)
        target = mPosition + offset;
    else if (origin == eSeekEnd)
        target = mSize - offset;
    // A target outside the entry is moved to its nearest end rather than refused.
    target = std::clamp<int64_t>(target, 0, mSize);
    // Comes before the reader test, so asking for the current position works without a reader.
    if (target == mPosition)
        return mPosition;
    if (mpReader == nullptr)
        return -1;
    if (target < mPosition && !RestartEntry())
        return -1;

    char scratch[4096];
    // Going forward means unpacking and dropping the bytes between: from 0 to 10000 takes steps of
    // 4096, 4096 and 1808. Going back from 5000 to 100 restarts the entry and unpacks 100 bytes,
    // so seeking back in a large entry is slow.
    while (mPosition < target) {
        const int64_t step = std::min<int64_t>(target - mPosition, sizeof(scratch));
        const int read = unzReadCurrentFile(static_cast<unzFile>(mpReader), scratch, static_cast<unsigned>(step));
        // Zero means that the data ended before its declared size. mPosition stays at the place
        // reached, so it still agrees with the reader.
        if (read <= 0)
            return -1;
        mPosition += read;
    }
    return mPosition;
}

int64_t FileZip::Tell()
{
    return mPosition;
}

int64_t FileZip::GetSize()
{
    return mSize;
}

int64_t FileZip::Read(void* buffer, int64_t count)
{
    if (mpReader == nullptr)
        return UNZ_PARAMERROR;
    if (buffer == nullptr || count <= 0)
        return 0;
    // The zip reader counts in int; larger requests go in pieces.
    constexpr int64_t kMaxStep = INT_MAX / 2;
    char* out = static_cast<char*>(buffer);
    int64_t total = 0;
    while (total < count) {
        const int64_t step = std::min(count - total, kMaxStep);
        const int read = unzReadCurrentFile(static_cast<unzFile>(mpReader), out + total, static_cast<unsigned>(step));
        if (read < 0) {
            // An error is returned only when nothing was read before it; otherwise the caller gets
            // the bytes that arrived, a count below the one asked for.
            if (total == 0)
                return read;
            break;
        }
        // The end of the entry; at the end a read gives 0, not an error.
        if (read == 0)
            break;
        total += read;
        // Kept in step with the reader, since Seek works out from it how far to unpack.
        mPosition += read;
    }
    return total;
}

int64_t FileZip::Write(const void* buffer, int64_t count)
{
    return 0;
}

bool FileZip::ShouldRetry()
{
    return false;
}
