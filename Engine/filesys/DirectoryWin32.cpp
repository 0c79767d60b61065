/*
 * Lists, opens, copies, moves and deletes the files of one folder on disk and keeps a tree of
 * child folders below it. A relative file name is checked for leaving the folder, joined to mName
 * and handed to the OS layer; with a write base set, changes on disk go through the held folder
 * instead. File and folder listings share one find handle per object, so starting a listing ends
 * the one before. Symbol lookups ask a cache shared by the whole process, then this folder's
 * index, then the children.
 */
#include "filesys/DirectoryWin32.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileWin32.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsWriteBelow.h"

namespace {

// The last symbol lookup of any folder, so that the open that follows a
// lookup does not search again.
struct SymbolCache {
    // Guards the other four fields, which are read and written as one set. ResolveSymbol holds it
    // only while copying them, not while it lists a folder or asks its children.
    CriticalSection mLock;
    Symbol mSymbol;
    bool mbFound = false;
    Ptr<FileSys_Directory> mpDirectory;
    String mFileName;
};

SymbolCache& GetSymbolCache()
{
    // Built on first use, so a folder set up during static initialization already finds it.
    static SymbolCache cache;
    return cache;
}

// Both names exist in a folder without being children of it, so CreateChildDirectory would
// otherwise answer the folder itself or its parent as a new child.
bool IsDotName(const String& name)
{
    return name == "." || name == "..";
}

// A write refused below a folder others may write: said, as what is there
// is left as it is. to is empty for an act on one path.
void LogIfRefusedBelow(int code, const String& from, const String& to = String())
{
    // Only these two refusals are said here; for other codes the caller's own message has to do.
    if (code != OS::kErrorNotOwnPlainFile && code != OS::kErrorBadName)
        return;
    ConsoleBase& line = ConsoleLog(0, "FileSystem");
    line << ShownPath(from);
    if (!to.empty())
        line << " -> " << ShownPath(to);
    line << ": " << OS::GetPlayerErrorText(code).c_str() << "\n";
}

// The folder of a write base, opened once; null with the error set when it
// could not be opened, which refuses the write.
const OS::Folder* Held(const std::shared_ptr<OS::Folder>& folder)
{
    // Callers read the last error after a null answer, so it is set here; otherwise they would see
    // the code of some earlier call.
    if (folder == nullptr)
        OS::SetLastError(ENOENT);
    return folder.get();
}

} // namespace

DirectoryWin32::DirectoryWin32(const String& name, bool refresh)
{
    Initialize(name, refresh, 0);
}

DirectoryWin32::~DirectoryWin32()
{
    // Closes the listing handle if one is still open.
    EndFind();
    mSymbolIndex.clear();
    SymbolCache& cache = GetSymbolCache();
    CriticalSectionLock lock(cache.mLock);
    // The cache may still name this folder. The whole entry goes, so that a later lookup of the
    // same Symbol searches again instead of answering a folder that is gone.
    if (cache.mpDirectory == this) {
        cache.mSymbol = Symbol();
        cache.mbFound = false;
        cache.mpDirectory = nullptr;
        cache.mFileName.clear();
    }
}

// The next ResolveSymbol then searches again. The index of each folder is kept, so a file made
// after its folder was indexed is still not found.
void DirectoryWin32::ResetSymbolCache()
{
    SymbolCache& cache = GetSymbolCache();
    CriticalSectionLock lock(cache.mLock);
    cache.mSymbol = Symbol();
    cache.mbFound = false;
    cache.mpDirectory = nullptr;
    cache.mFileName.clear();
}

void DirectoryWin32::SetName(const String& name)
{
    String full(name);
    full.ToBackslashes();
    // The working folder is joined without a separator, so it has to end in one. With "C:\game\"
    // as working folder, "data/maps" becomes "C:\game\data\maps\"; an empty name stays empty.
    if (!full.empty() && !OS::IsFullyQualifiedPath(full.c_str()))
        full = String(OS::GetWorkingDirectory().c_str()) + full;
    if (!full.empty() && full.back() != '\\')
        full.push_back('\\');
    FileSys_Directory::SetName(full);
}

bool DirectoryWin32::IsValid()
{
    // The working folder belongs to the process, so this also moves the base of relative paths for
    // other threads. On failure the thread's current directory is left as it was.
    if (!OS::SetWorkingDirectory(mName.c_str()))
        return false;
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->SetThreadDirectory(this);
    return true;
}

