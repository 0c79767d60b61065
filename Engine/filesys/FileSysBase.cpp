/*
 * Finds, opens and manages files through an ordered list of directories, in which the first one
 * that has a name wins. Names are respelled with backslashes, checked, and handed to the directory
 * that FindDirectoryFor() picks. Opening through this class records that directory in the file, so
 * that CloseFile() can give the file back to it, and makes it the current directory. The named
 * directories are references kept beside the list; the game data one is the fallback for writing.
 * The checksum functions keep a tag and a CRC in a footer at a file's end.
 */
#include "filesys/FileSysBase.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "core/List.h"
#include "core/ShownPath.h"
#include "filesys/FileInterface.h"
#include "filesys/MetaStreamFile.h"
#include "meta/MetaClassDescription.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsPlayerTexts.h"

#include <cstring>

namespace {

FileSysBase* sInstance = nullptr;

// Indexed by DirectoryKind, so the order of the lines must follow the enum.
const char* const kDirectoryKindLogText[FileSysBase::eDirectoryKindCount] = {
    // The user folder's line is the player's (OsPlayerTexts.h).
    "",
    "Project directory is: ",
    "Game Data directory is: ",
    "SyncFs Data directory is: ",
    "Tool directory is: ",
};

// Both separators are accepted from callers; the tree spells paths with '\\'.
String EngineName(const String& name)
{
    String spelled(name);
    spelled.ToBackslashes();
    return spelled;
}

// A ".." component would let a name from data climb out of the directories
// of the search.
bool IsWithoutParentComponent(const String& name, const char* operation)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == String::npos)
            end = name.size();
        // A component is refused when it is exactly two dots: "a\\..\\b" fails, while "a..b" and
        // "..." pass. The length test comes first and keeps both index reads inside the name.
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.') {
            ConsoleLog(1, "FileSystem") << operation << ": Refused a name outside its directory: \"" << ShownPath(name)
                                        << "\"\n";
            return false;
        }
        start = end + 1;
    }
    return true;
}

uint32_t ReadLittleEndian32(const uint8_t* bytes)
{
    // Put together byte by byte, so the result does not depend on the machine's byte order: 78 56
    // 34 12 gives 0x12345678.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void WriteLittleEndian32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// The stored CRC when the file ends with a footer.
bool ReadFooter(FileInterface* file, uint32_t& crc)
{
    // A failed size query (-1) ends here as well. On success the file is left behind the footer,
    // so a caller that wants the content must seek back; crc is written only on success.
    const int64_t size = file->GetSize();
    if (size < FileSysBase::kChecksumFooterSize)
        return false;
    uint8_t footer[FileSysBase::kChecksumFooterSize];
    if (file->Seek(size - FileSysBase::kChecksumFooterSize, FileInterface::eSeekBegin) < 0 ||
        file->Read(footer, sizeof(footer)) != static_cast<int64_t>(sizeof(footer)))
        return false;
    if (ReadLittleEndian32(footer) != FileSysBase::kChecksumFooterTag)
        return false;
    crc = ReadLittleEndian32(footer + 4);
    return true;
}

} // namespace

FileSysBase* FileSysBase::Get()
{
    return sInstance;
}

FileSysBase::FileSysBase()
{
    // The file system constructed last is the one Get() returns.
    sInstance = this;
    RegisterMetaFileSystem();
}

FileSysBase::~FileSysBase()
{
    // Requests are destroyed while the directories are still linked and the named references still
    // held.
    DestroyAllAsyncRequests();
    // Directories outlive the list that links them; unlinked, they can join
    // the list of a later file system.
    while (FileSys_Directory* directory = mDirectories.GetHead())
        mDirectories.Remove(directory);
    for (Ptr<FileSys_Directory>& named : mNamedDirectories)
        named = nullptr;
    // A file system constructed later may have taken the place, and its pointer must stay.
    if (sInstance == this)
        sInstance = nullptr;
}

