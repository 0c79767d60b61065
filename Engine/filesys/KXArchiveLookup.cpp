// Archive lookups, the directory interface of an archive, global archives,
// the access log and the archive's file objects.
#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "filesys/KXArchive.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Counts archive file objects from Open or Duplicate until Close. It is atomic because files of
// different archives hold different locks.
std::atomic<int32_t> sOpenFileCount{0};

String Lowered(const String& name)
{
    String key = name;
    key.ToLower();
    return key;
}

int64_t Distance(int64_t a, int64_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

// ---------------------------------------------------------------------------
// Finding names

KXArchive::EntryMap::iterator KXArchive::FindFirst(const String& lowerName)
{
    // lower_bound stops at the first name not less than the key, so the strcmp tells a hit from
    // the next larger name. A hit is the first of a run of equal names, which is what ChooseEntry
    // expects. The comparison is by byte, so callers pass a lowered name.
    auto it = mEntries.lower_bound(lowerName.c_str());
    if (it != mEntries.end() && std::strcmp(it->first, lowerName.c_str()) == 0)
        return it;
    return mEntries.end();
}

// Several entries may share a name; the copy nearest to the data file's current position wins,
// which keeps the seek short. With the file at 5000 and mDataStart at 1000, here is 4000; copies
// at 500 and 3900 lie 3500 and 100 away, so the second is taken. On a tie the earlier one stays.
// first must not be the end iterator, as it is dereferenced at once.
KXArchive::EntryMap::iterator KXArchive::ChooseEntry(EntryMap::iterator first)
{
    const int64_t here = (mpDataFile != nullptr ? mpDataFile->Tell() : 0) - mDataStart;
    EntryMap::iterator best = first;
    int64_t bestDistance = Distance(first->second.mOffset, here);
    for (auto it = first; it != mEntries.end() && std::strcmp(it->first, first->first) == 0; ++it) {
        const int64_t distance = Distance(it->second.mOffset, here);
        if (distance < bestDistance) {
            best = it;
            bestDistance = distance;
        }
        if (distance == 0)
            break;
    }
    return best;
}

// The pointer leads into mEntries and outlives the lock, so it is good only while that entry stays
// in the map. Parents are not asked here, unlike in OpenFile.
const KXArchive::FileInfo* KXArchive::FindEntry(const String& name)
{
    CriticalSectionLock lock(mLock);
    auto it = FindFirst(Lowered(name));
    if (it == mEntries.end())
        return nullptr;
    return &ChooseEntry(it)->second;
}

// Picks the first global archive whose file name, without its first six characters, occurs in this
// archive's file name. For global_ui.kxarch the suffix is _ui.kxarch, so level_ui.kxarch gets it
// as parent. Without a match mpParent keeps its value.
void KXArchive::FindParent()
{
    ConsoleLog(2) << "Looking for globals for " << ShownPath(mName) << "\n";
    const String fileName = mName.FileName();
    for (KXArchive* archive = sArchives.GetHead(); archive != nullptr; archive = LinkedList<KXArchive, 0>::GetNext(archive)) {
        // An archive that was its own parent would send the parent walks in FindDirectory and
        // FindNextFile round without end.
        if (!archive->mbGlobal || archive == this)
            continue;
        const String globalName = archive->mName.FileName();
        const String suffix = globalName.size() > 6 ? String(globalName.c_str() + 6) : String();
        ConsoleLog(0) << "Checking global archive with suffix " << suffix << "...\n";
        if (fileName.find(suffix) != String::npos) {
            ConsoleLog(0) << "Match! Setting as parent...\n";
            mpParent = archive;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Directory interface

String KXArchive::GetName()
{
    String name = mName;
    name += "\\";
    return name;
}

bool KXArchive::IsValid()
{
    return true;
}

void KXArchive::Refresh() {}

FileSys_Directory* KXArchive::CreateChildDirectory(const String&)
{
    return nullptr;
}

void KXArchive::AddChild(FileSys_Directory*, bool) {}

void KXArchive::AddChildSorted(FileSys_Directory*) {}

FileSys_Directory* KXArchive::FindDirectory(const String& name)
{
    if (IsDisabled())
        return nullptr;
    CriticalSectionLock lock(mLock);
    const String key = Lowered(name);
    for (KXArchive* archive = this; archive != nullptr; archive = archive->mpParent) {
        String own = Lowered(archive->mName);
        own += "\\";
        if (key == own)
            return archive;
        // A folder known only to a parent still answers with this archive, so files opened through
        // the result are looked up here first and reach the parent by OpenFile's fallback.
        if (archive->mFolders.count(key) != 0)
            return this;
    }
    return nullptr;
}

Set<String> KXArchive::GetChildNames()
{
    return Set<String>();
}

void KXArchive::DeleteContents() {}

bool KXArchive::HasFile(const String&)
{
    CriticalSectionLock lock(mLock);
    return false;
}

// Hands out a new KXArchive_File over the entry's byte range. Null means a disabled archive, a
// request to write, or a name that neither this archive nor its parents hold.
FileInterface* KXArchive::OpenFile(const String& name, int mode)
{
    if (IsDisabled())
        return nullptr;
    CriticalSectionLock lock(mLock);
    if (mode == FileInterface::eModeWrite)
        return nullptr;
    auto it = FindFirst(Lowered(name));
    // A file found by the parent is the parent's: it is attached there, uses that archive's lock
    // and goes into that archive's access log.
    if (it == mEntries.end())
        return mpParent != nullptr ? mpParent->OpenFile(name, mode) : nullptr;
    it = ChooseEntry(it);
    KXArchive_File* file = new KXArchive_File;
    file->Open(name, mode, GetFileOpenFlags());
    file->SetDirectory(this);
    // mDataStart is widened before the addition, so a data start and an offset that together pass
    // 2 GB do not wrap.
    file->Attach(this, static_cast<int64_t>(mDataStart) + it->second.mOffset, it->second.mSize);
    if (mpAccessLog != nullptr) {
        mpAccessLog->Write(name.data(), static_cast<int64_t>(name.size()));
        mpAccessLog->Write("\n", 1);
    }
    return file;
}

FileInterface* KXArchive::OpenFileBySymbol(const Symbol&, int)
{
    return nullptr;
}

bool KXArchive::CloseFile(FileInterface* file)
{
    if (file == nullptr)
        return false;
    CriticalSectionLock lock(mLock);
    // An archive file deletes itself in Close.
    file->Close();
    return true;
}

bool KXArchive::GetFileInfo(const String&, FileTimes* times)
{
    if (times != nullptr)
        *times = FileTimes();
    return true;
}

// Opens nothing; it passes the entry's whole range to ReadAhead. A name missing here goes to the
// parent with the same flags.
bool KXArchive::PrefetchFile(const String& name, uint32_t flags)
{
    auto it = FindFirst(Lowered(name));
    if (it == mEntries.end())
        return mpParent != nullptr && mpParent->PrefetchFile(name, flags);
    it = ChooseEntry(it);
    return ReadAhead(static_cast<int64_t>(mDataStart) + it->second.mOffset, it->second.mSize, static_cast<int>(flags));
}

void KXArchive::CopyFile(const String&, const String&)
{
    CriticalSectionLock lock(mLock);
}

bool KXArchive::MoveFile(const String&, const String&, FileSys_Directory*)
{
    CriticalSectionLock lock(mLock);
    return false;
}

void KXArchive::DeleteFile(const String& name)
{
    CriticalSectionLock lock(mLock);
    DeleteEntry(name);
}

String KXArchive::FindFirstDirectory(const String&)
{
    CriticalSectionLock lock(mLock);
    return String();
}

String KXArchive::FindNextDirectory(const String&)
{
    CriticalSectionLock lock(mLock);
    return String();
}

// The search cursor lives in the archive and not with the caller, so one search runs at a time and
// a second FindFirstFile restarts it. FindNextFile takes the lock again while it is held here, so
// the lock has to be reentrant.
String KXArchive::FindFirstFile(const String& mask)
{
    if (IsDisabled())
        return String();
    CriticalSectionLock lock(mLock);
    mpFindArchive = this;
    mFindCurrent = mEntries.begin();
    mFindEnd = mEntries.end();
    return FindNextFile(mask);
}

// Gives the next matching name in lower case, or an empty string at the end. Repeats are not
// dropped: a name held by two entries, or here and in a parent, comes back once for each.
String KXArchive::FindNextFile(const String& mask)
{
    if (IsDisabled())
        return String();
    CriticalSectionLock lock(mLock);
    if (mpFindArchive == nullptr)
        return String();
    const String pattern = Lowered(mask);
    for (;;) {
        // An exhausted archive hands the search on to its parent.
        while (mFindCurrent == mFindEnd && mpFindArchive->mpParent != nullptr) {
            mpFindArchive = mpFindArchive->mpParent;
            mFindCurrent = mpFindArchive->mEntries.begin();
            mFindEnd = mpFindArchive->mEntries.end();
        }
        if (mFindCurrent == mFindEnd)
            return String();
        String name = Lowered(String(mFindCurrent->first));
        // Moving on before the match is tested lets the next call resume behind the returned name.
        ++mFindCurrent;
        if (pattern.MatchWildcard(name))
            return name;
    }
}

uint32_t KXArchive::GetFileAccess(const String&)
{
    CriticalSectionLock lock(mLock);
    return 2;
}

bool KXArchive::SetFileAccess(const String&, uint32_t)
{
    CriticalSectionLock lock(mLock);
    return false;
}

// Maps each matching entry name to its path inside the archive. Names already in the map are
// skipped and the parent is asked last, so an entry here hides the parent's entry of the same
// name.
void KXArchive::GetFiles(Map<String, String>* files, const String& mask)
{
    if (files == nullptr)
        return;
    CriticalSectionLock lock(mLock);
    const String prefix = GetName();
    for (const auto& [entryName, info] : mEntries) {
        String name(entryName);
        if (!mask.MatchWildcard(name) || files->count(name) != 0)
            continue;
        String path = prefix;
        path += name;
        files->emplace(name, path);
    }
    if (mpParent != nullptr)
        mpParent->GetFiles(files, mask);
}

void KXArchive::GetFileNames(Set<String>* names, const String& mask)
{
    if (names == nullptr)
        return;
    CriticalSectionLock lock(mLock);
    for (const auto& [entryName, info] : mEntries) {
        if (mask.MatchWildcard(entryName))
            names->insert(String(entryName));
    }
    if (mpParent != nullptr)
        mpParent->GetFileNames(names, mask);
}

// The nearest archive holding the name decides: if its data file is not open and valid the answer
// is null, and parents further up are not tried.
FileSys_Directory* KXArchive::FindDirectoryOf(const String& name)
{
    if (IsDisabled())
        return nullptr;
    CriticalSectionLock lock(mLock);
    const String key = Lowered(name);
    for (KXArchive* archive = this; archive != nullptr; archive = archive->mpParent) {
        if (archive->FindFirst(key) != archive->mEntries.end()) {
            if (archive->mpDataFile != nullptr && archive->mpDataFile->IsValid())
                return archive;
            return nullptr;
        }
    }
    return nullptr;
}

bool KXArchive::ResolveSymbol(SymbolQuery&)
{
    return false;
}

// Uses the given name as a pattern and replaces it with the first entry name, in map order, that
// matches. Without a match here or in the parents it stays unchanged.
bool KXArchive::QualifyPathName(String& name)
{
    if (IsDisabled())
        return false;
    CriticalSectionLock lock(mLock);
    const String key = Lowered(name);
    for (const auto& [entryName, info] : mEntries) {
        if (key.MatchWildcard(entryName)) {
            name = entryName;
            return true;
        }
    }
    return mpParent != nullptr && mpParent->QualifyPathName(name);
}

bool KXArchive::IsAvailable(int32_t, int32_t, bool)
{
    return true;
}

void KXArchive::EndFind()
{
    mFindCurrent = mFindEnd;
}

// ---------------------------------------------------------------------------
// Access log

void KXArchive::OpenAccessLog()
{
    CriticalSectionLock lock(mLock);
    // Going up on each call gives each log a file name of its own: with the counter at 3,
    // ui.kxarch logs to ui_3.txt.
    ++mAccessLogCounter;
    mAccessLogName = mName;
    mAccessLogName.RemoveExtension();
    FileSysBase* fileSys = FileSysBase::Get();
    FileSys_Directory* tool = fileSys != nullptr ? fileSys->GetNamedDirectory(FileSysBase::eToolDirectory) : nullptr;
    if (tool == nullptr)
        return;
    String logName = mAccessLogName.FileName();
    logName += "_";
    logName += String(mAccessLogCounter);
    logName += ".txt";
    // The previous log has to be closed before mpAccessLog is overwritten, or its file would be
    // lost. Should the new one fail to open, the pointer is null and OpenFile logs nothing.
    CloseAccessLog();
    mpAccessLog = tool->OpenFile(logName, FileInterface::eModeWrite);
}

void KXArchive::CloseAccessLog()
{
    CriticalSectionLock lock(mLock);
    if (mpAccessLog == nullptr)
        return;
    FileInterface* log = mpAccessLog;
    mpAccessLog = nullptr;
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        fileSys->CloseFile(log);
    } else {
        log->Close();
        delete log;
    }
}

// ---------------------------------------------------------------------------
// Global archives

void KXArchive::ShutdownAll()
{
    // Parent links go first: FindParent sets them to global archives, which the next loop deletes,
    // and the archives that remain would point at freed memory.
    for (KXArchive* archive = sArchives.GetHead(); archive != nullptr; archive = LinkedList<KXArchive, 0>::GetNext(archive))
        archive->mpParent = nullptr;
    KXArchive* archive = sArchives.GetHead();
    while (archive != nullptr) {
        // The next archive is fetched while this one still exists, as the delete may come in
        // between.
        KXArchive* next = LinkedList<KXArchive, 0>::GetNext(archive);
        if (archive->mbGlobal)
            delete archive;
        archive = next;
    }
}

// Opens each global*.kxarch in the global folder below path and marks it global, which lets
// FindParent choose it and makes ShutdownAll delete it. The folder's directory is returned, or
// null when no such archive turned up.
FileSys_Directory* InitGlobalArchives(const String& path)
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return nullptr;
    String folder = path;
    folder += "global\\";
    DirectoryWin32* directory = new DirectoryWin32;
    directory->Initialize(folder, false, 2);
    ConsoleLog(2) << "InitGlobalArchives: path is " << FileSysBase::ShownPath(folder) << "\n";
    fileSys->AddDirectory(directory, true);
    int found = 0;
    for (String name = directory->FindFirstFile("global*.kxarch"); !name.empty();
         name = directory->FindNextFile("global*.kxarch")) {
        ConsoleLog(0) << "Found global archive: " << ShownPath(name) << "\n";
        KXArchive* archive = new KXArchive;
        String archivePath = directory->GetPathName();
        archivePath += name;
        archive->Open(archivePath);
        archive->SetGlobal(true);
        ++found;
    }
    if (found > 0) {
        ConsoleLog(0) << "Found global archives...adding global directory\n";
        return directory;
    }
    ConsoleLog(2) << "No global archives found\n";
    // The file system was given this pointer above, so it has to let go of it before the delete.
    fileSys->RemoveDirectoryA(directory);
    delete directory;
    return nullptr;
}

// ---------------------------------------------------------------------------
// KXArchive_File

KXArchive_File::~KXArchive_File() = default;

int32_t KXArchive_File::GetOpenCount()
{
    return sOpenFileCount.load();
}

// Sets up only the object itself and the count that Close takes back. The mode is ignored, as the
// flags mark the file as opened for reading in each case. Until Attach supplies an archive, Read
// returns 0.
bool KXArchive_File::Open(const String& name, int, uint32_t openFlags)
{
    mName = name;
    SetFlags(openFlags);
    mFlags |= eFlagArchiveEntry | eFlagOpenedForRead;
    ++sOpenFileCount;
    return true;
}

// start is a position that includes mDataStart, while mPosition and seeks count from the entry's
// first byte.
void KXArchive_File::Attach(KXArchive* archive, int64_t start, int64_t size)
{
    mpArchive = archive;
    mStart = start;
    mSize = size;
    mPosition = 0;
}

// The archive pointer is copied first because Unlock needs it after delete this. From then on no
// member may be touched, and the caller's pointer is dead too.
bool KXArchive_File::Close()
{
    KXArchive* archive = mpArchive;
    if (archive != nullptr)
        archive->Lock();
    --sOpenFileCount;
    delete this;
    if (archive != nullptr)
        archive->Unlock();
    return true;
}

// The copy starts at the same position but then moves on its own. It counts as a further open file
// and needs its own Close.
FileInterface* KXArchive_File::Duplicate()
{
    if (mpArchive == nullptr)
        return nullptr;
    CriticalSectionLock lock(mpArchive->mLock);
    KXArchive_File* copy = new KXArchive_File;
    copy->mFlags = mFlags;
    copy->mName = mName;
    copy->SetDirectory(GetDirectory());
    copy->mStart = mStart;
    copy->mSize = mSize;
    copy->mPosition = mPosition;
    copy->mpArchive = mpArchive;
    ++sOpenFileCount;
    return copy;
}

// From the end, offset counts backwards: 10 in an entry of 100 bytes gives 90. The result is not
// held inside the entry; Read returns 0 for a position outside it.
int64_t KXArchive_File::Seek(int64_t offset, int origin)
{
    if (mpArchive == nullptr)
        return 0;
    CriticalSectionLock lock(mpArchive->mLock);
    int64_t position = offset;
    if (origin == eSeekCurrent)
        position = static_cast<int64_t>(mPosition) + offset;
    else if (origin == eSeekEnd)
        position = mSize - offset;
    mPosition = position;
    return mPosition;
}

int64_t KXArchive_File::Tell()
{
    if (mpArchive == nullptr)
        return mPosition;
    CriticalSectionLock lock(mpArchive->mLock);
    return mPosition;
}

int64_t KXArchive_File::GetSize()
{
    return mpArchive != nullptr ? mSize : 0;
}

// offset counts from the entry's start, and mPosition stays put. In an entry of 100 bytes, offset
// 80 with size 50 is cut to 20 bytes.
bool KXArchive_File::ReadAsync(int64_t offset, int64_t size, uint32_t flags)
{
    if (mpArchive == nullptr || offset < 0 || offset >= mSize)
        return false;
    CriticalSectionLock lock(mpArchive->mLock);
    const int64_t count = std::min<int64_t>(size, mSize - offset);
    return mpArchive->ReadAhead(mStart + offset, count, static_cast<int>(flags));
}

// Never reads beyond the entry: at position 90 of 100, a request for 50 gives 10. A failed read
// returns 0 and leaves mPosition alone.
int64_t KXArchive_File::Read(void* buffer, int64_t count)
{
    if (mpArchive == nullptr || count <= 0 || mPosition < 0 || mPosition >= mSize)
        return 0;
    CriticalSectionLock lock(mpArchive->mLock);
    // One read of the data path takes an int.
    count = std::min<int64_t>({count, mSize - mPosition, INT32_MAX});
    // The archive's files share one data file, so its position is set anew for each read. The lock
    // must cover both seek and read, or another file could move the position in between.
    mpArchive->SeekData(mStart + mPosition, FileInterface::eSeekBegin);
    const int read = mpArchive->ReadChunked(buffer, static_cast<int>(count));
    if (read > 0)
        mPosition += read;
    return read > 0 ? read : 0;
}

int64_t KXArchive_File::Write(const void*, int64_t)
{
    return 0;
}

// The archive's flag records an absence, so it is inverted here; a file without an archive answers
// true.
bool KXArchive_File::ReadsDebugStrings()
{
    return mpArchive == nullptr || !mpArchive->HasNoDebugStrings();
}

bool KXArchive_File::ReadsMemberBlocks()
{
    return mpArchive == nullptr || !mpArchive->HasNoMemberBlocks();
}

SymbolHuffmanTable* KXArchive_File::GetSymbolTable()
{
    return mpArchive != nullptr ? mpArchive->GetSymbolTable() : nullptr;
}

bool KXArchive_File::ShouldRetry()
{
    if (mpArchive == nullptr)
        return false;
    CriticalSectionLock lock(mpArchive->mLock);
    FileSysBase* fileSys = FileSysBase::Get();
    return (mFlags & eFlagRetryOnDeviceError) != 0 && fileSys != nullptr && fileSys->IsRetryableError();
}