void DirectoryWin32::Refresh()
{
    IsValid();
    // The whole listing is taken before any child lists its own folder.
    Map<String, String> folders;
    // The lower-cased key gives the children a fixed order whatever order the disk lists them in.
    // Two folders whose names differ only by case leave one child, the one listed last.
    for (String path = FindFirstDirectory("*.*"); !path.empty(); path = FindNextDirectory("*.*")) {
        String key(path);
        key.ToLower();
        folders[key] = path;
    }
    for (const auto& entry : folders) {
        DirectoryWin32* child = new DirectoryWin32();
        // Set before Initialize, which is asked to refresh: the grandchildren take their write
        // base from this child while it lists them.
        child->SetWriteBase(mWriteBase, mpWriteFolder);
        child->Initialize(entry.second, true, mFlags);
        AddOwnedChild(child, false, false);
    }
}

FileSys_Directory* DirectoryWin32::CreateChildDirectory(const String& name)
{
    if (name.empty() || name.HasPathSeparator() || IsDotName(name) || !IsNameInside(name, "DirectoryWin32::CreateChildDirectory"))
        return nullptr;
    const String path = mName + name + "\\";
    IsValid();
    // A failed creation does not end the call, since the folder may already be there. Whether it
    // exists is decided by the listing below.
    if (mWriteBase.empty())
        OS::CreateFolder(path.c_str());
    else if (const OS::Folder* base = Held(mpWriteFolder);
             base == nullptr || !OS::CreateFolderBelow(*base, path.c_str()))
        LogIfRefusedBelow(OS::GetLastError(), path);
    // path holds '\\', so this compares full names and cannot pick a folder of the same name
    // deeper in the tree.
    if (FileSys_Directory* existing = FindDirectory(path))
        return existing;
    // Gives the full name as the disk spells it, which may differ in case from the given name. One
    // answer is enough, so the listing is closed at once.
    const String found = FindFirstDirectory(name);
    EndFind();
    if (found.empty())
        return nullptr;
    DirectoryWin32* child = new DirectoryWin32();
    child->SetWriteBase(mWriteBase, mpWriteFolder);
    child->Initialize(found, true, 0);
    child->SetDisabled(IsDisabled(), true, String());
    child->SetFlags(GetFileOpenFlags());
    AddOwnedChild(child, false, false);
    return child;
}

FileSys_Directory* DirectoryWin32::FindDirectory(const String& name)
{
    if (name.empty())
        return nullptr;
    // For the folder "C:\data\maps\", both "Maps" and "c:/data/maps/" match. A full name needs its
    // trailing separator, because mName ends in one and the two are compared whole.
    String wanted(name);
    wanted.ToBackslashes();
    wanted.ToLower();
    String mine;
    if (wanted.find('\\') == String::npos) {
        mine = mName;
        // FileName() of a name that ends in a separator is empty, so the separator goes first.
        if (!mine.empty() && mine.back() == '\\')
            mine.pop_back();
        mine = mine.FileName();
    } else {
        mine = mName;
    }
    mine.ToLower();
    if (mine == wanted)
        return this;
    // The name is passed on as given, and each child spells it for its own comparison. The search
    // goes depth first, so a match below the first child comes before the second child itself.
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        if (FileSys_Directory* found = child->FindDirectory(name))
            return found;
    }
    return nullptr;
}

void DirectoryWin32::DeleteContents()
{
    ClearChildren();
    String folder(mName);
    // Cutting the separators leaves "C:" of "C:\" and nothing of "\", the two forms the next test
    // refuses.
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    // A root or an unnamed folder is never wiped.
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) {
        ConsoleLog(1, "FileSystem") << "DirectoryWin32::DeleteContents: Refused to delete \"" << ShownPath(mName)
                                    << "\"\n";
        return;
    }
    if (!mWriteBase.empty()) {
        // Links inside are removed, never followed; the folder stays.
        const OS::Folder* base = Held(mpWriteFolder);
        if (base == nullptr || !OS::EmptyFolderBelow(*base, mName.c_str())) {
            LogIfRefusedBelow(OS::GetLastError(), mName);
            LogLastWindowsError();
        }
        return;
    }
    if (!OS::DeleteTree(folder.c_str()))
        LogLastWindowsError();
    // DeleteTree takes the folder along with its contents, so it is made again; this also runs
    // when the delete failed.
    OS::CreateFolder(mName.c_str());
}

bool DirectoryWin32::HasFile(const String& name)
{
    // A look that could not tell counts as no here; callers that need the difference use
    // LookForFile.
    return LookForFile(name) == OS::Look::eThere;
}