FileSysBase::ThreadData* FileSysBase::GetThreadData()
{
    return mThreadData.Get();
}

FileSys_Directory* FileSysBase::AddDirectory(FileSys_Directory* directory, bool atFront)
{
    if (directory == nullptr)
        return nullptr;
    // The list order is the search order: a directory put at the front hides files of the same
    // name in those behind it.
    mDirectories.Insert(atFront ? mDirectories.GetHead() : nullptr, directory);
    return directory;
}

bool FileSysBase::RemoveDirectoryA(FileSys_Directory* directory)
{
    if (!mDirectories.Remove(directory))
        return false;
    // Only the search list loses the folder; the report is detail (a folder
    // leaves the list at every shutdown).
    ConsoleLog(2, "FileSystem") << "FileSysBase::RemoveDirectoryA" << ": Removing -: "
                                << ShownPath(directory->GetName()) << "\n";
    return true;
}

bool FileSysBase::SetNamedDirectory(DirectoryKind kind, FileSys_Directory* directory)
{
    // The kind indexes both mNamedDirectories and the log texts, so a value outside the enum is
    // stopped before either is touched.
    if (kind < 0 || kind >= eDirectoryKindCount)
        return false;
    // A null directory is accepted and clears the entry without a log line.
    mNamedDirectories[kind] = directory;
    // Where the player's files go is the player's to know; the others are
    // details.
    if (directory != nullptr && kind == eUserDirectory)
        ConsoleLog(1) << OS::GetPlayerText(OS::ePlayerTextUserFolder, ShownPath(directory->GetName()).c_str()).c_str()
                      << "\n";
    else if (directory != nullptr)
        ConsoleLog(2) << kDirectoryKindLogText[kind] << ShownPath(directory->GetName()) << "\n";
    return true;
}

String FileSysBase::ShownPath(const String& path)
{
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::ShownPath(path);
}

FileSys_Directory* FileSysBase::GetNamedDirectory(DirectoryKind kind)
{
    if (kind < 0 || kind >= eDirectoryKindCount)
        return nullptr;
    return mNamedDirectories[kind].Get();
}

String FileSysBase::GetNamedDirectoryPath(DirectoryKind kind)
{
    FileSys_Directory* directory = GetNamedDirectory(kind);
    return directory != nullptr ? directory->GetName() : String();
}

FileSys_Directory* FileSysBase::FindDirectory(const String& name)
{
    for (FileSys_Directory* directory = mDirectories.GetHead(); directory != nullptr;
         directory = LinkedList<FileSys_Directory, 0>::GetNext(directory)) {
        if (FileSys_Directory* found = directory->FindDirectory(name))
            return found;
    }
    return nullptr;
}

FileSys_Directory* FileSysBase::CreateDirectory(const String& path)
{
    String remaining = EngineName(path);
    if (!IsWithoutParentComponent(remaining, "FileSysBase::CreateDirectory"))
        return nullptr;
    // The walk goes up until a known directory is found. Names are pushed at the front, so the
    // outermost missing folder comes first and can be created before the ones inside it.
    List<String> missing;
    FileSys_Directory* found = FindDirectory(remaining);
    while (found == nullptr) {
        if (remaining.empty())
            return nullptr;
        String rest(remaining);
        // The last character is dropped as the trailing separator, so that FileName() gives the
        // folder's own name and not an empty one.
        if (rest.size() > 1)
            rest.pop_back();
        missing.push_front(rest.FileName());
        String parent = rest.Path();
        // A root has no parent: without this the walk would stand still.
        if (parent.empty() || parent == remaining)
            return nullptr;
        remaining = parent;
        found = FindDirectory(remaining);
    }
    for (const String& name : missing) {
        // Each new folder becomes the parent of the next. When one fails, those already created
        // stay.
        found = found->CreateChildDirectory(name);
        if (found == nullptr)
            return nullptr;
    }
    return found;
}