OS::Look DirectoryWin32::LookForFile(const String& name)
{
    if (name.empty() || !IsNameInside(name, nullptr))
        return OS::Look::eNotThere;
    OS::FindData data;
    OS::FindHandle* find = OS::FindFirst(PathOf(name).c_str(), data);
    OS::FindClose(find);
    if (find != nullptr)
        return OS::Look::eThere;
    // The error separates a name that is surely missing from a folder that could not be read,
    // which must not pass for an absent file.
    return OS::IsNotThereError(OS::GetLastError()) ? OS::Look::eNotThere : OS::Look::eUnknown;
}

// unknownBefore tells the caller that a folder searched before the answer could not be read and
// might have held the file too. If this folder is unknown and the first child has the file, the
// child is returned with unknownBefore true. Folders after the hit are not asked.
FileSys_Directory* DirectoryWin32::LookForDirectoryOf(const String& name, bool& unknownBefore)
{
    unknownBefore = false;
    // A disabled folder hides its children as well.
    if (IsDisabled())
        return nullptr;
    const OS::Look look = LookForFile(name);
    if (look == OS::Look::eThere)
        return this;
    unknownBefore = look == OS::Look::eUnknown;
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        bool unknownInChild = false;
        FileSys_Directory* found = child->LookForDirectoryOf(name, unknownInChild);
        unknownBefore = unknownBefore || unknownInChild;
        if (found != nullptr) {
            if (FileSysBase* fileSys = FileSysBase::Get())
                fileSys->SetCurrentDirectory(found);
            return found;
        }
    }
    return nullptr;
}

FileInterface* DirectoryWin32::OpenFile(const String& name, int mode)
{
    if (IsDisabled())
        return nullptr;
    String path;
    if (OS::IsFullyQualifiedPath(name.c_str())) {
        // The given folder part is dropped: "C:\data\a.txt" opened in "C:\data\" becomes mName
        // followed by "a.txt".
        path = mName + name.FileName();
    } else {
        if (!IsNameInside(name, "DirectoryWin32::OpenFile"))
            return nullptr;
        path = PathOf(name);
    }
    FileWin32* file = new FileWin32();
    // The write base has to be in place before Open, which is where a file gets opened for
    // writing.
    file->SetWriteBase(mWriteBase, mpWriteFolder);
    if (!file->Open(path, mode, GetFileOpenFlags())) {
        CloseFile(file);
        return nullptr;
    }
    file->SetDirectory(this);
    return file;
}

FileInterface* DirectoryWin32::OpenFileBySymbol(const Symbol& symbol, int mode)
{
    if (IsDisabled())
        return nullptr;
    SymbolQuery query;
    query.mSymbol = symbol;
    if (!ResolveSymbol(query))
        return nullptr;
    // The file lies in a child, which opens it with its own name, flags and write base. Its own
    // ResolveSymbol is normally answered from the cache that the call above just filled.
    if (query.mpDirectory != this)
        return query.mpDirectory->OpenFileBySymbol(symbol, mode);
    FileWin32* file = new FileWin32();
    file->SetWriteBase(mWriteBase, mpWriteFolder);
    // mFileName holds the disk's spelling from the index, so no check of the name is needed as in
    // OpenFile.
    if (!file->Open(mName + query.mFileName, mode, GetFileOpenFlags())) {
        CloseFile(file);
        return nullptr;
    }
    file->SetDirectory(this);
    return file;
}

bool DirectoryWin32::GetFileInfo(const String& name, FileTimes* times)
{
    if (times == nullptr || !IsNameInside(name, "DirectoryWin32::GetFileInfo"))
        return false;
    return OS::GetFileTimes(PathOf(name).c_str(), times->mLastWriteTime, times->mCreationTime);
}

void DirectoryWin32::CopyFile(const String& name, const String& newName)
{
    if (!IsNameInside(name, "DirectoryWin32::CopyFile") || !IsNameInside(newName, "DirectoryWin32::CopyFile"))
        return;
    // With a write base, a folder that could not be held makes the copy fail with the error Held
    // set; it does not fall back to the plain copy.
    const OS::Folder* base = mWriteBase.empty() ? nullptr : Held(mpWriteFolder);
    const bool copied = mWriteBase.empty()
                            ? OS::CopyFile(PathOf(name).c_str(), PathOf(newName).c_str())
                            : base != nullptr && OS::CopyFileBelow(*base, PathOf(name).c_str(), PathOf(newName).c_str());
    if (!copied) {
        // Taken before anything is logged, since writing the log may change the last error.
        const int code = OS::GetLastError();
        ConsoleLog(0, "FileSystem") << "Failed to copy file: " << ShownPath(name) << "\n";
        LogIfRefusedBelow(code, PathOf(name), PathOf(newName));
    }
}