void FileSysBase::CreateDirectoryPath(const String& diskPath)
{
    const String path = EngineName(diskPath);
    if (path.empty() || OS::IsFolder(path.c_str()))
        return;
    String rest(path);
    while (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    // Creates the folders above diskPath, not diskPath itself: for "C:\\a\\b\\x.bin" the folder b
    // is the last one made. The length test below ends the recursion, since each call must get a
    // shorter path.
    const String parent = rest.Path();
    if (parent.empty() || parent.size() >= path.size())
        return;
    CreateDirectoryPath(parent);
    // The result is not looked at; a folder that could not be made shows when the caller writes
    // its file.
    OS::CreateFolder(parent.c_str());
}

FileSys_Directory* FileSysBase::GetCurrentDirectory()
{
    ThreadData* data = GetThreadData();
    return data != nullptr ? data->mpCurrentDirectory.Get() : nullptr;
}

bool FileSysBase::SetCurrentDirectory(FileSys_Directory* directory)
{
    // A refusal leaves the current directory as it was; DirectoryForOpen() relies on the false to
    // choose its fallback.
    if (directory == nullptr || !directory->IsValid())
        return false;
    SetThreadDirectory(directory);
    return true;
}

bool FileSysBase::SetCurrentDirectory(DirectoryKind kind)
{
    FileSys_Directory* directory = GetNamedDirectory(kind);
    return directory != nullptr && SetCurrentDirectory(directory);
}

bool FileSysBase::SetCurrentDirectory(const String& name)
{
    return SetCurrentDirectory(FindDirectory(name));
}

void FileSysBase::SetThreadDirectory(FileSys_Directory* directory)
{
    // Takes null as well, which SetCurrentDirectory() refuses; Shutdown() uses that to let go of
    // the directory.
    if (ThreadData* data = GetThreadData())
        data->mpCurrentDirectory = directory;
}

String FileSysBase::GetCurrentDirectoryName()
{
    FileSys_Directory* directory = GetCurrentDirectory();
    return directory != nullptr ? directory->GetName() : String();
}

String FileSysBase::FindFirstFile(const String& mask)
{
    // The current directory is looked up again at each step of a search. OpenFile() changes it, so
    // a file opened between FindFirstFile() and FindNextFile() can send the next step to another
    // directory.
    FileSys_Directory* directory = GetCurrentDirectory();
    return directory != nullptr ? directory->FindFirstFile(mask) : String();
}

String FileSysBase::FindNextFile(const String& mask)
{
    FileSys_Directory* directory = GetCurrentDirectory();
    return directory != nullptr ? directory->FindNextFile(mask) : String();
}

String FileSysBase::FindFirstDirectory(const String& mask)
{
    FileSys_Directory* directory = GetCurrentDirectory();
    return directory != nullptr ? directory->FindFirstDirectory(mask) : String();
}

String FileSysBase::FindNextDirectory(const String& mask)
{
    FileSys_Directory* directory = GetCurrentDirectory();
    return directory != nullptr ? directory->FindNextDirectory(mask) : String();
}

FileSys_Directory* FileSysBase::FindDirectoryFor(const String& name)
{
    bool unknownBefore = false;
    return FindDirectoryFor(name, unknownBefore);
}

FileSys_Directory* FileSysBase::FindDirectoryFor(const String& name, bool& unknownBefore)
{
    unknownBefore = false;
    if (name.empty())
        return nullptr;
    const String spelled = EngineName(name);
    if (!FileSys_Directory::IsNameInside(spelled, "FileSysBase::FindDirectoryFor"))
        return nullptr;
    for (FileSys_Directory* directory = mDirectories.GetHead(); directory != nullptr;
         directory = LinkedList<FileSys_Directory, 0>::GetNext(directory)) {
        bool unknownHere = false;
        FileSys_Directory* found = directory->LookForDirectoryOf(spelled, unknownHere);
        // Set when a directory asked so far, the finder included, could not tell whether it has
        // the file. A hit may then hide a file of the same name in a directory that should have
        // come first, which matters to DeleteFile() and CopyFile().
        unknownBefore = unknownBefore || unknownHere;
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

bool FileSysBase::FileExists(const String& name)
{
    return LookForFile(name) == OS::Look::eThere;
}

OS::Look FileSysBase::LookForFile(const String& name)
{
    bool unknownBefore = false;
    if (FindDirectoryFor(name, unknownBefore) != nullptr)
        return OS::Look::eThere;
    // "Not there" is answered only when no directory was in doubt, so a caller can tell a missing
    // file from a failed look.
    return unknownBefore ? OS::Look::eUnknown : OS::Look::eNotThere;
}

bool FileSysBase::IsQualifiedPathName(String& name)
{
    if (name.empty())
        return false;
    const size_t semicolon = name.find(';');
    // Separators count only before the first semicolon: "a.txt;b\\c" is judged by "a.txt" and goes
    // on to the tests below.
    const String head = semicolon == String::npos ? name : String(name.data(), semicolon);
    // '/' counts like '\\': callers spell folder parts either way.
    if (head.HasPathSeparator())
        return true;
    if (name.size() > 2 && name[1] == ':')
        return true;
    for (FileSys_Directory* directory = mDirectories.GetHead(); directory != nullptr;
         directory = LinkedList<FileSys_Directory, 0>::GetNext(directory)) {
        if (directory->QualifyPathName(name))
            return true;
    }
    return false;
}

FileSys_Directory* FileSysBase::DirectoryForOpen(const String& name, int mode, int accessHint)
{
    if (mode == FileInterface::eModeWrite) {
        // For writing the file need not exist, so the folder part of the name decides. An unknown
        // folder leads to the game data directory if one is set, otherwise to the directory that
        // is already current. The current directory changes here, even if the open fails later.
        if (!SetCurrentDirectory(name.Path()) && GetNamedDirectory(eGameDataDirectory) != nullptr)
            SetCurrentDirectory(eGameDataDirectory);
        return GetCurrentDirectory();
    }
    FileSys_Directory* found = FindDirectoryFor(name);
    if (accessHint == kAccessHintArchiveOnly) {
        // The search is not continued past a directory that is no archive: a loose file found
        // first makes an archive-only open fail, even if an archive further back has the name.
        if (found == nullptr || found->GetPathName().GetExtension() != "kxarch")
            return nullptr;
    }
    return found;
}

FileInterface* FileSysBase::OpenFile(const String& name, int mode, int accessHint)
{
    if (name.empty())
        return nullptr;
    const String spelled = EngineName(name);
    if (!IsWithoutParentComponent(spelled, "FileSysBase::OpenFile"))
        return nullptr;
    FileSys_Directory* directory = DirectoryForOpen(spelled, mode, accessHint);
    if (directory == nullptr)
        return nullptr;
    FileInterface* file = directory->OpenFile(spelled, mode);
    if (file == nullptr)
        return nullptr;
    // CloseFile() reads this to return the file to the directory that opened it.
    file->SetDirectory(directory);
    SetCurrentDirectory(directory);
    return file;
}

FileInterface* FileSysBase::OpenFileBySymbol(const Symbol& symbol, int mode)
{
    for (FileSys_Directory* directory = mDirectories.GetHead(); directory != nullptr;
         directory = LinkedList<FileSys_Directory, 0>::GetNext(directory)) {
        FileSys_Directory::SymbolQuery query;
        query.mSymbol = symbol;
        if (!directory->ResolveSymbol(query))
            continue;
        // The query may name a directory other than the list entry that answered; that one then
        // opens the file and becomes current.
        FileSys_Directory* where = query.mpDirectory.Get() != nullptr ? query.mpDirectory.Get() : directory;
        FileInterface* file = where->OpenFileBySymbol(symbol, mode);
        if (file != nullptr) {
            file->SetDirectory(where);
            SetCurrentDirectory(where);
        }
        // The first directory that resolves the symbol decides. If its open fails, null is
        // returned and later directories are not tried.
        return file;
    }
    return nullptr;
}

FileInterface* FileSysBase::OpenFileWithMode(const String& name, const char* mode)
{
    if (mode == nullptr)
        return nullptr;
    int openMode;
    // Only the first letter counts, so "rb" means the same as "r". Writing goes through
    // OpenFile(), which needs no existing file; reading and appending need one that the search
    // finds, so "a" does not create a file.
    switch (mode[0]) {
    case 'r': openMode = FileInterface::eModeRead; break;
    case 'w': return OpenFile(name, FileInterface::eModeWrite, 1);
    case 'a': openMode = FileInterface::eModeAppend; break;
    default: return nullptr;
    }
    const String spelled = EngineName(name);
    FileSys_Directory* directory = FindDirectoryFor(spelled);
    if (directory == nullptr)
        return nullptr;
    FileInterface* file = directory->OpenFile(spelled, openMode);
    if (file == nullptr)
        return nullptr;
    file->SetDirectory(directory);
    SetCurrentDirectory(directory);
    return file;
}

bool FileSysBase::CloseFile(FileInterface* file)
{
    if (file == nullptr)
        return false;
    // A file without a recorded directory is closed and deleted here, even when its Close()
    // reports failure.
    if (FileSys_Directory* directory = file->GetDirectory())
        return directory->CloseFile(file);
    const bool closed = file->Close();
    delete file;
    return closed;
}

bool FileSysBase::CloseFileAndClear(FileInterface*& file)
{
    FileInterface* taken = file;
    // Cleared before closing, so the caller is left with null whatever CloseFile() answers.
    file = nullptr;
    return CloseFile(taken);
}

void FileSysBase::DeleteFile(const String& name)
{
    bool unknownBefore = false;
    FileSys_Directory* directory = FindDirectoryFor(name, unknownBefore);
    // With a directory in doubt, the file found may not be the one the name stands for, so nothing
    // is deleted.
    if (directory != nullptr && !unknownBefore)
        directory->DeleteFile(EngineName(name));
}

void FileSysBase::CopyFile(const String& name, const String& newName)
{
    bool unknownBefore = false;
    FileSys_Directory* directory = FindDirectoryFor(name, unknownBefore);
    // The same doubt stops a copy, which could otherwise spread the content of a hidden file under
    // the new name.
    if (directory != nullptr && !unknownBefore)
        directory->CopyFile(EngineName(name), EngineName(newName));
}

bool FileSysBase::PrefetchFile(const String& name, uint32_t flags)
{
    FileSys_Directory* directory = FindDirectoryFor(name);
    return directory != nullptr && directory->PrefetchFile(EngineName(name), flags);
}

uint32_t FileSysBase::GetFileAccess(const String& name)
{
    FileSys_Directory* directory = FindDirectoryFor(name);
    return directory != nullptr ? directory->GetFileAccess(EngineName(name)) : 0;
}

bool FileSysBase::SetFileWritable(const String& name, uint32_t bits)
{
    FileSys_Directory* directory = FindDirectoryFor(name);
    return directory != nullptr && directory->SetFileAccess(EngineName(name), bits);
}

bool FileSysBase::GetFileInfo(const String& name, FileSys_Directory::FileTimes* times)
{
    // The directory is asked about the name it was found by: a folder part
    // dropped here would name another file.
    FileSys_Directory* directory = FindDirectoryFor(name);
    return directory != nullptr && directory->GetFileInfo(EngineName(name), times);
}

void FileSysBase::GetFileNames(Set<String>* names, const String& mask)
{
    for (FileSys_Directory* directory = mDirectories.GetHead(); directory != nullptr;
         directory = LinkedList<FileSys_Directory, 0>::GetNext(directory))
        directory->GetFileNames(names, mask);
}

void FileSysBase::GetFiles(Map<String, String>* files, const String& mask)
{
    for (FileSys_Directory* directory = mDirectories.GetHead(); directory != nullptr;
         directory = LinkedList<FileSys_Directory, 0>::GetNext(directory))
        directory->GetFiles(files, mask);
}

void FileSysBase::GetFileNamesWithExtension(Set<String>* names, const String& extension)
{
    // The extension comes without its dot: "txt" becomes the mask "*.txt".
    GetFileNames(names, String("*.") + extension);
}

void FileSysBase::GetFileNamesOfType(Set<String>* names, MetaClassDescription* type)
{
    if (type == nullptr || type->mpExt == nullptr)
        return;
    GetFileNamesWithExtension(names, type->mpExt);
}

bool FileSysBase::ResolveSymbol(FileSys_Directory::SymbolQuery& query)
{
    for (FileSys_Directory* directory = mDirectories.GetHead(); directory != nullptr;
         directory = LinkedList<FileSys_Directory, 0>::GetNext(directory)) {
        if (directory->ResolveSymbol(query))
            return true;
    }
    return false;
}

bool FileSysBase::CreateEmptyFile(const String& path)
{
    const String spelled = EngineName(path);
    // The folder is made first so that OpenFile() finds it by the same path; otherwise
    // DirectoryForOpen() would turn to the game data directory. It stays even if the file is
    // refused below.
    FileSys_Directory* directory = CreateDirectory(spelled.Path());
    if (directory == nullptr)
        return false;
    // An unknown answer refuses too, because opening for writing could replace a file that is
    // there.
    if (directory->LookForFile(spelled.FileName()) != OS::Look::eNotThere)
        return false;
    FileInterface* file = OpenFile(spelled, FileInterface::eModeWrite, 1);
    if (file == nullptr)
        return false;
    CloseFile(file);
    return true;
}

void FileSysBase::CopyFileToDisk(const String& name, const String& diskPath)
{
    if (!FileExists(name))
        return;
    // Archive-only: a file that the search finds loose in a folder is not copied.
    FileInterface* file = OpenFile(name, FileInterface::eModeRead, kAccessHintArchiveOnly);
    if (file == nullptr)
        return;
    const int64_t size = file->GetSize();
    // At least one byte is asked for, so an empty file does not depend on what a request for zero
    // bytes returns.
    void* bytes = GlobalHeap::Alloc(size > 0 ? static_cast<size_t>(size) : 1);
    const bool read = bytes != nullptr && file->Read(bytes, size) == size;
    CloseFile(file);
    if (read) {
        CreateDirectoryPath(diskPath);
        const String target = EngineName(diskPath);
        if (!OS::WriteWholeFile(target.c_str(), bytes, size)) {
            // Comes before the other log line, because later calls could change the system's last
            // error.
            LogLastWindowsError();
            ConsoleLog(0, "FileSystem") << "FileSysBase::CopyFileToDisk" << ":Failed to write " << "\""
                                        << ShownPath(diskPath)
                                        << "\"" << "\n";
        }
    }
    GlobalHeap::Free(bytes);
}

bool FileSysBase::ReadChecksumFooter(const String& name, uint32_t& crc)
{
    crc = 0;
    FileSys_Directory* directory = FindDirectoryFor(name);
    if (directory == nullptr)
        return false;
    // Opened through the directory and not OpenFile(), so the check leaves the current directory
    // alone.
    FileInterface* file = directory->OpenFile(EngineName(name), FileInterface::eModeRead);
    if (file == nullptr)
        return false;
    uint32_t stored = 0;
    const bool has = ReadFooter(file, stored);
    directory->CloseFile(file);
    if (has)
        crc = stored;
    return has;
}

bool FileSysBase::HasChecksumFooter(const String& name)
{
    uint32_t crc = 0;
    return ReadChecksumFooter(name, crc);
}

bool FileSysBase::ComputeFileChecksum(const String& name, uint32_t& crc, bool append)
{
    crc = 0;
    FileSys_Directory* directory = FindDirectoryFor(name);
    if (directory == nullptr)
        return false;
    const String spelled = EngineName(name);
    FileInterface* file = directory->OpenFile(spelled, FileInterface::eModeRead);
    if (file == nullptr)
        return false;
    uint32_t stored = 0;
    const int64_t size = file->GetSize();
    // A footer already there is left out of the content. The CRC is therefore the same before and
    // after appending, and a second append replaces the footer instead of adding another.
    const int64_t contentSize = ReadFooter(file, stored) ? size - kChecksumFooterSize : size;
    // The extra room lets content and footer go out in a single write.
    uint8_t* bytes = static_cast<uint8_t*>(GlobalHeap::Alloc(static_cast<size_t>(contentSize) + kChecksumFooterSize));
    bool read = false;
    // ReadFooter() may have moved the file to its end, so reading starts over from 0.
    if (bytes != nullptr && file->Seek(0, FileInterface::eSeekBegin) == 0)
        read = file->Read(bytes, contentSize) == contentSize;
    directory->CloseFile(file);
    if (!read) {
        GlobalHeap::Free(bytes);
        return false;
    }
    crc = UpdateCRC32(0, bytes, static_cast<size_t>(contentSize));
    bool ok = true;
    if (append) {
        WriteLittleEndian32(bytes + contentSize, kChecksumFooterTag);
        WriteLittleEndian32(bytes + contentSize + 4, crc);
        const int64_t total = contentSize + kChecksumFooterSize;
        // A disk file opened for writing replaces the old one only when it is
        // closed after a complete write.
        FileInterface* out = directory->OpenFile(spelled, FileInterface::eModeWrite);
        ok = out != nullptr && out->Write(bytes, total) == total;
        if (out != nullptr)
            ok = directory->CloseFile(out) && ok;
    }
    GlobalHeap::Free(bytes);
    return ok;
}

bool FileSysBase::AppendChecksumFooter(const String& name)
{
    uint32_t crc = 0;
    return ComputeFileChecksum(name, crc, true);
}

bool FileSysBase::VerifyChecksumFooter(const String& name)
{
    uint32_t stored = 0;
    uint32_t computed = 0;
    // A file without a footer fails here before its content is read. The computing call gets
    // append false, so verifying never writes.
    return ReadChecksumFooter(name, stored) && ComputeFileChecksum(name, computed, false) && stored == computed;
}

void FileSysBase::RecordLastFileError(int32_t context)
{
    if (ThreadData* data = GetThreadData()) {
        // Must run soon after the failed call, before another system call replaces the error code.
        data->mLastError = OS::GetLastError();
        data->mErrorContext = context;
    }
}

int32_t FileSysBase::GetLastFileError(int32_t& context)
{
    ThreadData* data = GetThreadData();
    if (data == nullptr) {
        // Without thread data there is no recorded error: the context is 1 and the code 0.
        context = 1;
        return 0;
    }
    context = data->mErrorContext;
    return data->mLastError;
}

bool FileSysBase::IsRetryableError()
{
    ThreadData* data = GetThreadData();
    // Judges the error kept by RecordLastFileError(), not the system's present one, so that must
    // have been called first.
    return data != nullptr && OS::IsDeviceError(data->mLastError);
}

bool FileSysBase::IsRetryableMediaFlag4Error()
{
    return false;
}

void FileSysBase::OnStreamFailed()
{
}

void FileSysBase::Shutdown()
{
    for (Ptr<FileSys_Directory>& named : mNamedDirectories)
        named = nullptr;
    // The directories themselves stay linked in the search list; the destructor unlinks them.
    SetThreadDirectory(nullptr);
    DestroyAllAsyncRequests();
}

void LogLastWindowsError(int32_t level)
{
    // Fetched first, since building the text or logging could change the code. The text is cut at
    // 512 bytes below.
    const int code = OS::GetLastError();
    std::string text = OS::GetErrorText(code);
    if (text.size() > 512)
        text.resize(512);
    ConsoleLog(level) << "ERROR: (" << code << ")" << text.c_str() << "\n";
}