bool DirectoryWin32::MoveFile(const String& name, const String& newName, FileSys_Directory* destination)
{
    if (!IsNameInside(name, "DirectoryWin32::MoveFile") || !IsNameInside(newName, "DirectoryWin32::MoveFile"))
        return false;
    // Without a destination the move is a rename within this folder.
    if (destination == nullptr)
        destination = this;
    const String target = destination->GetName() + newName;
    // Either end below a folder others may write keeps the move to its rule.
    const bool below = !mWriteBase.empty() || !destination->GetWriteBase().empty();
    // The source's held folder is taken when the source has a write base, and the destination's
    // only otherwise, so a move out of such a folder is judged by the folder it leaves.
    const OS::Folder* base =
        !below ? nullptr : Held(!mWriteBase.empty() ? mpWriteFolder : destination->GetWriteFolder());
    const bool moved = !below ? OS::MoveFile(PathOf(name).c_str(), target.c_str())
                              : base != nullptr && OS::MoveFileBelow(*base, PathOf(name).c_str(), target.c_str());
    if (!moved) {
        const int code = OS::GetLastError();
        ConsoleLog(0, "FileSystem") << "Failed to move file: " << ShownPath(name) << "\n";
        LogIfRefusedBelow(code, PathOf(name), target);
    }
    return moved;
}

void DirectoryWin32::DeleteFile(const String& name)
{
    if (!IsNameInside(name, "DirectoryWin32::DeleteFile"))
        return;
    const String path = PathOf(name);
    const OS::Folder* base = mWriteBase.empty() ? nullptr : Held(mpWriteFolder);
    // As in CopyFile, a write base without a held folder counts as a failure and nothing on disk
    // is touched.
    const bool deleted = mWriteBase.empty() ? OS::DeleteFile(path.c_str())
                                            : base != nullptr && OS::DeleteFileBelow(*base, path.c_str());
    if (!deleted) {
        ConsoleLog(0, "FileSystem") << "Unable to delete file: " << ShownPath(path) << "\n";
        LogLastWindowsError();
    }
}

String DirectoryWin32::FindFirstDirectory(const String& mask)
{
    // Ends a file listing too, since both kinds use mpFind. A caller that needs two listings at
    // once needs two directory objects.
    EndFind();
    if (IsDisabled() || !IsNameInside(mask, "DirectoryWin32::FindFirstDirectory"))
        return String();
    if (!StartListing(mName + mask))
        return String();
    String entry;
    return NextEntry(true, entry) ? FolderAnswer(entry) : String();
}

String DirectoryWin32::FindNextDirectory(const String& mask)
{
    // mask is not read: the listing goes on with the pattern that FindFirstDirectory was given.
    if (IsDisabled() || mpFind == nullptr)
        return String();
    String entry;
    return NextEntry(true, entry) ? FolderAnswer(entry) : String();
}

String DirectoryWin32::FindFirstFile(const String& mask)
{
    EndFind();
    if (IsDisabled())
        return String();
    String pattern;
    if (mask.HasPathSeparator()) {
        // A whole pattern of the caller's; it may name any folder, but not
        // climb out of one.
        String probe(mask);
        // IsNameInside refuses a drive, so the probe loses everything up to its first separator:
        // "C:\data\*.txt" is checked as "data\*.txt". The pattern itself keeps the mask unchanged.
        if (OS::IsFullyQualifiedPath(probe.c_str()))
            probe.erase(0, probe.find_first_of("\\/") + 1);
        if (!IsNameInside(probe, "DirectoryWin32::FindFirstFile"))
            return String();
        pattern = mask;
    } else {
        pattern = mName + mask;
    }
    if (!StartListing(pattern))
        return String();
    String entry;
    return NextEntry(false, entry) ? entry : String();
}

String DirectoryWin32::FindNextFile(const String& mask)
{
    if (IsDisabled() || mpFind == nullptr)
        return String();
    String entry;
    return NextEntry(false, entry) ? entry : String();
}

uint32_t DirectoryWin32::GetFileAccess(const String& name)
{
    if (!IsNameInside(name, "DirectoryWin32::GetFileAccess"))
        return 0;
    return OS::GetFileAccess(PathOf(name).c_str());
}

bool DirectoryWin32::SetFileAccess(const String& name, uint32_t bits)
{
    if (!IsNameInside(name, "DirectoryWin32::SetFileAccess"))
        return false;
    return OS::SetFileAccess(PathOf(name).c_str(), bits);
}

bool DirectoryWin32::ResolveSymbol(SymbolQuery& query)
{
    if (IsDisabled())
        return false;
    SymbolCache& cache = GetSymbolCache();
    {
        CriticalSectionLock lock(cache.mLock);
        // A hit answers without touching any folder. After a reset or a miss the cache holds the
        // empty Symbol with mbFound false, so a query for the empty Symbol ends here as not found.
        if (query.mSymbol == cache.mSymbol) {
            query.mbFound = cache.mbFound;
            query.mpDirectory = cache.mpDirectory;
            query.mFileName = cache.mFileName;
            return query.mbFound;
        }
        // Cleared before the search, so that a lookup that finds nothing leaves no older answer
        // behind.
        cache.mSymbol = Symbol();
        cache.mbFound = false;
        cache.mpDirectory = nullptr;
        cache.mFileName.clear();
    }

    if (mSymbolIndex.empty()) {
        // Built once; the entry of the empty name marks an empty folder as
        // listed. Files made later are not in it.
        mSymbolIndex[Symbol()] = String();
        String pattern = mName + "*.*";
        OS::FindData data;
        OS::FindHandle* find = OS::FindFirst(pattern.c_str(), data);
        for (bool more = find != nullptr; more; more = OS::FindNext(find, data)) {
            // Hidden files are left out, so they cannot be opened by Symbol although FindFirstFile
            // lists them.
            if (data.mbFolder || data.mbHidden)
                continue;
            // Names that differ only by case share a Symbol; the first in
            // byte order keeps it, as the disk lookup does.
            mSymbolIndex.insert({Symbol(data.mName.c_str()), String(data.mName.c_str())});
        }
        OS::FindClose(find);
    }

    // The empty name is the marker above, never a file.
    if (!(query.mSymbol == Symbol())) {
        // This folder goes before its children, so a file here hides one of the same name below.
        auto it = mSymbolIndex.find(query.mSymbol);
        if (it != mSymbolIndex.end()) {
            CriticalSectionLock lock(cache.mLock);
            cache.mSymbol = query.mSymbol;
            cache.mbFound = true;
            cache.mpDirectory = this;
            cache.mFileName = it->second;
            query.mbFound = true;
            query.mpDirectory = this;
            query.mFileName = it->second;
            return true;
        }
    }
    // The child that finds the file has already filled both the query and the cache, so nothing is
    // stored here.
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        if (child->ResolveSymbol(query))
            return true;
    }
    return false;
}

// May be called with no listing open. After it the FindNext methods answer an empty name until a
// new listing starts.
void DirectoryWin32::EndFind()
{
    OS::FindClose(mpFind);
    mpFind = nullptr;
    mbPending = false;
}

// Overwrites mpFind, so the caller has to call EndFind first or the old handle is lost.
bool DirectoryWin32::StartListing(const String& pattern)
{
    String spelled(pattern);
    spelled.ToBackslashes();
    mpFind = OS::FindFirst(spelled.c_str(), mPending);
    // One try, then up to kMaxDeviceRetries more for as long as ShouldRetry agrees.
    for (int attempt = 0; mpFind == nullptr && attempt < FileWin32::kMaxDeviceRetries && ShouldRetry(); ++attempt)
        mpFind = OS::FindFirst(spelled.c_str(), mPending);
    if (mpFind == nullptr)
        return false;
    mbPending = true;
    // Kept because entries come back as bare names: the pattern "C:\data\*.*" leaves "C:\data\",
    // which FolderAnswer puts in front of them.
    mFindFolder = spelled.Path();
    return true;
}

bool DirectoryWin32::NextEntry(bool folders, String& entryName)
{
    while (mpFind != nullptr) {
        // FindFirst has already delivered the first entry, so the disk is asked for another only
        // once that one is used up.
        if (!mbPending) {
            bool more = OS::FindNext(mpFind, mPending);
            for (int attempt = 0; !more && attempt < FileWin32::kMaxDeviceRetries && ShouldRetry(); ++attempt)
                more = OS::FindNext(mpFind, mPending);
            if (!more) {
                EndFind();
                return false;
            }
        }
        // Marked as used before the filter looks at it; otherwise an entry that does not pass
        // would be tested again without end.
        mbPending = false;
        // Hidden folders are skipped, hidden files are not.
        const bool wanted = folders ? mPending.mbFolder && !mPending.mbHidden : !mPending.mbFolder;
        if (wanted) {
            entryName = mPending.mName.c_str();
            return true;
        }
    }
    return false;
}

String DirectoryWin32::FolderAnswer(const String& entryName) const
{
    return mFindFolder + entryName + "\\";
}

String DirectoryWin32::PathOf(const String& name) const
{
    // Relies on the trailing '\\' that SetName adds. Nothing is checked here, so callers test the
    // name with IsNameInside first.
    return mName + name;
}
